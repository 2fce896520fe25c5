// Value formatters, second group: positions in every coordinate system with their quality,
// the station of a measurement, point ids, codes and annotations, OTS measurement and set-up
// values, prism and set-up method texts, GNSS RTK information, image projection centre and
// size, and the job header texts.
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "conversion/CVT_Error.h"

#include "TBX_StoreDamage.h"
#include "MAT_Camera.h"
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

// The positions are the object layer's values, converted by the converter's engine directly.
using PositionT = ODM::PositionC;
// Kind 4 is handled below as a position that has a height and no usable X and Y.
uint32_t systemKind(const PositionT& p) { return p.m_oCrs.m_ulSystemKind; }
// Kind 2 is an orthometric height and kind 1 an ellipsoidal one; code below that meets another
// kind writes neither.
uint32_t heightKind(const PositionT& p) { return p.m_oCrs.m_ulHeightKind; }
double X(const PositionT& p) { return p.m_oPoint.m_dX; }
double Y(const PositionT& p) { return p.m_oPoint.m_dY; }
double Z(const PositionT& p) { return p.m_oPoint.m_dZ; }
// Whether a converted WGS84 position carries the ellipsoidal height its variables name: not
// when the conversion left the height orthometric because the installed geoid model gave
// no undulation there (without a geoid model heights are taken as they are).
bool ellipsoidalHeight(const PositionT& w) { return heightKind(w) != 2 || !BasisDataC::getConverterEngine().GetGeoidModel(); }

// Target datum and system kinds of the conversions below. A conversion the job's system
// cannot do (CanConvert false) is not tried: it would only raise the error that is dropped.
using CrsC = SDI::CoordinateReferenceSystemC;
constexpr uint32_t kGlobal = CrsC::GD_Global, kLocal = CrsC::GD_Local;
constexpr uint32_t kCartesian = CrsC::CS_Cartesian, kGeodetic = CrsC::CS_Geodetic, kGrid = CrsC::CS_Grid;

// A converted position's cofactors into Qxx..Qzz and its scale factor times the roots of the
// diagonal into Sx, Sy and Sz.
template <uint32_t Qxx, uint32_t Qxy, uint32_t Qxz, uint32_t Qyy, uint32_t Qyz, uint32_t Qzz, uint32_t Sx,
          uint32_t Sy, uint32_t Sz>
void putQuality(BasisDataC& block, const PositionT& converted) {
    // The S values are the scale factor times the root of a diagonal cofactor: with factor 0.5 and
    // Qxx 4.0, Sx becomes 0.5 * 2.0 = 1.0. The nine template numbers are matched by place alone,
    // so swapping two of them compiles and prints the values under the wrong variables.
    const ODM::QMatrixC& m = converted.m_oQuality.m_oQMatrix;
    const double k = converted.m_oQuality.m_fScaleFactor;
    block.put<Qxx>(static_cast<double>(m.m_fQxx));
    block.put<Qxy>(static_cast<double>(m.m_fQxy));
    block.put<Qxz>(static_cast<double>(m.m_fQxz));
    block.put<Qyy>(static_cast<double>(m.m_fQyy));
    block.put<Qyz>(static_cast<double>(m.m_fQyz));
    block.put<Qzz>(static_cast<double>(m.m_fQzz));
    block.put<Sx>(k * std::sqrt(static_cast<double>(m.m_fQxx)));
    block.put<Sy>(k * std::sqrt(static_cast<double>(m.m_fQyy)));
    block.put<Sz>(k * std::sqrt(static_cast<double>(m.m_fQzz)));
}

// The object behind a technical-point reference (20014 when the job does not hold it).
const ODM::TechnicalPointC& pointOf(const ODM::DbTechnicalPointRefC& point) { return *objectOf(point); }

}  // namespace

// --- positions -----------------------------------------------------------------------------

void BasisDataC::fillPointPosition(const ODM::DbTechnicalPointRefC& point) {
    // The null test must come before pointOf, which dereferences the result of objectOf, and that
    // is a null pointer for a null reference. The other callers of pointOf test first for the same
    // reason.
    if (!point.is_null()) fillPointPosition(pointOf(point));
}

void BasisDataC::fillPointPosition(const ODM::TechnicalPointC& point) {
    const PositionT p = point.getPosition();
    putScaleAndCq(p);
    putPositionType(point, p);
    if (getJob()) {
        // The grid step runs before the geodetic one on purpose: putLocalGeodeticFrom asks whether
        // the heights 702 and 1049 are valid already, keeps those that are, and may then skip its
        // conversion altogether.
        putLocalGridFrom(p);
        putLocalCartesianFrom(p);
        putLocalGeodeticFrom(p);
        if (prints(PrintGroupT::GlobalPosition)) putGlobalPosition(p, true);
    }
    // Ellipsoidal minus orthometric height, the undulation: 548.20 in 702 and 500.00 in 1049 give
    // 48.20. It stands last because any of the local steps above may supply either height.
    if (isValid<1049>() && isValid<702>()) put<703>(get<702>() - get<1049>());
}

void BasisDataC::fillCoordinateQuality(const SDI::PositionC& position) { putCoordinateQuality(*position.GetImpl()); }

void BasisDataC::putCoordinateQuality(const PositionT& position) {
    putScaleAndCq(position);
    // Passing false writes the cofactors and S values of both global systems but none of the
    // coordinates.
    if (getJob() && prints(PrintGroupT::GlobalPosition)) putGlobalPosition(position, false);
}

bool BasisDataC::toWgs84(const PositionT& position, uint32_t system, PositionT& out) {
    CVT::ConverterImplC& converter = getConverterEngine();
    // False covers both a conversion the system cannot do and one that failed, so out may be used
    // only after true. Any system other than kGeodetic is converted as Cartesian.
    if (!converter.CanConvert(position.m_oCrs, kGlobal, system)) return false;
    try {
        if (system == kGeodetic)
            converter.ConvertToWgs84Geodetic(position, &out);
        else
            converter.ConvertToWgs84Cartesian(position, &out);
        return true;
    } catch (const CVT::ErrorC& e) {
        // Notes the coordinates as they were before the conversion, since out holds no usable
        // result. Errors of other types pass through to the caller.
        NoteRefusedValue(e, X(position), Y(position), Z(position));
        return false;
    }
}

void BasisDataC::putGlobalPosition(const PositionT& p, bool withValues) {
    PositionT geodetic, cartesian;
    // Both conversions are done before anything is written, and each result stands for itself: if
    // one fails, the quality and values of the other are still put.
    const bool hasGeodetic = toWgs84(p, kGeodetic, geodetic);
    const bool hasCartesian = toWgs84(p, kCartesian, cartesian);
    if (hasGeodetic) putQuality<815, 816, 817, 818, 819, 820, 803, 804, 805>(*this, geodetic);
    // The Cartesian S values go to 806, 807 and 415; the last number does not continue the row.
    if (hasCartesian) putQuality<809, 810, 811, 812, 813, 814, 806, 807, 415>(*this, cartesian);
    if (!withValues) return;
    if (systemKind(p) == 4) {
        put<701>(Z(p));
        return;
    }
    if (hasGeodetic) putWgs84Geodetic(geodetic);
    if (hasCartesian) putWgs84Cartesian(cartesian);
}

void BasisDataC::putScaleAndCq(const PositionT& position) {
    put<808>(static_cast<double>(position.m_oQuality.m_fScaleFactor));
    float cq = 0.0f;
    // The quality kinds run against the variable numbers: 1 goes to 802, 2 to 801 and 3 to 800. cq
    // is set back to 0 before each later call, as otherwise a kind that cannot be computed would
    // repeat the value of the one before.
    position.getQuality(1, cq);  // an answer it cannot compute stays 0 and valid
    put<802>(static_cast<double>(cq));
    cq = 0.0f;
    position.getQuality(2, cq);
    put<801>(static_cast<double>(cq));
    cq = 0.0f;
    position.getQuality(3, cq);
    put<800>(static_cast<double>(cq));
}

void BasisDataC::fillLocalGrid(const ODM::DbTechnicalPointRefC& point) {
    // Without a job there is no system to convert into, so nothing is written.
    if (point.is_null() || !getJob()) return;
    putLocalGridFrom(pointOf(point).getPosition());
}

void BasisDataC::putLocalGridFrom(const PositionT& p) {
    CVT::ConverterImplC& converter = getConverterEngine();
    try {
        if (systemKind(p) == 4) {
            // The undulation call replaces the height inside the position it is given, so it works
            // on a copy and p stays as the caller passed it.
            PositionT b = p;
            if (heightKind(p) == 2) {
                put<1049>(Z(b));
            } else if (heightKind(p) == 1) {
                put<702>(Z(p));
                // The undulation calls are named after the height they start from: this one takes
                // the ellipsoidal height and leaves the orthometric one in Z. With an undulation
                // of 48.20, a Z of 548.20 goes to 702 and then 500.00 to 1049. If it answers
                // false, 1049 is not written.
                if (converter.ComputeUndulationEllipsoidal(&b)) put<1049>(Z(b));
            }
            return;
        }
        if (!converter.CanConvert(p.m_oCrs, kLocal, kGrid)) return;
        PositionT g;
        converter.ConvertToLocalGrid(p, &g);
        put<1048>(X(g));
        put<1047>(Y(g));
        // Read back from 1047, so it must follow that put: 1047 = 250.5 gives 1611 = -250.5.
        put<1611>(-1.0 * get<1047>());
        // The height as converted, then the other kind formed in place.
        if (heightKind(g) == 2) {
            put<1049>(Z(g));
            if (converter.ComputeUndulationOrthometric(&g)) put<702>(Z(g));
        } else if (heightKind(g) == 1) {
            put<702>(Z(g));
            if (converter.ComputeUndulationEllipsoidal(&g)) put<1049>(Z(g));
        }
    } catch (const CVT::ErrorC& e) {
        // Values put before the error stay put; if the undulation step throws, the plan
        // coordinates and the first height have already been written.
        NoteRefusedValue(e, X(p), Y(p), Z(p));
    }
}

void BasisDataC::fillLocalCartesian(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null() || !getJob() || !prints(PrintGroupT::LocalCartesian)) return;
    putLocalCartesianFrom(pointOf(point).getPosition());
}

void BasisDataC::putLocalCartesianFrom(const PositionT& p) {
    // Tested here as well as in fillLocalCartesian, because fillPointPosition calls this method
    // directly.
    if (!prints(PrintGroupT::LocalCartesian)) return;
    // Kinds 1 and 9 get no local Cartesian values. getJob is dereferenced without a test, so
    // callers must have checked that a job is set.
    if (const uint32_t setKind = getJob()->GetKind(); setKind == 1 || setKind == 9) return;
    CVT::ConverterImplC& converter = getConverterEngine();
    if (!converter.CanConvert(p.m_oCrs, kLocal, kCartesian)) return;
    try {
        PositionT c;
        converter.ConvertToLocalCartesian(p, &c);
        put<733>(X(c));
        put<734>(Y(c));
        put<735>(Z(c));
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(p), Y(p), Z(p));
    }
}

void BasisDataC::fillLocalGeodetic(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null() || !getJob()) return;
    putLocalGeodeticFrom(pointOf(point).getPosition());
}

void BasisDataC::putLocalGeodeticFrom(const PositionT& p) {
    CVT::ConverterImplC& converter = getConverterEngine();
    const bool heightsAlone = systemKind(p) == 4;
    // Skips the conversion when it could add nothing that is printed. If the geodetic group is not
    // printed and 702 is valid, but 1049 is missing and orthometric heights are printed, the last
    // condition fails and the conversion runs for that one height. A position with heights alone
    // needs no conversion and passes by this test.
    if (!heightsAlone) {
        // Beyond its own values the conversion adds only the heights not known yet.
        if (!prints(PrintGroupT::LocalGeodetic) && (isValid<702>() || !prints(PrintGroupT::EllipsoidalHeight)) &&
            (isValid<1049>() || !prints(PrintGroupT::OrthometricHeight)))
            return;
        // The kinds left out here are 3 and 4, unlike the 1 and 9 of the Cartesian step.
        if (const uint32_t setKind = getJob()->GetKind(); setKind == 3 || setKind == 4) return;
        if (!converter.CanConvert(p.m_oCrs, kLocal, kGeodetic)) return;
    }
    try {
        PositionT l;
        if (heightsAlone) {
            // Taken over unconverted; only the height part below applies to it.
            l = p;
        } else {
            converter.ConvertToLocalGeodetic(p, &l);
            put<716>(X(l));
            put<717>(Y(l));
            // An X of -0.5 radians is 28 degrees 38 minutes 52.4 seconds with sign -1: 720 gets
            // -28, 722 gets 38, 724 about 52.4, 726 about 38.87 and 718 gets 28.
            detail::putDms<720, 722, 724, 726, 718>(*this, X(l));
            detail::putDms<721, 723, 725, 727, 719>(*this, Y(l));
        }
        // The height as converted, then the other kind formed in place.
        const uint32_t kind = heightKind(l);
        if (kind == 1) {
            // A height that is valid already, for example from the grid step, is kept. Z must be
            // read before the undulation call below, which overwrites it with the other kind.
            if (!isValid<702>()) put<702>(Z(l));
            if (converter.ComputeUndulationEllipsoidal(&l) && !isValid<1049>()) put<1049>(Z(l));
        } else if (kind == 2) {
            if (!isValid<1049>()) put<1049>(Z(l));
            if (converter.ComputeUndulationOrthometric(&l) && !isValid<702>()) put<702>(Z(l));
        }
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(p), Y(p), Z(p));
    }
}

void BasisDataC::fillWgs84Geodetic(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null() || !getJob()) return;
    const PositionT p = pointOf(point).getPosition();
    if (systemKind(p) == 4) {
        put<701>(Z(p));
        return;
    }
    PositionT w;
    // When the conversion is impossible or fails, none of the geodetic variables is touched.
    if (toWgs84(p, kGeodetic, w)) putWgs84Geodetic(w);
}

void BasisDataC::putWgs84Geodetic(const PositionT& w) {
    put<704>(X(w));
    put<705>(Y(w));
    // An ellipsoidal height that could not be formed is missing, never the orthometric one.
    if (ellipsoidalHeight(w)) put<701>(Z(w));
    // The letter is chosen from the sign putDms returns, not from the signed degrees: at half a
    // degree south 708 is -1 * 0 = 0 and shows no sign, while the returned sign still gives S.
    const int32_t north = detail::putDms<708, 710, 712, 714, 706>(*this, X(w));
    putText<728>(fixedText(north > 0 ? TextT::North : TextT::South));
    const int32_t east = detail::putDms<709, 711, 713, 715, 707>(*this, Y(w));
    putText<729>(fixedText(east > 0 ? TextT::East : TextT::West));
}

void BasisDataC::fillWgs84Cartesian(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null() || !getJob()) return;
    const PositionT p = pointOf(point).getPosition();
    // Cartesian coordinates cannot be formed from a height alone.
    if (systemKind(p) == 4) return;
    PositionT c;
    if (toWgs84(p, kCartesian, c)) putWgs84Cartesian(c);
}

void BasisDataC::putWgs84Cartesian(const PositionT& c) {
    // Built from an orthometric height as if it were ellipsoidal, every coordinate is off.
    if (!ellipsoidalHeight(c)) return;
    put<730>(X(c));
    put<731>(Y(c));
    put<732>(Z(c));
}

void BasisDataC::fillReferencePoint(const ODM::DbTechnicalPointRefC& point) {
    if (point.is_null()) return;
    ODM::DbTechnicalPointC* station = point.operator->();
    const ODM::DbAbstractPointRefC abstract = station->getAbstractPoint();
    // The id and code need no job and are written before the job test, so they appear even when no
    // coordinates can be formed.
    if (!abstract.is_null()) {
        putText<113>(std::u16string_view(abstract->getPointId()));
        fillReferencePointCode(abstract);
    }
    if (!getJob()) return;
    const PositionT p = station->GetImpl()->getPosition();
    try {
        CVT::ConverterImplC& converter = getConverterEngine();
        if (!converter.CanConvert(p.m_oCrs, kLocal, kGrid)) return;
        PositionT g;
        converter.ConvertToLocalGrid(p, &g);
        put<1216>(X(g));
        put<1215>(Y(g));
        put<1625>(-1.0 * get<1215>());
        // 1217 and 1218 both start from an orthometric grid height; with another height kind
        // neither is written. The ellipsoidal one is formed on a copy, so g keeps its own height.
        if (heightKind(g) == 2) {
            put<1217>(Z(g));
            PositionT copy = g;
            if (converter.ComputeUndulationOrthometric(&copy)) put<1218>(Z(copy));
        }
    } catch (const CVT::ErrorC& e) {
        NoteRefusedValue(e, X(p), Y(p), Z(p));
    }
}

// --- point ids and codes -------------------------------------------------------------------

namespace {

ODM::DbCodeInstanceRefC firstCodeOf(const ODM::DbAbstractPointRefC& point) {
    // The reference is dereferenced at once; both callers test it for null first.
    return detail::firstCodeInstance(*point->GetImpl());
}

}  // namespace

void BasisDataC::fillPointId(const ODM::DbAbstractPointRefC& point) {
    if (!point.is_null()) fillPointId(*objectOf(point));
}

void BasisDataC::fillPointId(const ODM::AbstractPointC& point) {
    putText<277>(std::u16string_view(point.getPointId()));
}

void BasisDataC::fillPointCode(const ODM::DbAbstractPointRefC& point) {
    if (point.is_null()) return;
    // Each link from instance to descriptor may be null and ends the method there. A missing group
    // ends nothing: it leaves out 1092 while code and description are still written.
    const ODM::DbCodeInstanceRefC code = firstCodeOf(point);
    if (code.is_null()) return;
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (descriptor.is_null()) return;
    const ODM::DbCodeGroupRefC group = descriptor->getCodeGroup();
    if (!group.is_null()) putText<1092>(std::u16string_view(group->getName()));
    putText<1091>(detail::codeText(descriptor->getCodeId()));
    putText<1050>(std::u16string_view(descriptor->getDescription()));
}

void BasisDataC::fillCodeTexts(const ODM::DbCodeGroupRefC& group, const ODM::DbCodeDescriptorRefC& code) {
    // Group and code are tested separately, so either can be written without the other.
    if (!group.is_null()) putText<1092>(std::u16string_view(group->getName()));
    if (!code.is_null()) {
        putText<1091>(detail::codeText(code->getCodeId()));
        putText<1050>(std::u16string_view(code->getDescription()));
    }
}

void BasisDataC::fillPointCodeWithAttributes(const ODM::DbAbstractPointRefC& point) {
    if (!point.is_null()) fillPointCodeWithAttributes(*objectOf(point));
}

void BasisDataC::fillPointCodeWithAttributes(ODM::AbstractPointC& point) {
    const ODM::DbCodeInstanceRefC code = detail::firstCodeInstance(point);
    if (code.is_null()) return;
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    // The texts hang on the descriptor and the attributes on the instance itself, so an instance
    // without a descriptor still gets its attributes filled.
    if (!descriptor.is_null()) fillCodeTexts(descriptor->getCodeGroup(), descriptor);
    fillCodeAttributes(code);
}

void BasisDataC::fillCodeAttributes(const ODM::DbCodeInstanceRefC& code) {
    if (code.is_null()) return;
    fillAttributeArrays(code, textArray<1071>(), textArray<1051>());
}

void BasisDataC::fillReferencePointCode(const ODM::DbAbstractPointRefC& point) {
    if (point.is_null()) return;
    const ODM::DbCodeInstanceRefC code = firstCodeOf(point);
    if (code.is_null()) return;
    const ODM::DbCodeDescriptorRefC descriptor = code->getCodeDescriptor();
    if (descriptor.is_null()) return;
    // The station's code has variables of its own, so it does not overwrite the 1091 and 1050 of
    // the measured point. Its group is not written.
    putText<1971>(detail::codeText(descriptor->getCodeId()));
    putText<1972>(std::u16string_view(descriptor->getDescription()));
}

// --- annotations and linework --------------------------------------------------------------

void BasisDataC::fillPointAnnotations(const ODM::DbTechnicalPointRefC& point) {
    // The wrapper is needed here too, because pointOf can raise 20014 before the overload and its
    // own wrapper are entered.
    dropAllButStoreDamage([&] {
        if (!point.is_null()) fillPointAnnotations(pointOf(point));
    });
}

void BasisDataC::fillPointAnnotations(const ODM::TechnicalPointC& point) {
    dropAllButStoreDamage([&] {
        // The result as it is: asking for it by type would create an empty one per point.
        ODM::DbGenericResultC* result = ODM::resultWrapperOf(point.peekGenericResult());
        if (!result) return;
        const ODM::DbTechnicalPointGenResultAccessorC accessor(result);
        char16_t buffer[ODM::DbTechnicalPointGenResultAccessorC::MAX_ANNOTATION_SIZE + 2] = {};
        for (uint32_t i = 0; i < 5; ++i) {
            uint32_t value = 0;
            // An answer other than 0 passes over this annotation only. The buffer is shared by all
            // five rounds, so going on with it could print the text of the round before again.
            if (accessor.GetPointAnnotation(i, buffer, &value) != 0) continue;
            const std::u16string_view text(buffer);
            // Variable numbers are template arguments and must be constants, so the running index
            // is mapped by hand. The fifth annotation goes to 2263, not to 886.
            switch (i) {
                case 0: putText<882>(text); break;
                case 1: putText<883>(text); break;
                case 2: putText<884>(text); break;
                case 3: putText<885>(text); break;
                default: putText<2263>(text); break;
            }
        }
    });
}

void BasisDataC::fillLineworkFlag(const ODM::DbTechnicalPointRefC& point) {
    dropDatabaseErrorsButStoreDamage([&] {
        if (!point.is_null()) fillLineworkFlag(pointOf(point));
    });
}

void BasisDataC::fillLineworkFlag(const ODM::TechnicalPointC& point) {
    dropDatabaseErrorsButStoreDamage([&] {
        ODM::DbGenericResultC* result = ODM::resultWrapperOf(point.peekGenericResult());
        if (!result) return;
        ODM::DbVariantC v;
        if (!result->getVariant("_LineworkFlag", v)) return;
        // A flag that is present but has no string gives an empty text, whereas a missing flag
        // leaves 1779 untouched.
        const char16_t* t = v.getWStringPtr(nullptr);
        putText<1779>(std::u16string_view(t ? t : u""));
    });
}

// --- OTS measurement and set-up --------------------------------------------------------

void BasisDataC::fillOtsMeasurement(const SDI::OTSMeasDataC& meas) {
    // Each mask bit releases its own group: 1 the horizontal angle, 2 the vertical angle, 4
    // variable 31, 8 variable 32, 16 variable 33, 32 the three values 570 to 572. A mask of 11 (1
    // + 2 + 8) writes both angles and 32 but not 31, 33 or the three values. Groups whose bit is
    // clear are left as they are.
    const uint32_t mask = meas.GetValidityMask();
    switch (meas.GetLockMode()) {
        case 0: putText<920>(fixedText(TextT::Off)); break;
        case 1: putText<920>(fixedText(TextT::On)); break;
        case 2: putText<920>(fixedText(TextT::Lock)); break;
        default: invalidate<920>(); break;
    }
    if (mask & 1u) {
        put<21>(meas.GetHzAngle());
        // The parts land in members that the vertical angle uses again below, so they must be put
        // before the second split. The sign is not printed from here.
        UTL::RadToDMSInt(meas.GetHzAngle(), m_sign, m_degrees, m_minutes, m_wholeSeconds, -1, 0);
        put<911>(m_degrees);
        put<912>(m_minutes);
        put<913>(m_wholeSeconds);
    }
    if (mask & 8u) put<32>(meas.GetValueBit8());
    if (mask & 2u) {
        put<22>(meas.GetVAngle());
        UTL::RadToDMSInt(meas.GetVAngle(), m_sign, m_degrees, m_minutes, m_wholeSeconds, -1, 0);
        put<914>(m_degrees);
        put<915>(m_minutes);
        put<916>(m_wholeSeconds);
    }
    if (mask & 32u) {
        // The numbers run downwards: value 1 goes to 572 and value 3 to 570.
        put<572>(meas.GetTripleValue1());
        put<571>(meas.GetTripleValue2());
        put<570>(meas.GetTripleValue3());
    }
    // These two are written whatever the mask says, as are the EDM texts, the face, 87 and the
    // prism.
    put<1361>(meas.GetDoubleValue1());
    put<1362>(meas.GetDoubleValue2());
    fillEdmType(meas);
    fillEdmMode(meas);
    const uint32_t face = meas.GetFace();
    // Only faces 0 to 3 are accepted; anything else actively invalidates 1219, so no earlier face
    // stays printed.
    if (face <= 3) put<1219>(static_cast<uint16_t>(face));
    else invalidate<1219>();
    put<87>(static_cast<double>(meas.GetFloatValue()));
    if (mask & 4u) put<31>(meas.GetValueBit4());
    if (mask & 16u) put<33>(meas.GetValueBit16());
    fillPrism(meas);
}

void BasisDataC::fillPrism(const SDI::OTSMeasDataC& meas) {
    // The prism type is the index, so the order is fixed by the stored numbers: type 2 gives the
    // round prism and type 7 the tape. The 14 entries cover types 0 to 13; from 14 on 653 is
    // invalidated. The type is unsigned, so the upper bound is the only test needed.
    static constexpr TextT kPrisms[] = {
        TextT::UnknownPrism, TextT::NoPrism,      TextT::RoundPrism, TextT::Prism360,
        TextT::MiniPrism,    TextT::MiniZeroPrism, TextT::MiniPrism360, TextT::Tape,
        TextT::UserDefinedPrism, TextT::UserPrism, TextT::UserTape, TextT::KdzTape,
        TextT::Prism360Ma,   TextT::Rfx417Prism};
    put<58>(static_cast<double>(meas.GetPrismConstant()));
    const uint32_t type = meas.GetPrismType();
    if (type < std::size(kPrisms)) putText<653>(fixedText(kPrisms[type]));
    else invalidate<653>();
}

void BasisDataC::fillSetupMethod(const ODM::DbOTSInstrumentSetupRefC& setup) {
    // Indexed by the set-up method, 1 to 8; method 3 gives "Resection". Entry 0 is a null pointer
    // that must never reach string_view, which is why the test below starts at 1. For a method out
    // of range 274 is left as it is, not invalidated.
    static constexpr const char* kMethods[] = {
        nullptr, "KnownAzimuth", "KnownBackSight", "Resection", "ResectHelmert",
        "Ori.+Hgt.Transfer", "LocalCoordinates", "System", "Local Resection"};
    ODM::OTSInstrumentSetupC* s = objectOf(setup);
    if (!s) return;
    const uint8_t method = SDI::OTSSetupDataC(s->getSetupData()).GetSetupMethod();
    if (method >= 1 && method < std::size(kMethods)) putText<274>(std::string_view(kMethods[method]));
}

void BasisDataC::fillSetupValues(const ODM::DbOTSInstrumentSetupRefC& setup) {
    ODM::OTSInstrumentSetupC* s = objectOf(setup);
    if (!s) return;
    put<2271>(setup.getObjectKey());
    const SDI::OTSSetupDataC data(s->getSetupData());
    put<88>(static_cast<double>(data.GetInstrumentHeight()));
    put<616>(data.GetExtraDouble());
}

// --- GNSS RTK information ------------------------------------------------------------------

namespace {

// A text member of the GNSS record: at most its array, a 0 unit ending it earlier.
// Entry i of the number list into 2226 + i.
template <uint32_t... I>
void putListEntryAt(BasisDataC& block, uint32_t i, std::string_view text,
                    std::integer_sequence<uint32_t, I...>) {
    ((i == I ? block.putText<2226 + I>(text) : void()), ...);
}
// The variable number must be a compile-time constant, so the call is unfolded over I = 0 to 30
// and the one equal to i writes: i = 4 goes to 2230. An i of 31 or more matches nothing and writes
// nothing.
void putListEntry(BasisDataC& block, uint32_t i, std::string_view text) {
    putListEntryAt(block, i, text, std::make_integer_sequence<uint32_t, 31>());
}

template <size_t N>
std::u16string_view recordText(const char16_t (&text)[N]) {
    // The view spans the whole array, including a 0 unit and whatever follows it. The length comes
    // from the type, so an array filled to its last unit is not read past its end.
    return std::u16string_view(text, N);
}

}  // namespace

void BasisDataC::fillGnssRtkInfo(const ODM::DbTechnicalPointRefC& point) {
    dropAllButStoreDamage([&] {
        if (!point.is_null()) fillGnssRtkInfo(pointOf(point));
    });
}

void BasisDataC::fillGnssRtkInfo(const ODM::TechnicalPointC& point) {
    static constexpr const char* kNetworkKinds[] = {"Single baseline", "VRS", "FKP", "Nearest", "iVOR", "VOR"};
    static constexpr const char* kRtkFormats[] = {"None",        "Vorla4G",     "Vorla",
                                                  "RTCM_V3",     "CMR",         "RTMC_V2_1_2",
                                                  "RTMC_V2_9_2", "RTMC_V2_18_19", "RTMC_V2_20_21",
                                                  "SBAS"};
    dropAllButStoreDamage([&] {
        // Both answers are needed: a point without GPS data, or one whose data cannot be fetched,
        // writes nothing at all.
        if (!point.hasGPSMeasData()) return;
        SDI::GPSMeasDataImplC data;
        if (!point.getGPSMeasData(&data)) return;
        const SDI::GPSMeasDataImplC* g = &data;
        auto text = [](TextT t) { return fixedText(t, "TBX_BasisData", "strTmp"); };
        // Everything down to the number list hangs on this bit. The bits for 2223, 2224 and the
        // list are tested inside it, so without it they print nothing even if set. The satellite
        // counts further down do not depend on it.
        if (g->m_usValidity & SDI::GPSMeasDataImplC::VALID_RTK_FORMAT) {
            // Any network solution other than 0 counts as a network; 0 is a single baseline.
            putText<2139>(text(g->m_ulNetworkSolution != 0 ? TextT::RtkNetwork : TextT::RtkSingleBaseline));
            // A number beyond the table prints "Undef" instead of reading past its end: kind 1 is
            // "VRS", kind 6 is "Undef". The format table below works the same way with its ten
            // entries.
            putText<2140>(std::string_view(g->m_ulNetworkKind < std::size(kNetworkKinds)
                                               ? kNetworkKinds[g->m_ulNetworkKind] : "Undef"));
            putText<2141>(std::string_view(g->m_ulRtkFormat < std::size(kRtkFormats)
                                               ? kRtkFormats[g->m_ulRtkFormat] : "Undef"));
            put<2142>(static_cast<uint32_t>(g->m_ucRecordByte));
            put<2155>(g->m_ulRecordWord);
            putUnnumberedText(recordText(g->m_wszText1));
            putText<2144>(recordText(g->m_wszText2));
            // Record number 0 gives an empty but written text, not "0". The view points into a
            // temporary Text33, which lives until the end of this statement, so the view must not
            // be kept in a variable for later use.
            putText<2145>(g->m_ulRecordNumber != 0
                              ? format33("%d", static_cast<int32_t>(g->m_ulRecordNumber)).view()
                              : std::string_view());
            putText<2146>(recordText(g->m_wszText3));
            // Three outcomes: a flag that is set gives Yes, a clear one gives No for a network
            // solution, and for a single baseline the text is empty.
            if (g->m_usSecondFlag != 0) putText<2147>(text(TextT::Yes));
            else if (g->m_ulNetworkSolution != 0) putText<2147>(text(TextT::No));
            else putText<2147>(std::string_view());
            putText<2148>(recordText(g->m_wszText4));
            if (g->m_usValidity & SDI::GPSMeasDataImplC::VALID_VALUE_B)
                putText<2223>(format33("%d", g->m_usValueB).view());
            if (g->m_usValidity & SDI::GPSMeasDataImplC::VALID_VALUE_C)
                putText<2224>(format33("%d", g->m_usValueC).view());
            if (g->m_usValidity & SDI::GPSMeasDataImplC::VALID_NUMBER_LIST) {
                putText<2225>(format33("%d", g->m_usNumberListHeader).view());
                for (int32_t i = 0; i < 31; ++i) {
                    bool valid = false;
                    // Fresh in each round, so no digits of an earlier entry can remain.
                    // formatListNumber decides through valid whether entry i is written; 2226 + i
                    // stays untouched otherwise.
                    char buffer[33] = {};
                    formatListNumber(valid, buffer, i, g->m_ucNumberListCount, g->m_ausNumberList);
                    if (valid) putListEntry(*this, static_cast<uint32_t>(i), buffer);
                }
            }
        }
        // The same pair serves all three systems; each pair of variables is written only when its
        // own call answers true, so counts of one system cannot appear under another.
        uint8_t a = 0, b = 0;
        if (g->GetFirstSystemSatellites(a, b)) {
            put<2149>(static_cast<uint32_t>(a));
            put<2150>(static_cast<uint32_t>(b));
        }
        if (g->GetSecondSystemSatellites(a, b)) {
            put<2151>(static_cast<uint32_t>(a));
            put<2152>(static_cast<uint32_t>(b));
        }
        if (g->GetThirdSystemSatellites(a, b)) {
            put<2153>(static_cast<uint32_t>(a));
            put<2154>(static_cast<uint32_t>(b));
        }
    });
}

// --- images --------------------------------------------------------------------------------

void BasisDataC::fillImage(const ODM::DbImgImageRefC& image) {
    // The reference must not be null here: it is used before the helpers below make their own null
    // tests.
    const SDI::ImgImageC data = image->getImage();
    fillImageDate(data.GetAttr04());
    fillImageName(image);
    fillCameraKind(image);
    fillImageSize(image);
    fillProjectionCentre(image);
    fillImageAngles(image);
}

void BasisDataC::fillImageSize(const ODM::DbImgImageRefC& image) {
    if (image.is_null()) return;
    const SDI::ImgImageC data = image->getImage();
    // The attributes cross over: 07 goes to 2169 and 06 to 2170.
    put<2169>(static_cast<uint32_t>(data.GetAttr07()));
    put<2170>(static_cast<uint32_t>(data.GetAttr06()));
}

void BasisDataC::fillProjectionCentre(const ODM::DbImgImageRefC& image) {
    if (image.is_null()) return;
    ODM::DbImgImageC* img = image.operator->();
    const ODM::DbImgInteriorOrientationRefC interior = img->getInteriorOrientation();
    const ODM::DbImgChipWindowRefC chip = img->getChipWindow();
    const ODM::DbOTSInstrumentSetupRefC setupRef = img->getInstrumentSetup();
    // The camera model needs the interior orientation, the chip window and the set-up together,
    // and further on the calibration and the station point; if one is missing, 2177 to 2180 are
    // not written.
    if (interior.is_null() || chip.is_null() || setupRef.is_null()) return;
    const ODM::DbImgCameraCalibrationRefC calibration = interior->getCameraCalibration();
    if (calibration.is_null()) return;
    ODM::OTSInstrumentSetupC* setup = objectOf(setupRef);
    const auto stationRef = apiRef<ODM::DbTechnicalPointRefC>(setup->getStationPoint());
    if (stationRef.is_null()) return;

    const SDI::ImgImageC data = img->getImage();
    // An exclusive or of two conditions. With attribute 20 at 4.7, above pi, the result is true if
    // attribute 16 is not 1 and false if it is; at 1.5 it is the other way round.
    const bool face = (data.GetAttr20() > std::numbers::pi) != (data.GetAttr16() == 1);
    const bool onAxis = data.GetAttr03() == 3;
    SDI::OTSSetupDataC setupData(setup->getSetupData());
    // Must come before the camera is built, because the camera takes the set-up data in its
    // constructor.
    setupData.SetOrientationCorrection(0.0);
    MAT::CameraC camera(calibration->getCameraInfo(), chip->getChipWindowInfo(),
                        interior->getInteriorOrientation(), calibration->getExteriorOrientation(),
                        setupData, stationRef->getPosition(), face ? 1u : 0u, onAxis);
    // The field of view comes first, then the orientation, and only then are the centre values
    // read. If either step answers false, nothing is written.
    if (!camera.ComputeFieldOfView(1.0)) return;
    if (!camera.ComputeOrientation(data.GetAttr11(), data.GetAttr20(), data.GetAttr17())) return;
    put<2177>(camera.GetCentre1());
    put<2178>(-1.0 * get<2177>());
    put<2179>(camera.GetCentre2());
    put<2180>(camera.GetCentre3());
}

// --- job header ----------------------------------------------------------------------------

void BasisDataC::fillJobHeader(const ODM::DbJobRefC& job) {
    if (job.is_null()) return;
    ODM::DbJobC* j = job.operator->();
    putText<212>(std::u16string_view(j->getCreator()));
    putText<211>(std::u16string_view(j->getName()));

    // The comment through a 67-byte buffer, split at its first line feed.
    char comment[67] = {};
    toNarrow(comment, j->getComment(), sizeof comment);
    const std::string_view all(comment);
    const size_t lf = all.find('\n');
    // Without a line feed lf is npos and substr takes the whole comment. "North site\nphase 2"
    // gives "North site" for 1601 and "phase 2" for 1602. An empty part is not written, so a
    // comment that starts with a line feed fills 1602 alone. Further line feeds stay inside the
    // second part.
    const std::string_view first = all.substr(0, lf);
    if (!first.empty()) putText<1601>(first);
    if (lf != std::string_view::npos) {
        const std::string_view second = all.substr(lf + 1);
        if (!second.empty()) putText<1602>(second);
    }

    const uint32_t averaging = j->getAveragingMode();
    // Modes other than 1 and 2, 0 included, print as Average, so 2055 gets a text in every case.
    putText<2055>(fixedText(averaging == 1 ? TextT::JobAveragingAbsDiff
                            : averaging == 2 ? TextT::JobAveragingOff
                                             : TextT::JobAveragingAverage));
    // Only the low byte names the source: 0x0103 is cut to 3 and gives OTS & GPS. Values other
    // than 1 and 3 print as OTS only.
    const uint32_t source = j->getAveragingPoints() & 0xFFu;
    putText<2057>(fixedText(source == 1 ? TextT::JobPointsGps
                            : source == 3 ? TextT::JobPointsOtsGps
                                          : TextT::JobPointsOts));

    // Weighting: the first "AVG_METHOD" attachment that has a result for that name.
    ODM::DbDatabaseC* database = getDatabase();
    // The attachments are found through the database, not the job, so without one the texts above
    // stand and 2056 is left out.
    if (!database) return;
    ODM::DbJobAttachmentExtentC extent(*database, true);
    ODM::DbJobAttachmentIteratorC it;
    const ODM::DbJobAttachmentSortCriterionC criterion;
    extent.select(&criterion, it);
    for (; it.not_done(); it.advance()) {
        const ODM::DbJobAttachmentRefC ref = it.get_element();
        if (ref.is_null()) continue;
        ODM::DbJobAttachmentC* attachment = ref.operator->();
        const char16_t* name = attachment->getName();
        // The name must match exactly, case included; attachments without a name are passed over.
        if (!name || std::u16string_view(name) != u"AVG_METHOD") continue;
        // The first such attachment ends the walk; one without a result (asking for it by
        // name would make an empty one) leaves 2056 invalid.
        ODM::DbGenericResultC* result = attachment->peekGenericResult();
        try {
            ODM::DbVariantC v;
            if (result && result->getVariant("AVG_USE_WEIGHT", v))
                putText<2056>(fixedText(v.getBool() ? TextT::Weighted : TextT::Unweighted));
        } catch (const ODM::DbErrorC& e) {
            // An ordinary database error costs just the weighting text, since the other header
            // texts are already written; damage to the store is passed on.
            if (isStoreDamage(e)) throw;
        }
        break;
    }
}

}  // namespace TBX
