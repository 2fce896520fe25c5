// What the conversion steps need of a loaded geoid grid and a loaded LGRM grid. The grids
// read from field files implement these; a converter without a loaded grid holds null.
#pragma once

#include <cstdint>

#include "Bss_Tsk/BSS_TSK_Mutex.h"

namespace CVT {

class GeoidGridI {
public:
    virtual ~GeoidGridI() = default;
    // Undulation N at the point (in the geoid model's system); raises a CVT::ErrorC (for
    // instance 61 outside the field file).
    virtual float GetUndulation(bool orthometric, const double point[3]) = 0;
    // The field file's flags byte (bit value 8: the height determination takes the source
    // point's undulation from the grid).
    virtual uint8_t GetFlags() const { return 0; }
};

class LgrmGridI {
public:
    virtual ~LgrmGridI() = default;
    // Coordinate type of the grid; bit value 4: its geodetic coordinates are global ones.
    virtual uint8_t GetCoordinateType() const = 0;
    // Correction triple at the point, and the correction whose forward application lands
    // on the point.
    virtual void GetCorrection(const double point[3], double d[3]) = 0;
    virtual void GetInverseCorrection(const double point[3], double d[3]) = 0;
    // Held by the steps around their look-ups.
    virtual BSS::TSK::LockC& GetLock() = 0;
};

}  // namespace CVT
