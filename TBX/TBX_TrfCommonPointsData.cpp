/*
 * Fills one block of numbered variables from a transformation's control point pair: usage, point
 * ids, the source point in several coordinate systems, the target point in local ones, and
 * residuals. The code argument decides how far the fill goes and which variables receive the
 * residuals. Each conversion stands alone, so one that the coordinate system refuses leaves its
 * own variables missing while the rest are still filled.
 */
#include "TBX_TrfCommonPointsData.h"

#include <string_view>

#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "TBX_RefusedValues.h"
#include "UnitConv.h"
#include "conversion/CVT_Converter.h"

namespace TBX {
namespace {

// A control point as a position: its reference system, coordinates and quality, coordinate
// class 50 and an empty undulation.
SDI::PositionC PositionOf(const ODM::DbTransformationControlPointC& point) {
    SDI::PositionC p;
    p.GetCRS() = point.getCRS();
    p.GetCoordinatePoint() = point.getPoint();
    p.GetCoordinateQuality() = point.getQuality();
    return p;
}

double X(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetX(); }
double Y(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetY(); }
double Z(const SDI::PositionC& p) { return p.GetCoordinatePoint().GetZ(); }

// X, Y and Z of a position into three variables.
template <uint32_t VarX, uint32_t VarY, uint32_t VarZ>
void PutXYZ(BasisDataC& block, const SDI::PositionC& p) {
    block.put<VarX>(X(p));
    block.put<VarY>(Y(p));
    block.put<VarZ>(Z(p));
}

// The conversion of from by convert (a member of the converter) into to; false when the
// coordinate system refuses it: the values it gives stay missing, and the refusal is noted
// (named once at the end of the run, as every block's).
bool Converted(CVT::ConverterC& converter, void (CVT::ConverterC::*convert)(SDI::PositionC, SDI::PositionC*),
               const SDI::PositionC& from, SDI::PositionC& to) {
    // Only CVT::ErrorC counts as a refusal; any other exception passes through to the caller. The
    // note carries the input coordinates, since there is no result to name.
    try {
        (converter.*convert)(from, &to);
        return true;
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(from), Y(from), Z(from));
        return false;
    }
}

}  // namespace

int32_t TrfCommonPointsDataC::usageCode(uint32_t status) {
    // Only the low byte selects the usage, so 0x0103 is read as 3 and gives 1. Any value outside 1
    // to 3 gives 0.
    switch (status & 0xFFu) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 1;
        default: return 0;
    }
}

void TrfCommonPointsDataC::fill(const ODM::DbControlPointPairRefC& pair, uint32_t code) {
    // Clearing comes before the null test, so a null pair does not keep the flags of an earlier
    // fill.
    clearFlags();
    if (pair.is_null()) return;
    ODM::DbControlPointPairC* p = pair.operator->();
    put<504>(usageCode(p->getStatus()));
    // With code 0 the usage is the only value put.
    if (code == 0) return;
    const ODM::DbTransformationControlPointC source = p->getSourcePoint();
    const ODM::DbTransformationControlPointC target = p->getTargetPoint();
    putText<461>(std::u16string_view(source.getPointId()));
    putText<468>(std::u16string_view(target.getPointId()));

    CVT::ConverterC& converter = getConverter();
    const SDI::PositionC from = PositionOf(source);
    if (SDI::PositionC g; Converted(converter, &CVT::ConverterC::ConvertToWgs84Geodetic, from, g)) {
        int32_t sign = 1, degrees = 0, minutes = 0;
        double seconds = 0.0;
        put<2130>(X(g));
        UTL::RadToDMS(X(g), sign, degrees, minutes, seconds, -1, 0);
        put<2131>(static_cast<int16_t>(degrees * sign));
        put<2132>(static_cast<uint16_t>(minutes));
        put<2133>(seconds);
        put<2134>(Y(g));
        UTL::RadToDMS(Y(g), sign, degrees, minutes, seconds, -1, 0);
        put<2135>(static_cast<int16_t>(degrees * sign));
        put<2136>(static_cast<uint32_t>(minutes));
        put<2137>(seconds);
        put<2138>(Z(g));
    }
    if (SDI::PositionC c; Converted(converter, &CVT::ConverterC::ConvertToWgs84Cartesian, from, c))
        PutXYZ<462, 463, 464>(*this, c);
    SDI::PositionC grid;
    // The outcome is kept because the differences further down read these variables back and may
    // do so only if they were put.
    const bool sourceGrid = Converted(converter, &CVT::ConverterC::ConvertToLocalGrid, from, grid);
    // The variable numbers are not in axis order: X goes to 466 and Y to 465. The target grid
    // below follows the same pattern with 473 and 472.
    if (sourceGrid) PutXYZ<466, 465, 467>(*this, grid);

    const SDI::PositionC to = PositionOf(target);
    if (code == 2) {
        if (SDI::PositionC local; Converted(converter, &CVT::ConverterC::ConvertToLocalCartesian, to, local))
            PutXYZ<469, 470, 471>(*this, local);
    }
    if (SDI::PositionC targetGrid; Converted(converter, &CVT::ConverterC::ConvertToLocalGrid, to, targetGrid)) {
        if (code == 2 && sourceGrid) {
            // Source minus target in the local grid: X values of 1000.25 and 1000.20 give 0.05.
            // Both conversions must have succeeded.
            put<612>(get<466>() - X(targetGrid));
            put<610>(get<465>() - Y(targetGrid));
            put<611>(get<467>() - Z(targetGrid));
        }
        PutXYZ<473, 472, 474>(*this, targetGrid);
    }

    // For code 2, variables 612, 610 and 611 are reserved for the grid differences, so the stored
    // residuals go to 475 to 477. For any other non-zero code the stored residuals fill 612, 610
    // and 611 themselves.
    const SDI::CoordinatePointC residuals = p->getResiduals();
    if (code == 2) {
        put<475>(residuals.GetX());
        put<476>(residuals.GetY());
        put<477>(residuals.GetZ());
    } else {
        put<612>(residuals.GetX());
        put<610>(residuals.GetY());
        put<611>(residuals.GetZ());
    }
}

}  // namespace TBX
