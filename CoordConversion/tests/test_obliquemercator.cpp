// Oblique Mercator (codes 5 and 10) and Alaska zone 1 against PROJ's omerc, with the
// parameter checks, the Alaska routing test and the guard of the inverse iteration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_AlaskaZoneOne.h"
#include "projections/CVT_ObliqueMercator.h"

namespace {

using oracle::kDeg;
constexpr double kPi = 3.141592653589793;
// The same ellipsoid as PROJ's +ellps=GRS80, which the definitions below name; the two must stay
// in step.
constexpr double kGrs80A = 6378137.0, kGrs80F = 1 / 298.257222101;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// D of the oblique Mercator, computed here independently of the library's set-up.
double ComputeD(double phiC, double f) {
    // The squared eccentricity from the flattening.
    const double e2 = 2 * f - f * f, s = std::sin(phiC), c = std::cos(phiC);
    const double B = std::sqrt(1 + e2 * std::pow(c, 4) / (1 - e2));
    // On a sphere D would be 1 / cos(phiC); for latitude 47 on GRS80 it is about 1.465. It reaches
    // 1 at the equator, where rounding could leave it just below. The lower limit of 1 keeps
    // sin(alpha) / D within the range of asin.
    return std::max(1.0, B * std::sqrt(1 - e2) / (c * std::sqrt(1 - e2 * s * s)));
}

std::string Deg(double rad) {
    std::ostringstream o;
    // Seventeen significant digits bring a double through decimal text unchanged, so PROJ gets the
    // same angle as the library.
    o.precision(17);
    o << rad / kDeg;
    return o.str();
}

// The centre is repeated in degrees for the sampling box and must match the one given to Om in the
// same row.
struct OmCaseS {
    const char* name;
    CVT::ObliqueMercatorParamS param;
    double latC, lonC;  // degrees, for the sampling box
};

// Takes angles in degrees and stores radians. Kind 1 means the angle is the azimuth at the centre,
// kind 0 that it is gamma0. The last flag chooses the rotation: true for the azimuth, false for
// gamma0.
CVT::ObliqueMercatorParamS Om(double fe, double fn, double latC, double lonC, double angle, double k0, int kind,
                              bool rectified, bool flag) {
    CVT::ObliqueMercatorParamS p;
    p.falseEasting = fe;
    p.falseNorthing = fn;
    p.latitudeOfOrigin = latC * kDeg;
    p.centralMeridian = lonC * kDeg;
    p.angle = angle * kDeg;
    p.scaleFactor = k0;
    p.angleKind = kind;
    p.rectified = rectified;
    p.rectifyFlag = flag;
    return p;
}

// The PROJ definition of a case; code 5 uses +no_rot and is compared relative to the centre.
std::string ProjDefinition(const CVT::ObliqueMercatorParamS& p) {
    const double D = ComputeD(p.latitudeOfOrigin, kGrs80F);
    double alphaC, gamma0;
    // PROJ is always given the azimuth, so whichever angle is missing is derived from sin(gamma0)
    // = sin(alphaC) / D. For the row at latitude 47 with azimuth 50 degrees, D is about 1.465 and
    // gamma0 about 31.5 degrees.
    if (p.angleKind == 1) {
        alphaC = p.angle;
        gamma0 = std::asin(std::sin(alphaC) / D);
    } else {
        gamma0 = p.angle;
        alphaC = std::asin(D * std::sin(gamma0));
    }
    // std::to_string keeps six decimals, enough for the values in kCases such as 0.99984 and
    // 804671.299784. A new case with more digits would reach PROJ rounded.
    std::string s = "+proj=omerc +ellps=GRS80 +lat_0=" + Deg(p.latitudeOfOrigin) + " +lonc=" + Deg(p.centralMeridian) +
                    " +k_0=" + std::to_string(p.scaleFactor) + " +alpha=" + Deg(alphaC);
    // No false origin is passed for the unrotated grid; the caller subtracts PROJ's coordinates of
    // the centre and adds the offsets itself.
    if (!p.rectified) return s + " +no_rot";
    s += " +no_uoff +x_0=" + std::to_string(p.falseEasting) + " +y_0=" + std::to_string(p.falseNorthing);
    // +gamma has to stay the last parameter, because the agreement test cuts the string there to
    // put in another rotation.
    return s + " +gamma=" + Deg(p.rectifyFlag ? alphaC : gamma0);
}

// Later tests pick rows by index: 0 for the false origin, 1 for the longitude turn and 3 for kBase
// and the rectify flag. New rows belong at the end. The last row gives gamma0 as 323.13 degrees,
// the same direction as -36.87; asin in ProjDefinition brings it back into the range of -90 to 90.
const OmCaseS kCases[] = {
    {"code 5 north", Om(100000, 200000, 46, 10, 30, 0.9996, 1, false, true), 46, 10},
    {"code 5 south", Om(0, 0, -35, 150, -20, 1.0, 1, false, true), -35, 150},
    {"code 10 azimuth, rotate by azimuth", Om(500000, 1000000, 57, -133.66666666666666, -36.869897645844, 0.9999, 1,
                                              true, true),
     57, -133.66666666666666},
    {"code 10 azimuth, rotate by gamma0", Om(500000, 1000000, 47, 12, 50, 0.9999, 1, true, false), 47, 12},
    {"code 10 gamma0, rotate by gamma0", Om(0, 0, 20, 80, 25, 0.9998, 0, true, false), 20, 80},
    {"code 10 gamma0, rotate by azimuth", Om(804671.299784, 0, 4, 102.25, 323.130102354156, 0.99984, 0, true, true), 4,
     102.25},
};

TEST(ObliqueMercator, AgreesWithProjOnRandomPoints) {
    for (const OmCaseS& c : kCases) {
        // The direction is chosen at set-up, so each gets its own constants here, as a caller
        // would use them.
        const CVT::ObliqueMercatorConstS fwd = CVT::SetUpObliqueMercator(c.param, kGrs80A, kGrs80F, true);
        const CVT::ObliqueMercatorConstS inv = CVT::SetUpObliqueMercator(c.param, kGrs80A, kGrs80F, false);
        oracle::ProjC pj(ProjDefinition(c.param));
        // PROJ's unrotated grid has its y along v; the code-5 convergence (north along u)
        // is that of the grid rotated by 0.
        CVT::ObliqueMercatorParamS unrotated = c.param;
        // Sends ProjDefinition through the branch that writes +gamma, which the next lines replace
        // by 0. The false origin in that string does not matter, as pjZero is asked only for
        // factors.
        unrotated.rectified = true;
        std::string zeroDef = ProjDefinition(unrotated);
        zeroDef = zeroDef.substr(0, zeroDef.rfind(" +gamma=")) + " +gamma=0";
        oracle::ProjC pjZero(c.param.rectified ? ProjDefinition(c.param) : zeroDef);
        double x0 = 0, y0 = 0;
        // Taking PROJ's value at the centre puts both grids on the same zero before they are
        // compared.
        if (!c.param.rectified) pj.Forward(c.param.latitudeOfOrigin, c.param.centralMeridian, x0, y0);
        oracle::BoxSamplerC box(5, c.latC - 3, c.latC + 3, c.lonC - 3, c.lonC + 3);
        double worstGrid = 0, worstRoundTrip = 0, worstScale = 0, worstConv = 0;
        for (int i = 0; i < 300; ++i) {
            double lat, lon, n, e, k;
            box.Next(lat, lon);
            CVT::ObliqueMercatorForward(fwd, lat, lon, n, e, k);
            double px, py, pn, pe;
            pj.Forward(lat, lon, px, py);
            if (c.param.rectified) {
                pn = py;
                pe = px;
            } else {  // PROJ's unrotated x runs along the central line
                // At the centre px equals x0 and py equals y0, which leaves just the false origin,
                // 200000 north and 100000 east for the first row.
                pn = px - x0 + c.param.falseNorthing;
                pe = py - y0 + c.param.falseEasting;
            }
            worstGrid = std::max(worstGrid, std::hypot(n - pn, e - pe));
            double conv, pk;
            pj.Factors(lat, lon, conv, pk);
            worstScale = std::max(worstScale, std::fabs(k - pk));
            double zc, zk;
            pjZero.Factors(lat, lon, zc, zk);
            // The limit of 1e-9 rad is about 0.0002 seconds of arc.
            worstConv = std::max(worstConv, std::fabs(CVT::ObliqueMercatorConvergence(fwd, lat, lon) - zc));
            double rl, ro;
            CVT::ObliqueMercatorInverse(inv, n, e, rl, ro);
            // The longitude difference is not reduced by a full turn, so a box must stay clear of
            // 180 degrees; the easternmost one ends at 153.
            worstRoundTrip = std::max(worstRoundTrip, std::hypot(rl - lat, ro - lon));
        }
        std::printf("[ agreement ] %-36s grid %.3g m, scale %.3g, convergence %.3g rad, round trip %.3g rad\n", c.name,
                    worstGrid, worstScale, worstConv, worstRoundTrip);
        EXPECT_LT(worstConv, 1e-9) << c.name;
        EXPECT_LT(worstGrid, 1e-6) << c.name;
        EXPECT_LT(worstScale, 1e-9) << c.name;
        EXPECT_LT(worstRoundTrip, 1e-12) << c.name;
    }
}

TEST(ObliqueMercator, Code5MapsTheCentreToTheFalseOrigin) {
    // This row has two different, non-zero offsets, so swapped or dropped ones would be noticed.
    const CVT::ObliqueMercatorParamS p = kCases[0].param;
    const auto c = CVT::SetUpObliqueMercator(p, kGrs80A, kGrs80F, true);
    double n, e, k;
    CVT::ObliqueMercatorForward(c, p.latitudeOfOrigin, p.centralMeridian, n, e, k);
    EXPECT_NEAR(n, p.falseNorthing, 1e-6);
    EXPECT_NEAR(e, p.falseEasting, 1e-6);
}

TEST(ObliqueMercator, RectifyFlagChangesTheGridWhenDExceedsOne) {
    CVT::ObliqueMercatorParamS p = kCases[3].param;
    double n0, e0, n1, e1, k;
    p.rectifyFlag = false;
    CVT::ObliqueMercatorForward(CVT::SetUpObliqueMercator(p, kGrs80A, kGrs80F, true), 48 * kDeg, 13 * kDeg, n0, e0, k);
    p.rectifyFlag = true;
    CVT::ObliqueMercatorForward(CVT::SetUpObliqueMercator(p, kGrs80A, kGrs80F, true), 48 * kDeg, 13 * kDeg, n1, e1, k);
    // The angles are equal only if D is 1. Here D is about 1.465, and the rotation is by 31.5
    // degrees in one call and 50 in the other, far more than the loose limit of one metre needs.
    EXPECT_GT(std::hypot(n1 - n0, e1 - e0), 1.0);
}

TEST(ObliqueMercator, LongitudeIsReducedBothWays) {
    const auto c = CVT::SetUpObliqueMercator(kCases[1].param, kGrs80A, kGrs80F, true);
    double n, e, k, n2, e2, lat, lon;
    CVT::ObliqueMercatorForward(c, -36 * kDeg, 151 * kDeg, n, e, k);
    // A longitude given a turn farther is the same point (B is not 1: its raw difference
    // mapped 2 pi B, another place).
    CVT::ObliqueMercatorForward(c, -36 * kDeg, 151 * kDeg + 2 * kPi, n2, e2, k);
    // At latitude -35 B is about 1.0015, so an unreduced turn would be off by 2 pi * 0.0015,
    // nearly 0.01 rad.
    EXPECT_LT(std::hypot(n2 - n, e2 - e), 1e-6);
    CVT::ObliqueMercatorInverse(c, n, e, lat, lon);
    EXPECT_GE(lon, -kPi);
    EXPECT_LE(lon, kPi);
}

// The id is compared only when a failure is expected, so the passing rows leave it 0.
struct FailureCaseS {
    const char* name;
    CVT::ObliqueMercatorParamS param;
    bool forward;
    uint32_t id;
    const char* detail;  // null: no failure
};

// Changes one field in a copy, leaving the base record as it was. T is deduced from both the
// member and the value, and the two must agree exactly, which is why callers write 0.0 and
// int32_t{1} and not 0 and 1.
template <class T>
CVT::ObliqueMercatorParamS With(CVT::ObliqueMercatorParamS p, T CVT::ObliqueMercatorParamS::*field, T v) {
    p.*field = v;
    return p;
}

// Copied from kCases while the program starts, so it has to stay below that array.
const CVT::ObliqueMercatorParamS kBase = kCases[3].param;
using P = CVT::ObliqueMercatorParamS;

TEST(ObliqueMercator, ParameterChecks) {
    // At latitude 60 D is about 2, so D * sin(80 degrees) is about 1.97 and no azimuth has that
    // sine. The last row reads the same 80 degrees as an azimuth, where the sine is divided by D
    // and a gamma0 exists.
    CVT::ObliqueMercatorParamS steep = Om(0, 0, 60, 10, 80, 1.0, 0, true, false);  // |sin| > 1/D
    // The bad values lie just past their limits: 1.6 beyond pi / 2, 3.2 beyond pi, 6.2832 beyond 2
    // pi. The latitude message is spelled "of Origin" for the forward and "Of Origin" for the
    // inverse, and both spellings are compared literally.
    const FailureCaseS cases[] = {
        {"latitude 0 forward", With(kBase, &P::latitudeOfOrigin, 0.0), true, 20,
         "Invalid Oblique Mercator Projection Parameter: Latitude of Origin"},
        {"latitude 0 inverse", With(kBase, &P::latitudeOfOrigin, 0.0), false, 20,
         "Invalid Oblique Mercator Projection Parameter: Latitude Of Origin"},
        {"latitude beyond pole", With(kBase, &P::latitudeOfOrigin, 1.6), true, 20,
         "Invalid Oblique Mercator Projection Parameter: Latitude of Origin"},
        {"meridian", With(kBase, &P::centralMeridian, 3.2), false, 20,
         "Invalid Oblique Mercator Projection Parameter: Central Meridian"},
        {"scale", With(kBase, &P::scaleFactor, 0.89), true, 20,
         "Invalid Oblique Mercator Projection Parameter: Scale Factor"},
        {"angle 2 pi passes", With(kBase, &P::angle, 6.283185307179586), true, 0, nullptr},
        {"angle above 2 pi", With(kBase, &P::angle, 6.2832), true, 20,
         "Invalid Oblique Mercator Projection Parameter: Angle"},
        {"gamma0 too steep", steep, true, 20, "Invalid Oblique Mercator Projection Parameter: Angle"},
        {"azimuth kind never too steep", With(steep, &P::angleKind, int32_t{1}), true, 0, nullptr},
    };
    for (const FailureCaseS& c : cases) {
        try {
            CVT::SetUpObliqueMercator(c.param, kGrs80A, kGrs80F, c.forward);
            // Runs only when the set-up returned, so it fails for any row that names a detail.
            EXPECT_EQ(c.detail, nullptr) << c.name << " did not fail";
        } catch (const CVT::ErrorC& e) {
            // ASSERT is needed here: it leaves the test before the null detail would be added to a
            // string below, which is undefined.
            ASSERT_NE(c.detail, nullptr) << c.name << ": " << e.what();
            EXPECT_EQ(e.GetId(), c.id) << c.name;
            EXPECT_EQ(std::string(e.what()), std::string(CVT::GetErrorText(c.id)) + c.detail) << c.name;
        }
    }
}

TEST(ObliqueMercator, NonFiniteGridInputIsRefused) {
    const auto c = CVT::SetUpObliqueMercator(kBase, kGrs80A, kGrs80F, false);
    for (double v : {1e8, -1e12, 1e300, -1e300}) {  // a result or id 21, never a loop
        double lat, lon;
        try {
            CVT::ObliqueMercatorInverse(c, v, v, lat, lon);
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(e.GetId(), 21u) << v;
        }
    }
    // NaN and infinity are tried in each position, since a check on one coordinate would not
    // notice the other.
    const double bad[][2] = {{kNaN, 0}, {0, kNaN}, {INFINITY, 0}, {0, -INFINITY}};
    for (const auto& b : bad) {
        double lat = 0, lon = 0;
        try {
            CVT::ObliqueMercatorInverse(c, b[0], b[1], lat, lon);
            ADD_FAILURE() << "no failure";
        } catch (const CVT::ErrorC& e) {
            EXPECT_EQ(e.GetId(), 21u);
        }
    }
}

// Alaska zone 1.

CVT::ObliqueMercatorParamS AlaskaRecord() {
    // Zone 1 is held as a code-5 record, not rectified. Its angle is written to fewer digits than
    // atan(-3/4) and differs from it by about 1.3e-7 degrees.
    return Om(5000000.0, -5000000.0, 57, -133.66666666666666, -36.86989777777, 0.9999, 1, false, true);
}

CVT::AlaskaZoneOneParamS AlaskaValues() {
    // Filled by position, so the order must follow the struct. The record's angle is not handed
    // on.
    const CVT::ObliqueMercatorParamS r = AlaskaRecord();
    return {r.falseEasting, r.falseNorthing, r.latitudeOfOrigin, r.centralMeridian, r.scaleFactor};
}

TEST(AlaskaZoneOne, RecognisedOnlyWithItsValues) {
    EXPECT_TRUE(CVT::IsAlaskaZoneOne(AlaskaRecord()));
    // One millimetre in the false easting is already enough to make it another projection.
    EXPECT_FALSE(CVT::IsAlaskaZoneOne(With(AlaskaRecord(), &P::falseEasting, 5000000.001)));
    CVT::ObliqueMercatorParamS other = AlaskaRecord();
    other.angleKind = 0;
    EXPECT_FALSE(CVT::IsAlaskaZoneOne(other));
    // Starts again from the full record so that the rectified flag is the only difference tested.
    other = AlaskaRecord();
    other.rectified = true;  // code-10 records are never tested
    EXPECT_FALSE(CVT::IsAlaskaZoneOne(other));
}

TEST(AlaskaZoneOne, AgreesWithProjAndWithTheRectifiedFormulas) {
    oracle::ProjC pj(
        "+proj=omerc +no_uoff +lat_0=57 +lonc=-133.66666666666666 +alpha=-36.869897645844 "
        "+gamma=-36.869897645844 +k=0.9999 +x_0=5000000 +y_0=-5000000 +ellps=GRS80");
    const auto fwd = CVT::SetUpAlaskaZoneOne(AlaskaValues(), kGrs80A, kGrs80F, true);
    const auto inv = CVT::SetUpAlaskaZoneOne(AlaskaValues(), kGrs80A, kGrs80F, false);
    CVT::ObliqueMercatorParamS rso = AlaskaRecord();
    rso.rectified = true;
    // The exact angle, not the record's. The difference of 2.3e-9 rad would turn a point 1000 km
    // out by 2 mm, far over the micrometre allowed below.
    rso.angle = std::atan(-0.75);
    const auto rsoC = CVT::SetUpObliqueMercator(rso, kGrs80A, kGrs80F, true);

    oracle::BoxSamplerC box(1, 54.5, 59.5, -141, -130.5);
    double worstGrid = 0, worstRso = 0, worstRoundTrip = 0, worstScale = 0, worstConv = 0;
    for (int i = 0; i < 300; ++i) {
        double lat, lon, n, e, k, g;
        box.Next(lat, lon);
        CVT::AlaskaZoneOneForward(fwd, lat, lon, n, e, k, g);
        double px, py, pc, pk;
        pj.Forward(lat, lon, px, py);
        pj.Factors(lat, lon, pc, pk);
        worstGrid = std::max(worstGrid, std::hypot(n - py, e - px));
        worstScale = std::max(worstScale, std::fabs(k - pk));
        worstConv = std::max(worstConv, std::fabs(g - pc));
        double rn, re, rk;
        CVT::ObliqueMercatorForward(rsoC, lat, lon, rn, re, rk);
        // The general code-10 formulas are a second reference beside PROJ, so a mismatch in only
        // one of the two figures tells which side to look at.
        worstRso = std::max(worstRso, std::hypot(n - rn, e - re));
        double rl, ro;
        CVT::AlaskaZoneOneInverse(inv, n, e, rl, ro);
        worstRoundTrip = std::max(worstRoundTrip, std::hypot(rl - lat, ro - lon));
    }
    std::printf("[ agreement ] Alaska zone 1 grid %.3g m, scale %.3g, convergence %.3g rad, vs code 10 %.3g m, "
                "round trip %.3g rad\n",
                worstGrid, worstScale, worstConv, worstRso, worstRoundTrip);
    EXPECT_LT(worstGrid, 1e-6);
    EXPECT_LT(worstScale, 1e-9);
    EXPECT_LT(worstConv, 1e-9);
    EXPECT_LT(worstRso, 1e-6);
    EXPECT_LT(worstRoundTrip, 1e-12);
}

TEST(AlaskaZoneOne, CentreAndEdgeCases) {
    const auto c = CVT::SetUpAlaskaZoneOne(AlaskaValues(), kGrs80A, kGrs80F, true);
    // k and g start at values other than the expected ones, so an output left unwritten fails the
    // checks.
    double n, e, k = 0, g = 1;
    CVT::AlaskaZoneOneForward(c, 57 * kDeg, -133.66666666666666 * kDeg, n, e, k, g);
    // At the centre the scale is the projection's own factor, and the convergence is 0 because the
    // grid is turned by the azimuth there.
    EXPECT_NEAR(k, 0.9999, 1e-12);
    EXPECT_NEAR(g, 0.0, 1e-12);

    // An eastern longitude lies across the antimeridian, not mirrored onto the western one of
    // the same size; the inverse gives it back.
    double n2, e2, lat, lon;
    CVT::AlaskaZoneOneForward(c, 56 * kDeg, 170 * kDeg, n2, e2, k, g);
    CVT::AlaskaZoneOneForward(c, 56 * kDeg, -170 * kDeg, n, e, k, g);
    // Both points lie west of the centre at -133.67: 170 E is 56.3 degrees away and 170 W only
    // 36.3, so they must be far apart.
    EXPECT_GT(std::hypot(n - n2, e - e2), 1e5);
    CVT::AlaskaZoneOneInverse(c, n2, e2, lat, lon);
    // The answer has to be 170 and not the equivalent -190.
    EXPECT_NEAR(lon, 170 * kDeg, 1e-12);
    EXPECT_NEAR(lat, 56 * kDeg, 1e-12);

    // The equator lies in the image: answered beside PROJ's omerc (the zone's own grid), and its
    // grid point comes back as it (the inverse answers a latitude of exactly 0 there).
    oracle::ProjC zone("+proj=omerc +no_uoff +lat_0=57 +lonc=-133.66666666666666 +alpha=-36.869897645844 "
                       "+gamma=-36.869897645844 +k=0.9999 +x_0=5000000 +y_0=-5000000 +ellps=GRS80");
    const auto inv = CVT::SetUpAlaskaZoneOne(AlaskaValues(), kGrs80A, kGrs80F, false);
    for (double lonD : {-135.0, -100.0, -170.0, 160.0}) {
        // Adds the longitude to the message of each check in the loop that fails.
        SCOPED_TRACE(lonD);
        CVT::AlaskaZoneOneForward(c, 0.0, lonD * kDeg, n, e, k, g);
        double pe, pn;
        // PROJ answers east first, so the variables are passed in the opposite order to the
        // library's northing and easting.
        zone.Forward(0.0, lonD * kDeg, pe, pn);
        EXPECT_LT(std::hypot(n - pn, e - pe), 1e-3);
        CVT::AlaskaZoneOneInverse(inv, n, e, lat, lon);
        EXPECT_NEAR(lat, 0.0, 1e-14);
        EXPECT_NEAR(lon, lonD * kDeg, 1e-14);
    }
    CVT::AlaskaZoneOneParamS zero = AlaskaValues();
    // As a point the equator is accepted above, but as the latitude of origin 0 is refused at
    // set-up.
    zero.latitudeOfOrigin = 0;
    try {
        CVT::SetUpAlaskaZoneOne(zero, kGrs80A, kGrs80F, true);
        ADD_FAILURE();
    } catch (const CVT::ErrorC& err) {
        // The text says "Of Origin" although this is a forward set-up, unlike the general one,
        // which uses "of Origin" for that direction.
        EXPECT_EQ(std::string(err.what()),
                  std::string(CVT::GetErrorText(20)) + "Invalid Oblique Mercator Projection Parameter: Latitude Of Origin");
    }
}

}  // namespace
