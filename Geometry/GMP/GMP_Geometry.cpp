/*
 * Holds the spatial reference a geometry refers to and writes or reads the geometry record around
 * it. The two check methods serve GetDistance and Project of the concrete classes, and the order
 * of their tests decides which result a caller sees. Save and Load use one field order: header,
 * type code, kind byte, then the nested spatial-reference record.
 */
#include "GMP_Geometry.h"

namespace GMP {

GeometryC::GeometryC() : m_pSpatialRef(GetSharedSpatialReference(SpatialReferenceC::UNKNOWN)) {}

GeometryC::GeometryC(const GeometryC& o)
    : GeometryBaseC(o), PersistStreamC(o), TransformC(o), m_pSpatialRef(o.m_pSpatialRef) {}

GeometryC& GeometryC::operator=(const GeometryC& o) {
    m_pSpatialRef = o.m_pSpatialRef;
    return *this;
}

GeometryC::~GeometryC() = default;

void GeometryC::SetSpatialReference(const RefPtrC<SpatialReferenceC>& pRef) {
    if (pRef) m_pSpatialRef = pRef;
}

bool GeometryC::IsProjected() const {
    return m_pSpatialRef && m_pSpatialRef->GetSystemKind() == 3;
}

bool GeometryC::HasSameSpatialReference(const GeometryC& o) const {
    return IsSameSpatialReference(m_pSpatialRef, o.m_pSpatialRef);
}

StatusT GeometryC::CheckDistanceArgs(const GeometryC& oOther) const {
    if (IsEmpty()) return E_FAIL;
    if (!IsProjected()) return GMP_E_NOTPROJECTED;
    if (!HasSameSpatialReference(oOther)) return GMP_E_SRMISMATCH;
    return S_OK;
}

StatusT GeometryC::ProjectPrecheck(const RefPtrC<SpatialReferenceC>& pTarget) const {
    if (IsEmpty()) return 1;
    if (!m_pSpatialRef) return E_UNEXPECTED;
    // The result 1 is not negative, so a caller that tests only for hr < 0 would go on and
    // project; Project has to tell 1 from S_OK.
    if (m_pSpatialRef->IsEqual(pTarget, 3)) return 1;
    return S_OK;
}

uint32_t GeometryC::GetSizeMax() const {
    return (m_pSpatialRef ? m_pSpatialRef->GetSizeMax() : kSpatialReferenceRecordSize) + 9;
}

StatusT GeometryC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    if (!m_pSpatialRef) return E_UNEXPECTED;
    // The qualified call matters: a concrete class overrides GetSizeMax for its own larger record,
    // and the size written here must be that of the geometry record alone.
    const uint32_t ulSize = GeometryC::GetSizeMax();
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeaderSized(oStream, bNewRecord, ulSize, 1, 0, &ulReserved);
    if (hr < 0) return hr;
    if ((hr = oStream.WriteU16(static_cast<uint16_t>(GetType() & 0xFFFF))) < 0) return hr;
    if ((hr = oStream.WriteU8(static_cast<uint8_t>(m_pSpatialRef->GetType()))) < 0) return hr;
    // The nested spatial-reference record is written whole (see GMP_Stream.h).
    if (m_pSpatialRef->Save(oStream, true, bClearDirty) < 0) return E_FAIL;
    if (!bNewRecord) SkipBy(oStream, ulReserved, ulSize);
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT GeometryC::Load(StreamC& oStream) {
    uint32_t ulReserved = 0;
    StatusT hr = ReadHeaderChecked(oStream, 1, &ulReserved);
    if (hr < 0) return hr;
    uint16_t usType = 0;
    if ((hr = oStream.ReadU16(usType)) < 0) return hr;
    if (usType != (GetType() & 0xFFFF)) return GMP_E_TYPEMISMATCH;
    uint8_t ucKind = 0;
    if ((hr = oStream.ReadU8(ucKind)) < 0) return hr;
    // The kind byte picks the shared instance first, because the nested record is then read by
    // that instance's own Load.
    m_pSpatialRef = GetSharedSpatialReference(ucKind);
    if (m_pSpatialRef->Load(oStream) < 0) return E_FAIL;
    SetDirty(false);
    SkipBy(oStream, ulReserved, GeometryC::GetSizeMax());
    return S_OK;
}

}  // namespace GMP
