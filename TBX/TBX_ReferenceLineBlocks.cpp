// The reference-line and line stake-out blocks: one row per block in kRows.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "ODM_DbEntities.h"

#include "TBX_StoreDamage.h"
#include "ODM_DbError.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_ApplicationFamilies.h"
#include "TBX_LineStakeoutData.h"
#include "TBX_RefLineBlocks.h"
#include "TBX_StakeCheckBlocks.h"

namespace TBX {
namespace {

using R = ResultReaderT;
using S = KeyStepT;

// The kind of a narrow text in a generic result (the variant's type code).
constexpr uint32_t kKindNarrowText = 10;

// What a generic result holds under a key that should hold a narrow text.
struct StoredTextT {
    bool present = false;
    bool narrow = false;  // of the narrow-text kind (else another kind)
    std::string text;
};

StoredTextT narrowTextOf(ODM::DbGenericResultC* result, const char* key) {
    StoredTextT t;
    ODM::DbVariantC value;
    if (!result || !result->getVariant(key, value)) return t;
    t.present = true;
    if (value.getType() != kKindNarrowText) return t;
    t.narrow = true;
    uint32_t length = 0;
    const char* text = value.getStringPtr(&length);
    // A stored length may count a trailing NUL: the text ends at the first NUL, as every narrow
    // text read into a C buffer does.
    if (text) {
        const std::string_view stored(text, length);
        t.text = stored.substr(0, stored.find('\0'));
    }
    return t;
}

// Exactly the word, case-sensitively.
bool isWord(const StoredTextT& t, std::string_view word) { return t.narrow && t.text == word; }

// The leading decimal number of a text in the "C" locale (blanks first skipped), 0 without one;
// "nan", "inf" and the like are no number.
double leadingNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+') ++p;
    double value = 0.0;
    const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
    return error == std::errc() && end != p && std::isfinite(value) ? value : 0.0;
}

// 1260 and 1470 from "_LineGrade": its elevation and that elevation's slope in percent.
void putGrade(ApplicationBasisC& block, double grade) {
    double elevation = 0.0, percent = 0.0;
    zenithToGradeAngle(grade, &elevation);
    verticalAngleToPercent(elevation, &percent);
    block.put<1260>(elevation);
    block.put<1470>(percent);
}

constexpr KeyReadRowT kLineDefinitionRows[] = {
    {"_RefOffset", R::Double, 1244},
    {"_RefShift", R::Double, 1245},
    {"_RefHtOffset", R::Double, 1246},
    {"_RefRotate", R::Double, 1247},
    {"_LineStartEast", R::Double, 1249, S::Negated, 1615},
    {"_LineStartNorth", R::Double, 1250},
    {"_LineStartOrtHt", R::Double, 1251},
    {"_LineStartEllHt", R::Double, 1252},
    {"_LineEndEast", R::Double, 1254, S::Negated, 1614},
    {"_LineEndNorth", R::Double, 1255},
    {"_LineEndOrtHt", R::Double, 1256},
    {"_LineEndEllHt", R::Double, 1257},
    {"_LineLength", R::Double, 1110},
    {"_LineAzimuth", R::Double, 1259},
    {"_LineGrade", R::Double, 0, S::Through, 0, putGrade},
    {"_RefLineID", R::Text, 1242},
    {"_LineEndPtID", R::Text, 1253},
    {"_LineStartPtID", R::Text, 1248},
    {"_RefLineType", R::ByteText, 1243},
    {"_RefChainage", R::Double, 1781},
};
static_assert(checkKeyRows(kLineDefinitionRows) == 0);

constexpr KeyReadRowT kArcDefinitionRows[] = {
    {"_RefLineID", R::Text, 1242},
    {"_RefLineType", R::ByteText, 1243},
    {"_ArcPt1ID", R::Text, 1261},
    {"_ArcPt2ID", R::Text, 1266},
    {"_ArcPt1East", R::Double, 1262, S::Negated, 1605},
    {"_ArcPt1North", R::Double, 1263},
    {"_ArcPt1OrtHt", R::Double, 1264},
    {"_ArcPt1EllHt", R::Double, 1265},
    {"_ArcPt2East", R::Double, 1267, S::Negated, 1604},
    {"_ArcPt2North", R::Double, 1268},
    {"_ArcPt2OrtHt", R::Double, 1269},
    {"_ArcPt2EllHt", R::Double, 1270},
    {"_ArcPt3ID", R::Text, 1271},
    {"_ArcPt3East", R::Double, 1272, S::Negated, 1603},
    {"_ArcPt3North", R::Double, 1273},
    {"_ArcPt3OrtHt", R::Double, 1274},
    {"_ArcPt3EllHt", R::Double, 1275},
    {"_ArcRadius", R::Double, 1276},
    {"_ArcLength", R::Double, 1629},
    {"_RefOffset", R::Double, 1244},
    {"_RefHtOffset", R::Double, 1246},
};
static_assert(checkKeyRows(kArcDefinitionRows) == 0);

// A reference line stored in the result itself ("_RefLineType" "RefLine").
constexpr KeyReadRowT kStoredLineRows[] = {
    {"_RefLineID", R::Text, 1095},
    {"_LineLength", R::Double, 1110},
    {"_RefChainage", R::Double, 1781},
};
static_assert(checkKeyRows(kStoredLineRows) == 0);

constexpr KeyReadRowT kFeatureLineRows[] = {
    {"_GTK_StartChain", R::Double, 1781},
    {"_GTK_EndChain", R::Double, 2008},
    {"_GTK_Length", R::Double, 1110},
};
static_assert(checkKeyRows(kFeatureLineRows) == 0);

constexpr KeyReadRowT kSlopeRows[] = {
    {"_MeasuredSlope", R::Double, 1976},
    {"_MeasuredCutFil", R::ByteText, 1977},
    {"_DesginSlp", R::Double, 1978},
    {"_DesignHingeH", R::Double, 1422},
    {"_DesignHingeV", R::Double, 1420},
    {"_MeasHtDiffHing", R::Double, 1979},
    {"_MeasuredSDHing", R::Double, 1445},
    {"_MeasuredHDHing", R::Double, 1980},
};
static_assert(checkKeyRows(kSlopeRows) == 0);

constexpr KeyReadRowT kMeasureRows[] = {
    {"_StakedOffset", R::Double, 75},
    {"_StakedDistStart", R::Double, 1766},
    {"_StakedDistEnd", R::Double, 1765},
    {"_StakedHtOffset", R::Double, 1235},
    {"_StakedChainage", R::Double, 1518},
    {"_SlopeCutFill", R::ByteText, 2001},
    {"_DeltaHtSlope", R::Double, 2002},
    {"_MeasuredCutFil", R::ByteText, 1977},
    {"_DeltaPerpDist", R::Double, 2003},
    {"_DeltaSpatDist", R::Double, 2004},
    {"_DeltaHtStart", R::Double, 2005},
    {"_DeltaPerpHtLine", R::Double, 2006},
};
static_assert(checkKeyRows(kMeasureRows) == 0);

// The line path: the stake-out points' values (east difference into 1233, design east into
// 1238) between these two sets, which add the offsets, chainages and the negated copies.
constexpr KeyReadRowT kLinePathRows[] = {
    {"_DiffInOut", R::Double, 1409},
    {"_DiffLeftRight", R::Double, 1414},
    {"_DesignOffset", R::Double, 1277},
    {"_DesignDistStart", R::Double, 1278},
    {"_DesignDistEnd", R::Double, 1279},
    {"_DesignHtOffset", R::Double, 1280},
    {"_StakedOffset", R::Double, 1281, S::Copy, 2015},
    {"_StakedDistStart", R::Double, 1282},
    {"_StakedDistEnd", R::Double, 1283},
    {"_StakedHtOffset", R::Double, 1284},
};
static_assert(checkKeyRows(kLinePathRows) == 0);

constexpr KeyReadRowT kLinePathStakeRows[] = {
    {"_StakeDiffNorth", R::Double, 1232, S::Negated, 1624},
    {"_StakedChainage", R::Double, 1783, S::Copy, 2013},
    {"_StakeDiffHeight", R::Double, 2017, S::Absolute},
    {"_DesignChainage", R::Double, 1782},
};
static_assert(checkKeyRows(kLinePathStakeRows) == 0);

constexpr KeyReadRowT kLinePathTailRows[] = {
    {"VertOffset", R::Double, 2018, S::Fallback},
    {"DPtTypStr", R::Text, 2016, S::Fallback},
};
static_assert(checkKeyRows(kLinePathTailRows) == 0);

// The polyline path: "_REF_" + key, then "_SAO_" + key; east values into 1232 and 1237, no
// negated copies. "DeltaChain" (1409) and "Point3DCQ" (800) are read by the block itself.
constexpr KeyReadRowT kPolylineDesignRows[] = {
    {"DeltaChStr", R::Text, 2011, S::Fallback},
    {"DeltaOffset", R::Double, 1414, S::Fallback},
    {"DChainage", R::Double, 1782, S::Fallback},
    {"DChainStr", R::Text, 2012, S::Fallback},
    {"DOffset", R::Double, 1277, S::Fallback},
    {"DEast", R::Double, 1237, S::Fallback},
    {"DNorth", R::Double, 1238, S::Fallback},
    {"DeltaEast", R::Double, 1232, S::Fallback},
    {"DeltaHt", R::Double, 1234, S::Fallback},
    {"DeltaNorth", R::Double, 1233, S::Fallback},
};
static_assert(checkKeyRows(kPolylineDesignRows) == 0);

constexpr KeyReadRowT kPolylinePointRows[] = {
    {"CutOrFill", R::Text, 1230, S::Fallback},
    {"DEllipHt", R::Double, 1240, S::Fallback},
    {"DOrthoHt", R::Double, 1239, S::Fallback},
    {"East", R::Double, 1047, S::Fallback},
    {"North", R::Double, 1048, S::Fallback},
    {"EllipHeight", R::Double, 702, S::Fallback},
    {"OrthoHeight", R::Double, 1049, S::Fallback},
    {"Chainage", R::Double, 2013, S::Fallback},
    {"ChainStr", R::Text, 2014, S::Fallback},
    {"Offset", R::Double, 2015, S::Fallback},
    {"DPtTypStr", R::Text, 2016, S::Fallback},
    {"AbsDeltaHt", R::Double, 2017, S::Fallback},
    {"VertOffset", R::Double, 2018, S::Fallback},
};
static_assert(checkKeyRows(kPolylinePointRows) == 0);

constexpr KeyReadRowT kRefDeltaChainRow[] = {{"_REF_DeltaChain", R::Double, 1409}};
constexpr KeyReadRowT kSaoDeltaChainRow[] = {{"_SAO_DeltaChain", R::Double, 1409}};
constexpr KeyReadRowT kRefPointQualityRow[] = {{"_REF_Point3DCQ", R::Double, 800}};
constexpr KeyReadRowT kDefinitionHeightOffsetRow[] = {{"_RefHtOffset", R::Double, 2018}};
static_assert(checkKeyRows(kRefDeltaChainRow) == 0 && checkKeyRows(kSaoDeltaChainRow) == 0 &&
              checkKeyRows(kRefPointQualityRow) == 0 && checkKeyRows(kDefinitionHeightOffsetRow) == 0);

}  // namespace

// --- shared with the line stake-out block ----------------------------------------------------

namespace detail {

void fillFirstAnnotations(BasisDataC& block, const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null()) return;
    // The result as it is: asking for it by type would create an empty one and mark the point.
    ODM::DbGenericResultC* result = point->peekGenericResult();
    if (!result) return;
    const ODM::DbTechnicalPointGenResultAccessorC accessor(result);
    char16_t buffer[ODM::DbTechnicalPointGenResultAccessorC::MAX_ANNOTATION_SIZE + 2] = {};
    uint32_t value = 0;
    if (accessor.GetPointAnnotation(0, buffer, &value) == 0) block.putText<882>(std::u16string_view(buffer));
    buffer[0] = 0;
    if (accessor.GetPointAnnotation(1, buffer, &value) == 0) block.putText<883>(std::u16string_view(buffer));
}

void fillFeatureLine(ApplicationBasisC& block, const ODM::DbFeatureRefC& feature) {
    if (feature.is_null()) return;
    const ODM::DbFeatureC* f = feature.operator->();
    const char16_t* id = f->getId();
    block.putText<1095>(std::u16string_view(id ? id : u""));
    block.applyKeyRows(kFeatureLineRows, f->peekGenericResult());
}

}  // namespace detail

// --- reference-line base ---------------------------------------------------------------------

RefLineBasisC::~RefLineBasisC() = default;
RefLineGridDataC::~RefLineGridDataC() = default;
RefLineMeasDataC::~RefLineMeasDataC() = default;
RefLineStakeDataC::~RefLineStakeDataC() = default;

void RefLineBasisC::first(const ODM::DbApplicationRefC& application) {
    // Fresh for each application, also after a walk that a database error ended.
    m_bLineDefinitionPending = m_bArcDefinitionPending = m_bPolylineDefinitionPending = false;
    ApplicationBasisC::first(application);
    if (application.is_null()) return;
    // The definition line prints also for an application without point results.
    m_end = false;
    selectDefinitions(resultOf(application, ResultSourceT::First));
}

void RefLineBasisC::next() {
    if (m_bLineDefinitionPending) {
        m_bLineDefinitionPending = false;
        fillLineDefinition(resultOf(m_application, ResultSourceT::First));
        return;
    }
    if (m_bArcDefinitionPending) {
        m_bArcDefinitionPending = false;
        fillArcDefinition(resultOf(m_application, ResultSourceT::First));
        return;
    }
    if (m_bPolylineDefinitionPending) {
        m_bPolylineDefinitionPending = false;
        ODM::DbGenericResultC* definition = resultOf(m_application, ResultSourceT::Second);
        if (!definition) definition = resultOf(m_application, ResultSourceT::First);
        m_applicationId = 0;
        if (definition) fillPolylineDefinition(definition);
        return;
    }
    if (!m_resultsOpen || !m_results.not_done()) {
        m_applicationId = 0;
        m_end = true;
        return;
    }
    fillApplicationData(m_application);
    m_results.advance();
    if (!m_results.not_done()) m_end = true;
}

int32_t RefLineBasisC::fillApplicationData(const ODM::DbApplicationRefC&) {
    clearFlags();
    m_applicationId = 0;
    const ODM::DbPointResultRefC result = currentPointResult();
    if (result.is_null() || isDeletedPoint(result)) return 0;
    const ODM::DbTechnicalPointRefC point = result->getTechnicalPoint();
    m_applicationId = m_pointLineId;
    fillPointData(result);
    fillPointValues(resultOf(result), point);
    return 0;
}

int32_t RefLineBasisC::selectDefinitions(ODM::DbGenericResultC* result) {
    if (!result) return 0;
    try {
        // A type of another kind sets nothing, and the method is then not consulted.
        const StoredTextT type = narrowTextOf(result, "_RefLineType");
        if (type.present) {
            if (isWord(type, "Line")) m_bLineDefinitionPending = true;
            else if (isWord(type, "Arc")) m_bArcDefinitionPending = true;
            else if (isWord(type, "RefLine")) m_bPolylineDefinitionPending = true;
            return 0;
        }
        if (isWord(narrowTextOf(result, "_Method"), "Stake Poly Line")) m_bPolylineDefinitionPending = true;
    } catch (const ODM::DbErrorC& e) {
        if (isStoreDamage(e)) throw;
        // The flags set until then stand.
    }
    return 0;
}

int32_t RefLineBasisC::fillLineDefinition(ODM::DbGenericResultC* result) {
    clearFlags();
    m_applicationId = 1102;
    applyKeyRows(kLineDefinitionRows, result);
    return 0;
}

int32_t RefLineBasisC::fillArcDefinition(ODM::DbGenericResultC* result) {
    clearFlags();
    m_applicationId = 1101;
    applyKeyRows(kArcDefinitionRows, result);
    return 0;
}

int32_t RefLineBasisC::fillPolylineDefinition(ODM::DbGenericResultC* result) {
    clearFlags();
    m_applicationId = 1106;
    // A feature reference of another kind, or a feature that cannot be read, ends the walk.
    lookUpReferenceLine(result);
    return 0;
}

void RefLineBasisC::lookUpReferenceLine(ODM::DbGenericResultC* result) {
    if (!result) return;
    ODM::DbVariantC value;
    if (result->getVariant("_FeatureRef", value) || result->getVariant("_SAO_FeatureRef", value)) {
        detail::fillFeatureLine(*this, value.getFeatureRef());
        return;
    }
    // A "_RefLineType" of another kind names no stored line either.
    if (!isWord(narrowTextOf(result, "_RefLineType"), "RefLine")) return;
    applyKeyRows(kStoredLineRows, result);
    if (isValid<1110>() && isValid<1781>()) put<2008>(get<1781>() + get<1110>());
}

int32_t RefLineBasisC::fillSlopeResults(ODM::DbGenericResultC* result) {
    applyKeyRows(kSlopeRows, result);
    return 0;
}

int32_t RefLineBasisC::fillMeasureResults(ODM::DbGenericResultC* result) {
    fillSlopeResults(result);
    applyKeyRows(kMeasureRows, result);
    return 0;
}

int32_t RefLineBasisC::fillStakeResults(ODM::DbGenericResultC* result, const ODM::DbTechnicalPointRefC& point) {
    // The first result of the application that created the point, read for every line.
    const ODM::DbApplicationRefC owner = point.is_null() ? ODM::DbApplicationRefC() : point->getApplication();
    ODM::DbGenericResultC* definition = resultOf(owner, ResultSourceT::First);
    if (definition) {
        try {
            // A method of another kind ends this step, as its text cannot be read.
            const StoredTextT method = narrowTextOf(definition, "_Method");
            if (isWord(method, "Stake Poly Line")) m_bPolylineDefinitionPending = true;
            if (!method.present || method.narrow) lookUpReferenceLine(definition);
        } catch (const ODM::DbErrorC& e) {
            if (isStoreDamage(e)) throw;
            // The values the look-up wrote until then stay.
        }
    }
    if (m_bPolylineDefinitionPending) {
        m_bPolylineDefinitionPending = false;
        fillPolylinePath(result, definition, point);
    } else {
        fillLinePath(result, definition, point);
    }
    return 0;
}

void RefLineBasisC::fillVerticalOffsetFallback(ODM::DbGenericResultC* definition) {
    if (!isValid<2018>() && definition) applyKeyRows(kDefinitionHeightOffsetRow, definition);
}

void RefLineBasisC::fillLinePath(ODM::DbGenericResultC* result, ODM::DbGenericResultC* definition,
                                 const ODM::DbTechnicalPointRefC& point) {
    fillSlopeResults(result);
    applyKeyRows(kLinePathRows, result);
    applyKeyRows(kStakeOutRows, result);
    applyKeyRows(kLinePathStakeRows, result);
    detail::fillFirstAnnotations(*this, point);
    applyKeyRows(kLinePathTailRows, result);
    fillVerticalOffsetFallback(definition);
}

void RefLineBasisC::fillPolylinePath(ODM::DbGenericResultC* result, ODM::DbGenericResultC* definition,
                                     const ODM::DbTechnicalPointRefC& point) {
    applyKeyRows(kRefDeltaChainRow, result);
    if (!isValid<1409>()) {
        applyKeyRows(kSaoDeltaChainRow, result);
        // A point of the line stake-out program prints as its staked-point data line.
        if (isValid<1409>()) m_applicationId = 1036;
    }
    applyKeyRows(kPolylineDesignRows, result);
    detail::fillFirstAnnotations(*this, point);
    applyKeyRows(kRefPointQualityRow, result);
    if (!isValid<800>()) {
        char text[33] = {};
        uint8_t flag = 0;
        readText(result, "_SAO_Point3DCQ", text, &flag, sizeof text);
        if (flag) put<800>(leadingNumber(text));
    }
    applyKeyRows(kPolylinePointRows, result);
    fillVerticalOffsetFallback(definition);
}

// --- the family's rows -------------------------------------------------------------------------

namespace {

constexpr BlockFamilyRowT kRows[] = {
    {kAppRefLineGrid, makeBlock<RefLineGridDataC>},
    {kAppRefLineMeas, makeBlock<RefLineMeasDataC>},
    {kAppRefLineStake, makeTypedBlock<RefLineStakeDataC>},
    {kAppLineStakeout, makeBlock<LineStakeoutDataC>},
};

}  // namespace

std::unique_ptr<ApplicationBasisC> makeReferenceLineBlock(ApplicationSwitchT row, uint32_t type) {
    return makeFromFamily(kRows, row, type);
}

}  // namespace TBX
