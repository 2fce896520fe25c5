// The spatial fields every filter block shares: a rectangle into an area slot and a
// distance-sort centre into the reference area. Reference systems without a usable system
// kind (0, 4) raise 20024.
#pragma once

#include "ODM_DbError.h"
#include "ODM_Position.h"
#include "records/KS7_FilterBlocks.h"

namespace ODM {

inline bool isInappropriateSystem(const CoordinateReferenceSystemC& crs) {
    return crs.getSystemKind() == 0 || crs.getSystemKind() == 4;
}

inline void writeAreaSlot(KS7_AREASLOT& slot, const RectangleC& r, const char* source) {
    if (isInappropriateSystem(r.getCRS())) raiseError(20024, "", "", source, __LINE__);
    slot.set = 1;
    slot.subKind = static_cast<uint8_t>(r.getCRS().getDatumKind());
    slot.kind = static_cast<uint8_t>(r.getCRS().getSystemKind());
    slot.third = static_cast<uint8_t>(r.getCRS().getHeightKind());
    slot.x1 = r.getFirstCorner().getX();
    slot.y1 = r.getFirstCorner().getY();
    slot.z1 = r.getFirstCorner().getZ();
    slot.x2 = r.getSecondCorner().getX();
    slot.y2 = r.getSecondCorner().getY();
    slot.z2 = r.getSecondCorner().getZ();
}

inline void writeReferenceArea(KS7_REFERENCEAREA& area, const CoordinateReferenceSystemC& crs,
                               const CoordinatePointC& centre, const char* source) {
    if (isInappropriateSystem(crs)) raiseError(20024, "", "", source, __LINE__);
    area.subKind = static_cast<uint8_t>(crs.getDatumKind());
    area.kind = static_cast<uint8_t>(crs.getSystemKind());
    area.third = static_cast<uint8_t>(crs.getHeightKind());
    area.x = centre.getX();
    area.y = centre.getY();
    area.z = centre.getZ();
}

}  // namespace ODM
