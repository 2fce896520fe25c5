// The application blocks of station set-up results, sets of angles, hidden point and reference
// planes: one row per block in kRows.
#include <cstring>
#include <string_view>

#include "conversion/CVT_Error.h"

#include "TBX_StoreDamage.h"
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
#include "TBX_OTSHiddenPoint.h"
#include "TBX_RefPlaneBlocks.h"
#include "TBX_SetsOfAngles.h"
#include "TBX_StationSetupResults.h"

namespace TBX {

// --- station set-up results ------------------------------------------------------------------

namespace {

using R = ResultReaderT;
using S = KeyStepT;

using detail::hasRole;
using detail::putLocalGrid;

// The first value of a row is the block type that lineIds matches on; the others are the ids of
// the set-up, measurement, point, results and end lines, in the member order of LineIdsT. A 0
// leaves m_applicationId at 0 for that step, so types 10076 and 10077 walk through the same steps
// with no line id at all.
constexpr StationSetupResultsDataC::LineIdsT kSetupLineIds[] = {
    {10071, 1404, 1408, 0, 1408, 1434},    {10072, 1409, 1413, 1413, 1413, 1435},
    {10073, 1419, 1401, 1403, 1402, 1437}, {10074, 1421, 1422, 1424, 1423, 1438},
    {10075, 1414, 1415, 1417, 1416, 1436}, {10076, 0, 0, 0, 0, 0},
    {10077, 0, 0, 0, 0, 0},                {10078, 1430, 1431, 0, 1432, 1439},
};

// Read by fillPointResult from the generic result of one point. The east difference has two
// targets: 1378 as stored and 1609 with the sign turned.
constexpr KeyReadRowT kSetupPointRows[] = {
    {"_STP_DeltAz", R::Double, 225},
    {"_STP_DeltHzDist", R::Double, 1628},
    {"_STP_DeltEast", R::Double, 1378, S::Negated, 1609},
    {"_STP_DeltNorth", R::Double, 1357},
    {"_STP_DeltHt", R::Double, 1356},
    {"_STP_UseFlag", R::Text, 1354},
    {"_STP_ErrorFlag", R::Text, 1358},
};
// checkKeyRows runs at compile time, so a table for which it returns anything but 0 stops the
// build.
static_assert(checkKeyRows(kSetupPointRows) == 0);

constexpr KeyReadRowT kSetupSolutionRow[] = {{"_STP_SolutnType", R::Text, 1348}};
static_assert(checkKeyRows(kSetupSolutionRow) == 0);

}  // namespace

StationSetupResultsDataC::~StationSetupResultsDataC() = default;

// Returns the row by value, and for a type outside the table a row whose ids are all 0, so the
// fill methods can use the result without testing for a miss.
StationSetupResultsDataC::LineIdsT StationSetupResultsDataC::lineIds(uint32_t type) {
    for (const LineIdsT& row : kSetupLineIds)
        if (row.type == type) return row;
    return LineIdsT{type, 0, 0, 0, 0, 0};
}

// Takes a line id from the inner columns of kSetupLineIds and gives its record type, for example
// 1408 gives 121 and 1403 gives 132. Set-up and end ids such as 1404 or 1434 are not in the table
// and give 0. An id added to kSetupLineIds needs its own row here, or it maps to 0 as well.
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

// Only resets the state and opens the iterators; the first line is filled by the first call of
// next(). The flags must all be set here, because the same object can be walked again and next()
// uses them up.
void StationSetupResultsDataC::first(const ODM::DbApplicationRefC& application) {
    m_end = false;
    m_application = application;
    m_setupPending = m_endPending = m_resultsPending = true;
    m_endArmed = false;
    m_resultsOpen = false;
    m_measurementsOpen = false;
    // With a null application both iterators stay closed but the pending flags stay on, so the
    // walk still yields the set-up, results and end steps with their ids and no values.
    if (application.is_null()) return;
    const ODM::DbApplicationC* a = application.operator->();
    if (a->hasPointResults()) {
        const ODM::DbPointResultSortCriterionC sort(0u, 0);
        a->getPointResultSet()->select(&sort, m_results);
        m_resultsOpen = true;
    }
    // Both tests must hold before the measurements count as open. Otherwise m_measurementsOpen
    // stays false and measurementsLeft() answers without touching the iterator.
    if (a->hasMeasData()) {
        if (ODM::DbOTSMeasurementSetC* set = a->getOTSMeasurementSet()) {
            const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
            set->select(nullptr, &sort, m_measurements);
            m_measurementsOpen = true;
        }
    }
}

// The open flag is tested first so that an iterator not selected in this walk, perhaps still
// holding the state of an earlier one, is never asked.
bool StationSetupResultsDataC::measurementsLeft() {
    return m_measurementsOpen && m_measurements.not_done();
}
bool StationSetupResultsDataC::pointResultsLeft() {
    return m_resultsOpen && m_results.not_done();
}

// Fills one line per call. m_end starts as true and is taken back by whichever step fills
// something, so true after the call means that nothing was left. For a type other than 10071 and
// 10072 with two measurements and one point result, calls 1 to 6 give set-up, measurement,
// measurement, point, results and end, and call 7 leaves m_end true with id 0.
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
            // The fill reads the element under the iterator, so the advance has to come after it.
            fillMeasurement(application);
            m_measurements.advance();
            m_end = false;
        }
        // Runs once per walk, but at a different place for the two types: before the point result
        // for 10071, after it for 10072. The order matters because both fills write the record
        // date, so for 10072 the station's date is written after the point's.
        const auto resultsLine = [&] {
            if (!m_resultsPending) return;
            m_resultsPending = false;
            fillSetupResults(application);
            m_end = false;
        };
        if (type == 10071) resultsLine();
        // Type 10071 takes nothing but the backsight code from a point result. Type 10072 takes
        // the full point values too. Both fills look at the same element, so the advance comes
        // last.
        if (pointResultsLeft()) {
            if (type == 10072) fillPointResult(application);
            fillBacksightCode();
            m_results.advance();
            m_end = false;
        }
        if (type == 10072) resultsLine();
        // The end line is held back by one call so that it does not overwrite the id of the first
        // data line. With one measurement and one point result, call 1 fills the set-up, call 2
        // the data and arms the end, call 3 fills the end line, and call 4 reports the end.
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
    // The other types give each measurement, each point result, the results and the end a line of
    // their own. The else-if chain fixes that order: a later step starts only when the earlier
    // ones are used up.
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

// The id is set before the null test, so a set-up line is announced even when there is no
// application to read values from.
int32_t StationSetupResultsDataC::fillSetupData(const ODM::DbApplicationRefC& application) {
    m_applicationId = lineIds(getBlockId()).setup;
    if (application.is_null()) return 0;
    fillSetupHeaderValues(*this, application, getDatabase());
    const ODM::DbApplicationC* a = application.operator->();
    const ODM::DbOTSInstrumentSetupRefC setup = a->getOTSInstrumentSetup();
    if (!setup.is_null()) fillSetupMethod(setup);
    applyKeyRows(kSetupSolutionRow, resultOf(application, ResultSourceT::Second));
    // The set-up line takes its date from the application itself, whereas the results line takes
    // it from the station point.
    fillRecordDate(a->getSecondDoubleAttr());
    return 0;
}

// Sets the id only and does not clear the flags, so values filled earlier in the same call of
// next() stay in place.
int32_t StationSetupResultsDataC::fillEndLine(const ODM::DbApplicationRefC&) {
    m_applicationId = lineIds(getBlockId()).end;
    return 0;
}

// Reads the set-up and its station first and the stored keys last, so for a variable that both
// supply the stored key decides.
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
    applyKeyRows(kStationSetupResultRows, resultOf(application, ResultSourceT::Second));
    return 0;
}

// Reads the measurement under the iterator and leaves advancing to next(). Each missing object
// (target, abstract point, set-up) only drops its own values; the rest of the line is still
// filled.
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
    // The measurement has to be filled before the orientation step below, which tests whether it
    // left variable 21 valid.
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

// Like fillMeasurement, reads the current element without advancing. The id is set first, so a
// null result still leaves a line id but no values.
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
    // The rows are applied even if the generic result is null; only the source point further down
    // needs a real object, hence the return after the rows.
    ODM::DbGenericResultC* generic = resultOf(result);
    applyKeyRows(kSetupPointRows, generic);
    if (!generic) return 0;
    try {
        ODM::DbVariantC value;
        if (generic->getVariant("_STP_SourceRef", value))
            putLocalGrid<1351, 1350, 1352, 1353>(*this, value.getTechnicalPointRef());
    } catch (const ODM::DbErrorC& e) {
        // Damage to the store is passed on and ends the walk; any other database error costs only
        // the source point's coordinates.
        if (isStoreDamage(e)) throw;
        // The source point cannot be read: its coordinates stay out of the line.
    }
    // 1623 is 1350 with the sign turned, so 12.5 gives -12.5. The validity test matters because a
    // missing or unreadable source point leaves 1350 unset, and there is then nothing to negate.
    if (isValid<1350>()) put<1623>(-get<1350>());
    return 0;
}

// Works on the element that fillPointResult has just read, so it must run before the iterator
// advances. It sets no line id and returns without writing anything at the first missing link on
// the way from result to code descriptor.
void StationSetupResultsDataC::fillBacksightCode() {
    if (!pointResultsLeft()) return;
    const ODM::DbPointResultRefC result = m_results.get_element();
    if (result.is_null()) return;
    const char* role = result->getRoleName();
    // The null test has to come first, since a string_view must not be built from a null pointer.
    // The comparison is exact, including upper and lower case.
    if (!role || std::string_view(role) != "Backsight") return;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (point.is_null()) return;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (abstract.is_null() || !abstract->getCodeInstanceSet()) return;
    // A point may carry several code instances; just the first one is used, for the code, its
    // description and the attribute arrays alike.
    const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
    if (code.is_null()) return;
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (descriptor.is_null()) return;
    putText<1873>(detail::codeText(descriptor->getCodeId()));
    putText<1874>(std::u16string_view(descriptor->getDescription()));
    fillAttributeArrays(code, textArray<1895>(), textArray<1875>());
}

// --- sets of angles ----------------------------------------------------------------------------

namespace {

// A row names at most two targets, so a value needed in three variables takes two rows: an
// _Average of 1.5 ends up in 965, 949 and 932.
constexpr KeyReadRowT kMeanRows[] = {
    {"_Average", R::Double, 965, S::Copy, 949},
    {"_Average", R::Double, 932},
};
static_assert(checkKeyRows(kMeanRows) == 0);

constexpr KeyReadRowT kResidualRows[] = {
    {"_Residual", R::Double, 963, S::Copy, 609}, {"_MeanObs", R::Double, 964, S::Copy, 937},
    {"_MeanObs", R::Double, 957},                {"_Residual", R::Double, 953},
};
static_assert(checkKeyRows(kResidualRows) == 0);

// As with the residuals, each key is listed twice to reach three variables: _SingleError goes to
// 961, 923 and 941, and _MeanError to 962, 927 and 945.
constexpr KeyReadRowT kSetResultRows[] = {
    {"_SingleError", R::Double, 961, S::Copy, 923}, {"_MeanError", R::Double, 962, S::Copy, 927},
    {"_MeanError", R::Double, 945},                 {"_SingleError", R::Double, 941},
};
static_assert(checkKeyRows(kSetResultRows) == 0);


}  // namespace

SetOfAnglesBaseC::~SetOfAnglesBaseC() = default;

// The result and the point are handled independently, so either may be null and the other still
// contributes.
int32_t SetOfAnglesBaseC::fillMeanData(ODM::DbTechnicalPointRefC point, ODM::DbGenericResultC* result) {
    if (result) applyKeyRows(kMeanRows, result);
    if (point.is_null()) return 0;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        fillPointCode(abstract);
    }
    const ODM::DbApplicationRefC application = point->getApplication();
    if (application.is_null()) return 0;
    // The point does not lead to its measurement directly, so the measurement is looked up in the
    // application that owns the point. If none is found, the averages and the point id remain
    // without measured values.
    const ODM::DbOTSMeasurementRefC measurement = findMeasurement(application, point);
    if (!measurement.is_null()) fillOtsMeasurement(measurement->getMeasData());
    return 0;
}

// A null point drops only the point id, and a null result drops the set number and the residuals.
int32_t SetOfAnglesBaseC::fillResidualData(ODM::DbTechnicalPointRefC point, ODM::DbGenericResultC* result) {
    if (!point.is_null()) fillPointId(point->getAbstractPoint());
    if (!result) return 0;
    readCount<936>(result, "_CurrentSet");
    applyKeyRows(kResidualRows, result);
    return 0;
}

// Takes no point, because these values belong to a whole set; the caller has already written the
// record date.
int32_t SetOfAnglesBaseC::fillSetResultData(ODM::DbGenericResultC* result) {
    if (!result) return 0;
    readCount<921>(result, "_ActivePoints");
    readCount<922>(result, "_ActiveSets");
    applyKeyRows(kSetResultRows, result);
    return 0;
}

// The order of the rows is the order of the output, and m_passDone runs parallel to it by index.
// The null role belongs to the measurement pass, which compares no roles; each other pass needs a
// role because fillPointLine compares with it.
const SetsOfAnglesC::PassT SetsOfAnglesC::kPasses[kPassCount] = {
    {"HzSetResult", 1201, LineT::SetResult},   {"HzSetMean", 1202, LineT::Mean},
    {"HzSetResidl", 1203, LineT::Residual},    {"VSetResult", 1204, LineT::SetResult},
    {"VSetMean", 1205, LineT::Mean},           {"VSetResidl", 1206, LineT::Residual},
    {"DistSetResult", 1207, LineT::SetResult}, {"DistSetMean", 1208, LineT::Mean},
    {"DistSetResidl", 1209, LineT::Residual},  {nullptr, 1440, LineT::Measurement},
    {"ComputePnt", 1912, LineT::Computed},
};

SetsOfAnglesC::~SetsOfAnglesC() = default;

// Opens both iterators and marks each pass as not done. The walk over the point results is
// repeated by most passes, so the selection is made once here and rewound later.
void SetsOfAnglesC::first(const ODM::DbApplicationRefC& application) {
    m_resultsOpen = m_measurementsOpen = false;
    if (application.is_null()) {
        m_end = true;
        return;
    }
    m_end = false;
    m_application = application;
    for (bool& done : m_passDone) done = false;
    const ODM::DbApplicationC* a = application.operator->();
    if (ODM::DbOTSMeasurementSetC* set = a->getOTSMeasurementSet()) {
        const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
        set->select(nullptr, &sort, m_measurements);
        m_measurementsOpen = true;
    }
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    a->getPointResultSet()->select(&sort, m_results);
    m_resultsOpen = true;
    // Without point results the walk is reported as ended at once, even if there are measurements.
    if (!a->hasPointResults()) m_end = true;
}

// Handles one element of the first unfinished pass per call. An element that does not fit the pass
// leaves id 0 while m_end is false, which means no line for this call, not the end. With three
// point results and two measurements, the ten point passes and the measurement pass take 10 * 3 +
// 2 = 32 calls, and call 33 finds no pass left and leaves m_end true.
void SetsOfAnglesC::next() {
    m_end = true;
    m_applicationId = 0;
    uint32_t index = 0;
    while (index < kPassCount && m_passDone[index]) ++index;
    if (index == kPassCount) return;
    const PassT& pass = kPasses[index];
    const bool measurements = pass.line == LineT::Measurement;
    if (measurements && (!m_measurementsOpen || !m_measurements.not_done())) {
        // Without measurements the pass is empty: it is done and the computed points follow
        // (ending here would lose them).
        m_passDone[index] = true;
        // The point results were rewound after the pass before this one, so not_done() tells
        // whether the computed pass has anything to read.
        if (m_resultsOpen && m_results.not_done()) m_end = false;
        return;
    }
    // The pass is not marked as done here, so further calls stop at the same place and keep
    // reporting the end.
    if (!measurements && (!m_resultsOpen || !m_results.not_done())) return;
    m_end = false;
    // The shared base type lets the advance and rewind below serve both iterators.
    ODM::DbIterator_Ref_BaseC& it = measurements ? static_cast<ODM::DbIterator_Ref_BaseC&>(m_measurements)
                                                 : static_cast<ODM::DbIterator_Ref_BaseC&>(m_results);
    if (measurements) fillMeasurementLine();
    else fillPointLine(pass);
    it.advance();
    if (!it.not_done()) {
        // The rewind lets the next pass read the same point results from the start. Without it
        // that pass would find the iterator used up and the walk would end early.
        it.reset();
        m_passDone[index] = true;
    }
}

// Relies on next() having set m_applicationId to 0: each early return below then means that this
// element prints nothing in this pass.
void SetsOfAnglesC::fillPointLine(const PassT& pass) {
    clearFlags();
    const ODM::DbPointResultRefC result = m_results.get_element();
    if (result.is_null()) return;
    const char* role = result->getRoleName();
    if (!role || std::string_view(role) != pass.role) return;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    // Bit 0 of the status word excludes a point, so the values 1 and 3 are skipped while 2 goes
    // through.
    if (point.is_null() || (point->getIntAttr() & 1u) != 0) return;
    ODM::DbGenericResultC* generic = resultOf(result);
    switch (pass.line) {
        case LineT::SetResult:
            m_applicationId = pass.lineId;
            fillRecordDate(point->getDoubleAttr());
            // The id is already set, so a point without a generic result still gives a line with
            // its date.
            if (generic) fillSetResultData(generic);
            return;
        case LineT::Mean:
            m_applicationId = pass.lineId;
            fillMeanData(point, generic);
            return;
        case LineT::Residual:
            m_applicationId = pass.lineId;
            fillResidualData(point, generic);
            return;
        case LineT::Computed: {
            if (!generic) return;
            uint32_t key = 0;
            uint8_t flag = 0;
            // The flag, not the key, tells whether a value was read, so a stored key of 0 is
            // looked up like any other.
            readLong(generic, "_CompPointId", &key, &flag);
            if (!flag) return;
            ODM::DbDatabaseC* database = getDatabase();
            if (!database) return;
            const ODM::DbTechnicalPointRefC computed = ODM::DbTechnicalPointExtentC(*database, true).at(key);
            // A key that names no stored point prints nothing (resolving it would end the walk).
            if (computed.is_null() || !computed.isResolvable()) return;
            const ODM::DbAbstractPointRefC abstract = computed->getAbstractPoint();
            if (abstract.is_null()) return;
            // The id is set only after each lookup has succeeded. The other kinds of line set it
            // first and may come out with few values; a computed point prints complete or not at
            // all.
            m_applicationId = pass.lineId;
            fillPointId(abstract);
            fillPointPosition(computed);
            return;
        }
        // Not reached from next(), which sends the measurement pass to fillMeasurementLine.
        case LineT::Measurement: return;
    }
}

void SetsOfAnglesC::fillMeasurementLine() {
    clearFlags();
    const ODM::DbOTSMeasurementRefC measurement = m_measurements.get_element();
    if (measurement.is_null()) return;
    // Must match the id in the measurement row of kPasses, which is not consulted here.
    m_applicationId = 1440;
    const ODM::DbTechnicalPointRefC target = measurement->getTargetPoint();
    if (!target.is_null()) {
        fillRecordDate(target->getDoubleAttr());
        putLocalGrid<1048, 1047, 1049, 702>(*this, target);
        fillPointId(target->getAbstractPoint());
    }
    const SDI::OTSMeasDataC data(measurement->getMeasData());
    fillOtsMeasurement(data);
    fillOtsCorrection(measurement->getOTSCorrection());
    const ODM::DbOTSInstrumentSetupRefC setup = measurement->getOTSInstrumentSetup();
    if (!setup.is_null()) {
        const SDI::OTSSetupDataC setupData(setup->getSetupData());
        put<88>(static_cast<double>(setupData.GetInstrumentHeight()));
        // Depends on fillOtsMeasurement having run above, as it is what makes variable 21 valid
        // after clearFlags().
        if (isValid<21>()) fillSecondOrientedDirection(setupData);
    }
}

// --- OTS hidden point ------------------------------------------------------------------------

namespace {

constexpr KeyReadRowT kHiddenPointRows[] = {
    {"_OHPNoOfRefl", R::UShortAsULong, 1995}, {"_OHPRodLength", R::Double, 1996},
    {"_OHPDistR1R2", R::Double, 1997},        {"_OHPDistR1R3", R::Double, 1998},
    {"_OHPAzimuthR1R2", R::Double, 1999},     {"_OHPMeasToler", R::Double, 2000},
    {"_OHPPtIdHdPt", R::Text, 2022},          {"_OHPPtIdAux1", R::Text, 2023},
    {"_OHPPtIdAux2", R::Text, 2024},
};
static_assert(checkKeyRows(kHiddenPointRows) == 0);
// Kept out of the main table because it is read only when the reflector count is 3.
constexpr KeyReadRowT kThirdAuxiliaryRow[] = {{"_OHPPtIdAux3", R::Text, 2025}};
static_assert(checkKeyRows(kThirdAuxiliaryRow) == 0);

}  // namespace

OTSHiddenPointDataC::~OTSHiddenPointDataC() = default;

// Probes for one key and ignores its value: its presence marks a measurement as belonging to a
// hidden point. An ordinary database error counts as absent, while store damage is passed on.
bool OTSHiddenPointDataC::holdsResults(ODM::DbGenericResultC* result) {
    if (!result) return false;
    try {
        ODM::DbVariantC value;
        return result->getVariant("_OHPNoOfRefl", value);
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        return false;
    }
}

// Sets the measurement and the pointer to its generic result together, so they always belong to
// each other. Clearing the pointer first keeps a null measurement from leaving the previous one's
// result behind.
void OTSHiddenPointDataC::take(const ODM::DbOTSMeasurementRefC& measurement) {
    m_result = nullptr;
    m_current = measurement;
    if (!m_current.is_null()) m_result = m_current->peekGenericResult();
}

// Runs ahead to the first measurement with hidden-point results and stops there without advancing,
// so next() starts with that one. The header and footer ids are set only if one is found;
// otherwise they stay 0 and m_end stays true.
void OTSHiddenPointDataC::first(const ODM::DbApplicationRefC& application) {
    m_applicationId = m_headerId = m_footerId = 0;
    m_end = true;
    m_measurementsOpen = false;
    take(ODM::DbOTSMeasurementRefC());
    m_application = application;
    if (application.is_null()) return;
    ODM::DbOTSMeasurementSetC* set = application->getOTSMeasurementSet();
    if (!set) return;
    const ODM::DbOTSMeasurementSortCriterionC sort(0u, 0);
    set->select(nullptr, &sort, m_measurements);
    m_measurementsOpen = true;
    for (; m_measurements.not_done(); m_measurements.advance()) {
        take(m_measurements.get_element());
        if (holdsResults(m_result)) {
            m_end = false;
            m_headerId = 1908;
            m_footerId = 1909;
            return;
        }
    }
}

// Looks one element ahead, so m_end becomes true together with the last line: the line has to be
// used before m_end is obeyed. With results in the second of three measurements only, first()
// stops at the second, call 1 gives 1907, and call 2 gives id 0 with m_end true.
void OTSHiddenPointDataC::next() {
    m_end = false;
    if (!m_measurementsOpen || !m_measurements.not_done()) {
        m_end = true;
        m_applicationId = 0;
        return;
    }
    take(m_measurements.get_element());
    fillApplicationData(m_application);
    m_measurements.advance();
    if (!m_measurements.not_done()) {
        // Since the iterator is rewound, a further call would start over instead of reporting the
        // end again. After m_end the walk must be restarted through first().
        m_measurements.reset();
        m_end = true;
    }
}

// Ignores its argument and works on what take() has stored. The results are tested again because
// first() has checked only as far as the first hit, and later measurements may have none.
int32_t OTSHiddenPointDataC::fillApplicationData(const ODM::DbApplicationRefC&) {
    m_applicationId = 0;
    clearFlags();
    if (m_current.is_null() || !m_result || !holdsResults(m_result)) return 0;
    m_applicationId = 1907;
    applyKeyRows(kHiddenPointRows, m_result);
    // The count is read only if its key was present. A count of 3 adds the third auxiliary point;
    // with 2, variable 2025 stays out of the line.
    if (isValid<1995>() && get<1995>() == 3u) applyKeyRows(kThirdAuxiliaryRow, m_result);
    return 0;
}

// --- reference planes ------------------------------------------------------------------------

namespace {

constexpr KeyReadRowT kPlaneRows[] = {
    {"_NoOfPnts", R::Long, 1211},         {"_DeltaDLimit", R::Double, 1544},
    {"_OffsetValue", R::Double, 1549},
};
// Separate from kPlaneRows because the offset point is read between the two tables.
constexpr KeyReadRowT kPlaneRowsAfterOffset[] = {
    {"_OriginPntID", R::Text, 1647},      {"_DeltaDMax", R::Double, 1542},
    {"_OriginPntX", R::Double, 1545},     {"_OriginPntY", R::Double, 1546},
    {"_OriginPntZ", R::Double, 1547},     {"_PlaneID", R::Text, 1548},
    {"_StdDev", R::Double, 1550},
};
constexpr KeyReadRowT kPlaneCounterRow[] = {{"_Counter", R::Long, 312}};
constexpr KeyReadRowT kPlanePointRows[] = {
    {"_XCoordinate", R::Double, 1551}, {"_YCoordinate", R::Double, 1552},
    {"_ZCoordinate", R::Double, 1553}, {"_UseFlag", R::Text, 1354},
    {"_OutOfLimit", R::Text, 1554},
};
// Both passes write the distance to 1555 but find it under different keys, hence one table for
// each pass.
constexpr KeyReadRowT kFirstPassDelta[] = {{"_DeltaDFromPlane", R::Double, 1555}};
constexpr KeyReadRowT kSecondPassDelta[] = {{"_DeltaD", R::Double, 1555}};
constexpr KeyReadRowT kPlaneHeightRow[] = {{"_DeltaHt", R::Double, 1556}};
constexpr KeyReadRowT kScanAreaRows[] = {
    {"_Perimeter1E", R::Double, 1561, S::Negated, 1699},
    {"_Perimeter1N", R::Double, 1562},   {"_Perimeter1H", R::Double, 1563},
    {"_Perimeter1X", R::Double, 1564},   {"_Perimeter1Y", R::Double, 1565},
    {"_Perimeter1Z", R::Double, 1566},   {"_PM1HzAngle", R::Double, 2189},
    {"_PM1VAngle", R::Double, 2190},
    {"_Perimeter2E", R::Double, 1567, S::Negated, 1700},
    {"_Perimeter2N", R::Double, 1568},   {"_Perimeter2H", R::Double, 1569},
    {"_Perimeter2X", R::Double, 1570},   {"_Perimeter2Y", R::Double, 1571},
    {"_Perimeter2Z", R::Double, 1572},   {"_PM2HzAngle", R::Double, 2191},
    {"_PM2VAngle", R::Double, 2192},     {"_HzXGrid", R::Double, 1557},
    {"_UpZGrid", R::Double, 1558},       {"_SpacingHzAngle", R::Double, 2203},
    {"_SpacingVAngle", R::Double, 2204}, {"_SpacingRange", R::Double, 2205},
    {"_SpacingDistHz", R::Double, 2206}, {"_SpacingDistV", R::Double, 2207},
    {"_NoPntsScanned", R::Long, 1559},   {"_NoPntsSkipped", R::Long, 1560},
};
constexpr KeyReadRowT kPolygonPointRows[] = {
    {"_PeriPntCounter", R::Long, 2193}, {"_PeriPntX", R::Double, 2198},
    {"_PeriPntY", R::Double, 2199},     {"_PeriPntZ", R::Double, 2200},
    {"_PeriPntE", R::Double, 2194, S::Negated, 2195},
    {"_PeriPntN", R::Double, 2197},     {"_PeriPntH", R::Double, 2196},
    {"_PeriPntHzAngle", R::Double, 2201}, {"_PeriPntVAngle", R::Double, 2202},
};
static_assert(checkKeyRows(kPlaneRows) == 0 && checkKeyRows(kPlaneRowsAfterOffset) == 0 &&
              checkKeyRows(kPlaneCounterRow) == 0 && checkKeyRows(kPlanePointRows) == 0 &&
              checkKeyRows(kFirstPassDelta) == 0 && checkKeyRows(kSecondPassDelta) == 0 &&
              checkKeyRows(kPlaneHeightRow) == 0 && checkKeyRows(kScanAreaRows) == 0 &&
              checkKeyRows(kPolygonPointRows) == 0);

}  // namespace

RefPlaneBlockC::~RefPlaneBlockC() = default;

// Prepares the plane line and then two passes over one selection of point results; m_bFirstPass
// tells which pass is running.
void RefPlaneBlockC::first(const ODM::DbApplicationRefC& application) {
    m_end = false;
    m_application = application;
    m_bPlaneLinePending = m_bFirstPass = true;
    m_resultsOpen = false;
    if (application.is_null()) return;
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    application->getPointResultSet()->select(&sort, m_results);
    m_resultsOpen = true;
}

// Gives the plane line first, then both passes. With four point results, a scan block takes 1 + 4
// + 1 + 4 = 10 calls, the middle one being the scan-area line, and call 11 reports the end. The
// other block takes 1 + 4 + 4 = 9 calls and sets m_end together with the ninth.
void RefPlaneBlockC::next() {
    const ODM::DbApplicationRefC application = m_application;
    if (m_bPlaneLinePending) {
        m_end = false;
        fillApplicationData(application);
        return;
    }
    if (m_scan) {
        if (resultsLeft()) {
            m_end = false;
            fillApplicationData(application);
            m_results.advance();
        } else if (m_bFirstPass) {
            m_end = false;
            fillApplicationData(application);  // the scan-area line
            // The rewind must follow the fill: fillApplicationData recognises the scan-area line
            // by the used-up iterator, and it also ends the first pass there.
            rewind();
        } else {
            m_applicationId = 0;
            m_end = true;
        }
        return;
    }
    if (resultsLeft()) {
        m_end = false;
        fillApplicationData(application);
        m_results.advance();
        // Without a scan-area line between the passes, the switch happens right after the last
        // element of the first pass, so no empty call comes in between.
        if (!m_results.not_done()) {
            if (m_bFirstPass) {
                m_bFirstPass = false;
                rewind();
            } else {
                m_end = true;
            }
        }
        return;
    }
    m_applicationId = 0;
    m_end = true;
}

// The key is a parameter because the plane line of the two block kinds stores the point under
// different names. A missing key or a null point leaves the variables unset.
void RefPlaneBlockC::fillOffsetPoint(ODM::DbGenericResultC* result, const char* key) {
    if (!result) return;
    try {
        ODM::DbVariantC value;
        if (!result->getVariant(key, value)) return;
        const ODM::DbTechnicalPointRefC point = value.getTechnicalPointRef();
        if (point.is_null()) return;
        const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
        if (!abstract.is_null()) putText<1531>(std::u16string_view(abstract->getPointId()));
        putLocalGrid<1533, 1532, 1535, 1534>(*this, point);
        // 1616 is 1532 with the sign turned, so 250.0 gives -250.0; it is left out when the point
        // has no valid 1532.
        if (isValid<1532>()) put<1616>(-get<1532>());
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // Another kind under the key, or a point that cannot be read: the offset point stays out.
    }
}

void RefPlaneBlockC::fillPointBasics(const ODM::DbTechnicalPointRefC& point) {
    fillRecordDate(point->getDoubleAttr());
    putLocalGrid<1048, 1047, 1049, 702>(*this, point);
    if (isValid<1047>()) put<1611>(-get<1047>());
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        fillPointCode(abstract);
    }
}

// The second pass adds antenna, quality and measurement values to the ones both passes share. The
// point is used without a null test, so the caller must have sent the result through
// isDeletedPoint first.
void RefPlaneBlockC::fillPointLine(const ODM::DbPointResultRefC& result, bool firstPass) {
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (!firstPass) {
        fillGnssAntennaAndDops(point);
        fillCoordinateQuality(point->getPosition());
        const ODM::DbOTSMeasurementRefC measurement = findMeasurement(point->getApplication(), point);
        if (!measurement.is_null()) {
            fillOtsMeasurement(measurement->getMeasData());
            fillOtsCorrection(measurement->getOTSCorrection());
        }
    }
    fillPointBasics(point);
    ODM::DbGenericResultC* generic = resultOf(result);
    if (!generic) return;
    if (m_scan) applyKeyRows(kPlaneCounterRow, generic);
    applyKeyRows(kPlanePointRows, generic);
    applyKeyRows(firstPass ? std::span<const KeyReadRowT>(kFirstPassDelta)
                           : std::span<const KeyReadRowT>(kSecondPassDelta),
                 generic);
    applyKeyRows(kPlaneHeightRow, generic);
    fillOffsetPoint(generic, "_OffsetPointRef");
}

// Chooses the line from the state alone and ignores its argument. The tests run in a fixed order:
// pending plane line, used-up iterator, polygon point, deleted point, then the pass. Id 0 on
// return means that this call has no line.
int32_t RefPlaneBlockC::fillApplicationData(const ODM::DbApplicationRefC&) {
    clearFlags();
    m_applicationId = 0;
    if (m_bPlaneLinePending) {
        // Cleared before anything can return, so the plane line is not repeated when the
        // application has no generic result.
        m_bPlaneLinePending = false;
        m_applicationId = 1901;
        ODM::DbGenericResultC* plane = resultOf(m_application, ResultSourceT::First);
        if (!plane) return 0;
        applyKeyRows(kPlaneRows, plane);
        fillOffsetPoint(plane, m_scan ? "_OffsetPointRef" : "_OffsetPntRef");
        applyKeyRows(kPlaneRowsAfterOffset, plane);
        return 0;
    }
    // Getting here in the first pass means the scan-area line is due. In the second pass, or for
    // the block without a scan, the id stays 0.
    if (!resultsLeft()) {
        if (m_bFirstPass) {
            m_bFirstPass = false;
            if (!m_scan) return 0;
            m_applicationId = 1904;
            ODM::DbGenericResultC* plane = resultOf(m_application, ResultSourceT::First);
            if (plane) applyKeyRows(kScanAreaRows, plane);
        }
        return 0;
    }
    const ODM::DbPointResultRefC result = m_results.get_element();
    if (result.is_null()) return 0;
    // Comes before the deleted-point test, so that test does not apply to polygon points in the
    // second pass.
    if (!m_bFirstPass && m_scan && hasRole(result, "Polygon point")) {
        m_applicationId = 1911;
        if (ODM::DbGenericResultC* generic = resultOf(result)) applyKeyRows(kPolygonPointRows, generic);
        return 0;
    }
    if (isDeletedPoint(result)) return 0;
    // The role "Compare point" counts as measured only in the block without a scan.
    const bool measured = hasRole(result, "measured") || (!m_scan && hasRole(result, "Compare point"));
    // The first pass takes points that are not measured, the second those that are. A measured
    // point gives true == true in the first pass and is skipped, then false == true in the second
    // and is printed.
    if (m_bFirstPass == measured) return 0;  // the point belongs to the other pass
    m_applicationId = m_bFirstPass ? 1902 : (m_scan ? 1905 : 1903);
    fillPointLine(result, m_bFirstPass);
    return 0;
}

// --- the family's rows ----------------------------------------------------------------------

namespace {

// The station set-up block is made with its type because one class serves the types 10071 to 10078
// and picks its line ids by type. The other rows name a class for a single kind of block.
constexpr BlockFamilyRowT kRows[] = {
    {kAppStationSetupResults, makeTypedBlock<StationSetupResultsDataC>},
    {kAppSetsOfAngles, makeBlock<SetsOfAnglesC>},
    {kAppOTSHiddenPoint, makeBlock<OTSHiddenPointDataC>},
    {kAppRefPlaneScan, makeBlock<RefPlaneScanC>},
    {kAppRefPlaneMeas, makeBlock<RefPlaneMeasC>},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeStationLineBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
