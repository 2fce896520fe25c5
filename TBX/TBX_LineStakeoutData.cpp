#include "TBX_LineStakeoutData.h"

#include <array>
#include <string_view>
#include <utility>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "ODM_DbEntities.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "ODM_OTS.h"
#include "TBX_ApplicationHeaders.h"
#include "TBX_FormatterSupport.h"
#include "TBX_RefLineBlocks.h"

namespace TBX {
namespace {

using R = ResultReaderT;
using detail::hasRole;

// The variant kind of a feature reference.
constexpr uint32_t kKindFeatureRef = 14;

constexpr KeyReadRowT kPointRows[] = {
    {"_SAO_Point3DCQ", R::Double, 800},
    {"_SAO_CutOrFill", R::Text, 1230},
    {"_SAO_DEllipHt", R::Double, 1240},
    {"_SAO_DOrthoHt", R::Double, 1239},
    {"_SAO_East", R::Double, 1047},
    {"_SAO_EllipHeight", R::Double, 702},
    {"_SAO_OrthoHeight", R::Double, 1049},
    {"_SAO_Chainage", R::Double, 2013},
    {"_SAO_ChainStr", R::Text, 2014},
    {"_SAO_Offset", R::Double, 2015},
    {"_SAO_North", R::Double, 1048},
    {"_SAO_DPtTypStr", R::Text, 2016},
    {"_SAO_AbsDeltaHt", R::Double, 2017},
    {"_SAO_VertOffset", R::Double, 2018},
};
static_assert(checkKeyRows(kPointRows) == 0);

constexpr KeyReadRowT kDesignRows[] = {
    {"_SAO_DeltaChain", R::Double, 1409},
    {"_SAO_DeltaChStr", R::Text, 2011},
    {"_SAO_DeltaOffset", R::Double, 1414},
    {"_SAO_DChainage", R::Double, 1782},
    {"_SAO_DChainStr", R::Text, 2012},
    {"_SAO_DOffset", R::Double, 1277},
    {"_SAO_DEast", R::Double, 1237},
    {"_SAO_DNorth", R::Double, 1238},
    {"_SAO_DeltaEast", R::Double, 1232},
    {"_SAO_DeltaHt", R::Double, 1234},
    {"_SAO_DeltaNorth", R::Double, 1233},
};
static_assert(checkKeyRows(kDesignRows) == 0);

// The id of a point result's next line by the {line, next line} pairs of staked and measured
// points; a line of another role fails the assertion and prints nothing.
uint32_t followingLine(uint32_t line, const std::array<std::pair<uint32_t, uint32_t>, 2>& pairs) {
    for (const auto& [from, to] : pairs)
        if (line == from) return to;
    BSS_ASSERT(false);
    return 0;
}

}  // namespace

LineStakeoutDataC::~LineStakeoutDataC() = default;

void LineStakeoutDataC::first(const ODM::DbApplicationRefC& application) {
    // Every application starts in the fetch phase, also after a walk a database error ended.
    m_bFetchPending = true;
    m_bDataLinePending = m_bClosingLinePending = m_bAdvancePending = false;
    // Without point results the walk ends at once and nothing prints, not even the header.
    ApplicationBasisC::first(application);
    m_headerId = m_end ? 0 : 1027;
    m_footerId = m_end ? 0 : 1035;
}

void LineStakeoutDataC::next() {
    if (!m_resultsOpen || !m_results.not_done()) {
        m_end = true;
        m_applicationId = 0;
        return;
    }
    m_end = false;
    const ODM::DbApplicationRefC application = m_application;
    if (m_bFetchPending) {
        m_bFetchPending = false;
        m_applicationId = 0;
        m_oPointResult = m_results.get_element();
        m_oTechnicalPoint = ODM::DbTechnicalPointRefC();
        // A null point result prints nothing and is passed over.
        if (!m_oPointResult.is_null()) m_oTechnicalPoint = m_oPointResult->getTechnicalPoint();
        if (m_oTechnicalPoint.is_null() || (m_oTechnicalPoint->getIntAttr() & 1u) != 0) {
            m_bAdvancePending = true;
            return;
        }
        fillApplicationData(application);
        m_bDataLinePending = true;
        return;
    }
    if (m_bDataLinePending) {
        m_applicationId = followingLine(m_applicationId, {{{1029, 1036}, {1032, 1033}}});
        fillApplicationData(application);
        m_bDataLinePending = false;
        m_bClosingLinePending = true;
        return;
    }
    if (m_bClosingLinePending) {
        // No fill: the closing line prints what the data line left.
        m_applicationId = followingLine(m_applicationId, {{{1033, 1034}, {1036, 1030}}});
        m_bClosingLinePending = false;
        m_bAdvancePending = true;
        return;
    }
    m_applicationId = 0;
    m_results.advance();
    m_bAdvancePending = false;
    m_bFetchPending = true;
}

int32_t LineStakeoutDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    if (m_bDataLinePending) {
        // Adds to the opening line: its variables stay valid.
        if (m_oPointResult.is_null()) return 0;
        ODM::DbGenericResultC* result = resultOf(m_oPointResult);
        fillPointResults(result);
        if (m_applicationId == 1036) fillDesignResults(result);
        return 0;
    }
    clearFlags();
    if (!m_oPointResult.is_null() && !m_oTechnicalPoint.is_null()) {
        if (hasRole(m_oPointResult, "Staked")) m_applicationId = 1029;
        else if (hasRole(m_oPointResult, "Measured")) m_applicationId = 1032;
    }
    fillApplicationInfo(application);
    ODM::DbGenericResultC* second = resultOf(application, ResultSourceT::Second);
    if (!second) return 0;
    ODM::DbVariantC value;
    // A value of another kind leaves the line's variables out.
    if (second->getVariant("_SAO_FeatureRef", value) && value.getType() == kKindFeatureRef)
        detail::fillFeatureLine(*this, value.getFeatureRef());
    return 0;
}

void LineStakeoutDataC::fillApplicationInfo(const ODM::DbApplicationRefC& application) {
    if (application.is_null()) return;
    fillRecordDate(application->getDoubleAttr());
    // Version, id, output file name, instrument texts, set-up and station point, the job.
    fillSetupHeaderValues(*this, application, getDatabase());
}

void LineStakeoutDataC::fillPointResults(ODM::DbGenericResultC* result) {
    const ODM::DbTechnicalPointRefC point = m_oTechnicalPoint;
    if (point.is_null()) return;
    fillRecordDate(point->getDoubleAttr());
    const ODM::DbApplicationRefC owner = point->getApplication();
    if (owner.is_null()) return;
    const ODM::DbOTSMeasurementRefC measurement = findMeasurement(owner, point);
    if (!measurement.is_null()) {
        const SDI::OTSMeasDataC data(measurement->getMeasData());
        put<87>(static_cast<double>(data.GetFloatValue()));
        fillPrism(data);
    }
    fillGnssAntennaAndDops(point);
    const ODM::DbAbstractPointRefC abstract = point->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        fillPointCode(abstract);
    }
    detail::fillFirstAnnotations(*this, point);
    applyKeyRows(kPointRows, result);
}

void LineStakeoutDataC::fillDesignResults(ODM::DbGenericResultC* result) {
    applyKeyRows(kDesignRows, result);
}

}  // namespace TBX
