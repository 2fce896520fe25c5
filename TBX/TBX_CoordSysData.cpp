/*
 * Publishes a stored transformation set as numbered variables. fill is the entry: it clears the
 * flags, lets fetchTransformation reduce the set to a kind code, and uses that code to decide
 * which transformations and projection values are put and under which numbers. The fill helpers
 * each write one part and skip values whose stored object is missing or of another class. Several
 * numbers are shared between the helpers, so the kind code is also what keeps them from
 * overwriting one another.
 */
#include "TBX_CoordSysData.h"

#include <numbers>
#include <string_view>

#include "Bss_Err/BSS_ERR_Assert.h"
#include "ODM_DbControlPoints.h"
#include "ODM_DbEntities.h"
#include "ODM_DbParameters.h"

namespace TBX {
namespace {

constexpr double kPi = std::numbers::pi;

// The deviation of a scale factor from 1 in parts per million: 1.00001 gives 10 and 0.9996 gives
// -400, apart from rounding.
double Ppm(double scale) { return (scale - 1.0) * 1000000.0; }

// The parameter object of a transformation as the kind expected; null (an assertion naming
// the object) when it has none or one of another kind.
template <class Param>
const Param* ParamsOf(const ODM::DbTransformationRefC& transformation, const char* expected) {
    // The reference is followed without a test, so callers must have ruled out null; they do so
    // directly or through the result of fillTransformationName.
    const ODM::DbTransformationParamC* any = transformation->getTransformationParam();
    const auto* typed = dynamic_cast<const Param*>(any);
    if (!typed) BSS_ASSERT_TEXT(expected, 0, 0);
    return typed;
}

// 1 (ellipsoidal) gives 2, 2 (orthometric) gives 1, any other 0.
int32_t HeightKindCode(int32_t kind) { return kind == 1 ? 2 : kind == 2 ? 1 : 0; }

}  // namespace

// Stored kinds 0 and 8 give 0, kind 1 gives 2, kind 2 gives 3 and kind 3 gives 6. Code 20 marks a
// kind 1 set without its first transformation, and 999 a null reference or another kind.
uint32_t CoordSysDataC::fetchTransformation(const ODM::DbTransformationSetRefC& set) {
    if (set.is_null()) return 999;
    const ODM::DbTransformationSetC* s = set.operator->();
    switch (s->getKind()) {
        case 0:
        case 8: return 0;
        case 1: return s->getTransformation1().is_null() ? 20 : 2;
        case 2: return 3;
        case 3: return 6;
        default: return 999;
    }
}

// The two numberings differ in the middle: 2 becomes 3 and 3 becomes 2, while 0, 1 and 4 stay.
// Values above 4 give 0.
int32_t CoordSysDataC::residualDistributionCode(uint32_t value) {
    static constexpr int32_t kCodes[] = {0, 1, 3, 2, 4};
    return value < std::size(kCodes) ? kCodes[value] : 0;
}

// The tables are indexed by the stored numbers, so the order of their entries matters: type 5
// gives 7, type 8 gives 4 and type 11 gives 6. The -1 at type 4 is a placeholder that is not
// returned, because that type takes its code from the selector: 5 gives 115, 6 gives 104.
// Out-of-range input gives 0.
int32_t CoordSysDataC::getProjectionCode(uint32_t type, int32_t selector) {
    static constexpr int32_t kTypes[] = {0, 1, 2, 3, -1, 7, 8, 9, 4, 5, 10, 6};
    static constexpr int32_t kSelectors[] = {0,   100, 101, 102, 103, 115, 104, 105, 106,
                                             107, 108, 109, 110, 111, 112, 113, 114};
    if (type >= std::size(kTypes)) return 0;
    if (type != 4) return kTypes[type];
    return selector >= 0 && static_cast<uint32_t>(selector) < std::size(kSelectors) ? kSelectors[selector] : 0;
}

// The caller receives the unaltered result in code, including 20 and 999, while variable 445 gets
// a simplified one. A null set ends here with 999 and no variable put.
void CoordSysDataC::fill(const ODM::DbTransformationSetRefC& set, uint32_t& code) {
    clearFlags();
    code = fetchTransformation(set);
    if (set.is_null()) return;
    uint32_t kind = code;
    if (kind == 999) {
        BSS_ASSERT(false);
        kind = 0;
    }
    // Variable 445 reports 0 for a set without its transformation, yet the work goes on as kind 2,
    // so that ellipsoid, model names and projection are still put.
    if (kind == 20) {
        put<445>(int32_t{0});
        kind = 2;
    } else {
        put<445>(static_cast<int32_t>(kind));
    }
    const ODM::DbTransformationSetC* s = set.operator->();
    putText<443>(std::u16string_view(s->getName()));
    // For kind 0, which includes an unknown stored kind, just 445 and the name in 443 have been
    // put.
    if (kind == 0) return;

    if (const ODM::DbEllipsoidRefC e = s->getEllipsoid(); !e.is_null()) {
        putText<478>(std::u16string_view(e->getName()));
        put<479>(e->getSemiMajorAxis());
        const double f = e->getFlattening();
        // Variable 480 holds the inverse flattening, about 298.257 for WGS 84. A sphere has
        // flattening 0 and no inverse, so 480 is then not put.
        if (f != 0.0) put<480>(1.0 / f);
    }
    put<460>(residualDistributionCode(s->getFlags()));  // the flag byte
    if (const ODM::DbLGRMModelRefC l = s->getLGRMModel(); kind == 2 && !l.is_null())
        putText<2074>(std::u16string_view(l->getName()));
    if (const ODM::DbGeoidModelRefC g = s->getGeoidModel(); !g.is_null())
        putText<496>(std::u16string_view(g->getName()));

    const ODM::DbTransformationRefC first = s->getTransformation1();
    // The result tells whether the reference can be followed, which the Helmert functions need.
    // Kind 6 sends its first Helmert to 2059-2069, because the second transformation's hybrid uses
    // the numbers from 446 on.
    if (fillTransformationName(first)) {
        if (kind == 2) fillHelmert3d(first, false);
        if (kind == 6) fillHelmert3d(first, true);
    }
    if (kind == 3 || kind == 6) {
        const ODM::DbTransformationRefC second = s->getTransformation2();
        // Runs after the first transformation on purpose: both write 444, and the name of the
        // second is the one that remains when it exists.
        if (fillTransformationName(second)) fillHybrid(second);
    }

    const ODM::DbProjectionRefC projection = s->getProjection();
    if (projection.is_null()) return;
    const ODM::DbProjectionC& p = *projection.operator->();
    // Kinds 2 and 6 describe the projection in 481-495. Kind 3 accepts a transverse Mercator alone
    // and uses 498-503, where the scale is in parts per million.
    if (kind != 3) {
        fillProjection(p);
        return;
    }
    const auto* tm = dynamic_cast<const ODM::DbTransverseMercatorPrjParamC*>(p.getProjectionParam());
    BSS_ASSERT(tm);
    if (!tm) return;  // a projection of another type counts as missing
    put<498>(tm->getFalseEasting());
    put<499>(tm->getFalseNorthing());
    put<500>(tm->getCentralMeridian());
    put<501>(tm->getLatitudeOfOrigin());
    put<502>(tm->getZoneWidth());
    put<503>(Ppm(tm->getScaleFactor()));
}

// 444 the name and 497 the number of control-point pairs of the transformation.
bool CoordSysDataC::fillTransformationName(const ODM::DbTransformationRefC& transformation) {
    if (transformation.is_null()) return false;
    ODM::DbTransformationC* t = transformation.operator->();
    putText<444>(std::u16string_view(t->getName()));
    // An empty set puts 0, while a transformation without a set does not put 497 at all.
    if (ODM::DbControlPointPairSetC* pairs = t->getControlPointPairSet())
        put<497>(static_cast<int32_t>(pairs->count()));
    return true;
}

// A three-dimensional Helmert into 446-456, or (ownVariables) into 2059-2069.
void CoordSysDataC::fillHelmert3d(const ODM::DbTransformationRefC& transformation, bool ownVariables) {
    const auto* h = ParamsOf<ODM::DbHelmert3dTrfParamC>(
        transformation, ownVariables ? "pHelmer3dTransformation" : "pHelmert3dTransformation");
    if (!h) return;
    // The two number ranges are ordered differently: here the translation comes first and the
    // rotation centre last, below the centre comes first. The numbers therefore cannot be
    // converted by a fixed offset. This range has no height kind, but a name of its own in 2059.
    if (ownVariables) {
        putText<2059>(std::u16string_view(transformation->getName()));
        put<2060>(h->getTranslationX());
        put<2061>(h->getTranslationY());
        put<2062>(h->getTranslationZ());
        put<2063>(h->getRotationX());
        put<2064>(h->getRotationY());
        put<2065>(h->getRotationZ());
        put<2066>(Ppm(h->getScaleFactor()));
        put<2067>(h->getRotationCenterX());
        put<2068>(h->getRotationCenterY());
        put<2069>(h->getRotationCenterZ());
        return;
    }
    put<446>(h->getRotationCenterX());
    put<447>(h->getRotationCenterY());
    put<448>(h->getRotationCenterZ());
    put<449>(h->getTranslationX());
    put<450>(h->getTranslationY());
    put<451>(h->getTranslationZ());
    put<452>(h->getRotationX());
    put<453>(h->getRotationY());
    put<454>(h->getRotationZ());
    put<455>(Ppm(h->getScaleFactor()));
    put<456>(HeightKindCode(h->getParam2()));
}

// The hybrid's two-dimensional Helmert (446, 447, 449, 450, 454, 455) and its height
// approximation (456-459).
void CoordSysDataC::fillHybrid(const ODM::DbTransformationRefC& transformation) {
    const auto* hybrid = ParamsOf<ODM::DbHybrid3dTrfParamC>(transformation, "pHybrid3dParamaters");
    if (!hybrid) return;
    // The two halves are independent: one that is missing or of another class does not keep the
    // other from being put. The plane half has no Z values, so 448 and 451-453 are left out, and
    // its single angle goes to 454, the number of the Z rotation.
    if (const ODM::DbTransformationRefC plane = hybrid->getTransformation1(); !plane.is_null()) {
        if (const auto* h = ParamsOf<ODM::DbHelmert2dTrfParamC>(plane, "pHelmert2dParameters")) {
            put<446>(h->getRotationCenterX());
            put<447>(h->getRotationCenterY());
            put<449>(h->getTranslationX());
            put<450>(h->getTranslationY());
            put<454>(h->getRotationAngle());
            put<455>(Ppm(h->getScaleFactor()));
        }
    }
    if (const ODM::DbTransformationRefC height = hybrid->getTransformation2(); !height.is_null()) {
        if (const auto* a = ParamsOf<ODM::DbApprox1dTrfParamC>(height, "pApprox1dParameters")) {
            put<456>(HeightKindCode(a->getParam2()));
            put<457>(a->getSlopeX());
            put<458>(a->getSlopeY());
            put<459>(a->getHeightShift());
        }
    }
}

// Parameters of a class other than the type says are skipped without an assertion; the name and
// the projection code at the end are put all the same.
void CoordSysDataC::fillProjection(const ODM::DbProjectionC& projection) {
    using namespace ODM;
    const uint32_t type = projection.getProjectionType();
    const DbProjectionParamC* any = projection.getProjectionParam();
    auto origin = [&](const auto* p) {
        put<483>(p->getFalseEasting());
        put<484>(p->getFalseNorthing());
        put<485>(p->getCentralMeridian());
        // Decided at compile time for each parameter class: one without a latitude of origin
        // simply has no 486, and the lambda still compiles for it.
        if constexpr (requires { p->getLatitudeOfOrigin(); }) put<486>(p->getLatitudeOfOrigin());
    };
    int32_t selector = 0;
    switch (type) {
        case 1:
            if (const auto* p = dynamic_cast<const DbTransverseMercatorPrjParamC*>(any)) {
                origin(p);
                put<487>(p->getZoneWidth());
                // Here and in the other branches 488 is the plain scale factor, not parts per
                // million as in 503.
                put<488>(p->getScaleFactor());
            }
            break;
        case 2:
            if (const auto* p = dynamic_cast<const DbUtmPrjParamC*>(any)) {
                // The central meridian in radians, equal to 6 * zone - 183 degrees: zone 32 gives
                // 9 degrees and zone 1 gives -177.
                put<485>(p->getZoneNumber() * kPi / 30.0 - 61.0 * kPi / 60.0);
                put<491>(static_cast<int32_t>(p->getZoneNumber()));
                // The stored value counts from 0 and the variable from 1, as with the oblique type
                // in 490.
                put<492>(p->getHemisphere() + 1);
            }
            break;
        case 3:
            if (const auto* p = dynamic_cast<const DbLambertPrjParamC*>(any)) {
                origin(p);
                put<493>(p->getStandardParallel());
                put<488>(p->getScaleFactor());
            }
            break;
        case 4:
            // The selector stays 0 when the object is of another class, and getProjectionCode then
            // gives 0.
            if (const auto* p = dynamic_cast<const DbCustomizedPrjParamC*>(any)) selector = p->getCustomizedType();
            break;
        case 5:
            if (const auto* p = dynamic_cast<const DbObliqueMercatorPrjParamC*>(any)) {
                origin(p);
                put<489>(p->getAngle());
                put<490>(p->getObliqueMercatorType() + 1);
                put<488>(p->getScaleFactor());
            }
            break;
        case 6:
            if (const auto* p = dynamic_cast<const DbCassiniSoldnerPrjParamC*>(any)) origin(p);
            break;
        case 7:
            if (const auto* p = dynamic_cast<const DbMercatorPrjParamC*>(any)) origin(p);
            break;
        case 8:
            if (const auto* p = dynamic_cast<const DbLambert2PrjParamC*>(any)) {
                origin(p);
                put<493>(p->getFirstStandardParallel());
                put<494>(p->getSecondStandardParallel());
            }
            break;
        case 9:
            if (const auto* p = dynamic_cast<const DbPolarStereographicPrjParamC*>(any)) {
                origin(p);
                put<488>(p->getScaleFactor());
            }
            break;
        case 10:
            if (const auto* p = dynamic_cast<const DbRectifiedSkewedOrthoPrjParamC*>(any)) {
                origin(p);
                put<489>(p->getAngle());
                put<490>(p->getObliqueMercatorType() + 1);
                // Any stored value other than 0 becomes 2, and 0 becomes 1.
                put<495>(p->getRectifyType() != 0 ? 2 : 1);
                put<488>(p->getScaleFactor());
            }
            break;
        case 11:
            if (const auto* p = dynamic_cast<const DbDoubleStereographicPrjParamC*>(any)) {
                origin(p);
                put<488>(p->getScaleFactor());
            }
            break;
        default: break;
    }
    putText<481>(std::u16string_view(projection.getName()));
    put<482>(getProjectionCode(type, selector));
}

}  // namespace TBX
