// Geodetic relations between positions as the active coordinate system converts them: the
// position comparison, and (declared with the grid geometry of MAT_GeoHelper.h, whose class
// it belongs to) the surveyor's inverse GeoHelperC::ComputeInverse. Library mat_geo, above
// the coordinate conversion.
#pragma once

#include <cstdint>

#include "MAT_GeoHelper.h"

namespace SDI {
class PositionC;
}  // namespace SDI

namespace MAT {

// Whether two positions agree within the tolerances once converted into one system by the
// active coordinate system: 14 they agree, 15 they do not, 16 they cannot be compared.
// Modes DIM_HEIGHT, DIM_2D, DIM_2D_AND_HEIGHT, DIM_3D; norms NORM_COMPONENT, NORM_RADIAL.
int32_t ComparePositions(const SDI::PositionC& a, const SDI::PositionC& b, int32_t mode, int32_t norm,
                         double horizontalTol, double verticalTol);

}  // namespace MAT
