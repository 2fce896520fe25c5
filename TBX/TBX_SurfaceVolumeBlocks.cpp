/*
 * Turns stored surface and volume results into print lines, one line per call of next. Control
 * goes from first, which sets the flags that choose the lines, to next, which calls
 * fillApplicationData; that method clears the old values, sets the line id and applies a key table
 * to the application's second generic result. The surface block runs through its lines by three
 * flags, so first must come before next: with the flags as constructed, next ends at once. The
 * other three blocks differ just in the ids and key table given to their shared one-line base.
 */
#include "TBX_SurfaceVolumeBlocks.h"

#include <string_view>

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "TBX_ApplicationFamilies.h"

namespace TBX {
namespace {

using R = ResultReaderT;

// Each row ties a stored key and its reader to the variable the value goes to; a wrong variable
// number prints the value in another column.
constexpr KeyReadRowT kSurfaceSummaryRows[] = {
    {"_S_V_SurfaceName", R::Text, 1851},  {"_S_V_NoTriangles", R::Long, 1853},
    {"_S_V_TotalPts", R::Long, 1854},     {"_S_V_SurfacePts", R::Long, 1855},
    {"_S_V_BoundaryPts", R::Long, 1856},  {"_S_V_MinElev", R::Double, 1857},
    {"_S_V_MaxElev", R::Double, 1858},    {"_S_V_LongSide2D", R::Double, 1859},
    {"_S_V_LongSide3D", R::Double, 1860}, {"_S_V_Area2D", R::Double, 1871},
    {"_S_V_Area3D", R::Double, 1872},     {"_S_V_Perimeter2D", R::Double, 1960},
    {"_S_V_Perimeter3D", R::Double, 1961},
};
static_assert(checkKeyRows(kSurfaceSummaryRows) == 0);

constexpr KeyReadRowT kSurfaceNameRows[] = {{"_S_V_SurfaceName", R::Text, 1851}};
static_assert(checkKeyRows(kSurfaceNameRows) == 0);

constexpr KeyReadRowT kVolumeRows[] = {
    {"_S_V_Method", R::Text, 1861},       {"_S_V_Surface1", R::Text, 1864},
    {"_S_V_Surface2", R::Text, 1865},     {"_S_V_RefPointID", R::Text, 1866},
    {"_S_V_RefHeight", R::Double, 1867},  {"_S_V_VolumeFill", R::Double, 1869},
    {"_S_V_VolumeCut", R::Double, 1870},  {"_S_V_VolumeTotal", R::Double, 1862},
    {"_S_V_Area2DCut", R::Double, 1868},  {"_S_V_Area2DFill", R::Double, 1962},
    {"_S_V_Area2DTotal", R::Double, 1963}, {"_S_V_Area3DCut", R::Double, 1964},
    {"_S_V_Area3DFill", R::Double, 1965}, {"_S_V_Area3DTotal", R::Double, 1966},
    {"_S_V_Perimeter2D", R::Double, 1960}, {"_S_V_Perimeter3D", R::Double, 1961},
    {"_S_V_AvgThicknes", R::Double, 1967},
};
static_assert(checkKeyRows(kVolumeRows) == 0);

// The variables are those of the matching kVolumeRows keys, so RefHeight goes to 1867 from either
// prefix. The five rows for the second surface and for the cut and fill areas have no counterpart
// here.
constexpr KeyReadRowT kVolumesPlusRows[] = {
    {"_V_P_Method", R::Text, 1861},        {"_V_P_Surface1", R::Text, 1864},
    {"_V_P_RefPointID", R::Text, 1866},    {"_V_P_RefHeight", R::Double, 1867},
    {"_V_P_VolumeFill", R::Double, 1869},  {"_V_P_VolumeCut", R::Double, 1870},
    {"_V_P_VolumeTotal", R::Double, 1862}, {"_V_P_Area2DTotal", R::Double, 1963},
    {"_V_P_Area3DTotal", R::Double, 1966}, {"_V_P_Perimeter2D", R::Double, 1960},
    {"_V_P_Perimeter3D", R::Double, 1961}, {"_V_P_AvgThicknes", R::Double, 1967},
};
static_assert(checkKeyRows(kVolumesPlusRows) == 0);

// Same keys and variables as kSurfaceSummaryRows, less the boundary points and the two longest
// sides.
constexpr KeyReadRowT kSurfacesPlusRows[] = {
    {"_S_V_SurfaceName", R::Text, 1851},   {"_S_V_NoTriangles", R::Long, 1853},
    {"_S_V_TotalPts", R::Long, 1854},      {"_S_V_SurfacePts", R::Long, 1855},
    {"_S_V_MinElev", R::Double, 1857},     {"_S_V_MaxElev", R::Double, 1858},
    {"_S_V_Area2D", R::Double, 1871},      {"_S_V_Area3D", R::Double, 1872},
    {"_S_V_Perimeter2D", R::Double, 1960}, {"_S_V_Perimeter3D", R::Double, 1961},
};
static_assert(checkKeyRows(kSurfacesPlusRows) == 0);

constexpr BlockFamilyRowT kRows[] = {
    {kAppSurfaceResults, makeBlock<SurfaceResultsDataC>},
    {kAppVolumeResults, makeBlock<VolumeResultsDataC>},
    {kAppVolumesPlusResults, makeBlock<VolumesPlusResultsDataC>},
    {kAppSurfacesPlusResults, makeBlock<SurfacesPlusResultsDataC>},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeSurfaceVolumeBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

// --- surface ----------------------------------------------------------------------------------

void SurfaceResultsDataC::first(const ODM::DbApplicationRefC& application) {
    // The flags are set anew because a block that has printed one application may be left with
    // other values. The id 1050 stands for the first lines when the application has no second
    // generic result to choose another.
    m_bNameLinePending = false;
    m_bPointLines = false;
    m_bSummaryLinePending = true;
    m_applicationId = 1050;
    ApplicationBasisC::first(application);  // the end flag when there are no point results
}

// With two point results the calls give 1042, 1050, 1052, 1052 and then 1051 with m_end set; a
// further call changes no id and just leaves m_end true.
void SurfaceResultsDataC::next() {
    m_end = true;
    if (m_bSummaryLinePending) {
        m_end = false;
        fillApplicationData(m_application);
        m_bNameLinePending = true;
        return;
    }
    if (m_bNameLinePending) {
        m_end = false;
        fillApplicationData(m_application);
        // Set after the fill: fillApplicationData tests this flag last, so setting it earlier
        // would turn the name line into a point line, 1052.
        m_bPointLines = true;
        return;
    }
    if (!m_bPointLines) return;
    if (m_resultsOpen && m_results.not_done()) {
        m_end = false;
        fillApplicationData(m_application);
        // Advances only after the fill, which works on the current point result.
        m_results.advance();
    } else {
        // The end line prints once with the values of the last point line.
        m_bPointLines = false;
        m_applicationId = 1051;
    }
}

int32_t SurfaceResultsDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    ODM::DbGenericResultC* results = resultOf(application, ResultSourceT::Second);
    if (results) {
        if (m_bSummaryLinePending) {
            m_applicationId = 1042;
            m_bSummaryLinePending = false;
            fillRecordDate(application->getDoubleAttr());
            applyKeyRows(kSurfaceSummaryRows, results);
        } else if (m_bNameLinePending) {
            m_applicationId = 1050;
            m_bNameLinePending = false;
            applyKeyRows(kSurfaceNameRows, results);
            fillRecordDate(application->getDoubleAttr());
        }
    } else if (m_bSummaryLinePending) {
        // The flag drops even without results; otherwise next would give the summary line again on
        // each call.
        m_bSummaryLinePending = false;
    } else if (m_bNameLinePending) {
        m_bNameLinePending = false;
    }
    // Stands outside the test for results, as point lines come from the point results and need no
    // second generic result.
    if (m_bPointLines) {
        m_applicationId = 1052;
        fillPointLine();
    }
    return 0;
}

void SurfaceResultsDataC::fillPointLine() {
    const ODM::DbPointResultRefC result = currentPointResult();
    if (result.is_null()) return;
    const ODM::DbPointResultC* r = result.operator->();
    // The role goes first, so a point result without a technical point still prints it.
    putText<1852>(std::string_view(r->getRoleName()));
    const ODM::DbTechnicalPointRefC point = r->getTechnicalPoint();
    if (point.is_null()) return;
    const ODM::DbTechnicalPointC* tp = point.operator->();
    fillRecordDate(tp->getDoubleAttr());
    fillCoordinateQuality(tp->getPosition());
    fillGnssAntennaAndDops(point);
    fillLocalGrid(point);
    fillPointId(tp->getAbstractPoint());
    const ODM::DbOTSMeasurementRefC measurement = findMeasurement(r->getApplication(), point);
    if (!measurement.is_null())
        put<87>(static_cast<double>(measurement->getMeasData().GetFloatValue()));
}

// --- volumes and the second pair --------------------------------------------------------------

void OneLineResultsC::first(const ODM::DbApplicationRefC& application) {
    // Does not call the base's first, so no walk over point results is opened and an application
    // without any still gets its line.
    m_end = false;
    m_application = application;
    if (m_idAtFirst) m_applicationId = m_idAtFirst;
}

void OneLineResultsC::next() {
    fillApplicationData(m_application);
    m_end = true;
}

// clearFlags runs before the test for results, so a line printed under a kept id cannot show the
// values of the application before.
int32_t OneLineResultsC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    ODM::DbGenericResultC* results = resultOf(application, ResultSourceT::Second);
    if (!results) return 0;
    m_applicationId = m_lineId;
    fillRecordDate(application->getDoubleAttr());
    applyKeyRows(m_rows, results);
    return 0;
}

// The arguments are block id, header, footer, line id, id set at first and key table. Header 1040
// and footer 1041 are also those of SurfaceResultsDataC.
VolumeResultsDataC::VolumeResultsDataC() : OneLineResultsC(16004, 1040, 1041, 1043, 0, kVolumeRows) {}
VolumesPlusResultsDataC::VolumesPlusResultsDataC()
    : OneLineResultsC(10311, 1913, 1915, 1914, 0, kVolumesPlusRows) {}
SurfacesPlusResultsDataC::SurfacesPlusResultsDataC()
    : OneLineResultsC(10312, 1916, 1918, 1917, 1916, kSurfacesPlusRows) {}

}  // namespace TBX
