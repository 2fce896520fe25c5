// The oblique Mercator (codes 5 and 10, Alaska zone 1), the stereographic of code 9 and the
// double stereographic over the whole globe (GlobeRoundTrip.h), a table of azimuths about 0,
// +-90 and 180 for codes 5 and 10, and polar origins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CvtTestSupport.h"
#include "GlobeRoundTrip.h"
#include "ProjOracle.h"
#include "projections/CVT_AlaskaZoneOne.h"
#include "projections/CVT_DoubleStereographic.h"
#include "projections/CVT_MapProjection.h"
#include "projections/CVT_ObliqueMercator.h"

namespace {

using globe::kDeg;
using globe::kMm;
using globe::kPi;
using globe::SetUpT;

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}
std::string Ell(double a, double f) { return " +a=" + Num(a) + " +rf=" + Num(1 / f); }

const double kWgsA = 6378137, kWgsF = 1 / 298.257223563;
const double kGrsA = 6378137, kGrsF = 1 / 298.257222101;
const double kBesA = 6377397.155, kBesF = 1 / 299.1528128;
const double kIntA = 6378388, kIntF = 1 / 297.0;

// The Hotine constants the set-up needs to place its singular meridians and PROJ's azimuth.
struct HotineT {
    double B, D, alphaC, gamma0, lam0;  // radians, lam0 in degrees
};
HotineT Hotine(double latC, double lonC, double angle, int kind, double f) {
    const double e2 = f * (2 - f), s = std::sin(latC * kDeg), c = std::cos(latC * kDeg);
    HotineT h;
    h.B = std::sqrt(1 + e2 * c * c * c * c / (1 - e2));
    h.D = std::max(1.0, h.B * std::sqrt(1 - e2) / (c * std::sqrt(1 - e2 * s * s)));
    h.alphaC = h.gamma0 = angle * kDeg;
    if (kind == 1)
        h.gamma0 = std::asin(std::sin(h.alphaC) / h.D);
    else
        h.alphaC = std::asin(h.D * std::sin(h.gamma0));
    const double F = h.D + (latC >= 0 ? 1 : -1) * std::sqrt(h.D * h.D - 1);
    h.lam0 = lonC - std::asin(std::clamp((F - 1 / F) / 2 * std::tan(h.gamma0), -1.0, 1.0)) / h.B / kDeg;
    return h;
}

// Code 5 (PROJ's grid unrotated, less the centre's u) or code 10 (PROJ's from the natural
// origin, rotated by the azimuth or gamma0).
SetUpT Oblique(const std::string& name, bool rectified, double latC, double lonC, double angle, int kind,
               double k0, bool flag, double fe, double fn, double a, double f) {
    const HotineT h = Hotine(latC, lonC, angle, kind, f);
    std::string p = "+proj=omerc +lat_0=" + Num(latC) + " +lonc=" + Num(lonC) + " +k_0=" + Num(k0) +
                    " +alpha=" + Num(h.alphaC / kDeg) + Ell(a, f) + " +x_0=" + Num(fe) + " +y_0=" + Num(fn);
    p += rectified ? " +no_uoff +gamma=" + Num((flag ? h.alphaC : h.gamma0) / kDeg) : " +gamma=0";
    SetUpT s{name,
            [=]() -> std::unique_ptr<CVT::ProjectionParamImplC> {
                if (rectified) {
                    auto r = std::make_unique<CVT::RectifiedSkewedOrthoPrjParamImplC>();
                    r->SetFalseEasting(fe), r->SetFalseNorthing(fn), r->SetCentralMeridian(lonC * kDeg);
                    r->SetLatitudeOfOrigin(latC * kDeg), r->SetAngle(angle * kDeg), r->SetScaleFactor(k0);
                    r->SetRectifyType(kind), r->SetRectifyFlag(flag ? 1 : 0);
                    return r;
                }
                auto r = std::make_unique<CVT::ObliqueMercatorPrjParamImplC>();
                r->SetFalseEasting(fe), r->SetFalseNorthing(fn), r->SetCentralMeridian(lonC * kDeg);
                r->SetLatitudeOfOrigin(latC * kDeg), r->SetAngle(angle * kDeg), r->SetScaleFactor(k0);
                r->SetObliqueMercatorType(kind);
                return r;
            },
            p,
            a,
            f,
            {lonC, lonC + 180, h.lam0 + 180 / h.B, h.lam0 - 180 / h.B, h.lam0 + 90 / h.B, h.lam0 - 90 / h.B}};
    // Where cos(B (lon - lam0)) is below 1e-7 PROJ takes u = A B (lon - lam0), the formulas'
    // limit at the natural origin's meridian only: a quarter turn round (the centre's meridian
    // at an azimuth of 90 degrees) that puts a point beyond the sphere's pole of the central
    // line half a turn from its place.
    // The cut as the kind's own constants place it: half a turn of the sphere from the natural
    // origin.
    CVT::ObliqueMercatorParamS p5;
    p5.falseEasting = fe, p5.falseNorthing = fn, p5.latitudeOfOrigin = latC * kDeg, p5.centralMeridian = lonC * kDeg;
    p5.angle = angle * kDeg, p5.scaleFactor = k0, p5.angleKind = kind, p5.rectified = rectified, p5.rectifyFlag = flag;
    const CVT::ObliqueMercatorConstS c = CVT::SetUpObliqueMercator(p5, a, f, true);
    s.cuts = {std::remainder(c.lambda0 + kPi / c.B, 2 * kPi), std::remainder(c.lambda0 - kPi / c.B, 2 * kPi)};
    const double B = h.B, lam0 = h.lam0;
    s.oracleAside = [=](double, double lon) {
        return std::fabs(std::cos(B * std::remainder(lon - lam0, 360.0) * kDeg)) < 1e-6;
    };
    return s;
}

template <class R>
SetUpT Scaled(const std::string& name, const char* projKind, double lat0, double lon0, double k0, double a, double f,
              std::vector<double> lines) {
    return {name,
            [=]() -> std::unique_ptr<CVT::ProjectionParamImplC> {
                auto r = std::make_unique<R>();
                r->SetFalseEasting(500000), r->SetFalseNorthing(300000), r->SetCentralMeridian(lon0 * kDeg);
                r->SetLatitudeOfOrigin(lat0 * kDeg), r->SetScaleFactor(k0);
                return r;
            },
            std::string("+proj=") + projKind + " +lat_0=" + Num(lat0) + " +lon_0=" + Num(lon0) + " +k_0=" + Num(k0) +
                " +x_0=500000 +y_0=300000" + Ell(a, f),
            a,
            f,
            lines};
}

SetUpT DoubleStereographic(const std::string& name, double lat0, double lon0, double k0, double a, double f) {
    const double e2 = f * (2 - f), c = std::cos(lat0 * kDeg);
    const double n = std::sqrt(1 + e2 * c * c * c * c / (1 - e2));
    SetUpT s = Scaled<CVT::DoubleStereographicPrjParamImplC>(name, "sterea", lat0, lon0, k0, a, f,
                                                             {lon0 + 180, lon0 + 180 / n, lon0 - 180 / n});
    const CVT::DoubleStereographicConstS d =
        CVT::SetUpDoubleStereographic({500000, 300000, lat0 * kDeg, lon0 * kDeg, k0}, a, f);
    s.cuts = {std::remainder(d.lambda0 + kPi / d.n, 2 * kPi), std::remainder(d.lambda0 - kPi / d.n, 2 * kPi)};
    return s;
}
// An origin a hair from a pole, beside PROJ's polar one (PROJ's own formulas lose the digits
// of the origin's sphere there), whose grid lies within a millimetre of its own.
SetUpT NearPolarDoubleStereographic(const std::string& name, double lat0, double lon0, double k0, double a, double f) {
    SetUpT s = DoubleStereographic(name, lat0, lon0, k0, a, f);
    s.proj = DoubleStereographic(name, lat0 > 0 ? 90 : -90, lon0, k0, a, f).proj;
    return s;
}
SetUpT Stereographic(const std::string& name, double lat0, double lon0, double k0, double a, double f) {
    return Scaled<CVT::PolarStereographicPrjParamImplC>(name, "stere", lat0, lon0, k0, a, f, {lon0 + 180});
}

SetUpT AlaskaZoneOne() {
    SetUpT s = Oblique("Alaska zone 1", false, 57, -133.66666666666666, -36.86989777777, 1, 0.9999, true, 5000000,
                       -5000000, kGrsA, kGrsF);
    s.proj = "+proj=omerc +no_uoff +lat_0=57 +lonc=-133.66666666666666 +alpha=-36.869897645844 "
             "+gamma=-36.869897645844 +k=0.9999 +x_0=5000000 +y_0=-5000000" +
             Ell(kGrsA, kGrsF);
    // Its longitudes count west from its own natural origin.
    const CVT::AlaskaZoneOneConstS c =
        CVT::SetUpAlaskaZoneOne({5000000, -5000000, 57 * kDeg, -133.66666666666666 * kDeg, 0.9999}, kGrsA, kGrsF, true);
    s.cuts = {std::remainder(-(c.lambda0West + kPi / c.B), 2 * kPi), std::remainder(-(c.lambda0West - kPi / c.B), 2 * kPi)};
    return s;
}

const std::vector<SetUpT>& SetUps() {
    static const std::vector<SetUpT> kSetUps = {
        Oblique("oblique Mercator 46 N azimuth 30", false, 46, 10, 30, 1, 0.9996, true, 100000, 200000, kWgsA, kWgsF),
        Oblique("oblique Mercator 46 N azimuth 90", false, 46, 10, 90, 1, 1, true, 0, 0, kWgsA, kWgsF),
        Oblique("oblique Mercator 60 S azimuth 150", false, -60, -170, 150, 1, 1, true, 0, 0, kIntA, kIntF),
        Oblique("RSO 30 N 175 E azimuth 90", true, 30, 175, 90, 1, 1, true, 500000, 0, kWgsA, kWgsF),
        Oblique("RSO grid angle 25", true, 20, 80, 25, 0, 0.9998, false, 0, 0, kWgsA, kWgsF),
        AlaskaZoneOne(),
        Stereographic("stereographic 60 N", 60, -170, 0.9999, kBesA, kBesF),
        Stereographic("stereographic equatorial", 0, 100, 1, kWgsA, kWgsF),
        Stereographic("stereographic north pole", 90, 0, 0.994, kWgsA, kWgsF),
        DoubleStereographic("double stereographic 52 N", 52.15616055555555, 5.38763888888889, 0.9999079, kBesA, kBesF),
        DoubleStereographic("double stereographic north pole", 90, 0, 1, kWgsA, kWgsF),
        DoubleStereographic("double stereographic south pole 180", -90, 180, 0.9999, kIntA, kIntF),
        DoubleStereographic("double stereographic 10 N", 10, 40, 1.0, kWgsA, kWgsF),
        // Its cut within the reach over the whole height of the sphere, from pole to pole.
        DoubleStereographic("double stereographic 1e-9 N", 1e-9, 120, 1.0, kWgsA, kWgsF),
        Oblique("oblique Mercator 35 S azimuth 60", false, -35, 140, 60, 1, 0.9996, true, 200000, 300000,
                kWgsA, kWgsF),
        // Origins 9e-13 radians from a pole, whose conformal latitude's cosine scales the grid
        // (it lost 1e-16 over that distance: 53 km at the reach); PROJ takes them as polar,
        // whose grid lies up to 0.7 mm from theirs at the reach, micrometres within 60 degrees.
        Stereographic("stereographic 5e-11 degrees from the north pole", 89.99999999995, 60, 0.9999, kWgsA, kWgsF),
        Stereographic("stereographic 5e-11 degrees from the south pole", -89.99999999995, -30, 0.994, kIntA, kIntF),
        // The same for the double stereographic, whose sphere's constants (the arc sine of a
        // hair below 1, the tangent of a quarter turn less a hair) put the equator 1.8 km
        // from the origin.
        NearPolarDoubleStereographic("double stereographic 5e-11 degrees from the north pole", 89.99999999995, 20,
                                     0.9999, kWgsA, kWgsF),
        NearPolarDoubleStereographic("double stereographic 5e-11 degrees from the south pole", -89.99999999995, 150,
                                     1, kBesA, kBesF),
    };
    return kSetUps;
}

class GlobeRoundTrip : public testing::TestWithParam<size_t> {};

TEST_P(GlobeRoundTrip, AnswersWithinAMillimetreBothWaysOrRefuses) {
    const globe::TallyT t = globe::RunGlobeRoundTrip(SetUps()[GetParam()]);
    EXPECT_GT(t.answered, 1000);
}

INSTANTIATE_TEST_SUITE_P(SetUps, GlobeRoundTrip, testing::Range<size_t>(0, SetUps().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string n = SetUps()[info.param].name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Codes 5 and 10 at azimuths about 0, +-90 and 180 and centres north and south: the code-5
// centre on (FN, FE), and the point scale on the centre's meridian beside PROJ's (which
// differentiates its own forward), where at +-90 degrees the formula's two cosines vanish
// together.
TEST(ObliqueMercatorAzimuths, CentreOnTheFalseOriginAndScaleOnItsMeridian) {
    const double kAzimuths[] = {1e-9,     -1e-9, 1e-4,         89.9999,     89.99999999, 90, 90.0000001, 90.0001,
                                -90,      -89.9999999, -90.0001, 179.9999999, 180, 270, 269.9999999};
    const double kLatitudes[] = {10, 46, -10, -35, 75};
    double worstCentre = 0, worstScale = 0;
    for (bool rectified : {false, true})
        for (double lat0 : kLatitudes)
            for (double az : kAzimuths) {
                SCOPED_TRACE(testing::Message() << (rectified ? "code 10" : "code 5") << " centre " << lat0
                                                << " azimuth " << Num(az));
                const SetUpT s = Oblique("azimuth", rectified, lat0, 10, az, 1, 0.9996, true, 300000, 1000000, kWgsA,
                                         kWgsF);
                globe::RunnerC r(s);
                double n, e;
                r.Map().Geo2Grid(lat0 * kDeg, 10 * kDeg, n, e);
                if (!rectified) {
                    const double d = std::hypot(n - 1000000, e - 300000);
                    EXPECT_LE(d, 1e-6) << n << " " << e;
                    worstCentre = std::max(worstCentre, d);
                }
                for (double dLat : {-4.0, -0.5, 0.0, 3.0}) {
                    const double lat = (lat0 + dLat) * kDeg, lon = 10 * kDeg;
                    double gamma, k;
                    r.ProjOracle().Factors(lat, lon, gamma, k);
                    const double own = r.Map().GetScaleFactor(false, lat, lon);
                    EXPECT_NEAR(own, k, 1e-9 * k) << "latitude " << lat0 + dLat;
                    worstScale = std::max(worstScale, std::fabs(own - k));
                }
            }
    std::printf("[ azimuths ] centre off the false origin at worst %.3g mm; scale beside PROJ's %.3g\n",
                worstCentre / kMm, worstScale);
}

// Polar origins: the double stereographic answers its own origin (0, 0 off the false origin)
// as the pole, and a pole of every kind here is answered at any longitude, its grid point
// back as the pole; only the pole opposite a polar origin is refused, at every longitude.
TEST(PolarOrigins, OriginAndPoleAtAnyLongitude) {
    const std::vector<std::pair<std::string, double>> kRefusedPoles = {
        {"stereographic north pole", -90}, {"double stereographic north pole", -90},
        {"double stereographic south pole 180", 90},
        {"stereographic 5e-11 degrees from the north pole", -90},
        {"stereographic 5e-11 degrees from the south pole", 90},
        {"double stereographic 5e-11 degrees from the north pole", -90},
        {"double stereographic 5e-11 degrees from the south pole", 90}};
    for (const SetUpT& s : SetUps()) {
        SCOPED_TRACE(s.name);
        globe::RunnerC r(s);
        for (double poleLat : {90.0, -90.0}) {
            const bool refused =
                std::find(kRefusedPoles.begin(), kRefusedPoles.end(), std::make_pair(s.name, poleLat)) != kRefusedPoles.end();
            double n0 = NAN, e0 = NAN;
            bool first = true;
            // Every kind's singular meridians among them: beyond 180 / n of the double
            // stereographic (the pole at 180 degrees from the meridian was refused), or a half
            // turn of the sphere from the natural origin of the oblique Mercator.
            std::vector<double> lons = {-180.0, -170.0, -90.0, 0.0, 45.0, 179.0, 180.0};
            for (double line : s.lines)
                for (double d : {-1e-9, 0.0, 1e-9, 0.5}) lons.push_back(std::remainder(line + d, 360.0));
            for (double lon : lons) {
                double n, e, la, lo;
                std::string why;
                const bool answered = r.Forward(poleLat * kDeg, lon * kDeg, n, e, why);
                ASSERT_EQ(answered, !refused) << poleLat << " " << lon << ": " << why;
                if (!answered) continue;
                if (first) n0 = n, e0 = e;
                first = false;
                EXPECT_LE(std::hypot(n - n0, e - e0), 1e-6) << lon;
                ASSERT_TRUE(r.Inverse(n, e, la, lo, why)) << lon << ": " << why;
                EXPECT_NEAR(la, poleLat * kDeg, 1e-15) << lon;
            }
        }
    }
    for (size_t i : {size_t{10}, size_t{11}}) {
        globe::RunnerC r(SetUps()[i]);
        double la, lo;
        std::string why;
        ASSERT_TRUE(r.Inverse(300000, 500000, la, lo, why)) << why;
        EXPECT_EQ(std::fabs(la), kPi / 2) << SetUps()[i].name;
    }
}

}  // namespace
