// Value formatters, first group: directions of an OTS set-up, GNSS antenna height and
// dilutions, code attributes, distance averaging, remote height and two faces, calibration and
// atmospheric correction, point class and position type, dates, EDM texts, the local grid with
// out-parameters, image texts and angles, instrument texts and numbers of a counted list.
#include <cmath>
#include <numbers>

#include "MAT_Compare.h"
#include "TBX_BasisData.h"
#include "TBX_Controller.h"
#include "TBX_FormatterSupport.h"
#include "TBX_FormatterTexts.h"
#include "TBX_RefusedValues.h"
#include "UnitConv.h"
#include "conversion/CVT_Converter.h"
#include "transformations/CVT_TransformationSet.h"

namespace TBX {

using detail::apiRef;
using detail::format33;
using detail::objectOf;


namespace {
constexpr double kPi = std::numbers::pi;
}

// --- directions ----------------------------------------------------------------------------

void BasisDataC::fillOrientedDirection(const SDI::OTSMeasDataC& meas, const SDI::OTSSetupDataC& setup) {
    // Without bit 0 in the validity mask the method leaves 1763, 1231 and 1760 to 1762 in whatever
    // state they already had; it does not invalidate them.
    if ((meas.GetValidityMask() & 1u) == 0) return;
    double o = setup.GetOrientationCorrection();
    // Stored before normalising, so 1763 carries the correction exactly as the set-up delivers it,
    // while the normalised copy serves just the sum below.
    put<1763>(o);
    normalizeAngle(o);
    // Variable 21 is read without a validity test, so it has to be filled before this method runs.
    double d = get<21>() + o;
    if (isValid<1219>() && get<1219>() == 2) d -= kPi;
    normalizeAngle(d);
    while (d < 0.0) d += 2.0 * kPi;
    normalizeAngle(d);
    put<1231>(d);
    // The split goes into the block's shared scratch members, which fillImageAngles overwrites
    // too, so the three puts must follow directly. The sign is not stored, since the loop above
    // has already lifted a negative direction.
    UTL::RadToDMSInt(d, m_sign, m_degrees, m_minutes, m_wholeSeconds, -1, 0);
    put<1760>(m_degrees);
    put<1761>(m_minutes);
    put<1762>(m_wholeSeconds);
}

// Sibling of fillOrientedDirection for the second orientation. It tests no validity mask, does not
// store the orientation itself and gives no degree, minute and second parts; 1383 is its sole
// result.
void BasisDataC::fillSecondOrientedDirection(const SDI::OTSSetupDataC& setup) {
    double o = setup.GetSecondOrientation();
    normalizeAngle(o);
    double d = get<21>() + o;
    // Half a turn comes off when 1219 is valid and holds 2. With 0.5 in variable 21 and a
    // normalised orientation of 0.2 the sum 0.7 becomes about -2.44, and the loop below adds one
    // full turn to give about 3.84.
    if (isValid<1219>() && get<1219>() == 2) d -= kPi;
    // Bounded: a NaN or infinite sum is left as it is rather than looped on.
    while (d < 0.0 && std::isfinite(d)) d += 2.0 * kPi;
    put<1383>(d);
}

// --- GNSS antenna height and DOPs ------------------------------------------------------------

void BasisDataC::fillGnssAntennaAndDops(const ODM::DbTechnicalPointRefC& point) {
    // A null reference fills nothing; otherwise the overload for the object does the work, so
    // changes belong there.
    if (!point.is_null()) fillGnssAntennaAndDops(*objectOf(point));
}

void BasisDataC::fillGnssAntennaAndDops(const ODM::TechnicalPointC& point) {
    if (!point.hasGPSMeasData()) return;
    SDI::GPSMeasDataC data;
    // Having the data and being able to read them are separate tests, and failing either leaves
    // all the variables below untouched.
    if (!point.getGPSMeasData(data.GetImpl())) return;
    SDI::GPSAntHeightC height;
    // Antenna height and dilutions are fetched independently: if one is missing, the other is
    // still filled.
    if (data.GetAntennaHeight(height)) put<1044>(static_cast<double>(height.GetVerticalHeight()));
    SDI::GPSDOPsC dops;
    if (data.GetDOPs(dops)) {
        put<429>(dops.GetGDOP());
        put<430>(dops.GetPDOP());
        put<431>(dops.GetHDOP());
        put<432>(dops.GetVDOP());
        put<433>(dops.GetTDOP());
    }
}

// --- code attributes -----------------------------------------------------------------------

namespace {

// The text of an attribute value by its type tag; false for none (tag 0) or a tag above 11.
bool variantText(const ODM::DbVariantC& v, BasisDataC& block, TextArrayT values, uint32_t slot) {
    // Each tag has its own getter, and the getter must agree with the tag. The result is that of
    // putTextAt, so false can also mean that the slot did not take the text.
    switch (v.getType()) {
        case 1: return block.putTextAt(values, slot, format33("%c", v.getChar()).view());
        // Tag 2 prints the byte as a number, whereas tag 1 prints it as a character: the value 65
        // reads "65" here and "A" there.
        case 2: return block.putTextAt(values, slot, format33("%d", v.getUChar()).view());
        case 3: return block.putTextAt(values, slot, format33("%d", v.getShort()).view());
        case 4: return block.putTextAt(values, slot, format33("%d", v.getUShort()).view());
        case 5: return block.putTextAt(values, slot, format33("%d", v.getLong()).view());
        case 6:
            return block.putTextAt(values, slot,
                                   format33("%d", static_cast<int32_t>(v.getULong())).view());
        // Three decimals for both floating types, so 1.23456 reads "1.235"; the width of 4 never
        // pads, as a finite value with three decimals already takes five characters.
        case 7: return block.putTextAt(values, slot, format33("%4.3f", static_cast<double>(v.getFloat())).view());
        case 8: return block.putTextAt(values, slot, format33("%4.3f", v.getDouble()).view());
        case 9: {
            const char16_t* t = v.getWStringPtr(nullptr);
            // A null pointer becomes an empty text, because a string view must not be built from
            // null. The slot then receives an empty text and is not reported as having no value.
            return block.putTextAt(values, slot, std::u16string_view(t ? t : u""));
        }
        case 10: {
            const char* t = v.getStringPtr(nullptr);
            return block.putTextAt(values, slot, format33("%s", t ? t : "").view());
        }
        case 11: return block.putTextAt(values, slot, format33("%d", v.getBool() ? 1 : 0).view());
        default: return false;
    }
}

}  // namespace

// Joins names and values in two passes. The first walks the descriptors and notes each key by
// slot; the second looks up each value's descriptor key among those slots. With descriptors 7, 9
// and 12 in slots 0, 1 and 2, a value for descriptor 9 lands in slot 1 wherever it stands in its
// own set, so a name and its value share an index.
void BasisDataC::fillAttributeArrays(const ODM::DbCodeInstanceRefC& code, TextArrayT names,
                                     TextArrayT values) {
    if (code.is_null()) return;
    ODM::DbCodeInstanceC* instance = code.operator->();
    const ODM::DbCodeDescriptorRefC descriptor = instance->getCodeDescriptor();
    ODM::CodeInstanceC* instanceObject = instance->GetImpl();
    const bool hasValues = !instanceObject->getCodeAttributeInstanceSet().isEmpty();
    // Zero means that a slot has no descriptor; the value pass relies on this when it compares
    // keys.
    uint32_t keys[kTextArrayLength] = {};

    // Names, in the descriptor set's order (kind 0, direction 1); each slot remembers the key
    // of its descriptor.
    if (!descriptor.is_null()) {
        ODM::CodeDescriptorC* d = descriptor.operator->()->GetImpl();
        const uint32_t descriptorKey = descriptor.getObjectKey();
        const ODM::SortCriterionC<ODM::CodeAttributeDescriptorC> criterion(1, 0);
        ODM::d_IteratorC<ODM::d_RefC<ODM::CodeAttributeDescriptorC>> it;
        d->getCodeAttributeDescriptorSet().select(&criterion, it);
        ODM::d_RefC<ODM::CodeAttributeDescriptorC> element;
        // The length is tested before next, so no element is fetched once the slots are used up.
        // Slots beyond the last descriptor are not visited and keep their former state.
        for (uint32_t i = 0; i < kTextArrayLength && it.next(element); ++i) {
            // Both slots are cleared before the tests below can skip the element, so a skipped
            // descriptor leaves an invalid pair and no old text. The index still advances, which
            // keeps later descriptors at their position in the set.
            invalidateAt(names, i);
            invalidateAt(values, i);
            keys[i] = 0;
            if (element.is_null()) continue;
            ODM::CodeAttributeDescriptorC* a = element.ptr();
            if (!a) continue;
            const ODM::d_RefC<ODM::CodeDescriptorC> owner = a->getCodeDescriptor();
            // A descriptor with no owner or another owner ends the whole pass, unlike a null
            // element, which is merely skipped. Its slot is already cleared and its key stays 0,
            // so no value can reach it.
            if (owner.is_null() || owner.getKey() != descriptorKey) break;
            putTextAt(names, i, std::u16string_view(a->getAttrDescrName()));
            keys[i] = element.getKey();
        }
    }

    // Values: each into the slot of its descriptor; a value whose descriptor has no slot is
    // dropped.
    if (hasValues) {
        const uint32_t instanceKey = code.getObjectKey();
        const ODM::SortCriterionC<ODM::CodeAttributeInstanceC> criterion(1, 0);
        ODM::d_IteratorC<ODM::d_RefC<ODM::CodeAttributeInstanceC>> it;
        instanceObject->getCodeAttributeInstanceSet().select(&criterion, it);
        ODM::d_RefC<ODM::CodeAttributeInstanceC> element;
        // The counter j counts elements read, not values placed, so skipped ones use up the limit
        // as well. The slot comes from the key search below, never from j.
        for (uint32_t j = 0; j < kTextArrayLength && it.next(element); ++j) {
            ODM::CodeAttributeInstanceC* a = element.is_null() ? nullptr : element.ptr();
            if (!a) continue;
            const ODM::d_RefC<ODM::CodeInstanceC> owner = a->getCodeInstance();
            if (owner.is_null()) break;
            // A value of another instance is passed over and the walk goes on, while one with no
            // owner at all ends it on the line above.
            if (owner.getKey() != instanceKey) continue;
            const ODM::d_RefC<ODM::CodeAttributeDescriptorC> ad = a->getCodeAttributeDescriptor();
            if (ad.is_null()) continue;
            const uint32_t adKey = ad.getKey();
            for (uint32_t s = 0; s < kTextArrayLength; ++s) {
                // Without the test for 0, a value whose descriptor key is 0 would match every slot
                // that has no descriptor.
                if (keys[s] != adKey || adKey == 0) continue;
                // Cleared first, so when two values name the same descriptor the later one decides
                // what the slot holds.
                invalidateAt(values, s);
                const ODM::DbVariantC value(new ODM::VariantC(a->getValue()));
                // A value that gives no text, such as one with tag 0, leaves the slot invalid
                // while its name stays in place.
                if (!variantText(value, *this, values, s)) invalidateAt(values, s);
            }
        }
    }
}

// --- measurement results -------------------------------------------------------------------

namespace {

// The measurement's generic result as it is (none created).
ODM::DbGenericResultC* peekResult(const ODM::DbOTSMeasurementRefC& meas) {
    ODM::OTSMeasurementC* m = objectOf(meas);
    // Null stands for a missing measurement object as well as a missing result; both callers below
    // test for it and then fill nothing.
    return m ? ODM::resultWrapperOf(m->peekGenericResult()) : nullptr;
}

}  // namespace

void BasisDataC::fillDistanceAveraging(const ODM::DbOTSMeasurementRefC& meas) {
    ODM::DbGenericResultC* result = peekResult(meas);
    if (!result) return;
    // One variant is reused for the lookups, so each value must be taken out right after its own
    // successful getVariant. A missing entry leaves its variable unchanged.
    ODM::DbVariantC v;
    if (result->getVariant("_AvgDistStdDev", v)) put<1360>(v.getDouble());
    if (result->getVariant("_AvgDistCount", v))
        put<1359>(static_cast<uint32_t>(static_cast<int32_t>(v.getShort())));
}

void BasisDataC::fillRemoteHeightAndTwoFace(const ODM::DbOTSMeasurementRefC& meas) {
    ODM::DbGenericResultC* result = peekResult(meas);
    if (!result) return;
    ODM::DbVariantC v;
    if (result->getVariant("_DeltaHtBaseRem", v)) put<1363>(v.getDouble());
    // The entries are independent of each other: a result may hold the remote height, the two-face
    // differences, both or neither, and whatever is found is filled.
    if (result->getVariant("_BasePtId", v)) {
        const char16_t* t = v.getWStringPtr(nullptr);
        putText<1220>(std::u16string_view(t ? t : u""));
    }
    if (result->getVariant("_DeltaHzI-II", v)) put<1471>(v.getDouble());
    if (result->getVariant("_DeltaVI-II", v)) put<1472>(v.getDouble());
    if (result->getVariant("_DeltaSDistI-II", v)) put<1473>(v.getDouble());
}

// --- calibration and correction ----------------------------------------------------------

void BasisDataC::fillOtsCalibration(const ODM::DbOTSCalibrationRefC& calibration) {
    ODM::OTSCalibrationC* c = objectOf(calibration);
    if (!c) return;
    const SDI::OTSCalibrationDataC data(c->getCalibrationData());
    // Values 2 to 8 go to 1333 to 1339 in order, the variable's number being the value's number
    // plus 1331.
    put<1333>(data.GetValue2());
    put<1334>(data.GetValue3());
    put<1335>(data.GetValue4());
    put<1336>(data.GetValue5());
    put<1337>(data.GetValue6());
    put<1338>(data.GetValue7());
    put<1339>(data.GetValue8());
}

void BasisDataC::fillOtsCorrection(const ODM::DbOTSCorrectionRefC& correction) {
    ODM::OTSCorrectionC* c = objectOf(correction);
    if (!c) return;
    const SDI::OTSCorrectionDataC data(c->getCorrectionData());
    const double p1 = data.GetPpm1(), p2 = data.GetPpm2(), p3 = data.GetPpm3(), p4 = data.GetPpm4();
    const double t = data.GetValue5(), tw = data.GetValue6(), p = data.GetValue7();
    put<532>(t);
    put<1221>(tw);
    // This part is stored unrounded, whereas the other three go through roundToInt into 522, 524
    // and 523.
    put<1365>(p4);
    put<531>(p);
    put<522>(roundToInt(p1));
    put<535>(data.GetValue3());
    put<538>(data.GetValue8());
    put<536>(data.GetFactor());
    put<523>(roundToInt(p3));
    // The first ppm value is left out of this factor and enters only the total in 1496. With p1 =
    // 30, p2 = 10, p3 = -20 and p4 = 5 the factor is about 0.999995, so 629 gets -5 and 1496 gets
    // 25.
    const double factor = (1.0 + p2 * 1e-6) * (1.0 + p4 * 1e-6) * (1.0 + p3 * 1e-6);
    put<1698>(factor);
    // Turns the factor back into whole parts per million: subtracting 1 leaves the deviation, and
    // 1e6 undoes the scaling above.
    put<629>(roundToInt((factor - 1.0) * 1e6));
    double height = 0.0;
    // When no height can be computed 627 is left as it was, unlike 1222 below, which is
    // invalidated on failure.
    if (computeHeightFromPressure(p, height) == kResultOk) put<627>(height);
    put<1496>(roundToInt(((1.0 + p4 * 1e-6) * (1.0 + p1 * 1e-6) * (1.0 + p2 * 1e-6) * (1.0 + p3 * 1e-6) - 1.0) * 1e6));
    double humidity = 0.0;
    // The argument order is p, tw, t, not the order in which they are read above. All three are
    // doubles, so the compiler would not notice a swap.
    if (computeRelativeHumidity(p, tw, t, humidity) == kResultOk) put<1222>(humidity);
    else invalidate<1222>();
    put<524>(roundToInt(p2));
}

// --- point class and position type -------------------------------------------------------

void BasisDataC::fillPositionType(const ODM::DbTechnicalPointRefC& point) {
    if (!point.is_null()) fillPositionType(*objectOf(point));
}

void BasisDataC::fillPositionType(const ODM::TechnicalPointC& point) { putPositionType(point, point.getPosition()); }

// Class and GNSS flags come from the point, the position type from the position passed in, so a
// caller can describe a position other than the point's own.
void BasisDataC::putPositionType(const ODM::TechnicalPointC& point, const ODM::PositionC& position) {
    putText<700>(std::u16string_view());  // marked valid first, text below
    putText<2058>(std::u16string_view());

    // A point without GNSS data reads none (the data exist exactly when they are valid).
    bool firstSystem = false, secondSystem = false;
    // Both flags stay false when there are no GNSS data or they cannot be read, which selects the
    // neutral texts below.
    if (point.hasGPSMeasData()) {
        SDI::GPSMeasDataImplC gnss;
        if (point.getGPSMeasData(&gnss)) {
            const uint16_t w = gnss.m_usValidity, y = gnss.m_usSystem;
            // Without bit 64 in the validity word the first system is assumed and the second ruled
            // out. With it, each needs its system bit and a satellite count above 0: for w = 64, y
            // = 48 and counts 5 and 0, the first flag is true and the second false.
            firstSystem = (w & 64u) == 0 || ((y & 16u) != 0 && gnss.m_aucSystemSatellites[0][1] > 0);
            secondSystem = (w & 64u) != 0 && (y & 32u) != 0 && gnss.m_aucSystemSatellites[1][1] > 0;
        }
    }

    // The switch matters for two cases: coordinate class 11, which it invalidates, and position
    // type 11, which it shows with the same text as type 4.
    const bool builtIn = ControllerC::getDeviceHolder()->getTextSwitch();
    switch (point.getCoordinateClass()) {
        case 11:
            if (builtIn) invalidate<700>();
            else putText<700>(fixedText(TextT::Class11));
            break;
        case 15: putText<700>(fixedText(TextT::Ctrl)); break;
        case 20: putText<700>(fixedText(TextT::Adj)); break;
        case 25: putText<700>(fixedText(TextT::Ref)); break;
        case 30: putText<700>(fixedText(TextT::Avg)); break;
        case 35: putText<700>(fixedText(TextT::Meas)); break;
        case 40: putText<700>(fixedText(TextT::Nav)); break;
        case 45: putText<700>(fixedText(TextT::Est)); break;
        case 50: putText<700>(fixedText(TextT::None)); break;
        // An unlisted class has to take back the validity set at the top, or 700 would read as a
        // valid empty text.
        default: invalidate<700>(); break;
    }

    // The second system counts only together with the first; on its own it gives the neutral text.
    auto byFlags = [&](TextT both, TextT firstOnly, TextT neither) {
        return firstSystem && secondSystem ? both : firstSystem ? firstOnly : neither;
    };
    const auto gnssFixed = byFlags(TextT::PosGnssFixed, TextT::PosGpsFixed, TextT::PosFixed);
    switch (position.getPositionType()) {
        case 0: putText<2058>(fixedText(TextT::PosNone)); break;
        case 1: putText<2058>(fixedText(TextT::PosOts)); break;
        case 2: putText<2058>(fixedText(byFlags(TextT::PosGnssCode, TextT::PosGpsCode, TextT::PosCode))); break;
        case 3: putText<2058>(fixedText(byFlags(TextT::PosGnssFloat, TextT::PosGpsFloat, TextT::PosFloat))); break;
        case 4: putText<2058>(fixedText(gnssFixed)); break;
        case 5: putText<2058>(fixedText(TextT::PosLevel)); break;
        case 6: putText<2058>(fixedText(TextT::PosHidden)); break;
        case 7: putText<2058>(fixedText(TextT::PosCogo)); break;
        case 8: putText<2058>(fixedText(TextT::PosFixedHeight)); break;
        case 9: putText<2058>(fixedText(TextT::PosFixedPosition)); break;
        case 10: putText<2058>(fixedText(TextT::PosFixedPosHeight)); break;
        case 11: putText<2058>(fixedText(builtIn ? gnssFixed : TextT::PosFixedAlt)); break;
        default: invalidate<2058>(); break;
    }
}

// --- dates ---------------------------------------------------------------------------------

namespace {

// The date parts into their variables: year, month, day, hour, minute (U32), seconds (F64)
// and year modulo 100 (U32), in this order; nothing for a date of 0 or less or a refused one.
template <uint32_t Year, uint32_t Month, uint32_t Day, uint32_t Hour, uint32_t Minute, uint32_t Seconds,
          uint32_t ShortYear>
void putDate(BasisDataC& block, double date) {
    detail::DatePartsT d;
    // A refused date leaves all seven variables as they were; they are not invalidated here.
    if (!detail::splitDate(date, d)) return;
    block.put<Year>(static_cast<uint32_t>(d.year));
    block.put<Month>(static_cast<uint32_t>(d.month));
    block.put<Day>(static_cast<uint32_t>(d.day));
    block.put<Hour>(static_cast<uint32_t>(d.hour));
    block.put<Minute>(static_cast<uint32_t>(d.minute));
    block.put<Seconds>(d.seconds);
    // A number, not a two-digit text: 1998 gives 98 and 2005 gives 5.
    block.put<ShortYear>(static_cast<uint32_t>(d.year % 100));
}

}  // namespace

void BasisDataC::fillRecordDate(double date) {
    // The template arguments follow putDate's order of parts, not the numeric order: 439 is the
    // year, 437 the month and 436 the day. Nothing is filled unless the block prints the record
    // date group.
    if (prints(PrintGroupT::RecordDate)) putDate<439, 437, 436, 442, 441, 440, 438>(*this, date);
}

// Unlike the record date, this depends on no print group. Here too the numbers follow the parts:
// 2163 is the year, 2164 the month and 2162 the day.
void BasisDataC::fillImageDate(double date) { putDate<2163, 2164, 2162, 2167, 2168, 2166, 2165>(*this, date); }

// --- EDM texts -----------------------------------------------------------------------------

void BasisDataC::fillEdmType(const SDI::OTSMeasDataC& meas) {
    // The type is the index, so the order of entries is the mapping: 0 and 1 share one text, and 5
    // or more invalidates 652.
    static constexpr TextT kTypes[] = {TextT::NoEdmType, TextT::NoEdmType, TextT::InfraredDist,
                                       TextT::RedLaser, TextT::EdmTypeLo};
    const uint32_t type = meas.GetEdmType();
    if (type < std::size(kTypes)) putText<652>(fixedText(kTypes[type]));
    else invalidate<652>();
}

void BasisDataC::fillEdmMode(const SDI::OTSMeasDataC& meas) {
    // Indexed by mode, 0 to 7; a new mode must be added at its own position, and a mode of 8 or
    // more invalidates 656.
    static constexpr TextT kModes[] = {TextT::Unknown, TextT::Standard, TextT::Fast,
                                       TextT::Tracking, TextT::RapidTracking, TextT::Averaging,
                                       TextT::SynchroTrack, TextT::Precise};
    const uint32_t mode = meas.GetEdmMode();
    if (mode < std::size(kModes)) putText<656>(fixedText(kModes[mode]));
    else invalidate<656>();
}

// --- local grid with out-parameters ---------------------------------------------------------

void BasisDataC::computeLocalGrid(const ODM::DbTechnicalPointRefC& point, double& x, bool& xValid,
                                  double& y, bool& yValid, double& orthometric,
                                  bool& orthometricValid, double& ellipsoidal,
                                  bool& ellipsoidalValid) {
    // The flags are cleared before any return, so a caller can rely on them after a normal return.
    // The doubles are written only along with their flag and otherwise keep the caller's content.
    xValid = yValid = orthometricValid = ellipsoidalValid = false;
    if (point.is_null() || !getJob()) return;
    // Taken outside the try block so that the handler can still report the original coordinates.
    const ODM::PositionC p = objectOf(point)->getPosition();
    // A refusal goes on to the caller, which leaves the values out: noted as such here.
    try {
        CVT::ConverterImplC& converter = getConverterEngine();
        ODM::PositionC g;
        // A position of system kind 4 is taken over without conversion. x and y then stay invalid,
        // and only the heights below are delivered.
        if (p.m_oCrs.m_ulSystemKind == 4) {
            g = p;
        } else {
            converter.ConvertToLocalGrid(p, &g);
            x = g.m_oPoint.m_dX;
            y = g.m_oPoint.m_dY;
            xValid = yValid = true;
        }
        const uint32_t heightKind = g.m_oCrs.m_ulHeightKind;
        // The undulation calls work on a copy whose height they replace, so g keeps the height it
        // came with.
        ODM::PositionC copy = g;
        // The height kind tells which height the position carries: 2 orthometric, 1 ellipsoidal.
        // That one is delivered directly and the other only if the converter can derive it; any
        // other kind gives neither.
        if (heightKind == 2) {
            orthometric = g.m_oPoint.m_dZ;
            orthometricValid = true;
            if (converter.ComputeUndulationOrthometric(&copy)) {
                ellipsoidal = copy.m_oPoint.m_dZ;
                ellipsoidalValid = true;
            }
        } else if (heightKind == 1) {
            ellipsoidal = g.m_oPoint.m_dZ;
            ellipsoidalValid = true;
            if (converter.ComputeUndulationEllipsoidal(&copy)) {
                orthometric = copy.m_oPoint.m_dZ;
                orthometricValid = true;
            }
        }
    } catch (const CVT::ErrorC& e) {
        // Notes the unconverted input position, then passes the same exception on. Flags set
        // before the failure remain true, so after an exception the caller must not use the
        // outputs.
        NoteRefusedValue(e, p.m_oPoint.m_dX, p.m_oPoint.m_dY, p.m_oPoint.m_dZ);
        throw;
    }
}

// --- images --------------------------------------------------------------------------------

void BasisDataC::fillImageName(const ODM::DbImgImageRefC& image) {
    if (image.is_null()) return;
    const SDI::ImgImageC data = image->getImage();
    putText<2160>(std::u16string_view(data.GetAttr14()));
}

void BasisDataC::fillCameraKind(const ODM::DbImgImageRefC& image) {
    if (image.is_null()) return;
    const SDI::ImgImageC data = image->getImage();
    // Marks the variable valid and empty first; the outer default relies on this. A value of 2 in
    // attribute 15 therefore reads as valid and empty, while 0 with an unlisted attribute 03 reads
    // as invalid.
    putText<2161>(std::u16string_view());
    switch (data.GetAttr15()) {
        case 1: putText<2161>(fixedText(TextT::Screenshot)); break;
        case 3: putText<2161>(fixedText(TextT::FieldSketch)); break;
        case 0:
            switch (data.GetAttr03()) {
                case 1: putText<2161>(fixedText(TextT::OverviewCam)); break;
                case 2: putText<2161>(fixedText(TextT::DataloggerCam)); break;
                case 3: putText<2161>(fixedText(TextT::OnAxisCam)); break;
                default: invalidate<2161>(); break;
            }
            break;
        default: break;  // valid and empty
    }
}

void BasisDataC::fillImageAngles(const ODM::DbImgImageRefC& image) {
    const SDI::ImgImageC data = image->getImage();
    // Both bits, 2 and 4, must be set: a mask of 6 or 7 passes, while 2 or 4 alone leaves all
    // eight variables untouched.
    if ((data.GetAttr02() & 6u) != 6u) return;
    const double h = data.GetAttr11();
    put<2181>(h);
    UTL::RadToDMS(h, m_sign, m_degrees, m_minutes, m_seconds, -1, 0);
    // The parts of the first angle must be stored before the second RadToDMS call, which reuses
    // the same scratch members.
    put<2184>(m_seconds);
    // The sign goes into the degrees, and minutes and seconds are stored without it: 28 degrees
    // with a sign of -1 are put as -28.
    put<2182>(static_cast<int16_t>(m_degrees * m_sign));
    put<2183>(static_cast<uint16_t>(m_minutes));
    const double v = data.GetAttr20();
    put<2185>(v);
    UTL::RadToDMS(v, m_sign, m_degrees, m_minutes, m_seconds, -1, 0);
    put<2188>(m_seconds);
    put<2186>(static_cast<int16_t>(m_degrees * m_sign));
    put<2187>(static_cast<uint16_t>(m_minutes));
}

// --- instrument texts, interior orientation key, list numbers ---------------------------

void BasisDataC::fillInstrumentTexts(const ODM::DbOTSInstrumentSetupRefC& setup) {
    ODM::OTSInstrumentSetupC* s = objectOf(setup);
    // The set-up and its instrument info are resolved one after the other; if either has no
    // object, both texts stay as they were.
    if (!s) return;
    const auto info = apiRef<ODM::DbInstrumentInfoRefC>(s->getInstrumentInfo());
    ODM::InstrumentInfoC* i = objectOf(info);
    if (!i) return;
    const SDI::InstrumentInfoDataC data(i->getInstrumentInfoData());
    putText<213>(std::string_view(data.GetNarrowString1()));
    putText<214>(std::string_view(data.GetNarrowString3()));
}

void BasisDataC::fillInteriorOrientationKey(const ODM::DbImgInteriorOrientationRefC& orientation) {
    if (orientation.is_null()) return;
    put<2270>(orientation.getObjectKey());
}

void BasisDataC::formatListNumber(bool& valid, char* buffer, int32_t n, uint8_t count,
                                  const uint16_t* numbers) {
    // An index outside 0 to 30 returns without touching the flag or the buffer, so the caller must
    // initialise the flag beforehand.
    if (n < 0 || n >= 31) return;
    // A count of 3 makes indexes 0, 1 and 2 valid; numbers must hold at least that many entries.
    valid = count > n;
    // The buffer must have room for 33 characters, and it is left unwritten when the entry is not
    // valid, so the flag has to be checked before reading it.
    if (valid) std::snprintf(buffer, 33, "%d", static_cast<int>(numbers[n]));
}

}  // namespace TBX
