/*
 * Fills the numbered variables of the line and area blocks from one feature and one of its vertex
 * points. Both fill methods start with fillVertex, which clears the flags of the previous vertex
 * and writes the point's variables, then add the feature's code, times, display attributes and
 * geometry. A value that is absent is left unwritten or is invalidated, so validity flags tell the
 * reader what can be printed. The variable numbers are template arguments, which lets both blocks
 * share the code and time logic while writing to different ranges.
 */
#include "TBX_FeatureBlocks.h"

#include <cmath>
#include <string_view>

#include "GMP_Polyline.h"
#include "GMP_Ring.h"
#include "TBX_FormatterSupport.h"
#include "TBX_FormatterTexts.h"
#include "UnitConv.h"

namespace TBX {

using detail::apiRef;
using detail::format33;
using detail::objectOf;

namespace {

// Indexed directly by the line style number, so the order is fixed. Callers compare the style with
// the array size first: styles 0 to 4 have a text, and 5 or more invalidates the variable.
constexpr const char* kLineStyles[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};

// The hatch text of a fill pattern, or null for a pattern without one.
const char* hatchText(uint16_t pattern) {
    // Patterns 2 and 3 share one text. Pattern 16 yields the text "None", which is a valid value,
    // whereas 6 to 15 and anything above 16 yield null and make the caller invalidate its
    // variable.
    switch (pattern) {
        case 0: return "Horizontal";
        case 1: return "Vertical";
        case 2:
        case 3: return "Diagonal";
        case 4: return "Cross";
        case 5: return "Diacross";
        case 16: return "None";
        default: return nullptr;
    }
}

}  // namespace

// --- vertex part ---------------------------------------------------------------------------

void FeatureBlockC::fillVertex(const ODM::DbTechnicalPointRefC& point) {
    // Stands before the null and hidden tests, so a vertex without a visible point does not keep
    // values from the vertex before it.
    clearFlags();
    if (point.is_null()) return;
    ODM::DbTechnicalPointC* p = point.operator->();
    if (p->getIntAttr() & 1u) return;  // hidden: not even 311 and 312
    fillRecordNumber();
    writeBlockCounter();
    m_dTime = p->getDoubleAttr();
    fillRecordDate(m_dTime);
    fillPointPosition(point);
    fillPointAnnotations(point);
    fillGnssAntennaAndDops(point);
    fillLineworkFlag(point);
    // The point id and the code hang on the abstract point, not on the technical point. Each level
    // may be missing: a code instance without a descriptor still delivers its attributes, just no
    // code texts.
    const ODM::DbAbstractPointRefC abstract = p->getAbstractPoint();
    if (!abstract.is_null()) {
        fillPointId(abstract);
        const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*abstract->GetImpl());
        if (!code.is_null()) {
            fillCodeAttributes(code);
            const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
            if (!descriptor.is_null()) fillCodeTexts(descriptor->getCodeGroup(), descriptor);
        }
    }
    // Outside the abstract point's branch, so a point without id or code still gets its
    // measurement values.
    fillVertexMeasurement(point, p->getApplication());
}

// Works with two set-ups: the application's own one for the set-up values and the reference point,
// and later the one the measurement refers to for the directions. A missing application set-up
// does not stop the measurement part.
void FeatureBlockC::fillVertexMeasurement(const ODM::DbTechnicalPointRefC& point,
                                          const ODM::DbApplicationRefC& application) {
    ODM::ApplicationC* app = objectOf(application);
    if (!app) return;
    const auto setupRef = apiRef<ODM::DbOTSInstrumentSetupRefC>(app->getOTSInstrumentSetup());
    if (ODM::OTSInstrumentSetupC* setup = objectOf(setupRef)) {
        fillSetupValues(setupRef);
        const auto second = apiRef<ODM::DbTechnicalPointRefC>(setup->getSecondPoint());
        if (!second.is_null() && second.isResolvable()) fillReferencePoint(second);
    }
    // Without a generic result the measurement is not looked up; the set-up values written above
    // stay.
    if (!app->peekGenericResult()) return;
    const ODM::DbOTSMeasurementRefC measurement = detail::firstMeasurement(getDatabase(), application, point);
    ODM::OTSMeasurementC* m = objectOf(measurement);
    if (!m) return;
    const SDI::OTSMeasDataC data(m->getMeasData());
    fillOtsMeasurement(data);
    fillOtsCorrection(apiRef<ODM::DbOTSCorrectionRefC>(m->getOTSCorrection()));
    const auto measSetup = apiRef<ODM::DbOTSInstrumentSetupRefC>(m->getOTSInstrumentSetup());
    if (ODM::OTSInstrumentSetupC* setup = objectOf(measSetup)) {
        const SDI::OTSSetupDataC setupData(setup->getSetupData());
        // Both directions depend on variable 21 being valid at this moment, so this test has to
        // stay behind the fills that precede it.
        if (isValid<21>()) {
            fillSecondOrientedDirection(setupData);
            fillOrientedDirection(data, setupData);
        }
    }
    fillRemoteHeightAndTwoFace(measurement);
    fillDistanceAveraging(measurement);
}

// The seven variables are consecutive from Day, so a caller must keep Day to Day+6 free for one
// time.
template <uint32_t Day>
void FeatureBlockC::putFeatureTime(double value) {
    // Stored before the test, so a time of 0 also replaces the member that fillVertex set. The
    // negated comparison below turns away NaN as well as 0 and negative values.
    m_dTime = value;
    if (!(value > 0.0)) return;
    // Whole seconds rounded half up; the seconds variable keeps the fraction against them,
    // so a rounded-up second prints a negative fraction (59.7 s: second 0, seconds -0.3).
    const double x = value * 86400.0;
    // r is the whole second nearest to x. For x = 100.25 it is 100 and x - r is 0.25; for x =
    // 100.5 it is 101 and x - r is -0.5.
    double r = std::floor(x);
    if (std::fmod(x, 1.0) >= 0.5) r += 1.0;
    // The year starts at -1 as a marker: if the conversion leaves it negative, none of the seven
    // variables is written.
    int32_t year = -1, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    UTL::DoubleToDateTime(value, year, month, day, hour, minute, second);
    if (year < 0) return;  // refused by the calendar
    put<Day>(static_cast<uint32_t>(day));
    put<Day + 1>(static_cast<uint32_t>(year));
    put<Day + 2>(static_cast<uint32_t>(month));
    // A plain number without a leading zero: 2024 gives 24, 2005 gives 5.
    put<Day + 3>(static_cast<uint32_t>(year % 100));
    put<Day + 4>(static_cast<uint32_t>(hour));
    put<Day + 5>(static_cast<uint32_t>(minute));
    put<Day + 6>(second + x - r);
}

// Block is the concrete block type, so the attributes go to that block's own variable range. The
// id is written before the code is looked up and therefore survives a feature without code; a
// missing group leaves out just the group name.
template <uint32_t Id, uint32_t Group, uint32_t Code, uint32_t Description, class Block>
void FeatureBlockC::fillFeatureCode(Block& block, ODM::DbFeatureC& feature) {
    putText<Id>(std::u16string_view(feature.getId()));
    const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(*feature.GetImpl());
    if (code.is_null()) return;
    block.fillCodeAttributes(code);
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (descriptor.is_null()) return;
    const ODM::DbCodeGroupRefC group = descriptor->getCodeGroup();
    if (!group.is_null()) putText<Group>(std::u16string_view(group->getName()));
    putText<Code>(detail::codeText(descriptor->getCodeId()));
    putText<Description>(std::u16string_view(descriptor->getDescription()));
}

// --- line ----------------------------------------------------------------------------------

void LineDataC::fill(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point) {
    // Must come first, because it clears the flags; feature values written earlier would lose
    // their validity.
    fillVertex(point);
    if (feature.is_null()) return;
    fillFeatureTimes(feature);
    fillFeatureCode<1095, 1153, 1152, 1151>(*this, *feature.operator->());
    fillDisplayAndGeometry(feature);
}

void LineDataC::fillWithImage(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point,
                              const ODM::DbImgImageRefC& image) {
    // The image variables follow fill for the same reason: its flag clearing would wipe them.
    fill(feature, point);
    if (!image.is_null()) fillImage(image);
}

void LineDataC::fillFeatureTimes(const ODM::DbFeatureRefC& feature) {
    if (feature.is_null()) return;
    ODM::DbFeatureC* f = feature.operator->();
    // The two times occupy 1096 to 1102 and 1103 to 1109, directly below the length in 1110.
    putFeatureTime<1096>(f->getDoubleAttr1());
    putFeatureTime<1103>(f->getDoubleAttr2());
}

void LineDataC::fillDisplayAndGeometry(const ODM::DbFeatureRefC& feature) {
    if (feature.is_null()) return;
    ODM::DbFeatureC* f = feature.operator->();
    const SDI::DisplayAttributesC display = f->getDisplayAttributes();
    // Colours are written as hexadecimal text without prefix or padding, so a value of 255 becomes
    // "ff".
    putText<1389>(format33("%x", display.GetLineColor()).view());
    const uint16_t style = display.GetLineStyle();
    if (style < std::size(kLineStyles)) putText<1388>(std::string_view(kLineStyles[style]));
    else invalidate<1388>();
    put<1390>(static_cast<double>(display.GetLineWidth()));

    const GMP::RefPtrC<GMP::GeometryC> geometry = f->getGeometry();  // released on every way out
    if (!geometry) return;
    const uint32_t type = geometry->GetType();
    // The display attributes above are already written at this point, so a feature with another
    // geometry type or none keeps them and lacks just length and point count.
    if (type != 4 && type != 5) return;
    const auto* line = dynamic_cast<const GMP::Polyline2DC*>(geometry.Get());
    if (!line) {
        reportAssertion("false", "TBX_LineData", __LINE__);
        return;
    }
    put<1110>(line->GetLength());
    // Counts points rather than segments: an open line of 3 segments has 4 points.
    put<1211>(line->GetSegmentCount() + 1u);
}

void LineDataC::fillCodeAttributes(const ODM::DbCodeInstanceRefC& code) {
    if (code.is_null()) return;
    // The names array is passed first and the values array second, although the names have the
    // higher numbers.
    fillAttributeArrays(code, textArray<1131>(), textArray<1111>());
}

// --- area ----------------------------------------------------------------------------------

void AreaDataC::fill(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point) {
    fillVertex(point);
    if (feature.is_null()) return;
    fillFeatureCode<1154, 1214, 1213, 1190>(*this, *feature.operator->());
    fillFeatureTimes(feature);
    fillDisplayAttributes(feature);
    fillGeometry(feature);
}

void AreaDataC::fillWithImage(const ODM::DbFeatureRefC& feature, const ODM::DbTechnicalPointRefC& point,
                              const ODM::DbImgImageRefC& image) {
    fill(feature, point);
    if (!image.is_null()) fillImage(image);
}

void AreaDataC::fillFeatureTimes(const ODM::DbFeatureRefC& feature) {
    if (feature.is_null()) return;
    ODM::DbFeatureC* f = feature.operator->();
    // The times fill 1155 to 1161 and 1162 to 1168; 1169 after them belongs to the length in
    // fillGeometry.
    putFeatureTime<1155>(f->getDoubleAttr1());
    putFeatureTime<1162>(f->getDoubleAttr2());
}

void AreaDataC::fillDisplayAttributes(const ODM::DbFeatureRefC& feature) {
    if (feature.is_null()) return;
    const SDI::DisplayAttributesC display = feature->getDisplayAttributes();
    putText<1385>(format33("%x", display.GetLineColor()).view());
    const uint16_t style = display.GetLineStyle();
    if (style < std::size(kLineStyles)) putText<1384>(std::string_view(kLineStyles[style]));
    else invalidate<1384>();
    put<1386>(static_cast<double>(display.GetLineWidth()));
    putText<1393>(format33("%x", display.GetFillColor()).view());
    // A null text invalidates the variable instead of leaving it as it was, in the same way as an
    // unknown line style.
    if (const char* hatch = hatchText(display.GetFillPattern())) putText<1392>(std::string_view(hatch));
    else invalidate<1392>();
}

// Does not test the feature for null; fill has done so before calling it.
void AreaDataC::fillGeometry(const ODM::DbFeatureRefC& feature) {
    const GMP::RefPtrC<GMP::GeometryC> geometry = feature->getGeometry();
    if (!geometry || geometry->GetType() != 6) return;
    const auto* area = dynamic_cast<const GMP::Area2DC*>(geometry.Get());
    if (!area) {
        reportAssertion("false", "TBX_AreaData", __LINE__);
        return;
    }
    put<600>(area->GetArea());
    put<1169>(area->GetLength());
    // No extra point as for a line: a closed ring of 4 segments has 4 corners.
    put<1212>(area->GetSegmentCount());
}

void AreaDataC::fillCodeAttributes(const ODM::DbCodeInstanceRefC& code) {
    if (code.is_null()) return;
    // Same argument order as in the line block: names from 1191, then values from 1170.
    fillAttributeArrays(code, textArray<1191>(), textArray<1170>());
}

}  // namespace TBX
