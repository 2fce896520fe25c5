/*
 * Holds one shared definition object that keeps two folder paths, a transformation set it owns and
 * a local reference worked out from that set on demand. Replacing the set drops the cached local
 * reference, so the next request derives it from the new target. A set copies its conversion data
 * but shares its two references, and both its destructor and its assignment make the preparation
 * code, which knows sets by address, forget it.
 */
#include "GMP_CoordSysDef.h"

#include <cstring>

#include "transformations/CVT_TransformationSet.h"
#include "GMP_Projection.h"

namespace GMP {

struct GeoTransformationSetC::ImplT {
    CVT::TransformationSetC oSet;
    RefPtrC<SpatialReferenceC> pSource;
    RefPtrC<SpatialReferenceC> pTarget;
};

GeoTransformationSetC::GeoTransformationSetC() : m_pImpl(std::make_unique<ImplT>()) {
    m_pImpl->pSource = new GeographicCoordinateSystemC();
}

GeoTransformationSetC::GeoTransformationSetC(const GeoTransformationSetC& o)
    : m_pImpl(std::make_unique<ImplT>()) {
    m_pImpl->oSet = o.m_pImpl->oSet;
    m_pImpl->pSource = o.m_pImpl->pSource;
    m_pImpl->pTarget = o.m_pImpl->pTarget;
}

GeoTransformationSetC& GeoTransformationSetC::operator=(const GeoTransformationSetC& o) {
    if (this != &o) {
        m_pImpl->oSet = o.m_pImpl->oSet;
        m_pImpl->pSource = o.m_pImpl->pSource;
        m_pImpl->pTarget = o.m_pImpl->pTarget;
        // New contents under the same address must be installed again.
        detail::ForgetPreparedSet(this);
    }
    return *this;
}

// Another set could later be created at this address and be taken for the one already prepared, so
// the record is dropped here.
GeoTransformationSetC::~GeoTransformationSetC() { detail::ForgetPreparedSet(this); }

RefPtrC<SpatialReferenceC> GeoTransformationSetC::GetSourceReference() const {
    return m_pImpl->pSource;
}
RefPtrC<SpatialReferenceC> GeoTransformationSetC::GetTargetReference() const {
    return m_pImpl->pTarget;
}
void GeoTransformationSetC::SetSourceReference(const RefPtrC<SpatialReferenceC>& p) {
    m_pImpl->pSource = p;
}
void GeoTransformationSetC::SetTargetReference(const RefPtrC<SpatialReferenceC>& p) {
    m_pImpl->pTarget = p;
}
CVT::TransformationSetC& GeoTransformationSetC::GetTransformationSet() { return m_pImpl->oSet; }
const CVT::TransformationSetC& GeoTransformationSetC::GetTransformationSet() const {
    return m_pImpl->oSet;
}

namespace {

StatusT SetFolder(char (&dst)[CoordSysDefI::kMaxFolderLength + 1], const char* src) {
    if (!src) return E_POINTER;
    // The scan stops at 260 characters, so 259 still fit with the terminator and 260 means too
    // long. A refused path leaves the old folder in place.
    const size_t n = strnlen(src, CoordSysDefI::kMaxFolderLength + 1);
    if (n > CoordSysDefI::kMaxFolderLength) return E_INVALIDARG;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return S_OK;
}

StatusT GetFolder(const char* src, char* dst, uint32_t ulSize) {
    if (!dst) return E_INVALIDARG;
    const size_t n = std::strlen(src);
    // The size must count the terminator: a folder of 10 characters needs 11. A smaller buffer is
    // left untouched.
    if (ulSize < n + 1) return E_FAIL;
    std::memcpy(dst, src, n + 1);
    return S_OK;
}

}  // namespace

CoordSysDefImpl::CoordSysDefImpl() : m_pSet(std::make_unique<GeoTransformationSetC>()) {}

CoordSysDefImpl::~CoordSysDefImpl() = default;

StatusT CoordSysDefImpl::SetGeoidFolder(const char* p) { return SetFolder(m_szGeoidFolder, p); }
StatusT CoordSysDefImpl::GetGeoidFolder(char* p, uint32_t n) const {
    return GetFolder(m_szGeoidFolder, p, n);
}
StatusT CoordSysDefImpl::SetLgrmFolder(const char* p) { return SetFolder(m_szLgrmFolder, p); }
StatusT CoordSysDefImpl::GetLgrmFolder(char* p, uint32_t n) const {
    return GetFolder(m_szLgrmFolder, p, n);
}

RefPtrC<SpatialReferenceC> CoordSysDefImpl::GetLocalSpatialReference() {
    // The answer is kept, so repeated requests return the same object until
    // SetGeoTransformationSet resets it.
    if (!m_pLocalRef) {
        RefPtrC<SpatialReferenceC> pTarget = m_pSet->GetTargetReference();
        if (pTarget && pTarget->GetType() != SpatialReferenceC::GEOGRAPHIC)
            m_pLocalRef = pTarget;
        else
            m_pLocalRef = new UnknownCoordinateSystemC(3);
    }
    return m_pLocalRef;
}

StatusT CoordSysDefImpl::SetGeoTransformationSet(const GeoTransformationSetC& oSet) {
    // The copy is complete before the old set goes, so the set this object already holds can be
    // passed in. Pointers obtained earlier from GetGeoTransformationSet are invalid afterwards.
    auto pCopy = std::make_unique<GeoTransformationSetC>(oSet);
    m_pSet = std::move(pCopy);
    m_pLocalRef.Reset();
    return S_OK;
}

StatusT GetCoordSysDef(RefPtrC<CoordSysDefI>& pOut) {
    // The slot keeps its reference until program end.
    static RefPtrC<CoordSysDefI> s_pDef = new CoordSysDefImpl();
    pOut = s_pDef;
    return S_OK;
}

}  // namespace GMP
