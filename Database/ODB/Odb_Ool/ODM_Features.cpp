/*
 * Manages a feature's counted geometry, its generic result and the wrappers of its child sets, and
 * implements the less trivial feature filter methods. A stored feature starts with its geometry
 * pending; reading, copying and assigning all go through one loader that fetches it via the
 * current transaction, while setting a geometry cancels the fetch. Copies share the geometry by
 * reference count but duplicate the generic result.
 */
#include "ODM_Features.h"

#include "ODM_ErrorSources.h"
#include "ODM_Transaction.h"

namespace ODM {

void GeometryPartC::hold(GMP::GeometryC* g) {
    // The new reference is taken before the old one is dropped: if g is already held here with a
    // count of 1, releasing first would destroy it.
    if (g) g->AddRef();
    GMP::GeometryC* old = m_poGeometry;
    m_poGeometry = g;
    if (old) old->Release();
}

void GeometryPartC::release() {
    GMP::GeometryC* old = m_poGeometry;
    m_poGeometry = nullptr;
    if (old) old->Release();
}

FeatureC::FeatureC(const ObjectIdC& id, const char16_t* featureId, const d_RefC<ApplicationC>& application,
                   double firstValue, double secondValue, uint8_t byteValue, uint32_t firstKind, uint32_t flags,
                   const DisplayAttributesC& display, GenericResultC* result, uint32_t fixedNumber,
                   uint32_t geometryKey) {
    bindResult();
    m_a.m_oResult.take(result);
    // Checked before the stored id is taken (a failing constructor with the id would leave a
    // destructor that records the stored feature as deleted).
    initId(featureId, "FeatureC");
    takeApplication(application);
    takeFirstValue(firstValue);
    takeSecondValue(secondValue);
    takeByteAttribute(byteValue);
    takeFirstKind(firstKind);
    takeFlags(flags);
    takeDisplayAttributes(display);
    takeFixedNumber(fixedNumber);
    takeGeometryKey(geometryKey);
    m_a.m_ucGeometryPending = 1;
    takeStoredId(id);
}

void FeatureC::loadIfPending(FrameT& feature) {
    // Loading fills in a cached value and is no change by the user, so it writes through the const
    // attributes and does not call mark_modified.
    FeatureCAttrsT& a = const_cast<FeatureCAttrsT&>(feature.attributes());
    if (feature.getState() == STATE_NEW || !a.m_ucGeometryPending || a.m_oGeometry.m_poGeometry ||
        feature.peekOid().hasNoDatabase())
        return;
    d_TransactionC* t = d_TransactionC::current();
    if (!t || !t->isActive()) ODM_RAISE_FROM(FEATURE, 20047, "");
    GMP::GeometryC* loaded = t->loadFeatureGeometry(feature.peekOid());
    a.m_oGeometry.hold(loaded);
    if (loaded) loaded->Release();  // the loader's reference for us
    // Cleared even when the loader returned null, so a feature without geometry is not looked up
    // again. If loading throws, the flag stays set and the next request retries.
    a.m_ucGeometryPending = 0;
}

GMP::GeometryC* FeatureC::getGeometry() {
    loadIfPending(*this);
    GMP::GeometryC* g = m_a.m_oGeometry.m_poGeometry;
    if (g) g->AddRef();
    return g;
}

void FeatureC::setGeometry(GMP::GeometryC* geometry) {
    mark_modified();
    m_a.m_oGeometry.hold(geometry);
    m_a.m_ucGeometryPending = 0;
}

void FeatureC::copyFrom(const FrameT& o) {
    bindResult();
    FrameT& source = const_cast<FrameT&>(o);
    loadIfPending(source);
    // Copying a GeometryPartC transfers nothing, so the frame's copy leaves the geometry empty and
    // it must be shared explicitly here.
    m_a.m_oGeometry.hold(o.attributes().m_oGeometry.m_poGeometry);
    m_a.m_ucGeometryPending = 0;
    // The copy's set keeps the source's maximum size.
    const GenericResultC* s = o.attributes().m_oResult.peek();
    m_a.m_oResult.take(s ? new GenericResultC(*s) : nullptr);
}

FeatureC::FeatureC(const FeatureC& o) : FrameT(o) { copyFrom(o); }

FeatureC::FeatureC(EntityCopyTagT t, const FrameT& o) : FrameT(t, o) { copyFrom(o); }

FeatureC& FeatureC::operator=(const FeatureC& o) {
    if (this == &o) return *this;
    // Loading can raise 20047, so it runs before the target is changed.
    loadIfPending(const_cast<FeatureC&>(o));
    FrameT::operator=(o);
    m_a.m_oGeometry.hold(o.m_a.m_oGeometry.m_poGeometry);
    m_a.m_ucGeometryPending = 0;
    const GenericResultC* s = o.m_a.m_oResult.peek();
    m_a.m_oResult.take(s ? new GenericResultC(*s) : nullptr);
    return *this;
}

FeatureC::~FeatureC() {
    // The attributes outlive this body, so the set must stop reporting to a feature whose own part
    // is about to be gone.
    if (GenericResultC* s = m_a.m_oResult.peek()) s->setObserver(nullptr);
}

void FeatureC::setGenericResult(GenericResultC* set) {
    mark_modified();
    if (set && set != m_a.m_oResult.peek() && set->getMaxSize() > GENERIC_RESULT_MAX_SIZE) ODM_RAISE_FROM(FEATURE, 20020, "");
    m_a.m_oResult.take(set);
}

void FeatureC::release() {
    FrameT::release();
    m_a.m_ucGeometryPending = 0;
    // Deletes the API wrappers of the three child sets. Each is detached first, so its set no
    // longer refers to it while it is destroyed.
    for (API::ImplObjectC* set : {static_cast<API::ImplObjectC*>(&m_oCodes), static_cast<API::ImplObjectC*>(&m_oAsFirst),
                                  static_cast<API::ImplObjectC*>(&m_oAsSecond)})
        if (API::BaseC* w = set->owner) {
            set->DetachOwner();
            delete w;
        }
}

void FeatureC::markClean() {
    m_a.m_oResult.resetOwnerTold();
    d_ObjectC::markClean();
}

void FeatureC::prepareReferences() {
    FrameT::prepareReferences();
    if (GenericResultC* s = m_a.m_oResult.peek()) s->refreshReferences(peekOid());
}

uint32_t FeatureTypeFilterC::getFeatureType(uint32_t index) const {
    if (index >= m_vecTypes.size()) ODM_RAISE_FROM(FEATURE_FILTER, 20031, "");
    return m_vecTypes[index];
}

uint32_t FeatureRectangleFilterC::getRectangleKind() const {
    // The system kind decides first, so corners under kind 0 or 4 are not compared. Otherwise one
    // reversed axis is enough: corners (5, 1) and (3, 9) give 2 because 5 > 3, while equal corners
    // give 0.
    const uint32_t kind = m_oRectangle.getCRS().getSystemKind();
    if (kind == 0 || kind == 4) return 1;
    if (m_oRectangle.getFirstCorner().getX() > m_oRectangle.getSecondCorner().getX() ||
        m_oRectangle.getFirstCorner().getY() > m_oRectangle.getSecondCorner().getY())
        return 2;
    return 0;
}

FeatureDistanceSortFilterC::FeatureDistanceSortFilterC() { ODM_RAISE_FROM(FEATURE_FILTER, 20001, ""); }

FeatureDistanceSortFilterC::FeatureDistanceSortFilterC(const CoordinateReferenceSystemC&, const CoordinatePointC&) {
    ODM_RAISE_FROM(FEATURE_FILTER, 20001, "");
}

bool FeatureApplicationFilterC::meets_condition(const FeatureC* feature) const {
    if (!feature) ODM_RAISE_FROM(FEATURE_FILTER, 20003, "FeatureApplicationFilterC::meets_condition\n");
    // Compares only the keys, unlike the relation parent filter, which compares whole object ids.
    return feature->getApplication().getKey() == m_oApplication.getKey();
}

}  // namespace ODM
