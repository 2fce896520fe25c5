/*
 * Turns stored results of inverse, traverse, intersection, line, arc, shift and area division
 * calculations into numbered block variables. Constant tables pair each stored key with its
 * variable, and point groups do the same for technical points. makeCogoBlock picks a block class;
 * its fillApplicationData then sets m_applicationId to the output row and fills the values, with 0
 * standing for no row in this step. The line, arc and shift blocks give several rows, one per
 * call, so their pending flags must be set before the first call and the calls must follow in
 * order.
 */
#include "TBX_CogoBlocks.h"

#include "TBX_StoreDamage.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_DbTechPointFilters.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbFeature.h"
#include "TBX_Helpers.h"
#include "TBX_ApplicationFamilies.h"
#include "conversion/CVT_Error.h"

namespace TBX {
namespace {

using R = ResultReaderT;
using S = KeyStepT;

// --- key rows ---

constexpr KeyReadRowT kLineRows[] = {
    {"_LineAzimuth", R::Double, 1259},
    {"_LineLength", R::Double, 1110},
    {"_LineStartPtID", R::Text, 1248},
    {"_LineStartEast", R::Double, 1249, S::Negated, 1615},
    {"_LineStartNorth", R::Double, 1250},
    {"_LineStartOrtHt", R::Double, 1251},
    {"_LineStartEllHt", R::Double, 1252},
    {"_LineEndPtID", R::Text, 1253},
    {"_LineEndEast", R::Double, 1254, S::Negated, 1614},
    {"_LineEndNorth", R::Double, 1255},
    {"_LineEndOrtHt", R::Double, 1256},
    {"_LineEndEllHt", R::Double, 1257},
};
// A table for which checkKeyRows gives anything but 0 stops the build, so a bad row is caught
// before it can read or write a wrong variable. Each new table needs its own assert.
static_assert(checkKeyRows(kLineRows) == 0);

// The arc's length is stored in 1629 here. The same "_ArcLength" key is read again by
// kArcOffsetRows, where it serves only to work out the rest of the arc.
constexpr KeyReadRowT kArcRows[] = {
    {"_ArcLength", R::Double, 1629},
    {"_ArcRadius", R::Double, 1276},
    {"_ArcStartPtID", R::Text, 1261},
    {"_ArcStartEast", R::Double, 1262, S::Negated, 1605},
    {"_ArcStartNorth", R::Double, 1263},
    {"_ArcStartOrtHt", R::Double, 1264},
    {"_ArcStartEllHt", R::Double, 1265},
    {"_ArcSecondPtID", R::Text, 1266},
    {"_ArcSecondEast", R::Double, 1267, S::Negated, 1604},
    {"_ArcSecondNorth", R::Double, 1268},
    {"_ArcSecondOrtHt", R::Double, 1269},
    {"_ArcSecondEllHt", R::Double, 1270},
    {"_ArcEndPtID", R::Text, 1271},
    {"_ArcEndEast", R::Double, 1272, S::Negated, 1603},
    {"_ArcEndNorth", R::Double, 1273},
    {"_ArcEndOrtHt", R::Double, 1274},
    {"_ArcEndEllHt", R::Double, 1275},
};
static_assert(checkKeyRows(kArcRows) == 0);

// The offset point's orthometric height is 1535 and its ellipsoidal height 1534.
constexpr KeyReadRowT kOffsetPointRows[] = {
    {"_NewPtDateTime", R::Double, 0, S::DateTime},
    {"_OffsetPtBrng", R::Double, 1530},
    {"_DeltaOffset", R::Double, 1414},
    {"_BasePtID", R::Text, 1300},
    {"_BasePtEast", R::Double, 1301, S::Negated, 1607},
    {"_BasePtNorth", R::Double, 1302},
    {"_BasePtOrtHt", R::Double, 1303},
    {"_BasePtEllHt", R::Double, 1304},
    {"_OffsetPtID", R::Text, 1531},
    {"_OffsetPtEast", R::Double, 1532, S::Negated, 1616},
    {"_OffsetPtNorth", R::Double, 1533},
    {"_OffsetPtOrtHt", R::Double, 1535},
    {"_OffsetPtEllHt", R::Double, 1534},
};
static_assert(checkKeyRows(kOffsetPointRows) == 0);

// The rest of a line (arc) from its length and the distance along it: written only when
// both are valid.
void restOfLine(ApplicationBasisC& block, double length) {
    // With a length of 100 and a distance of 30 in 1529, 1528 becomes 70. A distance beyond the
    // end, such as 130, gives -30; the result is not clamped.
    if (block.isValid<1529>()) block.put<1528>(length - block.get<1529>());
}
// Same rule as restOfLine with the arc's variables: a length of 50 and a distance of 20 in 1537
// put 30 into 1538.
void restOfArc(ApplicationBasisC& block, double length) {
    if (block.isValid<1537>()) block.put<1538>(length - block.get<1537>());
}

// The order matters: "_DeltaLine" has to fill 1529 before "_LineLength" calls restOfLine, which
// tests that variable. With the rows swapped the rest would be left out. The length row names
// variable 0 because fillLineData already stores the length in 1110.
constexpr KeyReadRowT kLineOffsetRows[] = {
    {"_DeltaLine", R::Double, 1529},
    {"_LineLength", R::Double, 0, S::Through, 0, restOfLine},
};
static_assert(checkKeyRows(kLineOffsetRows) == 0);

// The distance row must stay ahead of the length row here too, since restOfArc needs 1537 to be
// valid when it runs.
constexpr KeyReadRowT kArcOffsetRows[] = {
    {"_DeltaArc", R::Double, 1537},
    {"_ArcLength", R::Double, 0, S::Through, 0, restOfArc},
};
static_assert(checkKeyRows(kArcOffsetRows) == 0);

// The grade as an angle from the horizontal (1260) and in percent (1470), both from the
// stored zenith angle.
void gradeOf(ApplicationBasisC& block, double zenith) {
    // Both results start at 0.0, so the two variables never receive an undefined number.
    double grade = 0.0, percent = 0.0;
    zenithToGradeAngle(zenith, &grade);
    block.put<1260>(grade);
    // The percentage is worked out from the grade just computed, not from the zenith angle, so
    // this call has to follow zenithToGradeAngle.
    verticalAngleToPercent(grade, &percent);
    block.put<1470>(percent);
}

// The value under "_Grade" is a zenith angle in spite of its key, which is why it passes through
// gradeOf instead of being stored directly. Its row has no variable of its own; gradeOf writes
// 1260 and 1470.
constexpr KeyReadRowT kInversePtPtRows[] = {
    {"_Bearing", R::Double, 1374},
    {"_Quadrant", R::Text, 1375},
    {"_CreationTime", R::Double, 0, S::DateTime},
    {"_DiffEasting", R::Double, 1376, S::Negated, 1608},
    {"_DiffNorthing", R::Double, 1377},
    {"_DiffHeight", R::Double, 679},
    {"_SlopeDist", R::Double, 31},
    {"_HorizDist", R::Double, 32},
    {"_Grade", R::Double, 0, S::Through, 0, gradeOf},
};
static_assert(checkKeyRows(kInversePtPtRows) == 0);

// "_Direction" goes into 1374, the variable that the point to point inverse fills from "_Bearing";
// 1375 and 32 are shared with it as well.
constexpr KeyReadRowT kTraverseRows[] = {
    {"_Quadrant", R::Text, 1375},
    {"_CreationTime", R::Double, 0, S::DateTime},
    {"_HorizDist", R::Double, 32},
    {"_Direction", R::Double, 1374},
    {"_Offset", R::Double, 75},
};
static_assert(checkKeyRows(kTraverseRows) == 0);

// Both offsets are written twice; line 1's distance goes into 1371, line 2's into 1370.
constexpr KeyReadRowT kIntersectionRows[] = {
    {"_CreationTime", R::Double, 0, S::DateTime},
    {"_OffsetLine1", R::Double, 1372, S::Copy, 1367},
    {"_OffsetLine2", R::Double, 1373, S::Copy, 1369},
    {"_DirectionLine1", R::Double, 1366},
    {"_DirectionLine2", R::Double, 1368},
    {"_HorizDistLine1", R::Double, 1371},
    {"_HorizDistLine2", R::Double, 1370},
    {"_QuadrantLine1", R::Text, 1380},
    {"_QuadrantLine2", R::Text, 1381},
    {"_Quadrant", R::Text, 1375},
};
static_assert(checkKeyRows(kIntersectionRows) == 0);

// The offset point of a line (arc) calculation goes into the calculated point: the new
// point's time, the line (arc) offset rows, then these.
constexpr KeyReadRowT kNewPointTimeRow[] = {{"_NewPtDateTime", R::Double, 0, S::DateTime}};
static_assert(checkKeyRows(kNewPointTimeRow) == 0);

// These are the variables 1300 to 1304 and 1607 that kOffsetPointRows fills from the base point.
// Applying both tables to one row would let one point overwrite the other, so each kind of
// calculation row uses just one of them.
constexpr KeyReadRowT kOffsetAsCalculatedRows[] = {
    {"_OffsetPtBrng", R::Double, 1530},
    {"_DeltaOffset", R::Double, 1414},
    {"_OffsetPtID", R::Text, 1300},
    {"_OffsetPtEast", R::Double, 1301, S::Negated, 1607},
    {"_OffsetPtNorth", R::Double, 1302},
    {"_OffsetPtOrtHt", R::Double, 1303},
    {"_OffsetPtEllHt", R::Double, 1304},
};
static_assert(checkKeyRows(kOffsetAsCalculatedRows) == 0);

// The arc centre also takes the place of the calculated point, in 1300 to 1304 and 1607, with its
// time read from the result rather than from a technical point.
constexpr KeyReadRowT kCentreRows[] = {
    {"_NewPtDateTime", R::Double, 0, S::DateTime},
    {"_CenterPtID", R::Text, 1300},
    {"_CenterPtEast", R::Double, 1301, S::Negated, 1607},
    {"_CenterPtNorth", R::Double, 1302},
    {"_CenterPtOrtHt", R::Double, 1303},
    {"_CenterPtEllHt", R::Double, 1304},
};
static_assert(checkKeyRows(kCentreRows) == 0);

constexpr KeyReadRowT kSegmentationRows[] = {
    {"_NbOfPtsCreated", R::ULong, 1770},
    {"_NbOfSegments", R::ULong, 1769},
    {"_SegmentLength", R::Double, 1768},
    {"_SegMethod", R::Text, 1767},
};
static_assert(checkKeyRows(kSegmentationRows) == 0);

constexpr KeyReadRowT kShiftParameterRows[] = {
    {"_NoOfPtsCreated", R::ULong, 1770},
    {"_NoOfPtsSkipped", R::ULong, 1771},
    {"_EastingShift", R::Double, 1772},
    {"_NorthingShift", R::Double, 1773},
    {"_HeightShift", R::Double, 1774},
    {"_Rotation", R::Double, 1775},
    {"_Scale", R::Double, 1776},
};
static_assert(checkKeyRows(kShiftParameterRows) == 0);

// The count stands in a table of its own because it must be known before any pair key can be
// built.
constexpr KeyReadRowT kPairCountRow[] = {{"_NoOfCppStored", R::ULong, 1933}};
static_assert(checkKeyRows(kPairCountRow) == 0);

// The keys of one control-point pair: each prefix followed by the pair index.
constexpr KeyReadRowT kPairRows[] = {
    {"_MatchK_", R::Text, 1932},
    {"_ResidN_", R::Double, 612},
    {"_ResidE_", R::Double, 610},
    {"_ResidH_", R::Double, 611},
    {"_SrcPtID_", R::Text, 1806},
    {"_SrcPtN_", R::Double, 1805},
    {"_SrcPtE_", R::Double, 1803, S::Negated, 1802},
    {"_SrcPtH_", R::Double, 1804},
    {"_TgtPtID_", R::Text, 1811},
    {"_TgtPtN_", R::Double, 1810},
    {"_TgtPtE_", R::Double, 1808, S::Negated, 1807},
    {"_TgtPtH_", R::Double, 1809},
};
// The keys in this table are prefixes and match nothing by themselves. The shift block copies the
// rows and puts complete keys into the copy before applying it.
static_assert(checkKeyRows(kPairRows) == 0);
// m_szPairKeys is indexed by the row number of this table, so the number of rows is pinned here. A
// further row needs a key buffer of its own in that member before this number may change.
static_assert(std::size(kPairRows) == 12);

// Area division values; the rotation point's negated east is stored, not computed.
constexpr KeyReadRowT kAreaDivisionRows[] = {
    {"_AreaToDivSize", R::Double, 600},
    {"_AreaToDivNoPts", R::Long, 1212},
    {"_DivisionMethod", R::Text, 1812},
    {"_DirectionMethod", R::Text, 1813},
    {"_OffLineMethod", R::Text, 1826},
    {"_DistAlongLine", R::Double, 1833},
    {"_Area1Size", R::Double, 1835},
    {"_Area2Size", R::Double, 1836},
    {"_LineAzimuth", R::Double, 1837},
    {"_LineLength", R::Double, 1838},
    {"_RotPtId", R::Text, 1989},
    {"_RotPtNorthing", R::Double, 1992},
    {"_RotPtEasting", R::Double, 1990},
    {"_RotPtNegEasting", R::Double, 1991},
    {"_RotPtOrthoHt", R::Double, 1993},
    {"_RotPtEllHt", R::Double, 1994},
};
static_assert(checkKeyRows(kAreaDivisionRows) == 0);

constexpr KeyReadRowT kCreationTimeRow[] = {{"_CreationTime", R::Double, 0, S::DateTime}};
static_assert(checkKeyRows(kCreationTimeRow) == 0);

// --- point groups ---

// The five variables (id, east, north, orthometric and ellipsoidal height) and the negated
// east of a technical point: the id of its abstract point, its local grid position (grid X
// north, grid Y east), each value only when available.
template <uint32_t Id, uint32_t East, uint32_t North, uint32_t Ortho, uint32_t Ell, uint32_t NegEast>
void fillPointGroup(BasisDataC& block, const ODM::DbTechnicalPointRefC& point) {
    // A null point leaves the block as it was, so callers may pass a reference without testing it
    // first.
    if (point.is_null()) return;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    // A point without an abstract point loses just its id; the coordinates below are still filled.
    if (!abstract.is_null()) block.putText<Id>(std::u16string_view(abstract->getPointId()));
    double x = 0.0, y = 0.0, h = 0.0, e = 0.0;
    bool xValid = false, yValid = false, hValid = false, eValid = false;
    try {
        // Only converter errors are caught around this call. A database error leaves the function,
        // and fillReferencedGroup relies on that to report a reference that could not be resolved.
        block.computeLocalGrid(point, x, xValid, y, yValid, h, hValid, e, eValid);
    } catch (const CVT::ErrorC&) {
        // A position the converter refuses leaves the group without coordinates.
    }
    // Grid X is the north value and grid Y the east value. For x = 5000 and y = 1200, North gets
    // 5000, East 1200 and NegEast -1200. Swapping x and y here would mirror every point that is
    // filled through this template.
    if (xValid) block.put<North>(x);
    if (yValid) {
        block.put<East>(y);
        block.put<NegEast>(-y);
    }
    // The heights have their own flags, so a point with a position but no height still gives its
    // coordinates, and the variables of a missing height are not written.
    if (hValid) block.put<Ortho>(h);
    if (eValid) block.put<Ell>(e);
}

using PointGroupT = void (*)(BasisDataC&, const ODM::DbTechnicalPointRefC&);

// The template arguments run id, east, north, orthometric height, ellipsoidal height, negated
// east. The compiler cannot notice two exchanged numbers, so check this order when adding a group.
constexpr PointGroupT kCalculatedPoint = fillPointGroup<1300, 1301, 1302, 1303, 1304, 1607>;

// The technical point that a result holds under `key`, or null (absent, another kind or
// a null reference). A database error passes to the caller.
ODM::DbTechnicalPointRefC pointUnder(ODM::DbGenericResultC* result, const char* key) {
    // A null result is tested before the lookup, so callers need no check of their own.
    ODM::DbVariantC value;
    if (!result || !result->getVariant(key, value)) return {};
    return value.getTechnicalPointRef();
}

// One referenced point group; a database error while it is resolved leaves it out.
bool fillReferencedGroup(BasisDataC& block, ODM::DbGenericResultC* result, const char* key,
                         PointGroupT group) {
    // The return value tells about database errors, not about whether a point was found: an absent
    // key or a null reference gives true with nothing written. After an error, values that the
    // group had already put stay in the block.
    try {
        const ODM::DbTechnicalPointRefC point = pointUnder(result, key);
        if (!point.is_null()) group(block, point);
        return true;
    } catch (const ODM::DbErrorC& e) {
        // Errors that isStoreDamage recognises are thrown on and end the whole fill; other
        // database errors cost just this one group.
        if (isStoreDamage(e)) throw;
        (void)e.what();
        return false;
    }
}

// A point result's technical point when it is not null and not marked deleted (bit 0).
ODM::DbTechnicalPointRefC acceptedPoint(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return {};
    ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    // Only bit 0 counts: attributes 1 and 3 are refused, 0 and 2 are accepted. Returning a null
    // reference lets callers treat a missing point and a deleted one alike.
    if (point.is_null() || (point->getIntAttr() & 1u) != 0) return {};
    return point;
}

// The point row of a calculated point: the technical point's id, grid position and time.
void fillTimedPoint(BasisDataC& block, const ODM::DbTechnicalPointRefC& point) {
    // The point must not be null: the group would tolerate it, but the next line reads the time
    // through the reference. Both callers test it beforehand.
    kCalculatedPoint(block, point);
    block.fillRecordDate(point->getDoubleAttr());
}

constexpr BlockFamilyRowT kRows[] = {
    {kAppCogoInversePtPt, makeBlock<CogoInversePtPtDataC>},
    {kAppCogoInversePtLine, makeBlock<CogoInversePtLineDataC>},
    {kAppCogoInversePtArc, makeBlock<CogoInversePtArcDataC>},
    {kAppCogoTraverse, makeBlock<CogoTraverseDataC>},
    {kAppCogoIntersection, makeBlock<CogoIntersectionDataC>},
    {kAppCogoLineCalculation, makeBlock<CogoLineCalculationDataC>},
    {kAppCogoArcCalculation, makeBlock<CogoArcCalculationDataC>},
    {kAppCogoShftRotScleCalculation, makeBlock<CogoShftRotScleCalculationDataC>},
    {kAppCogoAreaDivision, makeBlock<CogoAreaDivisionDataC>},
};

}  // namespace

// The row decides which class is made, through kRows; a new block class has to be entered there
// before it can be created by this function.
std::unique_ptr<ApplicationBasisC> makeCogoBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

// Tells whether a step yields no row: from version 3.97 on, an application with status 1 is
// skipped, while for older versions the status is not looked at. A null application is not skipped
// here, so the calling method goes on to its own tests.
bool cogoSkipsStep(const BasisDataC& block, const ODM::DbApplicationRefC& application) {
    const double version = block.get<1226>();
    // The small margin keeps a stored 3.97 that came out a trifle low, such as 3.9699999999, on
    // the new side, while 3.96 still counts as older.
    if (version < 3.97 - 1e-9) return false;  // NaN compares false: it reads the attribute
    return !application.is_null() && application->getStatus() == 1u;
}

// --- the shared groups ---

int32_t CogoBaseDataC::fillLineData(ODM::DbGenericResultC* result) {
    applyKeyRows(kLineRows, result);
    return 0;
}

int32_t CogoBaseDataC::fillArcData(ODM::DbGenericResultC* result) {
    applyKeyRows(kArcRows, result);
    return 0;
}

int32_t CogoBaseDataC::fillOffsetPointData(ODM::DbGenericResultC* result) {
    applyKeyRows(kOffsetPointRows, result);
    return 0;
}

// Writes base point and offset point first, then the distance along the line and the rest. The
// length is read anew from the same result, so this method does not depend on fillLineData having
// run.
int32_t CogoBaseDataC::fillLineOffsetData(ODM::DbGenericResultC* result) {
    fillOffsetPointData(result);
    applyKeyRows(kLineOffsetRows, result);
    return 0;
}

// The arc counterpart of fillLineOffsetData: the point rows are the same, and only the distance
// and rest rows differ.
int32_t CogoBaseDataC::fillArcOffsetData(ODM::DbGenericResultC* result) {
    fillOffsetPointData(result);
    applyKeyRows(kArcOffsetRows, result);
    return 0;
}

// --- inverse ---

int32_t CogoInversePtPtDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    // The state is reset before any test, so each early return below leaves row number 0 instead
    // of the number from the previous step.
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    const ODM::DbPointResultRefC result = currentPointResult();
    const ODM::DbTechnicalPointRefC point = acceptedPoint(result);
    if (point.is_null()) return 0;
    // The row number is set once the point is accepted. If the result then holds no values, the
    // row is still given, but without its two points.
    m_applicationId = 1000;
    // The values come from the point result itself here, whereas the inverses to a line and to an
    // arc read them from the application's second result.
    ODM::DbGenericResultC* values = resultOf(result);
    applyKeyRows(kInversePtPtRows, values);
    if (!values) return 0;
    fillReferencedGroup(*this, values, "_Point1", fillPointGroup<1285, 1286, 1287, 1288, 1289, 1612>);
    // The first point is a reference stored under "_Point1"; the second is the technical point of
    // the current point result, already checked above.
    fillPointGroup<1290, 1291, 1292, 1293, 1294, 1613>(*this, point);
    return 0;
}

int32_t CogoInversePtLineDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    // The point serves only as a gate: without an accepted one there is no row. Its coordinates
    // are not read, since all values of this row come from the application's result.
    if (acceptedPoint(currentPointResult()).is_null()) return 0;
    m_applicationId = 1024;
    ODM::DbGenericResultC* values = resultOf(application, ResultSourceT::Second);
    fillLineData(values);
    fillLineOffsetData(values);
    return 0;
}

int32_t CogoInversePtArcDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    // As in the line inverse, a missing or deleted point suppresses the row although the arc
    // values do not depend on it.
    if (acceptedPoint(currentPointResult()).is_null()) return 0;
    m_applicationId = 1025;
    ODM::DbGenericResultC* values = resultOf(application, ResultSourceT::Second);
    fillArcData(values);
    fillArcOffsetData(values);
    return 0;
}

// --- traverse and intersection ---

int32_t CogoTraverseDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    const ODM::DbPointResultRefC result = currentPointResult();
    if (result.is_null()) return 0;
    const ODM::DbTechnicalPointRefC point = acceptedPoint(result);
    // A refused point leaves the row number at 0, but the method goes on and fills the traverse
    // values. The inverse blocks return at this stage instead.
    if (!point.is_null()) {
        m_applicationId = 1010;
        kCalculatedPoint(*this, point);
    }
    ODM::DbGenericResultC* values = resultOf(result);
    if (!values) return 0;
    applyKeyRows(kTraverseRows, values);
    fillReferencedGroup(*this, values, "_PointFrom", fillPointGroup<1295, 1296, 1297, 1298, 1299, 1627>);
    return 0;
}

int32_t CogoIntersectionDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    const ODM::DbPointResultRefC result = currentPointResult();
    const ODM::DbTechnicalPointRefC point = acceptedPoint(result);
    if (!point.is_null()) {
        // The position's source kind names the intersection method and so the row.
        switch (point->getPosition().GetSourceKind()) {
            case 31: m_applicationId = 1009; break;
            case 32: m_applicationId = 1007; break;
            case 33: m_applicationId = 1005; break;
            case 34: m_applicationId = 1006; break;
            default: break;
        }
        kCalculatedPoint(*this, point);
    }
    // The result may be null here because acceptedPoint accepts a null one and the method does not
    // return on it, so it has to be tested before resultOf.
    ODM::DbGenericResultC* values = result.is_null() ? nullptr : resultOf(result);
    if (!values) return 0;
    static constexpr struct {
        const char* key;
        PointGroupT group;
    } kPoints[] = {
        {"_Point1", fillPointGroup<1305, 1306, 1307, 1308, 1309, 1617>},
        {"_Point2", fillPointGroup<1310, 1311, 1312, 1313, 1314, 1618>},
        {"_Point3", fillPointGroup<1315, 1316, 1317, 1318, 1319, 1619>},
        {"_Point4", fillPointGroup<1320, 1321, 1322, 1323, 1324, 1620>},
    };
    // A database error on one reference skips the keys after it.
    for (const auto& p : kPoints)
        if (!fillReferencedGroup(*this, values, p.key, p.group)) break;
    applyKeyRows(kIntersectionRows, values);
    return 0;
}

// --- line and arc calculations ---

enum class CalcRowT : uint8_t { Base, Offset, Centre, Segment };

// One kind of task, recognisable in two ways: by number or by text. Both lead to the same row, so
// the two fields of an entry must describe the same task.
struct CalcChoiceT {
    int32_t code;         // "_CoordSource"
    const char* subTask;  // "_SubTask", compared exactly
    uint32_t row;         // the format block
    CalcRowT kind;
};

// What sets the line block apart from the arc block. lineRow is given in the first step,
// summaryRow in the second and only for a segmentation, and choices supplies the row of the third.
// The span does not own its entries, so they must outlive the kind; the tables below are static.
struct CogoCalculationKindT {
    uint32_t lineRow;
    uint32_t summaryRow;
    bool arc;
    std::span<const CalcChoiceT> choices;
};

namespace {

// "_CoordSource" 35 gives row 1003 in a line block. In an arc block 35 matches nothing, because
// the two tables share no codes, while some texts occur in both.
constexpr CalcChoiceT kLineChoices[] = {
    {36, "Calc Base Point", 1004, CalcRowT::Base},
    {35, "Calc Offset Point", 1003, CalcRowT::Offset},
    {41, "Segmentation", 1020, CalcRowT::Segment},
};
constexpr CalcChoiceT kArcChoices[] = {
    {39, "Calc Base Point", 1013, CalcRowT::Base},
    {37, "Calc Offset Point", 1001, CalcRowT::Offset},
    {40, "Calc Arc Center", 1002, CalcRowT::Centre},
    {42, "Segmentation", 1016, CalcRowT::Segment},
};
// The numbers are the line row followed by the summary row. The flag must agree with the table
// beside it, since it chooses between arc and line keys while the table chooses the row.
constexpr CogoCalculationKindT kLineKind{1011, 1019, false, kLineChoices};
constexpr CogoCalculationKindT kArcKind{1012, 1015, true, kArcChoices};

// The task's row: by "_CoordSource" (kind 6) when present, else by the "_SubTask" text
// narrowed to 32 characters; null for any other value or a database error.
const CalcChoiceT* chooseRow(const CogoCalculationKindT& kind, ODM::DbGenericResultC* result) {
    if (!result) return nullptr;
    try {
        ODM::DbVariantC value;
        if (result->getVariant("_CoordSource", value)) {
            // Kind 6, as the Long reader takes it; another kind raises the database error.
            const int32_t code = static_cast<int32_t>(value.getULong());
            for (const CalcChoiceT& c : kind.choices)
                if (c.code == code) return &c;
            // A code that is present but not in the table ends the search; the text is consulted
            // only when "_CoordSource" is absent.
            return nullptr;
        }
        if (!result->getVariant("_SubTask", value)) return nullptr;
        uint32_t length = 0;
        const char16_t* text = value.getWStringPtr(&length);
        // Room for 32 characters and the terminator. Zero filling makes a null text compare as an
        // empty string, which equals none of the subtasks.
        char narrow[33] = {};
        if (text) toNarrow(narrow, std::u16string_view(text, length), sizeof narrow);
        for (const CalcChoiceT& c : kind.choices)
            if (std::string_view(narrow) == c.subTask) return &c;
    } catch (const ODM::DbErrorC& e) {
        // Other database errors end in a null choice, so the caller gives no row for the task
        // instead of failing.
        if (isStoreDamage(e)) throw;
        (void)e.what();
    }
    return nullptr;
}

}  // namespace

// Selects the application's technical points into the iterator. On false, for a null application
// or no database, the iterator has not been touched and must not be walked on the strength of this
// call.
bool openTechnicalPoints(const ODM::DbApplicationRefC& application, ODM::DbTechnicalPointIteratorC& it) {
    ODM::DbDatabaseC* database = BasisDataC::getDatabase();
    if (application.is_null() || !database) return false;
    const ODM::DbTechPointApplicationFilterC filter(application);
    ODM::DbTechnicalPointExtentC extent(*database, true);
    const ODM::DbTechnicalPointSortCriterionC sort(0u, 2);
    extent.select(&filter, &sort, it);
    return true;
}

CogoLineCalculationDataC::CogoLineCalculationDataC() : CogoCalculationBlockC(10024, kLineKind) {}
CogoArcCalculationDataC::CogoArcCalculationDataC() : CogoCalculationBlockC(10025, kArcKind) {}

// Gives one row per call, moving through three stages by the pending flags: the line or arc
// itself, the segmentation summary, then the row of the task. Each stage lowers its flag before
// working, so an early return cannot repeat it.
int32_t CogoCalculationBlockC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) {
        // A skipped application ends the walk at once, leaving the pending flags as they are.
        m_end = true;
        return 0;
    }
    ODM::DbGenericResultC* result = resultOf(application, ResultSourceT::Second);
    if (m_bFirstRowPending) {
        m_bFirstRowPending = false;
        m_applicationId = m_kind.lineRow;
        if (m_kind.arc) fillArcData(result);
        else fillLineData(result);
        return 0;
    }
    if (m_bSecondRowPending) {
        m_bSecondRowPending = false;
        // The second stage has a row for a segmentation only. For an offset point, say, this call
        // leaves row number 0 and the task's row follows with the next call.
        const CalcChoiceT* choice = chooseRow(m_kind, result);
        if (choice && choice->kind == CalcRowT::Segment) {
            m_applicationId = m_kind.summaryRow;
            applyKeyRows(kSegmentationRows, result);
        }
        return 0;
    }
    // The flag is lowered by each point row, so a further segment point appears only if the flag
    // has been raised again outside this method.
    if (!m_bPointRowPending) return 0;
    m_bPointRowPending = false;
    const CalcChoiceT* choice = chooseRow(m_kind, result);
    if (!choice) return 0;
    m_applicationId = choice->row;
    switch (choice->kind) {
        // The base row keeps the stored roles: base point in 1300 to 1304, offset point in 1531 to
        // 1535.
        case CalcRowT::Base:
            if (m_kind.arc) fillArcOffsetData(result);
            else fillLineOffsetData(result);
            break;
        // The offset point is the calculated one in this row and so goes into 1300 to 1304.
        // Calling fillOffsetPointData here would put the base point there.
        case CalcRowT::Offset:
            applyKeyRows(kNewPointTimeRow, result);
            applyKeyRows(m_kind.arc ? std::span<const KeyReadRowT>(kArcOffsetRows)
                                    : std::span<const KeyReadRowT>(kLineOffsetRows),
                         result);
            applyKeyRows(kOffsetAsCalculatedRows, result);
            break;
        case CalcRowT::Centre: applyKeyRows(kCentreRows, result); break;
        case CalcRowT::Segment: {
            // The row number is already set, so with no point left, or with a deleted one, the row
            // remains but carries no point values. The iterator is read here and not advanced.
            if (!m_pointsOpen || !m_oTechPointIterator.not_done()) break;
            const ODM::DbTechnicalPointRefC point = m_oTechPointIterator.get_element();
            if (!point.is_null() && (point->getIntAttr() & 1u) == 0) fillTimedPoint(*this, point);
            break;
        }
    }
    return 0;
}

// --- shift, rotation and scale ---

void CogoShftRotScleCalculationDataC::first(const ODM::DbApplicationRefC& application) {
    // The index is reset before the base class starts its walk, so a second walk with the same
    // block begins at pair 0 again.
    m_ulPairIndex = 0;
    PointWalkBlockT::first(application);
}

// Gives the parameters first, then one row for each control-point pair, then point rows. The
// status of the application is not tested here, unlike in the other calculation blocks.
int32_t CogoShftRotScleCalculationDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    ODM::DbGenericResultC* result = resultOf(application, ResultSourceT::Second);
    if (m_bFirstRowPending) {
        m_bFirstRowPending = false;
        // The parameter row is given even without a result; it then has no values.
        m_applicationId = 1017;
        if (result) applyKeyRows(kShiftParameterRows, result);
        return 0;
    }
    if (m_bSecondRowPending) {
        m_bSecondRowPending = false;
        if (!result) return 0;
        // The count is read again for each pair, because clearFlags at the top has reset the block
        // since the previous call.
        applyKeyRows(kPairCountRow, result);
        if (!isValid<1933>()) return 0;
        const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(get<1933>()), kMaxPairs);
        // Ends the pair stage: the flag is already down, so this call leaves row number 0 and the
        // next one reaches the points. With a count of 2, calls give pair 0, pair 1, then this
        // empty step.
        if (m_ulPairIndex >= count) return 0;
        m_applicationId = 1021;
        // Raised again only after a pair was found, which keeps the following call in this stage.
        m_bSecondRowPending = true;
        // The whole decimal index: keys of pair 100 and above stay apart from pair 10.
        const std::string index = std::to_string(m_ulPairIndex);
        KeyReadRowT rows[std::size(kPairRows)];
        for (size_t i = 0; i < std::size(kPairRows); ++i) {
            // For index 12 the first key becomes "_MatchK_12". Only the key is replaced; the
            // variable and the treatment of the value come from the row in kPairRows.
            std::snprintf(m_szPairKeys[i], sizeof m_szPairKeys[i], "%s%s", kPairRows[i].key, index.c_str());
            rows[i] = kPairRows[i];
            rows[i].key = m_szPairKeys[i];
        }
        applyKeyRows(rows, result);
        ++m_ulPairIndex;
        return 0;
    }
    if (!m_bPointRowPending) return 0;
    m_bPointRowPending = false;
    m_applicationId = 1018;
    if (!m_pointsOpen || !m_oTechPointIterator.not_done()) return 0;
    const ODM::DbTechnicalPointRefC point = m_oTechPointIterator.get_element();
    if (!point.is_null() && (point->getIntAttr() & 1u) == 0) fillTimedPoint(*this, point);
    return 0;
}

// --- area division ---

void CogoAreaDivisionDataC::first(const ODM::DbApplicationRefC& application) {
    // Prepares the walk without filling a row; next does that. The iterator counts as usable only
    // after m_pointResultsOpen is raised, so a null application leaves it closed.
    m_end = false;
    m_bRowPending = true;
    m_application = application;
    m_pointResultsOpen = false;
    if (application.is_null()) {
        m_end = true;
        return;
    }
    const ODM::DbApplicationC* a = application.operator->();
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    a->getPointResultSet()->select(&sort, m_oPointResultIterator);
    m_pointResultsOpen = true;
    if (!a->hasPointResults()) m_end = true;
}

// This block has a single row. The first call fills it, which lowers m_bRowPending; the call after
// that sets row number 0 and ends the walk.
void CogoAreaDivisionDataC::next() {
    if (m_bRowPending) {
        m_end = false;
        fillApplicationData(m_application);
    } else {
        m_applicationId = 0;
        m_end = true;
    }
}

int32_t CogoAreaDivisionDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    m_applicationId = 0;
    // A repeated call returns before clearFlags, so it resets the row number but leaves the values
    // of the first fill in place.
    if (!m_bRowPending) return 0;
    clearFlags();
    m_bRowPending = false;
    // Status 1 suppresses the row whatever the version, and a null application does too;
    // cogoSkipsStep differs on both points.
    const bool skipped = application.is_null() || application->getStatus() == 1u;
    ODM::DbGenericResultC* result = skipped ? nullptr : resultOf(application, ResultSourceT::Second);
    if (!skipped) m_applicationId = 1022;
    if (result) {
        try {
            ODM::DbVariantC value;
            if (result->getVariant("_AreaToDivRef", value)) {
                const ODM::DbFeatureRefC feature = value.getFeatureRef();
                // Only the feature's id is kept. A missing or null reference, or an ordinary
                // database error, leaves 1154 unwritten and the rest of the row goes on.
                if (!feature.is_null()) putText<1154>(std::u16string_view(feature->getId()));
            }
        } catch (const ODM::DbErrorC& e) {
            if (isStoreDamage(e)) throw;
            (void)e.what();
        }
        applyKeyRows(kAreaDivisionRows, result);
        double first = 0.0, second = 0.0;
        uint8_t firstValid = 0, secondValid = 0;
        readFloat(result, "_AreaRatio1", &first, &firstValid);
        readFloat(result, "_AreaRatio2", &second, &secondValid);
        // Both ratios are needed, as half a proportion would mean nothing. Ratios 1 and 2.5 give
        // "1.000:2.500".
        if (firstValid && secondValid) {
            // Bounded: two long ratios are cut to the variable's 32 characters.
            char text[33];
            std::snprintf(text, sizeof text, "%.3f:%.3f", first, second);
            putText<1834>(std::string_view(text));
        }
        applyKeyRows(kCreationTimeRow, result);
    }
    static constexpr struct {
        const char* role;
        PointGroupT group;
    } kRoles[] = {
        {"_TechIntPoint1", fillPointGroup<1839, 1841, 1842, 1844, 1843, 1840>},
        {"_TechIntPoint2", fillPointGroup<1845, 1847, 1848, 1850, 1849, 1846>},
        {"_TechPtA", fillPointGroup<1814, 1816, 1817, 1819, 1818, 1815>},
        {"_TechPtB", fillPointGroup<1820, 1822, 1823, 1825, 1824, 1821>},
        {"_TechPtTrough", fillPointGroup<1827, 1829, 1830, 1832, 1831, 1828>},
    };
    // Every point result from here on; a later one of a role overwrites an earlier one.
    for (; m_pointResultsOpen && m_oPointResultIterator.not_done(); m_oPointResultIterator.advance()) {
        const ODM::DbPointResultRefC pr = m_oPointResultIterator.get_element();
        if (pr.is_null()) continue;
        const ODM::DbTechnicalPointRefC point = pr->getTechnicalPoint();
        if (point.is_null()) continue;
        const std::string_view role(pr->getRoleName());
        // Role names are compared exactly, including case; a point with any other role is passed
        // over.
        for (const auto& r : kRoles)
            if (role == r.role) r.group(*this, point);
    }
    return 0;
}

}  // namespace TBX
