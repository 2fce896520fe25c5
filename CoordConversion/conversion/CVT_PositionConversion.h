// What the residual distribution and the collocation need of a converter: positions
// converted to the WGS84 systems and to the local grid. The converter implements it; an
// empty converter's behaviour (no transformation set installed) is GlobalDatumConversionC.
#pragma once

#include "ODM_Position.h"

namespace CVT {

class PositionConversionI {
public:
    virtual ~PositionConversionI() = default;
    // Targets (geodetic, global, ellipsoidal) and (Cartesian, global, ellipsoidal).
    virtual void ConvertToWgs84Geodetic(const ODM::PositionC& in, ODM::PositionC& out) = 0;
    virtual void ConvertToWgs84Cartesian(const ODM::PositionC& in, ODM::PositionC& out) = 0;
    // Target (grid, local, orthometric) with the second transformation and the geoid model
    // withheld for the call and restored on every way out.
    virtual void ConvertToLocalGridWithoutTransformation2(const ODM::PositionC& in,
                                                          ODM::PositionC& out) = 0;
};

// The conversions of a converter without transformation set: between the WGS84 systems,
// and local Cartesian taken as global (no first transformation); everything that needs the
// local ellipsoid fails with error 10 "No local ellipsoid -> Calc not possible".
class GlobalDatumConversionC : public PositionConversionI {
public:
    void ConvertToWgs84Geodetic(const ODM::PositionC& in, ODM::PositionC& out) override;
    void ConvertToWgs84Cartesian(const ODM::PositionC& in, ODM::PositionC& out) override;
    void ConvertToLocalGridWithoutTransformation2(const ODM::PositionC& in,
                                                  ODM::PositionC& out) override;
};

}  // namespace CVT
