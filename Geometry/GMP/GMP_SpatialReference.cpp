/*
 * Implements the spatial-reference classes around one owned record, which holds three kinds and up
 * to four parameter objects. The concrete classes decide which kinds are valid, while the base
 * class does the storing, comparing, saving and loading. Saving and loading touch only the kinds,
 * so parameter objects must be set again on an instance built from a stream. One instance per type
 * is created at start-up and handed out to callers, who then share its state.
 */
#include "GMP_SpatialReference.h"

#include <bit>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "projections/CVT_Ellipsoid.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_ProjectionParam.h"

namespace GMP {

// Constructors and destructor are defined here because the header only forward-declares the
// parameter classes, and unique_ptr needs the complete types to destroy them.
CoordSysRecordT::CoordSysRecordT() = default;

// Deep copy: each parameter object present is cloned, so the two records never share one, and an
// absent one stays null.
CoordSysRecordT::CoordSysRecordT(const CoordSysRecordT& o) : oCrs(o.oCrs) {
    if (o.pEllipsoid) pEllipsoid = std::make_unique<CVT::EllipsoidC>(*o.pEllipsoid);
    if (o.pProjection) pProjection = std::make_unique<CVT::ProjectionC>(*o.pProjection);
    if (o.pGeoidModel) pGeoidModel = std::make_unique<CVT::GeoidModelC>(*o.pGeoidModel);
    if (o.pLgrmModel) pLgrmModel = std::make_unique<CVT::LGRMModelC>(*o.pLgrmModel);
}

CoordSysRecordT::~CoordSysRecordT() = default;

namespace {

// Keeps a copy of the argument in the slot (assigned when the slot holds one); null clears it.
template <class T>
void ReplaceOwned(std::unique_ptr<T>& slot, const T* value) {
    if (!value) {
        slot.reset();
    } else if (slot) {
        // Assigning in place keeps the object's address, so a pointer obtained earlier from a
        // getter stays valid and sees the new values; clearing the slot ends that. The address
        // test lets a caller pass the slot's own object back.
        if (slot.get() != value) *slot = *value;
    } else {
        slot = std::make_unique<T>(*value);
    }
}

}  // namespace

bool IsSameEllipsoid(const CVT::EllipsoidC* a, const CVT::EllipsoidC* b) {
    if (!a || !b) return !a && !b;
    // Comparing bits allows no tolerance: flattenings that differ in the last bit are unequal, and
    // so are 0.0 and -0.0, while identical NaN patterns match.
    return std::bit_cast<uint64_t>(a->GetSemiMajorAxis()) ==
               std::bit_cast<uint64_t>(b->GetSemiMajorAxis()) &&
           std::bit_cast<uint64_t>(a->GetFlattening()) == std::bit_cast<uint64_t>(b->GetFlattening());
}

SpatialReferenceC::SpatialReferenceC(uint32_t ulSystem, uint32_t ulDatum, uint32_t ulHeight)
    : m_pRecord(std::make_unique<CoordSysRecordT>()) {
    // The kinds are stored unchecked, since the IsValid methods are pure virtual and can't be
    // called while the base is being constructed.
    m_pRecord->oCrs = SDI::CoordinateReferenceSystemC(ulSystem, ulDatum, ulHeight);
}

SpatialReferenceC::SpatialReferenceC(const SpatialReferenceC& o)
    : RefCountC(o), PersistStreamC(o),
      m_pRecord(o.m_pRecord ? std::make_unique<CoordSysRecordT>(*o.m_pRecord) : nullptr) {}

SpatialReferenceC::~SpatialReferenceC() = default;

// System kind 3 gives the triple 3, 1, 2, the same as a new projected system; any other kind k
// gives k, 0, 1, so 2 matches the geographic triple.
UnknownCoordinateSystemC::UnknownCoordinateSystemC(uint32_t ulSystemKind)
    : SpatialReferenceC(ulSystemKind, ulSystemKind == 3 ? 1 : 0, ulSystemKind == 3 ? 2 : 1) {}

GeographicCoordinateSystemC::GeographicCoordinateSystemC() : SpatialReferenceC(2, 0, 1) {
    m_pRecord->pEllipsoid = std::make_unique<CVT::EllipsoidC>();
    m_pRecord->pEllipsoid->SetSemiMajorAxis(6378137.0);
    m_pRecord->pEllipsoid->SetFlattening(1.0 / 298.257223563);
}

// A level outside 1 to 3 compares just type and ellipsoids. Projection, geoid and LGRM objects
// take no part at any level.
bool SpatialReferenceC::IsEqual(const RefPtrC<SpatialReferenceC>& other, uint16_t usLevel) const {
    if (!other) return false;
    if (other.Get() == this) return true;
    if (other->GetType() != GetType()) return false;
    if (usLevel == 2 && (other->GetSystemKind() != GetSystemKind() ||
                         other->GetDatumKind() != GetDatumKind()))
        return false;
    if ((usLevel == 1 || usLevel == 3) && other->GetHeightKind() != GetHeightKind()) return false;
    return IsSameEllipsoid(GetEllipsoid(), other->GetEllipsoid());
}

StatusT SpatialReferenceC::SetCRS(const SDI::CoordinateReferenceSystemC& oCrs) {
    if (!m_pRecord) return E_FAIL;
    m_pRecord->oCrs = oCrs;
    return S_OK;
}

// The concrete class decides what is valid: 1 is accepted by a geographic system but gives
// E_INVALIDARG on a projected one, leaving the record unchanged. Each kind is checked alone, not
// against the other two.
StatusT SpatialReferenceC::SetSystemKind(uint32_t k) {
    if (!m_pRecord) return E_FAIL;
    if (!IsValidSystemKind(k)) return E_INVALIDARG;
    m_pRecord->oCrs.SetSystemKind(k);
    return S_OK;
}

StatusT SpatialReferenceC::SetDatumKind(uint32_t k) {
    if (!m_pRecord) return E_FAIL;
    if (!IsValidDatumKind(k)) return E_INVALIDARG;
    m_pRecord->oCrs.SetDatumKind(k);
    return S_OK;
}

StatusT SpatialReferenceC::SetHeightKind(uint32_t k) {
    if (!m_pRecord) return E_FAIL;
    if (!IsValidHeightKind(k)) return E_INVALIDARG;
    m_pRecord->oCrs.SetHeightKind(k);
    return S_OK;
}

StatusT SpatialReferenceC::SetEllipsoid(const CVT::EllipsoidC* pEllipsoid) {
    if (!m_pRecord) return E_FAIL;
    ReplaceOwned(m_pRecord->pEllipsoid, pEllipsoid);
    return S_OK;
}

// Tests the argument against the rules of the concrete class, not against the kinds held now: 3,
// 1, 2 suits a projected system but not a geographic one.
bool SpatialReferenceC::IsCompatible(const SDI::CoordinateReferenceSystemC& oCrs) const {
    return IsValidSystemKind(oCrs.GetSystemKind()) && IsValidDatumKind(oCrs.GetDatumKind()) &&
           IsValidHeightKind(oCrs.GetHeightKind());
}

StatusT ProjectedCoordinateSystemC::SetProjection(const CVT::ProjectionC* pProjection) {
    ReplaceOwned(m_pRecord->pProjection, pProjection);
    return S_OK;
}

StatusT ProjectedCoordinateSystemC::SetGeoidModel(const CVT::GeoidModelC* pModel) {
    ReplaceOwned(m_pRecord->pGeoidModel, pModel);
    return S_OK;
}

StatusT ProjectedCoordinateSystemC::SetLgrmModel(const CVT::LGRMModelC* pModel) {
    ReplaceOwned(m_pRecord->pLgrmModel, pModel);
    return S_OK;
}

// Two 6-byte headers and three kind bytes make up the 15 bytes of GetSizeMax; a field added here
// must change that constant and Load too.
StatusT SpatialReferenceC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    if (!m_pRecord) return E_FAIL;
    const SDI::CoordinateReferenceSystemC& crs = m_pRecord->oCrs;
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);  // concrete class
    if (hr < 0) return hr;
    // The base record nested in it is always written whole.
    hr = WriteHeader(oStream, true, nullptr);
    if (hr < 0) return hr;
    if ((hr = oStream.WriteU8(static_cast<uint8_t>(crs.GetSystemKind()))) < 0) return hr;
    if ((hr = oStream.WriteU8(static_cast<uint8_t>(crs.GetDatumKind()))) < 0) return hr;
    if ((hr = oStream.WriteU8(static_cast<uint8_t>(crs.GetHeightKind()))) < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    // Runs last, so a failed write returns before the base class handles the dirty state.
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT SpatialReferenceC::Load(StreamC& oStream) {
    uint32_t ulOuter = 0, ulBase = 0;
    StatusT hr = ReadHeader(oStream, nullptr, nullptr, &ulOuter);
    if (hr < 0) return hr;
    if (!m_pRecord) return E_FAIL;
    hr = ReadHeader(oStream, nullptr, nullptr, &ulBase);
    if (hr < 0) return hr;
    SDI::CoordinateReferenceSystemC& crs = m_pRecord->oCrs;
    uint8_t by = 0;
    // A shared instance (10 references or more) changing its kinds is reported, not refused.
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || crs.GetSystemKind() == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetSystemKind() == "
            "(SDI::CrsC::CoordSystemKindT)by",
            0, 0, "GMP_SpatialReference", 302);
    // Each kind is stored as soon as it is read, so a failure on a later byte leaves the earlier
    // kinds already replaced.
    crs.SetSystemKind(by);
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || crs.GetDatumKind() == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetDatumKind() == "
            "(SDI::CrsC::GeodeticDatumKindT)by",
            0, 0, "GMP_SpatialReference", 306);
    crs.SetDatumKind(by);
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || crs.GetHeightKind() == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetHeightKind() == "
            "(SDI::CrsC::HeightKindT)by",
            0, 0, "GMP_SpatialReference", 310);
    crs.SetHeightKind(by);
    SetDirty(false);
    // The base record lies inside the concrete one, so its remainder is skipped first.
    SkipRest(oStream, ulBase);
    SkipRest(oStream, ulOuter);
    return S_OK;
}

namespace {

struct SharedSlotsT {
    RefPtrC<SpatialReferenceC> apSlot[3];
    // Releases the slots in index order, whereas plain array destruction would run backwards.
    ~SharedSlotsT() {
        for (auto& p : apSlot) p.Reset();
    }
};

// A function-local static is built on first use, so initializers in other source files can request
// an instance before this file's own have run.
SharedSlotsT& SharedSlots() {
    static SharedSlotsT slots;
    return slots;
}

// The instances exist from start-up on.
[[maybe_unused]] const bool g_bSharedCreated = [] {
    for (uint32_t k = 0; k < 3; ++k) GetSharedSpatialReference(k);
    return true;
}();

}  // namespace

RefPtrC<SpatialReferenceC> GetSharedSpatialReference(uint32_t ulKind) {
    SharedSlotsT& slots = SharedSlots();
    const uint32_t i = ulKind <= 2 ? ulKind : 0;
    RefPtrC<SpatialReferenceC>& slot = slots.apSlot[i];
    if (!slot) {
        SpatialReferenceC* p = nullptr;
        switch (i) {
            case 1: p = new GeographicCoordinateSystemC(); break;
            case 2: p = new ProjectedCoordinateSystemC(); break;
            default: p = new UnknownCoordinateSystemC(3); break;
        }
        slot = p;
    }
    // The caller gets a reference to the shared object, not a copy, so changing a kind through it
    // affects every holder.
    return slot;
}

bool IsSameSpatialReference(const RefPtrC<SpatialReferenceC>& a,
                            const RefPtrC<SpatialReferenceC>& b) {
    if (!a || !b) return false;
    if (a->GetType() != SpatialReferenceC::UNKNOWN && b->GetType() != SpatialReferenceC::UNKNOWN)
        return a->IsEqual(b, 3);
    // With an unknown system on either side, type and ellipsoid are ignored: the shared unknown
    // and a new projected system, both 3, 1, 2, are the same, but a geographic one with 2, 0, 1
    // differs.
    return a->GetCRS() == b->GetCRS();
}

}  // namespace GMP
