// The application blocks of the traverse: one row per block in kRows.
//
// The traverse block prints one traverse application (type 10080) as a sequence of its own:
// `first` keeps the usable point results, each `next` names one format block and fills it.
// Without adjustment: 1809, per station set-up (a "Backsight" and the point results up to the
// next one) 1801, its measurements by target time (1802), its sets (1803), its point
// averages (1804), then 1805 and 1810. Adjusted: 1811, then three passes (unadjusted,
// balanced, adjusted), each between its begin and end block and closed by its closure block,
// then 1812.
#include <algorithm>
#include <span>
#include <cstdio>
#include <cstring>
#include <vector>

#include "conversion/CVT_Converter.h"

#include "TBX_RefusedValues.h"
#include "TBX_StoreDamage.h"
#include "conversion/CVT_Error.h"
#include "ODM_DbApplicationFilters.h"
#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_ApplicationFamilies.h"
#include "TBX_FormatterSupport.h"
#include "TBX_RecordIterator.h"
#include "TBX_StationSetupResults.h"

namespace TBX {
namespace {

using detail::apiRef;
using detail::objectOf;
using detail::hasRole;
using detail::putLocalGrid;

using R = ResultReaderT;
using S = KeyStepT;

// A measurement's own values in 1802.
constexpr KeyReadRowT kMeasurementRows[] = {
    {"V Average", R::Double, 957},
    {"Type", R::CharAsText, 1696},
};
static_assert(checkKeyRows(kMeasurementRows) == 0);

// A set's values in 1803 (the spreads replace the two-face differences).
constexpr KeyReadRowT kSetRows[] = {
    {"V Average", R::Double, 957},
    {"Hz Arc", R::Double, 937},
    {"Dist Average", R::Double, 965},
    {"Hz Spread", R::Double, 1471},
    {"V Spread", R::Double, 1472},
    {"Dist Spread", R::Double, 1473},
    {"Dist Average", R::Double, 964},
    {"Type", R::CharAsText, 1696},
};
// The one stored Dist Average fills both 965 and 964, hence its two rows.
static_assert(checkKeyRows(kSetRows) == 0);

// A point result's averages in 1804.
constexpr KeyReadRowT kAverageRows[] = {
    {"Sets Number", R::Short, 922},
    {"Hz Arc Average", R::Double, 932},
    {"Hz Arc StdDev", R::Double, 923},
    {"Hz Spread", R::Double, 609},
    {"V Average", R::Double, 949},
    {"V StdDev", R::Double, 941},
    {"V Spread", R::Double, 953},
    {"Dist Average", R::Double, 965},
    {"Dist StdDev", R::Double, 961},
    {"Dist Spread", R::Double, 963},
    {"Azimuth Average", R::Double, 1497},
};
static_assert(checkKeyRows(kAverageRows) == 0);

// The closure in 1805, from the application's first generic result (the station ids are
// looked up by key first, see fillClosure).
constexpr KeyReadRowT kClosureRows[] = {
    {"North Error", R::Double, 1357},
    {"East Error", R::Double, 1378, S::Negated, 1609},
    {"Height Error", R::Double, 1356},
    {"FS Azimuth", R::Double, 1231},
    {"Length Of Error", R::Double, 1500},
    {"Direc Of Error", R::Double, 1501},
    {"Total Dist", R::Double, 1502},
    {"2D Accuracy", R::ByteText, 1503},
    {"1D Accuracy", R::ByteText, 1504},
    {"Angular Misc", R::Double, 1505},
};
// A Negated row writes the value twice: an East Error of 0.012 gives 1378 = 0.012 and 1609 =
// -0.012.
static_assert(checkKeyRows(kClosureRows) == 0);

// The closing point's values in 1805.
constexpr KeyReadRowT kClosingPointRows[] = {
    {"FS Type", R::ByteText, 1507},
    {"Azimuth Average", R::Double, 1508},
    {"FS Azimuth", R::Double, 1509},
};
// Block 1805 reads FS Azimuth from two places: the application's result into 1231 and the closing
// point's result into 1509.
static_assert(checkKeyRows(kClosingPointRows) == 0);

// A leg's or side shot's values by pass: unadjusted, balanced, adjusted.
constexpr KeyReadRowT kPassPointRows[3][7] = {
    {{"UnadjustedNorth", R::Double, 1048},
     {"UnadjustedEast", R::Double, 1047, S::Negated, 1611},
     {"UnadjustedHeight", R::Double, 1049},
     {"UnadjustedHzArc", R::Double, 1383},
     {"UnadjustedAzimut", R::Double, 1231},
     {"UnadjustedDist", R::Double, 32},
     {"UnadjustedHtDiff", R::Double, 33}},
    {{"BalancedNorth", R::Double, 1048},
     {"BalancedEast", R::Double, 1047, S::Negated, 1611},
     {"UnadjustedHeight", R::Double, 1049},
     {"BalancedHzArc", R::Double, 1383},
     {"BalancedAzimut", R::Double, 1231},
     {"UnadjustedDist", R::Double, 32},
     {"UnadjustedHtDiff", R::Double, 33}},
    {{"AdjustedNorth", R::Double, 1048},
     {"AdjustedEast", R::Double, 1047, S::Negated, 1611},
     {"AdjustedHeight", R::Double, 1049},
     {"AdjustedHzArc", R::Double, 1383},
     {"AdjustedAzimut", R::Double, 1231},
     {"AdjustedDist", R::Double, 32},
     {"AdjustedHtDiff", R::Double, 33}},
};
// The variables are the same in each pass; just the keys change. The balanced pass takes height,
// distance and height difference from the Unadjusted keys, so 1049, 32 and 33 repeat the values of
// pass 0.
static_assert(checkKeyRows(kPassPointRows[0]) == 0 && checkKeyRows(kPassPointRows[1]) == 0 &&
              checkKeyRows(kPassPointRows[2]) == 0);
// The row of each pass's azimuth (the closure reads it from the end azimuth point's result).
constexpr size_t kAzimuthRow = 4;
// Stops the build when a row is put in ahead of the azimuth, which would make the closure read
// another value into 2115.
static_assert(kPassPointRows[0][kAzimuthRow].variable == 1231 && kPassPointRows[1][kAzimuthRow].variable == 1231 &&
              kPassPointRows[2][kAzimuthRow].variable == 1231);

// A pass's closure values (the adjusted pass reads no azimuth).
constexpr KeyReadRowT kUnadjustedClosureRows[] = {
    {"Total Dist", R::Double, 1502},         {"UnadjustAngMisc", R::Double, 1505},
    {"UnadjustNorthErr", R::Double, 1357},   {"UnadjustEastErr", R::Double, 1378},
    {"UnadjustHgtErr", R::Double, 1356},     {"UnadjustLgthErr", R::Double, 1500},
    {"UnadjustDircErr", R::Double, 1501},    {"Unadjust2DAccu", R::ByteText, 1503},
    {"Unadjust1DAccu", R::ByteText, 1504},   {"UnadjustedAzimut", R::Double, 2115},
};
// Height error and 1D accuracy come from the Unadjust keys here too, matching the unadjusted
// heights of this pass's points.
constexpr KeyReadRowT kBalancedClosureRows[] = {
    {"Total Dist", R::Double, 1502},         {"BalancedAngMisc", R::Double, 1505},
    {"BalancedNorthErr", R::Double, 1357},   {"BalancedEastErr", R::Double, 1378},
    {"UnadjustHgtErr", R::Double, 1356},     {"BalancedLgthErr", R::Double, 1500},
    {"BalancedDircErr", R::Double, 1501},    {"Balanced2DAccu", R::ByteText, 1503},
    {"Unadjust1DAccu", R::ByteText, 1504},   {"BalancedAzimut", R::Double, 2115},
};
// Without an azimuth row, 2115 in this pass comes solely from the end azimuth point's own result,
// see fillAdjustedClosure.
constexpr KeyReadRowT kAdjustedClosureRows[] = {
    {"Total Dist", R::Double, 1502},         {"AdjustedAngMisc", R::Double, 1505},
    {"AdjustedNorthErr", R::Double, 1357},   {"AdjustedEastErr", R::Double, 1378},
    {"AdjustedHgtErr", R::Double, 1356},     {"AdjustedLgthErr", R::Double, 1500},
    {"AdjustedDircErr", R::Double, 1501},    {"Adjusted2DAccu", R::ByteText, 1503},
    {"Adjusted1DAccu", R::ByteText, 1504},
};
static_assert(checkKeyRows(kUnadjustedClosureRows) == 0 && checkKeyRows(kBalancedClosureRows) == 0 &&
              checkKeyRows(kAdjustedClosureRows) == 0);
// Indexed by pass number, so the order must stay that of kPassPointRows and kPasses.
constexpr std::span<const KeyReadRowT> kPassClosureRows[3] = {
    kUnadjustedClosureRows, kBalancedClosureRows, kAdjustedClosureRows};

// The values every pass's closure shares, after the pass's own.
constexpr KeyReadRowT kSharedClosureRows[] = {
    {"Setups Number", R::Short, 2095},
    {"Start Azimuth", R::Double, 7},
    {"End Azimuth", R::Double, 1509},
};
static_assert(checkKeyRows(kSharedClosureRows) == 0);

// The adjustment methods in 1811.
constexpr KeyReadRowT kAdjustmentRows[] = {
    {"HzAdjMethodStr", R::ByteText, 2092},
    {"AnglAdjMethodStr", R::ByteText, 2093},
    {"VertAdjMethodStr", R::ByteText, 2094},
    {"2DHlmrtScaleFact", R::Double, 1776},
    {"2DHlmrtRotAngle", R::Double, 1775},
    {"Setups Number", R::Short, 2095},
    {"Data Job", R::ByteText, 2096},
    {"Start Azimuth", R::Double, 7},
    {"End Azimuth", R::Double, 1509},
};
static_assert(checkKeyRows(kAdjustmentRows) == 0);

// The unadjusted station coordinates of pass 0.
constexpr KeyReadRowT kStationRows[] = {
    {"UnadjustedNorth", R::Double, 1216},
    {"UnadjustedEast", R::Double, 1215},
    {"UnadjustedHeight", R::Double, 1217},
};
static_assert(checkKeyRows(kStationRows) == 0);

constexpr KeyReadRowT kScaleRows[] = {{"_STP_CalcScale", R::Double, 1349}};
static_assert(checkKeyRows(kScaleRows) == 0);

constexpr double kPi = 3.14159265358979323846;

constexpr const char* kBacksight = "Backsight";
constexpr const char* kSurvey = "Survey";
constexpr uint16_t kMeasIdSlots = 20;
// No fixed row, case or pass has this state, so a call of next that finds it falls through to its
// last line and sets m_end again.
constexpr uint16_t kDone = 22;

// The states whose step is fixed: the block it prints, what it does, the state after it.
enum class FixedStepT : uint8_t { None, End, ResetKeys, RewindPoints, NewPass };
struct FixedRowT {
    uint16_t state;
    uint32_t block;
    FixedStepT step;
    uint16_t next;
};
// The states missing here are worked out in next. States 12 and 16 set the point index back to 0
// because another pass walks the same results; state 20 has no pass after it and rewinds nothing.
constexpr FixedRowT kFixedRows[] = {
    {7, 1810, FixedStepT::End, kDone},
    {9, 1813, FixedStepT::ResetKeys, 10},
    {12, 1814, FixedStepT::RewindPoints, 13},
    {13, 1815, FixedStepT::NewPass, 14},
    {16, 1816, FixedStepT::RewindPoints, 17},
    {17, 1817, FixedStepT::NewPass, 18},
    {20, 1818, FixedStepT::None, 21},
    {21, 1812, FixedStepT::End, kDone},
};

// The passes of an adjusted traverse: walking state, closure state, their blocks.
struct PassRowT {
    uint16_t walk;
    uint16_t closure;
    uint32_t station, leg, sideShot, closureBlock;
};
// The row number is the pass number: 0 unadjusted, 1 balanced, 2 adjusted. next goes from a
// closure state to the number after it (12, 16, 20), so each of these needs a row in kFixedRows.
constexpr PassRowT kPasses[] = {
    {10, 11, 1819, 1820, 1821, 1822},
    {14, 15, 1850, 1830, 1831, 1832},
    {18, 19, 1860, 1840, 1841, 1842},
};

// A state machine over the point results that first keeps. States 1 and 2 open a set-up, 3 to 5
// walk its measurements, sets and averages, 6 and 7 close the unadjusted sequence; 8 to 21 are the
// adjusted one. A call of next does at most one block, and some calls only move the walk on and
// leave the id 0, which does not mean the end: only m_end does.
class TraverseDataC final : public ApplicationBasisC {
public:
    TraverseDataC() : ApplicationBasisC(10080, 0, 1800, 1806) {
        // The keys are built once, "F1 Meas Id 0" to "F1 Meas Id 19"; the longest takes 13
        // characters and its terminator, which fits the 16 of a slot.
        for (uint16_t i = 0; i < kMeasIdSlots; ++i)
            std::snprintf(m_measIdKeys[i], sizeof m_measIdKeys[i], "F1 Meas Id %u", static_cast<unsigned>(i));
    }

    void first(const ODM::DbApplicationRefC& application) override;
    void next() override;

private:
    void reset(bool clearPoints);
    // -1 means that no point is known yet; getTechnicalPoint answers it with a null reference.
    void resetStationKeys() { m_backsightKey = m_stationKey = m_nextStationKey = -1; }
    bool dispatchFixed();
    void measurementStep(const ODM::DbPointResultRefC& current);
    void setStep(const ODM::DbPointResultRefC& current);
    void collect(const ODM::DbPointResultRefC& result);
    // An index past the end gives a null reference, which next takes as the end of the last
    // set-up.
    ODM::DbPointResultRefC pointAt(uint32_t index) const {
        return index < m_pointResults.size() ? m_pointResults[index] : ODM::DbPointResultRefC();
    }

    // --- lookups: a missing result or key, a wrong kind or a database error give 0 ---
    uint32_t getMeasId(ODM::DbGenericResultC* result, uint16_t n) const;
    static uint32_t getLongResult(ODM::DbGenericResultC* result, const char* key);
    static uint16_t getSetsNumber(ODM::DbGenericResultC* result);
    static ODM::DbOTSMeasurementRefC getOtsMeasurement(uint32_t key);
    static bool isPresent(const ODM::DbOTSMeasurementRefC& m);
    // The set-up object when the reference names a stored one, else null.
    static ODM::OTSInstrumentSetupC* presentSetup(const ODM::DbOTSInstrumentSetupRefC& setup) {
        return !setup.is_null() && setup.isResolvable() ? objectOf(setup) : nullptr;
    }
    static double targetTime(const ODM::DbOTSMeasurementRefC& m);

    // --- the fills ---
    void begin(uint32_t block) {
        // Clearing first means that a fill which returns early still names its block but carries
        // no values over from the block before.
        clearFlags();
        m_applicationId = block;
    }
    void fillStation(const ODM::DbPointResultRefC& result);
    void fillBacksight(const ODM::DbTechnicalPointRefC& backsight);
    void fillJobInfo();
    void fillStationCoordinates(const ODM::DbTechnicalPointRefC& station, uint16_t pass);
    void fillEllipsoidalHeight();
    // The target point, the measurement, its set-up's values and station point (with
    // `oriented`, for 1802, also the target's coordinates, oriented direction and azimuth).
    void fillMeasuredPoint(const ODM::DbOTSMeasurementRefC& measurement, bool oriented);
    void fillSetNumber(ODM::DbGenericResultC* result);
    template <uint32_t Variable>
    void putKeyedPointId(ODM::DbGenericResultC* result, const char* key);
    void fillStationIds(ODM::DbGenericResultC* result);
    static ODM::DbTechnicalPointRefC getTechnicalPoint(int32_t key);
    ODM::DbPointResultRefC findPointResult(int32_t key) const;
    template <uint32_t Variable>
    void putPointIdText(const ODM::DbTechnicalPointRefC& point);
    template <uint32_t Variable>
    void fillStationId(ODM::DbGenericResultC* result, const char* idKey, const char* textKey);
    void fillMeasurement(uint32_t key);
    void fillSet(uint32_t key);
    void fillPointAverages(const ODM::DbPointResultRefC& result);
    void fillClosure(const ODM::DbApplicationRefC& application);
    void fillAdjustmentInfo(const ODM::DbApplicationRefC& application);
    bool fillAdjustedPoint(const ODM::DbPointResultRefC& result, uint16_t pass);
    void fillAdjustedClosure(const ODM::DbApplicationRefC& application, uint16_t pass);

    // The kept point results in sort order; m_pointIndex and m_setupIndex are positions in it, so
    // it must not change between first and the end of the sequence.
    std::vector<ODM::DbPointResultRefC> m_pointResults;
    uint32_t m_pointIndex = 0;
    uint32_t m_measIndex = 0;
    // Position of the "Backsight" that opened the current set-up; the walks for sets and for
    // averages start again from it.
    uint32_t m_setupIndex = 0;
    uint16_t m_state = 0;
    // The next set to print within the current point result, used in state 4.
    uint16_t m_setIndex = 0;
    // The last Sets Number read, by collect or by setStep; it is printed as 922 in 1802 and 1803.
    uint16_t m_setCount = 0;
    // False while state 3 still gathers the set-up's measurements, true while it prints them.
    bool m_measCollected = false;
    // Whether the current station's line has been printed in this pass; cleared by a "Backsight"
    // and by a move to the next station.
    bool m_stationPrinted = false;
    bool m_adjusted = false;
    char m_measIdKeys[kMeasIdSlots][16] = {};
    // Object keys of technical points, tracked by fillAdjustedPoint along a pass. They are reset
    // before each pass, because a key left from the end of one pass would give the next one a
    // wrong first station.
    int32_t m_backsightKey = -1;
    int32_t m_stationKey = -1;
    int32_t m_nextStationKey = -1;
    // The current set-up's measurements as time and key, from both faces; sorted once the set-up
    // is complete and emptied after the last is printed.
    std::vector<TimeSortEntryC> m_measList;
};

// Clears m_adjusted as well, so a caller that needs it must set it afterwards. With clearPoints
// false the results gathered by first stay, which the adjusted sequence relies on when it resets
// in state 8.
void TraverseDataC::reset(bool clearPoints) {
    if (clearPoints) m_pointResults.clear();
    m_end = false;
    m_applicationId = 0;
    m_pointIndex = m_measIndex = m_setupIndex = 0;
    m_state = m_setIndex = m_setCount = 0;
    m_measCollected = m_stationPrinted = m_adjusted = false;
    m_measList.clear();
    resetStationKeys();
}

void TraverseDataC::first(const ODM::DbApplicationRefC& application) {
    m_application = application;
    // The base's own walk over point results stays closed; this block walks m_pointResults
    // instead.
    m_resultsOpen = false;
    reset(true);
    if (application.is_null() || !application->hasPointResults()) {
        m_end = true;
        return;
    }
    try {
        uint8_t adjusted = 0, flag = 0;
        readBool(resultOf(application, ResultSourceT::First), "Adjusted", &adjusted, &flag);
        // Adjusted only when the key was really read and is not zero. A missing key, or a database
        // error other than store damage, gives the unadjusted sequence.
        m_adjusted = flag != 0 && adjusted != 0;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        m_adjusted = false;
    }
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    ODM::DbPointResultIteratorC it;
    application->getPointResultSet()->select(&sort, it);
    for (; it.not_done(); it.advance()) {
        const ODM::DbPointResultRefC r = it.get_element();
        if (isDeletedPoint(r)) continue;
        // Side shots are printed by the adjusted passes alone, so the unadjusted sequence drops
        // them here. If nothing is kept, that sequence still prints 1809, 1805 and 1810.
        if (!m_adjusted && hasRole(r, kSurvey)) continue;
        m_pointResults.push_back(r);
    }
}

// Handles the states whose block needs no values beyond its id. Returns true when it has named the
// block, so that next stops there; false leaves the state to next.
bool TraverseDataC::dispatchFixed() {
    for (const FixedRowT& row : kFixedRows) {
        if (row.state != m_state) continue;
        m_applicationId = row.block;
        switch (row.step) {
            case FixedStepT::End: m_end = true; break;
            case FixedStepT::ResetKeys: resetStationKeys(); break;
            case FixedStepT::RewindPoints: m_pointIndex = 0; break;
            case FixedStepT::NewPass:
                resetStationKeys();
                m_measCollected = false;
                break;
            case FixedStepT::None: break;
        }
        m_state = row.next;
        return true;
    }
    return false;
}

void TraverseDataC::next() {
    // Cleared on entry, so a call that finds nothing to print leaves 0 and not the id of the block
    // before.
    m_applicationId = 0;
    if (m_state == 0) {
        if (!m_adjusted) {
            m_applicationId = 1809;
            m_state = 1;
            return;
        }
        // Falls through instead of returning: the adjusted sequence has no block for state 0, and
        // 1811 comes in this same call.
        m_state = 8;
    } else if (dispatchFixed()) {
        return;
    }
    if (m_application.is_null() || !m_application->hasPointResults()) {
        m_end = true;
        return;
    }
    ODM::DbPointResultRefC current = pointAt(m_pointIndex);

    // The set-up boundary: a "Backsight" opens a set-up; the end of one rewinds to its first
    // point result for its sets, then for its averages.
    const bool backsight = hasRole(current, kBacksight);
    // Take a "Backsight" at 0, a foresight at 1 and the next "Backsight" at 2. State 3 ends with
    // the index at 2, so the state becomes 4 and the index 0; state 4 ends at 2 in the same way
    // and gives state 5 at 0; state 5 then meets the "Backsight" at 2 and opens that set-up. The
    // test that the index lies beyond m_setupIndex is needed because the opening "Backsight" at 0
    // would otherwise end its own set-up at once. A null reference ends the last set-up likewise
    // and leads from state 5 to the closure.
    if (current.is_null() || backsight) {
        if (backsight && (m_state == 1 || m_state == 5)) {
            m_state = 2;
            m_setupIndex = m_pointIndex;
        } else if ((m_state == 3 || m_state == 4) && m_pointIndex > m_setupIndex) {
            m_state = m_state == 3 ? 4 : 5;
            m_pointIndex = m_setupIndex;
            current = pointAt(m_pointIndex);
        } else if (current.is_null() && m_state < 6) {
            m_state = 6;
        }
    }

    switch (m_state) {
        case 1:
            // The first kept point result is not a "Backsight": no set-up can open, so pass
            // over the point results before the first one; without any, the closure follows.
            while (m_pointIndex < m_pointResults.size() && !hasRole(pointAt(m_pointIndex), kBacksight))
                ++m_pointIndex;
            if (m_pointIndex < m_pointResults.size()) {
                // Opens the set-up in this same call, as state 2 would have done, so no empty call
                // comes in between.
                m_state = 2;
                m_setupIndex = m_pointIndex;
                current = pointAt(m_pointIndex);
                fillStation(current);
                m_state = 3;
                m_measCollected = false;
                m_setIndex = 0;
            } else {
                fillClosure(m_application);
                m_state = 7;
            }
            return;
        case 2:
            // The index stays on the "Backsight", since its own measurements belong to the set-up
            // and are gathered with the others.
            fillStation(current);
            m_state = 3;
            m_measCollected = false;
            m_setIndex = 0;
            return;
        case 3: measurementStep(current); return;
        case 4: setStep(current); return;
        case 5:
            // One 1804 block for each point result of the set-up, the "Backsight" included; the
            // test at the top of next ends the run.
            if (m_pointIndex < m_pointResults.size()) fillPointAverages(current);
            ++m_pointIndex;
            return;
        case 6:
            fillClosure(m_application);
            m_state = 7;
            return;
        case 8:
            // Brings the indexes and station keys back to their start but keeps the point results;
            // the state is cleared too and is set again below.
            reset(false);
            m_adjusted = true;  // reset clears it; this is the adjusted sequence
            m_state = 8;
            fillAdjustmentInfo(m_application);
            m_state = 9;
            return;
        default: break;
    }
    for (uint16_t pass = 0; pass < 3; ++pass) {
        const PassRowT& p = kPasses[pass];
        if (m_state == p.walk) {
            // A false return means that the call went to the station line, so the index stays and
            // the next call takes the same point result again for its own line.
            if (m_pointIndex < m_pointResults.size() && fillAdjustedPoint(current, pass)) ++m_pointIndex;
            // Moves on in the same call that used up the last result; with no results at all the
            // walk goes straight to the closure state and prints nothing on the way.
            if (m_pointIndex >= m_pointResults.size()) m_state = p.closure;
            return;
        }
        if (m_state == p.closure) {
            fillAdjustedClosure(m_application, pass);
            m_state = static_cast<uint16_t>(p.closure + 1);
            return;
        }
    }
    m_end = true;  // past the end of the sequence
}

// Adds the measurements of one point result to m_measList. The point result names the first-face
// measurement of each set, and that measurement's own result names the second one, so two sets
// with both faces give four entries. Keys of 0 are left out.
void TraverseDataC::collect(const ODM::DbPointResultRefC& result) {
    ODM::DbGenericResultC* generic = resultOf(result);
    const uint16_t n = getSetsNumber(generic);
    m_setCount = n;
    for (uint16_t i = 0; i < n; ++i) {
        const uint32_t k1 = getMeasId(generic, i);
        const ODM::DbOTSMeasurementRefC m1 = getOtsMeasurement(k1);
        // A first measurement that cannot be resolved gets time 0.0 but stays in the list, and its
        // 1802 block then carries no values.
        double t = isPresent(m1) ? targetTime(m1) : 0.0;
        if (k1 != 0) m_measList.push_back({t, k1});
        uint32_t k2 = 0;
        if (isPresent(m1)) {
            ODM::OTSMeasurementC* m = objectOf(m1);
            k2 = getLongResult(m ? ODM::resultWrapperOf(m->peekGenericResult()) : nullptr, "F2 Meas Id");
        }
        const ODM::DbOTSMeasurementRefC m2 = getOtsMeasurement(k2);
        // When the second measurement cannot be resolved, its entry keeps the time of the first.
        if (isPresent(m2)) t = targetTime(m2);
        if (k2 != 0) m_measList.push_back({t, k2});
    }
}

// Works in two phases. Each call first gathers one point result and prints nothing, until the next
// one is a "Backsight" or the list ends; that same call sorts the measurements and prints the
// first. Later calls print one each, and a last call without a block clears the list and moves on.
void TraverseDataC::measurementStep(const ODM::DbPointResultRefC& current) {
    if (!m_measCollected) {
        collect(current);
        ++m_pointIndex;
        if (m_pointIndex < m_pointResults.size() && !hasRole(pointAt(m_pointIndex), kBacksight)) return;
        // A stable sort keeps entries that compare equal in the order gathered, so the first face
        // stays ahead of the second.
        std::stable_sort(m_measList.begin(), m_measList.end());
        m_measIndex = 0;
        // Steps back onto the set-up's last point result. Left on the boundary, the index would
        // make next change to state 4 before the measurements are printed.
        --m_pointIndex;
        m_measCollected = true;
    }
    if (m_measIndex < m_measList.size()) {
        fillMeasurement(m_measList[m_measIndex].key);
        ++m_measIndex;
        return;
    }
    m_measList.clear();
    m_measIndex = 0;
    m_measCollected = false;
    m_setIndex = m_setCount = 0;
    // Now moves onto the boundary, so that the next call of next begins the sets.
    ++m_pointIndex;
}

// Prints one set per call. With two sets the first call leaves m_setIndex at 1, and the second
// brings it to 2 and moves on to the next point result at once. A point result with no sets is
// passed over in a call that prints nothing.
void TraverseDataC::setStep(const ODM::DbPointResultRefC& current) {
    m_setCount = 0;
    if (!current.is_null()) {
        ODM::DbGenericResultC* generic = resultOf(current);
        m_setCount = getSetsNumber(generic);
        if (m_setIndex < m_setCount) {
            fillSet(getMeasId(generic, m_setIndex));
            ++m_setIndex;
        }
    }
    if (m_setIndex >= m_setCount) {
        // Reset only after fillSet, which prints m_setCount as 922.
        m_setIndex = m_setCount = 0;
        ++m_pointIndex;
    }
}

// --- lookups ---------------------------------------------------------------------------------

uint32_t TraverseDataC::getMeasId(ODM::DbGenericResultC* result, uint16_t n) const {
    // Finds the n-th key that holds a value, counting from 0 and skipping gaps. With 12 under key
    // 0, nothing under key 1 and 15 under key 2, n = 1 gives 15. 0 means there is no such
    // measurement.
    if (!result) return 0;
    uint16_t seen = 0;
    for (const char* key : m_measIdKeys) {
        const uint32_t v = getLongResult(result, key);
        if (v == 0) continue;
        if (seen++ == n) return v;
    }
    return 0;
}

// The flag tells a value that was read from the initial 0. Store damage is thrown on and does not
// become 0, so a caller cannot mistake it for a missing key.
uint32_t TraverseDataC::getLongResult(ODM::DbGenericResultC* result, const char* key) {
    if (!result) return 0;
    try {
        uint32_t v = 0;
        uint8_t flag = 0;
        readLong(result, key, &v, &flag);
        return flag ? v : 0;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        return 0;
    }
}

// Handles errors as getLongResult does; 0 makes collect and setStep treat the point result as one
// without sets.
uint16_t TraverseDataC::getSetsNumber(ODM::DbGenericResultC* result) {
    if (!result) return 0;
    try {
        int16_t v = 0;
        uint8_t flag = 0;
        readShort(result, "Sets Number", &v, &flag);
        return flag ? static_cast<uint16_t>(v) : 0;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        return 0;
    }
}

// Gives a reference that may still name no stored measurement; callers test it with isPresent
// before they use the object.
ODM::DbOTSMeasurementRefC TraverseDataC::getOtsMeasurement(uint32_t key) {
    ODM::DbDatabaseC* database = getDatabase();
    if (key == 0 || !database) return ODM::DbOTSMeasurementRefC();
    return ODM::DbOTSMeasurementExtentC(*database, true).at(key);
}

// Both tests are needed: a reference can hold a key and yet resolve to nothing.
bool TraverseDataC::isPresent(const ODM::DbOTSMeasurementRefC& m) {
    return !m.is_null() && m.isResolvable();
}

// The time of the target's technical point, the same value that the fills pass to fillRecordDate.
// 0.0 stands for no readable point.
double TraverseDataC::targetTime(const ODM::DbOTSMeasurementRefC& m) {
    ODM::OTSMeasurementC* object = objectOf(m);
    if (!object) return 0.0;
    const auto point = apiRef<ODM::DbTechnicalPointRefC>(object->getTechnicalPoint());
    if (point.is_null() || !point.isResolvable()) return 0.0;
    return point->getDoubleAttr();
}

// --- fills -----------------------------------------------------------------------------------

void TraverseDataC::fillStation(const ODM::DbPointResultRefC& result) {
    begin(1801);
    if (result.is_null()) return;
    ODM::DbGenericResultC* generic = resultOf(result);
    if (!generic) return;
    // The set-up is reached through the first measurement of the "Backsight" result. Without that
    // measurement the 1801 block is still named but has no values, not even the job texts.
    const ODM::DbOTSMeasurementRefC m = getOtsMeasurement(getMeasId(generic, 0));
    if (!isPresent(m)) return;
    ODM::OTSMeasurementC* object = objectOf(m);
    fillOtsCorrection(apiRef<ODM::DbOTSCorrectionRefC>(object->getOTSCorrection()));
    fillOtsMeasurement(SDI::OTSMeasDataC(object->getMeasData()));
    const auto setup = apiRef<ODM::DbOTSInstrumentSetupRefC>(object->getOTSInstrumentSetup());
    ODM::OTSInstrumentSetupC* s = presentSetup(setup);
    if (s) {
        fillInstrumentTexts(setup);
        const auto station = apiRef<ODM::DbTechnicalPointRefC>(s->getStationPoint());
        if (!station.is_null() && station.isResolvable()) {
            fillRecordDate(station->getDoubleAttr());
            fillReferencePoint(station);
        }
        fillSetupMethod(setup);
        fillSetupValues(setup);
        fillBacksight(apiRef<ODM::DbTechnicalPointRefC>(s->getSecondPoint()));
    }
    // Comes before the test for a set-up, so the job texts are printed even when the measurement
    // names none.
    fillJobInfo();
    if (!s) return;

    // The station set-up application of this set-up (types 10071 to 10077), walked backwards
    // in the default order: the latest one on the set-up gives its values.
    ODM::DbDatabaseC* database = getDatabase();
    if (!database) return;
    ODM::DbApplicationRefC found;
    try {
        ODM::DbApplicationExtentC extent(*database, true);
        ODM::DbApplTypeFilterC types;
        for (uint32_t type = 10071; type <= 10077; ++type) types.addType(type);
        const ODM::DbApplicationSortCriterionC sort(1u);
        ODM::DbApplicationIteratorC it;
        extent.select(&types, &sort, it);
        for (; it.not_done(); it.advance()) {
            const ODM::DbApplicationRefC a = it.get_element();
            const ODM::DbOTSInstrumentSetupRefC own = a->getOTSInstrumentSetup();
            // The set-ups are matched by object key, and the loop stops at the first match.
            if (!own.is_null() && own.isResolvable() && own.getObjectKey() == setup.getObjectKey()) {
                found = a;
                break;
            }
        }
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // Any other database error just ends the search; what the line already holds is printed
        // without the set-up application's values.
        return;
    }
    if (found.is_null()) return;
    // The set-up application's values; its 616 replaces the set-up's own.
    if (ODM::DbGenericResultC* second = resultOf(found, ResultSourceT::Second))
        applyKeyRows(kStationSetupResultRows, second);
}

// The set-up's backsight point (kept only when it belongs to an application): its grid
// position, or that of the point its set-up application's backsight result took it from, and
// its id and code.
void TraverseDataC::fillBacksight(const ODM::DbTechnicalPointRefC& backsight) {
    if (backsight.is_null() || !backsight.isResolvable()) return;
    const ODM::DbApplicationRefC application = backsight->getApplication();
    if (application.is_null() || !application.isResolvable()) return;
    // The backsight's own position goes in first and stands when no source point is found.
    putLocalGrid<1048, 1047, 1049, 702>(*this, backsight);
    if (isValid<1047>()) put<1611>(-1.0 * get<1047>());
    const ODM::DbAbstractPointRefC abstract = backsight->getAbstractPoint();
    if (abstract.is_null() || !abstract.isResolvable()) return;
    fillPointId(abstract);
    fillPointCode(abstract);
    try {
        const ODM::DbTechnicalPointRefC source = detail::backsightSource(application, abstract);
        if (source.is_null() || !source.isResolvable()) return;
        // Done only once the source is known to exist. Clearing all five variables keeps a height
        // or east of the backsight's own position from being mixed with the source's coordinates.
        invalidate<1048>();
        invalidate<1047>();
        invalidate<1049>();
        invalidate<702>();
        invalidate<1611>();
        putLocalGrid<1048, 1047, 1049, 702>(*this, source);
        // Worked out again, because 1611 has to follow the new east: 1047 = 250.5 gives -250.5.
        if (isValid<1047>()) put<1611>(-1.0 * get<1047>());
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // The source point cannot be read: the backsight's own position stands.
    }
}

// The job texts of the run's job; a database without its job entry leaves them out.
void TraverseDataC::fillJobInfo() {
    ODM::DbDatabaseC* database = getDatabase();
    if (!database) return;
    const ODM::DbJobRefC job = database->getJob();
    if (!job.is_null() && job.isResolvable()) fillJobHeader(job);
}

// The target point and the values of one measurement (1802 and 1803 share them).
void TraverseDataC::fillMeasuredPoint(const ODM::DbOTSMeasurementRefC& measurement, bool oriented) {
    ODM::OTSMeasurementC* m = objectOf(measurement);
    if (!m) return;
    const auto point = apiRef<ODM::DbTechnicalPointRefC>(m->getTechnicalPoint());
    if (!point.is_null() && point.isResolvable()) {
        fillRecordDate(point->getDoubleAttr());
        // The target's coordinates go to 1802 alone; 1803 passes false and gets just its date, id
        // and code.
        if (oriented) fillPointPosition(point);
        const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
        if (!abstract.is_null() && abstract.isResolvable()) {
            fillPointId(abstract);
            fillPointCode(abstract);
        }
    }
    const SDI::OTSMeasDataC data(m->getMeasData());
    fillOtsMeasurement(data);
    const auto setup = apiRef<ODM::DbOTSInstrumentSetupRefC>(m->getOTSInstrumentSetup());
    ODM::OTSInstrumentSetupC* s = presentSetup(setup);
    if (!s) return;
    fillSetupValues(setup);
    // Needs 21 to be valid from an earlier fill of this block, so it must stay after
    // fillOtsMeasurement and fillSetupValues.
    if (oriented && isValid<21>()) {
        const SDI::OTSSetupDataC setupData(s->getSetupData());
        fillSecondOrientedDirection(setupData);
        fillOrientedDirection(data, setupData);
    }
    const auto station = apiRef<ODM::DbTechnicalPointRefC>(s->getStationPoint());
    if (!station.is_null() && station.isResolvable()) fillReferencePoint(station);
}

void TraverseDataC::fillSetNumber(ODM::DbGenericResultC* result) {
    int16_t number = 0;
    uint8_t flag = 0;
    readShort(result, "Set Number", &number, &flag);
    // Widened through int32_t, so the sign is extended: 3 stays 3, while -1 would become
    // 4294967295.
    if (flag) put<1695>(static_cast<uint32_t>(static_cast<int32_t>(number)));
}

// Names 1802 even when the key leads to no measurement. The shared values go in first, then
// correction, calibration and the measurement's own result, and last the scale.
void TraverseDataC::fillMeasurement(uint32_t key) {
    begin(1802);
    const ODM::DbOTSMeasurementRefC m = getOtsMeasurement(key);
    if (!isPresent(m)) return;
    fillMeasuredPoint(m, true);
    ODM::OTSMeasurementC* object = objectOf(m);
    fillOtsCorrection(apiRef<ODM::DbOTSCorrectionRefC>(object->getOTSCorrection()));
    fillOtsCalibration(apiRef<ODM::DbOTSCalibrationRefC>(object->getOTSCalibration()));
    if (ODM::DbGenericResultC* result = ODM::resultWrapperOf(object->peekGenericResult())) {
        applyKeyRows(kMeasurementRows, result);
        fillSetNumber(result);
        // 1 gives D and 2 gives V in 1697; any other value, or a measurement without a result of
        // its own, leaves 1697 unfilled.
        if (isValid<1219>()) {
            const auto face = get<1219>();
            if (face == 1) putText<1697>(std::string_view("D"));
            else if (face == 2) putText<1697>(std::string_view("V"));
        }
    }
    put<922>(static_cast<int16_t>(m_setCount));
    // The scale of the measurement's application.
    const auto application = apiRef<ODM::DbApplicationRefC>(object->getApplication());
    // Read from the application that the measurement itself belongs to, which need not be the
    // traverse.
    if (!application.is_null() && application.isResolvable())
        if (ODM::DbGenericResultC* second = resultOf(application, ResultSourceT::Second))
            applyKeyRows(kScaleRows, second);
}

// The key is that of the set's first-face measurement, whose own result holds the values of the
// whole set.
void TraverseDataC::fillSet(uint32_t key) {
    begin(1803);
    const ODM::DbOTSMeasurementRefC m = getOtsMeasurement(key);
    if (!isPresent(m)) return;
    fillMeasuredPoint(m, false);
    // Has to run before kSetRows are applied, or it would write over the spreads just read from
    // the result.
    fillRemoteHeightAndTwoFace(m);
    ODM::DbGenericResultC* result = ODM::resultWrapperOf(objectOf(m)->peekGenericResult());
    applyKeyRows(kSetRows, result);
    fillSetNumber(result);
    put<922>(static_cast<int16_t>(m_setCount));
}

void TraverseDataC::fillPointAverages(const ODM::DbPointResultRefC& result) {
    begin(1804);
    if (result.is_null()) return;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    if (!point.is_null() && point.isResolvable()) {
        fillRecordDate(point->getDoubleAttr());
        const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
        if (!abstract.is_null() && abstract.isResolvable()) {
            fillPointId(abstract);
            fillPointCode(abstract);
        }
    }
    ODM::DbGenericResultC* generic = resultOf(result);
    // The averages come from the point result itself and are printed even when its first
    // measurement, which gives the measurement and set-up values below, is missing.
    applyKeyRows(kAverageRows, generic);
    const ODM::DbOTSMeasurementRefC m = getOtsMeasurement(getMeasId(generic, 0));
    if (!isPresent(m)) return;
    ODM::OTSMeasurementC* object = objectOf(m);
    fillOtsMeasurement(SDI::OTSMeasDataC(object->getMeasData()));
    const auto setup = apiRef<ODM::DbOTSInstrumentSetupRefC>(object->getOTSInstrumentSetup());
    ODM::OTSInstrumentSetupC* s = presentSetup(setup);
    if (!s) return;
    fillSetupValues(setup);
    const auto station = apiRef<ODM::DbTechnicalPointRefC>(s->getStationPoint());
    if (!station.is_null() && station.isResolvable()) fillReferencePoint(station);
}

// A station's id from the technical point that a key names, else from the text key.
template <uint32_t Variable>
void TraverseDataC::fillStationId(ODM::DbGenericResultC* result, const char* idKey, const char* textKey) {
    // The point's current id is preferred. A key of 0, an unresolvable point or one whose integer
    // attribute has its lowest bit set leads to the stored text instead.
    const uint32_t key = getLongResult(result, idKey);
    ODM::DbDatabaseC* database = getDatabase();
    if (key != 0 && database) {
        const ODM::DbTechnicalPointRefC point = ODM::DbTechnicalPointExtentC(*database, true).at(key);
        if (!point.is_null() && point.isResolvable() && (point->getIntAttr() & 1u) == 0) {
            const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
            if (!abstract.is_null() && abstract.isResolvable()) {
                putText<Variable>(std::u16string_view(abstract->getPointId()));
                return;
            }
        }
    }
    const KeyReadRowT row{textKey, R::ByteText, static_cast<uint16_t>(Variable)};
    applyKeyRow(row, result);
}

// Unlike the set-up's blocks it dates the line by the application's second double attribute.
// Application values come first; the closing point's values are added in a walk of its own over
// the point results.
void TraverseDataC::fillClosure(const ODM::DbApplicationRefC& application) {
    begin(1805);
    if (application.is_null()) return;
    fillRecordDate(application->getSecondDoubleAttr());
    fillJobInfo();
    ODM::DbGenericResultC* result = resultOf(application, ResultSourceT::First);
    applyKeyRows(kClosureRows, result);
    fillStationId<1498>(result, "Start Station Id", "Start Station");
    fillStationId<1499>(result, "End Station Id", "End Station");
    if (!application->hasPointResults()) return;
    // The closing values: the last "Close Angle" before the walk ends at a "Closing" that
    // follows one, else the last "Closing".
    const ODM::DbPointResultSortCriterionC sort(0u, 0);
    ODM::DbPointResultIteratorC it;
    application->getPointResultSet()->select(&sort, it);
    bool closeAngle = false;
    for (; it.not_done(); it.advance()) {
        const ODM::DbPointResultRefC r = it.get_element();
        const bool isCloseAngle = hasRole(r, "Close Angle");
        if (!isCloseAngle && !hasRole(r, "Closing")) continue;
        // For the roles Closing, Close Angle, Closing the first two are applied in turn, the
        // second over the first, and the third ends the walk, so the "Close Angle" values stand.
        // Without any "Close Angle" the walk runs to the end and the last "Closing" stands.
        if (!isCloseAngle && closeAngle) break;
        closeAngle = closeAngle || isCloseAngle;
        applyKeyRows(kClosingPointRows, resultOf(r));
        // Cleared for each candidate, so a later one without a usable point does not keep the id
        // of an earlier one.
        invalidate<1506>();
        const ODM::DbTechnicalPointRefC point = r->getTechnicalPoint();
        if (!point.is_null() && point.isResolvable() && (point->getIntAttr() & 1u) == 0) {
            const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
            if (!abstract.is_null() && abstract.isResolvable())
                putText<1506>(std::u16string_view(abstract->getPointId()));
        }
    }
}

// The id of the technical point whose key a result holds (invalid when none is present).
template <uint32_t Variable>
void TraverseDataC::putKeyedPointId(ODM::DbGenericResultC* result, const char* key) {
    invalidate<Variable>();
    const uint32_t k = getLongResult(result, key);
    // Larger keys are refused because getTechnicalPoint takes a signed key, and the cast would
    // make them negative.
    if (k != 0 && k <= 0x7FFFFFFFu) putPointIdText<Variable>(getTechnicalPoint(static_cast<int32_t>(k)));
}

// Shared by 1811 and the three closure blocks. In contrast to fillStationId there is no stored
// text to fall back on: a point that cannot be found leaves its variable invalid.
void TraverseDataC::fillStationIds(ODM::DbGenericResultC* result) {
    putKeyedPointId<1498>(result, "Start Station Id");
    putKeyedPointId<53>(result, "StartAzimuthPtId");
    putKeyedPointId<1499>(result, "End Station Id");
    putKeyedPointId<1506>(result, "EndAzimuthPtId");
}

// Gives the 1811 block that opens the adjusted sequence; all its keys come from the application's
// first generic result.
void TraverseDataC::fillAdjustmentInfo(const ODM::DbApplicationRefC& application) {
    begin(1811);
    if (application.is_null()) return;
    fillRecordDate(application->getSecondDoubleAttr());
    fillJobInfo();
    ODM::DbGenericResultC* result = resultOf(application, ResultSourceT::First);
    applyKeyRows(kAdjustmentRows, result);
    fillStationIds(result);
}

// Returns a reference that is either null or resolvable, so callers need to test only is_null.
// Keys of 0 and below, the -1 of an unknown station included, give null.
ODM::DbTechnicalPointRefC TraverseDataC::getTechnicalPoint(int32_t key) {
    ODM::DbDatabaseC* database = getDatabase();
    if (key <= 0 || !database) return ODM::DbTechnicalPointRefC();
    const ODM::DbTechnicalPointRefC point =
        ODM::DbTechnicalPointExtentC(*database, true).at(static_cast<uint32_t>(key));
    return !point.is_null() && point.isResolvable() ? point : ODM::DbTechnicalPointRefC();
}

// The id of a technical point's abstract point into a text variable, valid when not empty.
template <uint32_t Variable>
void TraverseDataC::putPointIdText(const ODM::DbTechnicalPointRefC& point) {
    // Leaves the variable as it is when there is no id, so it must have been cleared beforehand,
    // by clearFlags or by putKeyedPointId.
    if (point.is_null()) return;
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (abstract.is_null() || !abstract.isResolvable()) return;
    const char16_t* id = abstract->getPointId();
    if (id && id[0]) putText<Variable>(std::u16string_view(id));
}

// Fills the line for one point result in one pass and tracks which station and backsight it
// belongs to. "Backsight" and "Start" only store keys and leave the id 0. Returns true when the
// result is finished with; false means that a station line was printed and the same result must be
// passed in again.
bool TraverseDataC::fillAdjustedPoint(const ODM::DbPointResultRefC& result, uint16_t pass) {
    const PassRowT& p = kPasses[pass];
    clearFlags();
    m_applicationId = 0;
    if (result.is_null()) return true;
    const ODM::DbTechnicalPointRefC t = result->getTechnicalPoint();
    if (t.is_null()) return true;
    const auto key = static_cast<int32_t>(t.getObjectKey());
    if (hasRole(result, kBacksight)) {
        m_backsightKey = key;
        // A new backsight starts a new set-up, which needs its own station line even when the
        // station stays the same.
        m_stationPrinted = false;
        return true;
    }
    if (hasRole(result, "Start")) {
        // Held as the next station, since the first main leg or closing point moves it up to be
        // the current one.
        m_nextStationKey = key;
        return true;
    }
    const bool closing = hasRole(result, "Closing");
    const bool leg = closing || hasRole(result, "Foresight") || hasRole(result, "Close Angle");
    const bool sideShot = hasRole(result, kSurvey);
    // Other roles are finished with at once and print nothing.
    if (!leg && !sideShot) return true;
    ODM::DbGenericResultC* g = resultOf(result);

    // Shared by side shots and legs: the current station's id in 113, the backsight's in 5, then
    // the target's id, code and the values of this pass.
    auto fillTarget = [&](uint32_t block) {
        m_applicationId = block;
        putPointIdText<113>(getTechnicalPoint(m_stationKey));
        putPointIdText<5>(getTechnicalPoint(m_backsightKey));
        const ODM::DbAbstractPointRefC abstract = t->getAbstractPoint();
        if (!abstract.is_null() && abstract.isResolvable()) {
            fillPointId(abstract);
            fillPointCode(abstract);
        }
        if (g) applyKeyRows(kPassPointRows[pass], g);
    };
    // Returns before the station tracking, so a side shot neither moves the station on nor brings
    // out a station line.
    if (sideShot) {
        fillTarget(p.sideShot);
        return true;
    }

    uint8_t mainLeg = 0, mainLegFlag = 0;
    readBool(g, "MainLeg", &mainLeg, &mainLegFlag);
    const bool isMain = mainLegFlag != 0 && mainLeg != 0;
    // Take backsight 7, start 1 and main legs to 2 and 3. The leg to 2 makes 1 the station and 2
    // the next, and 7 stays the backsight because no station was set before. The leg to 3 makes 1
    // the backsight, 2 the station and 3 the next. When the result comes in again after its
    // station line, its key equals m_nextStationKey, and this test stops a second move.
    if ((isMain || closing) && key != m_nextStationKey) {
        if (m_stationKey != -1) m_backsightKey = m_stationKey;
        m_stationKey = m_nextStationKey;
        m_nextStationKey = key;
        m_stationPrinted = false;
    }
    if (!m_stationPrinted) {
        // Set before returning false; otherwise the repeated call would print the station line
        // again and the walk would never move on.
        m_stationPrinted = true;
        m_applicationId = p.station;
        const ODM::DbTechnicalPointRefC station = getTechnicalPoint(m_stationKey);
        if (!station.is_null()) {
            putPointIdText<113>(station);
            const ODM::DbAbstractPointRefC abstract = station->getAbstractPoint();
            if (!abstract.is_null() && abstract.isResolvable()) fillReferencePointCode(abstract);
            fillStationCoordinates(station, pass);
        }
        putPointIdText<5>(getTechnicalPoint(m_backsightKey));
        return false;
    }
    fillTarget(p.leg);
    // The balanced pass also gives a main leg the change of its horizontal angle, balanced less
    // unadjusted, in 2097.
    if (pass == 1 && isMain && g && isValid<1383>()) {
        double before = 0.0;
        uint8_t flag = 0;
        readDouble(g, "UnadjustedHzArc", &before, &flag);
        if (flag) {
            double d = get<1383>() - before;
            // Brings the difference back to within half a turn. A balanced 0.01 and an unadjusted
            // 6.27 give -6.26, and adding a full turn makes it about 0.0232, the real small change
            // across zero.
            if (d > kPi) d -= 2 * kPi;
            else if (d < -kPi) d += 2 * kPi;
            put<2097>(d);
        }
    }
    return true;
}

// The station's coordinates in 1216 (north), 1215 (east), 1217 (orthometric) and 1218
// (ellipsoidal height): as the job now stores the point in the balanced and adjusted passes
// and for a "Start"; else the unadjusted values of the station's own point result, its
// stored position only when that result holds none of them.
void TraverseDataC::fillStationCoordinates(const ODM::DbTechnicalPointRefC& station, uint16_t pass) {
    bool stored = pass != 0;
    if (pass == 0) {
        const ODM::DbPointResultRefC own = findPointResult(m_stationKey);
        if (own.is_null()) return;
        stored = hasRole(own, "Start");
        if (!stored) {
            ODM::DbGenericResultC* result = resultOf(own);
            if (!result) return;
            applyKeyRows(kStationRows, result);
            const bool north = isValid<1216>(), east = isValid<1215>(), height = isValid<1217>();
            // With all three values the ellipsoidal height can be worked out; with none the stored
            // position is used. With one or two they are printed as they are and 1218 stays
            // invalid, so unadjusted and stored coordinates are not mixed.
            if (north && east && height) {
                fillEllipsoidalHeight();
            } else if (!north && !east && !height) {
                stored = true;
            }
        }
    }
    if (stored) putLocalGrid<1216, 1215, 1217, 1218>(*this, station);
    // Taken from 1215 whichever source filled it, so it comes after all of them.
    if (isValid<1215>()) put<1625>(-1.0 * get<1215>());
}

// 1218 from the unadjusted grid values in 1216, 1215 and 1217 (orthometric) through the
// job's coordinate system; a conversion error leaves it invalid.
void TraverseDataC::fillEllipsoidalHeight() {
    // Without a job there is no conversion, and 1218 stays invalid. The caller has checked that
    // 1216, 1215 and 1217 are valid; they go in as X, Y and Z.
    if (!getJob()) return;
    SDI::PositionC p;
    p.GetCRS().SetSystemKind(3);
    p.GetCRS().SetDatumKind(1);
    p.GetCRS().SetHeightKind(2);
    p.GetCoordinatePoint().SetX(get<1216>());
    p.GetCoordinatePoint().SetY(get<1215>());
    p.GetCoordinatePoint().SetZ(get<1217>());
    try {
        // Both tests are needed: Z is taken as the new height only when the call succeeds and the
        // position now says height kind 1 instead of the 2 set above.
        if (getConverter().ComputeUndulationOrthometric(&p) &&
            static_cast<uint32_t>(p.GetCRS().GetHeightKind()) == 1)
            put<1218>(p.GetCoordinatePoint().GetZ());
    } catch (const CVT::ErrorC& e) {
        const SDI::CoordinatePointC& at = p.GetCoordinatePoint();
        // The refused value is noted with its coordinates, and the station line goes on without
        // it.
        NoteRefusedValue(e, at.GetX(), at.GetY(), at.GetZ());
    }
}

// Searches the results kept by first, in their sort order, and returns the first whose technical
// point has the key, or null. Results without a technical point are passed over.
ODM::DbPointResultRefC TraverseDataC::findPointResult(int32_t key) const {
    for (const ODM::DbPointResultRefC& r : m_pointResults) {
        const ODM::DbTechnicalPointRefC t = r->getTechnicalPoint();
        if (!t.is_null() && static_cast<int32_t>(t.getObjectKey()) == key) return r;
    }
    return ODM::DbPointResultRefC();
}

// Fills the closure block of one pass: the pass's own values, those shared by all passes and the
// station ids, all from the application's first generic result, then one azimuth from a point
// result.
void TraverseDataC::fillAdjustedClosure(const ODM::DbApplicationRefC& application, uint16_t pass) {
    begin(kPasses[pass].closureBlock);
    if (application.is_null()) return;
    fillRecordDate(application->getSecondDoubleAttr());
    fillJobInfo();
    ODM::DbGenericResultC* result = resultOf(application, ResultSourceT::First);
    applyKeyRows(kPassClosureRows[pass], result);
    applyKeyRows(kSharedClosureRows, result);
    fillStationIds(result);
    // The pass's azimuth at the end azimuth point, from that point's own result.
    const uint32_t end = getLongResult(result, "EndAzimuthPtId");
    // Each of the returns from here on keeps the 2115 that the pass's own closure rows may have
    // read.
    if (end == 0 || end > 0x7FFFFFFFu) return;
    const auto key = static_cast<int32_t>(end);
    if (getTechnicalPoint(key).is_null()) return;
    const ODM::DbPointResultRefC e = findPointResult(key);
    if (e.is_null()) return;
    // Applied last, so the point's own azimuth takes the place of the application's in 2115.
    if (ODM::DbGenericResultC* own = resultOf(e))
        applyKeyRow(KeyReadRowT{kPassPointRows[pass][kAzimuthRow].key, R::Double, 2115}, own);
}

constexpr BlockFamilyRowT kRows[] = {
    {kAppTraverse, makeBlock<TraverseDataC>},
};

}  // namespace

// The way in for code outside this unit, as TraverseDataC itself is in the unnamed namespace.
std::unique_ptr<ApplicationBasisC> makeTraverseBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
