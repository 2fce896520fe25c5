#include "TBX_CogoBlocks.h"

#include <cmath>
#include <string_view>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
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
static_assert(checkKeyRows(kLineRows) == 0);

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
    if (block.isValid<1529>()) block.put<1528>(length - block.get<1529>());
}
void restOfArc(ApplicationBasisC& block, double length) {
    if (block.isValid<1537>()) block.put<1538>(length - block.get<1537>());
}

constexpr KeyReadRowT kLineOffsetRows[] = {
    {"_DeltaLine", R::Double, 1529},
    {"_LineLength", R::Double, 0, S::Through, 0, restOfLine},
};
static_assert(checkKeyRows(kLineOffsetRows) == 0);

constexpr KeyReadRowT kArcOffsetRows[] = {
    {"_DeltaArc", R::Double, 1537},
    {"_ArcLength", R::Double, 0, S::Through, 0, restOfArc},
};
static_assert(checkKeyRows(kArcOffsetRows) == 0);

// The grade as an angle from the horizontal (1260) and in percent (1470), both from the
// stored zenith angle.
void gradeOf(ApplicationBasisC& block, double zenith) {
    double grade = 0.0, percent = 0.0;
    zenithToGradeAngle(zenith, &grade);
    block.put<1260>(grade);
    verticalAngleToPercent(grade, &percent);
    block.put<1470>(percent);
}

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

// --- point groups ---

// The five variables (id, east, north, orthometric and ellipsoidal height) and the negated
// east of a technical point: the id of its abstract point, its local grid position (grid X
// north, grid Y east), each value only when available.
template <uint32_t Id, uint32_t East, uint32_t North, uint32_t Ortho, uint32_t Ell, uint32_t NegEast>
void fillPointGroup(BasisDataC& block, const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null()) return;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (!abstract.is_null()) block.putText<Id>(std::u16string_view(abstract->getPointId()));
    double x = 0.0, y = 0.0, h = 0.0, e = 0.0;
    bool xValid = false, yValid = false, hValid = false, eValid = false;
    try {
        block.computeLocalGrid(point, x, xValid, y, yValid, h, hValid, e, eValid);
    } catch (const CVT::ErrorC&) {
        // A position the converter refuses leaves the group without coordinates.
    }
    if (xValid) block.put<North>(x);
    if (yValid) {
        block.put<East>(y);
        block.put<NegEast>(-y);
    }
    if (hValid) block.put<Ortho>(h);
    if (eValid) block.put<Ell>(e);
}

using PointGroupT = void (*)(BasisDataC&, const ODM::DbTechnicalPointRefC&);

constexpr PointGroupT kCalculatedPoint = fillPointGroup<1300, 1301, 1302, 1303, 1304, 1607>;

// The technical point that a result holds under `key`, or null (absent, another kind or
// a null reference). A database error passes to the caller.
ODM::DbTechnicalPointRefC pointUnder(ODM::DbGenericResultC* result, const char* key) {
    ODM::DbVariantC value;
    if (!result || !result->getVariant(key, value)) return {};
    return value.getTechnicalPointRef();
}

// One referenced point group; a database error while it is resolved leaves it out.
bool fillReferencedGroup(BasisDataC& block, ODM::DbGenericResultC* result, const char* key,
                         PointGroupT group) {
    try {
        const ODM::DbTechnicalPointRefC point = pointUnder(result, key);
        if (!point.is_null()) group(block, point);
        return true;
    } catch (const ODM::DbErrorC& e) {
        (void)e.what();
        return false;
    }
}

// A point result's technical point when it is not null and not marked deleted (bit 0).
ODM::DbTechnicalPointRefC acceptedPoint(const ODM::DbPointResultRefC& result) {
    if (result.is_null()) return {};
    ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (point.is_null() || (point->getIntAttr() & 1u) != 0) return {};
    return point;
}

template <class BlockT>
std::unique_ptr<ApplicationBasisC> make(ApplicationSwitchT, uint32_t) {
    return std::make_unique<BlockT>();
}

constexpr BlockFamilyRowT kRows[] = {
    {kAppCogoInversePtPt, make<CogoInversePtPtDataC>},
    {kAppCogoInversePtLine, make<CogoInversePtLineDataC>},
    {kAppCogoInversePtArc, make<CogoInversePtArcDataC>},
    {kAppCogoTraverse, make<CogoTraverseDataC>},
    {kAppCogoIntersection, make<CogoIntersectionDataC>},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeCogoBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

bool cogoSkipsStep(const BasisDataC& block, const ODM::DbApplicationRefC& application) {
    const double version = block.get<1226>();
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

int32_t CogoBaseDataC::fillLineOffsetData(ODM::DbGenericResultC* result) {
    fillOffsetPointData(result);
    applyKeyRows(kLineOffsetRows, result);
    return 0;
}

int32_t CogoBaseDataC::fillArcOffsetData(ODM::DbGenericResultC* result) {
    fillOffsetPointData(result);
    applyKeyRows(kArcOffsetRows, result);
    return 0;
}

// --- inverse ---

int32_t CogoInversePtPtDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
    const ODM::DbPointResultRefC result = currentPointResult();
    const ODM::DbTechnicalPointRefC point = acceptedPoint(result);
    if (point.is_null()) return 0;
    m_applicationId = 1000;
    ODM::DbGenericResultC* values = resultOf(result);
    applyKeyRows(kInversePtPtRows, values);
    if (!values) return 0;
    fillReferencedGroup(*this, values, "_Point1", fillPointGroup<1285, 1286, 1287, 1288, 1289, 1612>);
    fillPointGroup<1290, 1291, 1292, 1293, 1294, 1613>(*this, point);
    return 0;
}

int32_t CogoInversePtLineDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    m_applicationId = 0;
    if (cogoSkipsStep(*this, application)) return 0;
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

}  // namespace TBX
