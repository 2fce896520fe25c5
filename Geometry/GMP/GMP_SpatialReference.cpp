#include "GMP_SpatialReference.h"

#include "Bss_Err/BSS_ERR_Assert.h"

namespace GMP {

SpatialReferenceC::SpatialReferenceC(uint8_t ucSystem, uint8_t ucDatum, uint8_t ucHeight) {
    m_oKinds.ucSystem = ucSystem;
    m_oKinds.ucDatum = ucDatum;
    m_oKinds.ucHeight = ucHeight;
}

UnknownCoordinateSystemC::UnknownCoordinateSystemC(uint32_t ulSystemKind)
    : SpatialReferenceC(static_cast<uint8_t>(ulSystemKind), ulSystemKind == 3 ? 1 : 0,
                        ulSystemKind == 3 ? 2 : 1) {}

bool SpatialReferenceC::IsEqual(const RefPtrC<SpatialReferenceC>& other, uint16_t usLevel) const {
    if (!other) return false;
    if (other.Get() == this) return true;
    if (other->GetType() != GetType()) return false;
    if (usLevel == 2 && (other->GetSystemKind() != GetSystemKind() ||
                         other->GetDatumKind() != GetDatumKind()))
        return false;
    if ((usLevel == 1 || usLevel == 3) && other->GetHeightKind() != GetHeightKind()) return false;
    return true;
}

StatusT SpatialReferenceC::SetCRS(const CrsKindsT& kinds) {
    m_oKinds = kinds;
    return S_OK;
}

StatusT SpatialReferenceC::SetSystemKind(uint32_t k) {
    if (!IsValidSystemKind(k)) return E_INVALIDARG;
    m_oKinds.ucSystem = static_cast<uint8_t>(k);
    return S_OK;
}

StatusT SpatialReferenceC::SetDatumKind(uint32_t k) {
    if (!IsValidDatumKind(k)) return E_INVALIDARG;
    m_oKinds.ucDatum = static_cast<uint8_t>(k);
    return S_OK;
}

StatusT SpatialReferenceC::SetHeightKind(uint32_t k) {
    if (!IsValidHeightKind(k)) return E_INVALIDARG;
    m_oKinds.ucHeight = static_cast<uint8_t>(k);
    return S_OK;
}

bool SpatialReferenceC::IsCompatible(const CrsKindsT& kinds) const {
    return IsValidSystemKind(kinds.ucSystem) && IsValidDatumKind(kinds.ucDatum) &&
           IsValidHeightKind(kinds.ucHeight);
}

StatusT SpatialReferenceC::Save(StreamC& oStream, bool bNewRecord, bool bClearDirty) {
    uint32_t ulReserved = 0;
    StatusT hr = WriteHeader(oStream, bNewRecord, &ulReserved);  // concrete class
    if (hr < 0) return hr;
    // The base record nested in it is always written whole.
    hr = WriteHeader(oStream, true, nullptr);
    if (hr < 0) return hr;
    if ((hr = oStream.WriteU8(m_oKinds.ucSystem)) < 0) return hr;
    if ((hr = oStream.WriteU8(m_oKinds.ucDatum)) < 0) return hr;
    if ((hr = oStream.WriteU8(m_oKinds.ucHeight)) < 0) return hr;
    if (!bNewRecord) SkipRest(oStream, ulReserved);
    return PersistStreamC::Save(oStream, bNewRecord, bClearDirty);
}

StatusT SpatialReferenceC::Load(StreamC& oStream) {
    uint32_t ulOuter = 0, ulBase = 0;
    StatusT hr = ReadHeader(oStream, nullptr, nullptr, &ulOuter);
    if (hr < 0) return hr;
    hr = ReadHeader(oStream, nullptr, nullptr, &ulBase);
    if (hr < 0) return hr;
    uint8_t by = 0;
    // A shared instance (10 references or more) changing its kinds is reported, not refused.
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || m_oKinds.ucSystem == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetSystemKind() == "
            "(SDI::CrsC::CoordSystemKindT)by",
            0, 0, "GMP_SpatialReference", 302);
    m_oKinds.ucSystem = by;
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || m_oKinds.ucDatum == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetDatumKind() == "
            "(SDI::CrsC::GeodeticDatumKindT)by",
            0, 0, "GMP_SpatialReference", 306);
    m_oKinds.ucDatum = by;
    if ((hr = oStream.ReadU8(by)) < 0) return hr;
    if (!(m_ulRefCount < 10 || m_oKinds.ucHeight == by))
        BSS::ERR::Assert(
            "m_ulRefCount < 10 || pData->m_CoordRefSystem.GetHeightKind() == "
            "(SDI::CrsC::HeightKindT)by",
            0, 0, "GMP_SpatialReference", 310);
    m_oKinds.ucHeight = by;
    SetDirty(false);
    SkipRest(oStream, ulBase);
    SkipRest(oStream, ulOuter);
    return S_OK;
}

namespace {

struct SharedSlotsT {
    RefPtrC<SpatialReferenceC> apSlot[3];
    ~SharedSlotsT() {
        for (auto& p : apSlot) p.Reset();
    }
};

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
    return slot;
}

bool IsSameSpatialReference(const RefPtrC<SpatialReferenceC>& a,
                            const RefPtrC<SpatialReferenceC>& b) {
    if (!a || !b) return false;
    if (a->GetType() != SpatialReferenceC::UNKNOWN && b->GetType() != SpatialReferenceC::UNKNOWN)
        return a->IsEqual(b, 3);
    return a->GetCRS() == b->GetCRS();
}

}  // namespace GMP
