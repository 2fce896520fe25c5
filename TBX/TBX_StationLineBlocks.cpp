// The application blocks of station set-up results, sets of angles, hidden point, reference planes, reference lines, line stake-out: one row per block in kRows.
#include <cstring>
#include <string_view>

#include "conversion/CVT_Error.h"
#include "ODM_DbDatabase.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_DbSortCriterion.h"
#include "TBX_ApplicationFamilies.h"
#include "TBX_ApplicationHeaders.h"
#include "TBX_FormatterSupport.h"
#include "TBX_FormatterTexts.h"
#include "TBX_StationSetupResults.h"

namespace TBX {

// --- station set-up results ------------------------------------------------------------------

namespace {

using R = ResultReaderT;
using S = KeyStepT;

constexpr StationSetupResultsDataC::LineIdsT kSetupLineIds[] = {
    {10071, 1404, 1408, 0, 1408, 1434},    {10072, 1409, 1413, 1413, 1413, 1435},
    {10073, 1419, 1401, 1403, 1402, 1437}, {10074, 1421, 1422, 1424, 1423, 1438},
    {10075, 1414, 1415, 1417, 1416, 1436}, {10076, 0, 0, 0, 0, 0},
    {10077, 0, 0, 0, 0, 0},                {10078, 1430, 1431, 0, 1432, 1439},
};

constexpr KeyReadRowT kSetupResultRows[] = {
    {"_STP_StdDevEast", R::Double, 613, S::Negated, 1626},
    {"_STP_StdDevNorth", R::Double, 615},
    {"_STP_StdDevHt", R::Double, 1325},
    {"_STP_StdDevHzOri", R::Double, 616},
    {"_STP_PointCount", R::ShortAsLong, 604},
    {"_STP_CalcScale", R::Double, 1349},
    {"_STP_Del_OriCorr", R::Double, 901, S::Dms, 917},
};
static_assert(checkKeyRows(kSetupResultRows) == 0);

constexpr KeyReadRowT kSetupPointRows[] = {
    {"_STP_DeltAz", R::Double, 225},
    {"_STP_DeltHzDist", R::Double, 1628},
    {"_STP_DeltEast", R::Double, 1378, S::Negated, 1609},
    {"_STP_DeltNorth", R::Double, 1357},
    {"_STP_DeltHt", R::Double, 1356},
    {"_STP_UseFlag", R::Text, 1354},
    {"_STP_ErrorFlag", R::Text, 1358},
};
static_assert(checkKeyRows(kSetupPointRows) == 0);

constexpr KeyReadRowT kSetupSolutionRow[] = {{"_STP_SolutnType", R::Text, 1348}};
static_assert(checkKeyRows(kSetupSolutionRow) == 0);

}  // namespace

StationSetupResultsDataC::~StationSetupResultsDataC() = default;

StationSetupResultsDataC::LineIdsT StationSetupResultsDataC::lineIds(uint32_t type) {
    for (const LineIdsT& row : kSetupLineIds)
        if (row.type == type) return row;
    return LineIdsT{type, 0, 0, 0, 0, 0};
}

uint32_t StationSetupResultsDataC::mapResultKind(uint32_t resultBlockId) {
    struct RowT {
        uint32_t blockId, recordType;
    };
    static constexpr RowT kKinds[] = {{1408, 121}, {1413, 122}, {1415, 123}, {1416, 124},
                                      {1401, 125}, {1402, 126}, {1422, 127}, {1423, 128},
                                      {1431, 129}, {1432, 130}, {1417, 131}, {1403, 132},
                                      {1424, 133}};
    for (const RowT& r : kKinds)
        if (r.blockId == resultBlockId) return r.recordType;
    return 0;
}

void StationSetupResultsDataC::first(const ODM::DbApplicationRefC& application) {
    m_end = false;
    m_application = application;
    m_setupPending = m_endPending = m_resultsPending = true;
    m_endArmed = false;
    m_resultsOpen = false;
    m_measurementsOpen = false;
    if (application.is_null()) return;
    const ODM::DbApplicationC* a = application.operator->();
    if (a->hasPointResults()) {
        const ODM::DbPointResultSortCriterionC sort(0u, 0);
        a->getPointResultSet()->select(&sort, m_results);
        m_resultsOpen = true;
    }
    if (a->hasMeasData()) {
        if (ODM::DbOTSMeasurementSetC* set = a->getOTSMeasurementSet()) {
            const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
            set->select(nullptr, &sort, m_measurements);
            m_measurementsOpen = true;
        }
    }
}

bool StationSetupResultsDataC::measurementsLeft() {
    return m_measurementsOpen && m_measurements.not_done();
}
bool StationSetupResultsDataC::pointResultsLeft() {
    return m_resultsOpen && m_results.not_done();
}

void StationSetupResultsDataC::next() {
    clearFlags();
    m_applicationId = 0;
    m_end = true;
    const ODM::DbApplicationRefC application = m_application;
    if (m_setupPending) {
        m_setupPending = false;
        fillSetupData(application);
        m_end = false;
        return;
    }
    const uint32_t type = getBlockId();
    if (type == 10071 || type == 10072) {
        // The measurement, point-result and results fills of one call add up in one line.
        if (measurementsLeft()) {
            fillMeasurement(application);
            m_measurements.advance();
            m_end = false;
        }
        const auto resultsLine = [&] {
            if (!m_resultsPending) return;
            m_resultsPending = false;
            fillSetupResults(application);
            m_end = false;
        };
        if (type == 10071) resultsLine();
        if (pointResultsLeft()) {
            if (type == 10072) fillPointResult(application);
            fillBacksightCode();
            m_results.advance();
            m_end = false;
        }
        if (type == 10072) resultsLine();
        if (m_endArmed) {
            m_endArmed = false;
            fillEndLine(application);
            m_end = false;
        }
        if (m_endPending) {
            m_endPending = false;
            m_endArmed = true;
        }
        return;
    }
    if (measurementsLeft()) {
        fillMeasurement(application);
        m_measurements.advance();
        m_end = false;
    } else if (pointResultsLeft()) {
        fillPointResult(application);
        m_results.advance();
        m_end = false;
    } else if (m_resultsPending) {
        m_resultsPending = false;
        fillSetupResults(application);
        m_end = false;
    } else if (m_endPending) {
        m_endPending = false;
        fillEndLine(application);
        m_end = false;
    }
}

int32_t StationSetupResultsDataC::fillSetupData(const ODM::DbApplicationRefC& application) {
    m_applicationId = lineIds(getBlockId()).setup;
    if (application.is_null()) return 0;
    fillSetupHeaderValues(*this, application, getDatabase());
    const ODM::DbApplicationC* a = application.operator->();
    const ODM::DbOTSInstrumentSetupRefC setup = a->getOTSInstrumentSetup();
    if (!setup.is_null()) fillSetupMethod(setup);
    applyKeyRows(kSetupSolutionRow, resultOf(application, ResultSourceT::Second));
    fillRecordDate(a->getSecondDoubleAttr());
    return 0;
}

int32_t StationSetupResultsDataC::fillEndLine(const ODM::DbApplicationRefC&) {
    m_applicationId = lineIds(getBlockId()).end;
    return 0;
}

int32_t StationSetupResultsDataC::fillSetupResults(const ODM::DbApplicationRefC& application) {
    m_applicationId = lineIds(getBlockId()).results;
    if (application.is_null()) return 0;
    const ODM::DbOTSInstrumentSetupRefC setup = application->getOTSInstrumentSetup();
    if (!setup.is_null()) {
        const ODM::DbTechnicalPointRefC station = setup->getStationPoint();
        if (!station.is_null()) {
            fillRecordDate(station->getDoubleAttr());
            fillReferencePoint(station);
        }
        fillSetupValues(setup);
    }
    // The rows reset each variable first: a missing key also clears what the set-up wrote.
    applyKeyRows(kSetupResultRows, resultOf(application, ResultSourceT::Second));
    return 0;
}

int32_t StationSetupResultsDataC::fillMeasurement(const ODM::DbApplicationRefC& application) {
    m_applicationId = lineIds(getBlockId()).measurement;
    if (application.is_null() || !measurementsLeft()) return 0;
    const ODM::DbOTSMeasurementRefC measurement = m_measurements.get_element();
    if (measurement.is_null()) return 0;
    fillDistanceAveraging(measurement);
    const ODM::DbTechnicalPointRefC target = measurement->getTargetPoint();
    if (!target.is_null()) {
        fillRecordDate(target->getDoubleAttr());
        fillLocalGrid(target);
        fillPointAnnotations(target);
        const ODM::DbAbstractPointRefC abstract = target->getAbstractPoint();
        if (!abstract.is_null()) {
            fillPointId(abstract);
            fillPointCodeWithAttributes(abstract);
        }
    }
    const SDI::OTSMeasDataC data(measurement->getMeasData());
    fillOtsMeasurement(data);
    const ODM::DbOTSInstrumentSetupRefC setup = application->getOTSInstrumentSetup();
    if (!setup.is_null() && isValid<21>()) {
        const SDI::OTSSetupDataC setupData(setup->getSetupData());
        fillSecondOrientedDirection(setupData);
        fillOrientedDirection(data, setupData);
    }
    // Without a target point there is no status word to read: 1764 stays invalid.
    if (!target.is_null())
        putText<1764>(fixedText((target->getIntAttr() & 512u) ? TextT::Yes : TextT::No,
                                "TBX_StationSetupResults"));
    fillOtsCorrection(measurement->getOTSCorrection());
    return 0;
}

int32_t StationSetupResultsDataC::fillPointResult(const ODM::DbApplicationRefC& application) {
    m_applicationId = lineIds(getBlockId()).point;
    if (application.is_null() || !pointResultsLeft()) return 0;
    const ODM::DbPointResultRefC result = m_results.get_element();
    if (result.is_null()) return 0;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (!point.is_null()) {
        fillRecordDate(point->getDoubleAttr());
        fillPointId(point->getAbstractPoint());
    }
    ODM::DbGenericResultC* generic = resultOf(result);
    applyKeyRows(kSetupPointRows, generic);
    if (!generic) return 0;
    try {
        ODM::DbVariantC value;
        if (generic->getVariant("_STP_SourceRef", value)) {
            double x = 0.0, y = 0.0, orthometric = 0.0, ellipsoidal = 0.0;
            bool xValid = false, yValid = false, orthometricValid = false, ellipsoidalValid = false;
            computeLocalGrid(value.getTechnicalPointRef(), x, xValid, y, yValid, orthometric,
                             orthometricValid, ellipsoidal, ellipsoidalValid);
            if (xValid) put<1351>(x);
            if (yValid) put<1350>(y);
            if (orthometricValid) put<1352>(orthometric);
            if (ellipsoidalValid) put<1353>(ellipsoidal);
        }
    } catch (const ODM::DbErrorC&) {
        // The source point cannot be read: its coordinates stay out of the line.
    } catch (const CVT::ErrorC&) {
        // Not convertible: the same.
    }
    if (isValid<1350>()) put<1623>(-get<1350>());
    return 0;
}

void StationSetupResultsDataC::fillBacksightCode() {
    if (!pointResultsLeft()) return;
    const ODM::DbPointResultRefC result = m_results.get_element();
    if (result.is_null()) return;
    const char* role = result->getRoleName();
    if (!role || std::string_view(role) != "Backsight") return;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (point.is_null()) return;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (abstract.is_null() || !abstract->getCodeInstanceSet()) return;
    const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
    if (code.is_null()) return;
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (descriptor.is_null()) return;
    putText<1873>(detail::codeText(descriptor->getCodeId()));
    putText<1874>(std::u16string_view(descriptor->getDescription()));
    fillAttributeArrays(code, textArray<1895>(), textArray<1875>());
}

// --- the family's rows ----------------------------------------------------------------------

namespace {

std::unique_ptr<ApplicationBasisC> makeSetupResults(ApplicationSwitchT, uint32_t type) {
    return std::make_unique<StationSetupResultsDataC>(type);
}

constexpr BlockFamilyRowT kRows[] = {
    {kAppStationSetupResults, makeSetupResults},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeStationLineBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
