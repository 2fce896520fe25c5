#include "TBX_StakeCheckBlocks.h"

#include "TBX_StoreDamage.h"

#include "ODM_DbCollections.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_ApplicationFamilies.h"

namespace TBX {
namespace {

using R = ResultReaderT;
using S = KeyStepT;

// Check recorded point: the time, then the computed, difference and measured values.
constexpr KeyReadRowT kCheckTimeRows[] = {
    {"_DataAndTime", R::Double, 0, S::DateTime},
    {"_CalcAz", R::Double, 1784, S::Dms, 1785},
    {"_CalcHDist", R::Double, 1788},
    {"_CalcHeightDiff", R::Double, 1789},
    {"_DeltaAz", R::Double, 1790, S::Dms, 1791},
    {"_DeltaHDist", R::Double, 1794},
    {"_DeltaHeightDiff", R::Double, 1795},
    {"_MeasAz", R::Double, 1796, S::Dms, 1797},
    {"_MeasHDist", R::Double, 1800},
    {"_MeasHeightDiff", R::Double, 1801},
};
static_assert(checkKeyRows(kCheckTimeRows) == 0);

// After the check point: reflector and measured values.
constexpr KeyReadRowT kCheckMeasuredRows[] = {
    {"_Reflector", R::Text, 1915},
    {"_ReflectorHeight", R::Double, 87},
    {"_MeasAngleV", R::Double, 1981, S::DmsUnsigned, 1982},
    {"_MeasSlopeDist", R::Double, 1985},
    {"_MeasAngleRight", R::Double, 1383},
};
static_assert(checkKeyRows(kCheckMeasuredRows) == 0);

// Check and adjust: the old instrument errors and their standard deviations (the Atr and
// tilt-axis variables out of key order, as stored).
constexpr KeyReadRowT kCheckAdjustRows[] = {
    {"_DateAndTime", R::Double, 0, S::DateTime},
    {"_NoOfMeasments", R::UShortAsULong, 1223},
    {"_InternalTemp", R::Double, 1340},
    {"_CompLengthOld", R::Double, 1326},
    {"_CompCrossOld", R::Double, 1327},
    {"_VIndexOld", R::Double, 1328},
    {"_HzColOld", R::Double, 1329},
    {"_AtrHzOld", R::Double, 1331},
    {"_AtrVOld", R::Double, 1332},
    {"_TiltAxisOld", R::Double, 1330},
    {"_CompLngthStdDev", R::Double, 1341},
    {"_CompCrossStdDev", R::Double, 1342},
    {"_VIndexStdDev", R::Double, 1343},
    {"_HzColStdDev", R::Double, 1344},
    {"_AtrHzStdDev", R::Double, 1346},
    {"_AtrVStdDev", R::Double, 1347},
    {"_TiltAxisStdDev", R::Double, 1345},
};
static_assert(checkKeyRows(kCheckAdjustRows) == 0);

constexpr BlockFamilyRowT kRows[] = {
    {kAppStakeOutPoints, makeBlock<StakeOutPointsDataC>},
    {kAppCheckRecordedPoint, makeBlock<CheckRecordedPointDataC>},
    {kAppCheckAndAdjust, makeBlock<CheckAndAdjustDataC>},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeStakeCheckBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

int32_t StakeOutPointsDataC::fillApplicationData(const ODM::DbApplicationRefC&) {
    clearFlags();
    m_applicationId = 1301;
    const ODM::DbPointResultRefC result = currentPointResult();
    if (result.is_null()) return 0;
    fillPointData(result);
    // A point marked deleted prints no line; so does one whose technical point is null
    // (there is no status word to read).
    if (isDeletedPoint(result)) {
        m_applicationId = 0;
        return 0;
    }
    applyKeyRows(kStakeOutRows, resultOf(result));
    return 0;
}

int32_t CheckRecordedPointDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    if (application.is_null()) return 0;
    const ODM::DbApplicationC* a = application.operator->();
    const ODM::DbOTSInstrumentSetupRefC setup = a->getOTSInstrumentSetup();
    if (!setup.is_null()) {
        const ODM::DbTechnicalPointRefC station = setup->getStationPoint();
        if (!station.is_null()) fillReferencePoint(station);
    }
    ODM::DbGenericResultC* results = a->peekSecondGenericResult();
    if (!results) return 0;
    applyKeyRows(kCheckTimeRows, results);
    try {
        ODM::DbVariantC value;
        if (results->getVariant("_PointID", value)) {
            const ODM::DbTechnicalPointRefC point = value.getTechnicalPointRef();
            if (!point.is_null()) {
                const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
                if (!abstract.is_null()) {
                    fillPointId(abstract);
                    fillPointCode(abstract);
                }
            }
        }
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // A check point that cannot be read leaves 277 and the code texts out.
    }
    applyKeyRows(kCheckMeasuredRows, results);
    return 0;
}

int32_t CheckAndAdjustDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    clearFlags();
    ODM::DbGenericResultC* results = resultOf(application, ResultSourceT::Second);
    applyKeyRows(kCheckAdjustRows, results);
    if (!results) return 0;
    ODM::DbVariantC value;
    if (!results->getVariant("_CalibUniqueId", value)) return 0;
    ODM::DbDatabaseC* database = getDatabase();
    if (!database) return 0;
    // Another kind than the unsigned 32-bit one raises the database error (not caught).
    const uint32_t key = value.getULong();
    const ODM::DbOTSCalibrationExtentC extent(*database, true);
    // A key that names no stored calibration leaves 1333 to 1339 out (not the walk).
    const ODM::DbOTSCalibrationRefC calibration = extent.at(key);
    if (!calibration.is_null() && calibration.isResolvable()) fillOtsCalibration(calibration);
    return 0;
}

}  // namespace TBX
