// The feature record and its geometry holder: construction, copies, clearing, the cached
// geometry and its type.
#include "records/KS7_FeatureGeometry.h"

#include "records/KS7_Records.h"

#include "GMP_SpatialReference.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The one reference shared by all geometry holders. As a function-local static it exists from its
// first use, so a feature built during static initialisation can already reach it.
GMP::RefPtrC<GMP::SpatialReferenceC>& GeographicReference() {
    static GMP::RefPtrC<GMP::SpatialReferenceC> ref;
    return ref;
}

// Offset of the type code in a stored geometry buffer (signed 16 bits).
constexpr uint32_t kTypeOffset = 12;

}  // namespace

// The reference can be null: before the first holder is built, after a release, or when its
// allocation failed. Callers must test it.
const GMP::RefPtrC<GMP::SpatialReferenceC>& KS7_FeatureGeographicReference() { return GeographicReference(); }
// Drops only this file's reference. The next KS7_FEATUREGEOMETRY to be built finds it empty and
// creates a new one.
void KS7_ReleaseFeatureGeographicReference() { GeographicReference().Reset(); }

// ---------------------------------------------------------------------------------------
KS7_FEATUREGEOMETRY::KS7_FEATUREGEOMETRY() {
    if (!GeographicReference()) {
        try {
            GeographicReference() = new GMP::GeographicCoordinateSystemC();
        } catch (const std::bad_alloc&) {
            // Left without: the point-link refresh answers for it.
        }
    }
}

KS7_FEATUREGEOMETRY::~KS7_FEATUREGEOMETRY() {
    freeBuffer();
    poSegmentParts2.Reset();
    poSegmentParts.Reset();
    poGeometry.Reset();
    poDataFile.Reset();
}

// Pointer and length are cleared together, so a second call does nothing and GetGeometryType sees
// no buffer.
void KS7_FEATUREGEOMETRY::freeBuffer() {
    std::free(pBuffer);
    pBuffer = nullptr;
    usBufferLength = 0;
}

// Takes a private copy. The old buffer goes first, so bytes must not point into it, and after a
// failed allocation the holder has no buffer at all. Empty input counts as success. The length is
// set last, so it is nonzero only with a buffer behind it.
bool KS7_FEATUREGEOMETRY::setBuffer(const uint8_t* bytes, uint16_t n) {
    freeBuffer();
    if (!bytes || n == 0) return true;
    pBuffer = static_cast<uint8_t*>(std::malloc(n));
    if (!pBuffer) return false;
    std::memcpy(pBuffer, bytes, n);
    usBufferLength = n;
    return true;
}

KS7_FEATUREGEOMETRY& KS7_FEATUREGEOMETRY::operator=(const KS7_FEATUREGEOMETRY& o) {
    // Needed because setBuffer frees the target's bytes before it copies the source's.
    if (this == &o) return *this;
    setBuffer(o.pBuffer, o.usBufferLength);
    // The buffer is duplicated, but from here on both holders refer to the same objects.
    poDataFile = o.poDataFile;
    poGeometry = o.poGeometry;
    poSegmentParts = o.poSegmentParts;
    poSegmentParts2 = o.poSegmentParts2;
    std::memcpy(szProjectName, o.szProjectName, sizeof szProjectName);
    std::memcpy(szDatabasePath, o.szDatabasePath, sizeof szDatabasePath);
    szProjectName[sizeof szProjectName - 1] = 0;
    szDatabasePath[sizeof szDatabasePath - 1] = 0;
    return *this;
}

// ---------------------------------------------------------------------------------------
KS7_FEATURE::KS7_FEATURE() : geometryHolder(nullptr) {
    clear();
    // A failed allocation leaves the holder null instead of throwing, so the methods that use it
    // test it first.
    geometryHolder = new (std::nothrow) KS7_FEATUREGEOMETRY();
}

KS7_FEATURE::KS7_FEATURE(const KS7_FEATURE& o) : geometryHolder(nullptr) {
    // Must run before copyFields, which frees dataBlock and would otherwise free an uninitialised
    // pointer.
    clear();
    geometryHolder = new (std::nothrow) KS7_FEATUREGEOMETRY();
    // Without a holder the copy stays a cleared record: not even the plain fields are taken over.
    if (!geometryHolder || &o == this) return;
    copyFields(o);
    if (o.geometryHolder) *geometryHolder = *o.geometryHolder;
}

KS7_FEATURE::~KS7_FEATURE() {
    delete geometryHolder;
    geometryHolder = nullptr;
}

KS7_FEATURE& KS7_FEATURE::operator=(const KS7_FEATURE& o) {
    if (&o == this) return *this;
    copyFields(o);
    // If either side has no holder, the target keeps the geometry it had while its fields change.
    if (geometryHolder && o.geometryHolder) *geometryHolder = *o.geometryHolder;
    return *this;
}

// Copies the fields and the data block but leaves the target's geometry holder alone.
KS7_FEATURE& KS7_FEATURE::assignFields(const KS7_FEATURE& o) { return copyFields(o); }

KS7_FEATURE& KS7_FEATURE::copyFields(const KS7_FEATURE& o) {
    if (&o == this) return *this;
    std::free(dataBlock);
    KS7_FEATUREGEOMETRY* holder = geometryHolder;
    key = o.key;
    std::memcpy(id, o.id, sizeof id);
    id[sizeof id - 1] = 0;
    flags = o.flags;
    applicationKey = o.applicationKey;
    value1 = o.value1;
    value2 = o.value2;
    byteAttribute = o.byteAttribute;
    kind = o.kind;
    field8 = o.field8;
    field9 = o.field9, field10 = o.field10, field11 = o.field11, field12 = o.field12;
    field13 = o.field13, field14 = o.field14;
    field15 = o.field15;
    geometryType = o.geometryType;
    dataBlock = nullptr;
    dataBlockLength = 0;
    geometryHolder = holder;
    // The length is set only after a successful copy, so a failed allocation leaves a null block
    // with length 0.
    if (o.dataBlock && o.dataBlockLength) {
        dataBlock = static_cast<uint8_t*>(std::malloc(o.dataBlockLength));
        if (dataBlock) {
            std::memcpy(dataBlock, o.dataBlock, o.dataBlockLength);
            dataBlockLength = o.dataBlockLength;
        }
    }
    return *this;
}

void KS7_FEATURE::clear() {
    key = 0;
    std::memset(id, 0, sizeof id);
    flags = applicationKey = 0;
    value1 = value2 = 0.0;
    byteAttribute = kind = 0;
    field8 = 0;
    field9 = field10 = field11 = field12 = field13 = field14 = 0;
    field15 = geometryType = 0;
    dataBlockLength = 0;
    dataBlock = nullptr;
}

// Afterwards the feature has no holder: SetGeometry answers KS7_RC_INVALID and GetGeometryType
// gives 0.
void KS7_FEATURE::reset() {
    clear();
    delete geometryHolder;
    geometryHolder = nullptr;
}

// ---------------------------------------------------------------------------------------
uint16_t KS7_FEATURE::SetGeometry(GMP::GeometryC* geometry) {
    if (!geometryHolder) return KS7_RC_INVALID;
    // A null geometry skips the type check and removes the cached one.
    if (geometry) {
        const uint32_t type = geometry->GetType();
        // Type 7 has its own return code, so it is tested before the list of accepted types. A
        // refused geometry leaves the earlier one in place.
        if (type == 7) return KS7_RC_NOT_PROVIDED;
        if (type != 1 && type != 2 && type != 4 && type != 5 && type != 6 && type != 15)
            return KS7_RC_INVALID;
    }
    geometryHolder->poGeometry = geometry;
    return 0;
}

int32_t KS7_FEATURE::GetGeometryType() const {
    if (!geometryHolder) return 0;
    // A cached geometry takes precedence over the stored buffer, which is read only without one.
    if (geometryHolder->poGeometry) return int32_t(geometryHolder->poGeometry->GetType());
    // A buffer too short to hold the type code has none.
    if (geometryHolder->pBuffer && geometryHolder->usBufferLength >= kTypeOffset + 2) {
        const uint8_t* b = geometryHolder->pBuffer + kTypeOffset;
        // Low byte first, then sign-extended: bytes 6 and 0 give 6, and two bytes of 255 give -1.
        return int32_t(int16_t(uint16_t(b[0] | b[1] << 8)));
    }
    return 0;
}
