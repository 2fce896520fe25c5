// A kind's own round trip over the whole globe, beside PROJ: a table of set-ups, each a
// parameter record and PROJ's definition of the same grid, run on a lattice of the whole
// ellipsoid (every step degrees), both poles and 1e-5, 1e-6 and 1e-7 degrees from them at
// every lattice longitude, and lattice latitudes 1e-9 degrees either side of the set-up's singular
// meridians.
//
// For every point the forward answers:
//   - its grid point lies within a millimetre of PROJ's (within 1e-5 degrees of a pole, where
//     PROJ keeps no better digits, this is left to the round trip);
//   - the inverse answers that grid point (it never refuses its own forward's point), within a
//     millimetre of the start point on the ground and of PROJ's inverse (again not within
//     1e-5 degrees of a pole).
// A point the forward refuses is refused with id 21 (or the formulas' own id-20 division),
// and the inverse answers PROJ's grid point of it with no point the forward refuses.
// CVT_GLOBE_STEP (degrees) sets a finer lattice; the default is 0.5.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CvtTestSupport.h"
#include "ProjOracle.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_MapProjection.h"

namespace globe {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr double kMm = 1e-3;

struct SetUpT {
    std::string name;
    std::function<std::unique_ptr<CVT::ProjectionParamImplC>()> record;
    std::string proj;  // PROJ's definition: x the easting, y the northing
    double a, f;
    std::vector<double> lines;  // singular meridians (degrees)
    // Points (degrees) where PROJ's formulas take a special case of their own that is not the
    // projection's (the round trip alone holds them); none by default.
    std::function<bool(double lat, double lon)> oracleAside = [](double, double) { return false; };
    // Points (degrees) the kind refuses by its definition although the formulas hold there
    // (the inverse may answer their grid points); none by default.
    std::function<bool(double lat, double lon)> refusedByDefinition = [](double, double) { return false; };
};

struct TallyT {
    long answered = 0, refused = 0;
    double worstProj = 0, worstBack = 0, worstProjBack = 0;
};

inline double LatticeStep() {
    const char* s = std::getenv("CVT_GLOBE_STEP");
    const double step = s ? std::atof(s) : 0.5;
    return step > 0.001 ? step : 0.5;
}

using cvttest::Ground;  // metres on the ground between two points near each other

// The points of the sweep (degrees).
inline std::vector<std::pair<double, double>> GlobePoints(const SetUpT& s, double step) {
    std::vector<std::pair<double, double>> points;
    const int nLat = static_cast<int>(std::lround(180 / step)), nLon = static_cast<int>(std::lround(360 / step));
    for (int i = 0; i <= nLat; ++i)
        for (int j = 0; j <= nLon; ++j) points.emplace_back(-90 + i * step, -180 + j * step);
    for (int j = 0; j <= nLon; ++j)
        for (double fromPole : {1e-5, 1e-6, 1e-7})
            for (double lat : {90 - fromPole, -90 + fromPole}) points.emplace_back(lat, -180 + j * step);
    for (double line : s.lines) {
        const double lon = std::remainder(line, 360.0);
        for (int i = 0; i <= nLat; ++i)
            for (double d : {-1e-9, 1e-9}) points.emplace_back(-90 + i * step, lon + d);
    }
    return points;
}

class RunnerC {
public:
    explicit RunnerC(const SetUpT& s) : ellipsoid_(u"", s.a, s.f), proj_(s.proj) {
        const auto r = s.record();
        projection_.SetProjectionParam(r.get());
        map_ = std::make_unique<CVT::MapProjectionImplC>(&projection_, &ellipsoid_);
    }

    bool Forward(double lat, double lon, double& n, double& e, std::string& why) const {
        try {
            map_->Geo2Grid(lat, lon, n, e);
            return true;
        } catch (const CVT::ErrorC& err) {
            why = err.what();
            EXPECT_TRUE(err.GetId() == 21u || cvttest::Detail(err).rfind("divide by zero in Geo2", 0) == 0) << why;
            return false;
        }
    }
    bool Inverse(double n, double e, double& lat, double& lon, std::string& why) const {
        try {
            map_->Grid2Geo(n, e, lat, lon);
            return true;
        } catch (const CVT::ErrorC& err) {
            why = err.what();
            return false;
        }
    }
    // PROJ's grid point as (northing, easting); false where PROJ gives none.
    bool Proj(double lat, double lon, double& n, double& e) const {
        double x, y;
        proj_.Forward(lat, lon, x, y);
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e20 || std::fabs(y) > 1e20) return false;
        n = y;
        e = x;
        return true;
    }
    CVT::MapProjectionImplC& Map() const { return *map_; }
    const oracle::ProjC& ProjOracle() const { return proj_; }

private:
    CVT::EllipsoidImplC ellipsoid_;
    CVT::ProjectionImplC projection_;
    std::unique_ptr<CVT::MapProjectionImplC> map_;
    oracle::ProjC proj_;
};

// Runs the sweep of one set-up; failures are reported through GoogleTest (the first few of
// each kind in full, then counted).
inline TallyT RunGlobeRoundTrip(const SetUpT& s) {
    RunnerC r(s);
    TallyT t;
    int reported = 0;
    auto fail = [&](const std::string& what) {
        if (++reported <= 12) ADD_FAILURE() << s.name << ": " << what;
    };
    char b[256];
    for (const auto& [latD, lonD] : GlobePoints(s, LatticeStep())) {
        const double lat = latD * kDeg, lon = lonD * kDeg;
        const bool nearPole = 90 - std::fabs(latD) < 1.01e-5, aside = nearPole || s.oracleAside(latD, lonD);
        double n, e, pn, pe, la, lo;
        std::string why;
        if (!r.Forward(lat, lon, n, e, why)) {
            ++t.refused;
            // PROJ's grid point of a refused point: the inverse refuses it too, or answers
            // another point (at an edge, a rounding away) that the forward answers.
            double fn, fe;
            std::string whyBack;
            if (!aside && !s.refusedByDefinition(latD, lonD) && r.Proj(lat, lon, pn, pe) &&
                r.Inverse(pn, pe, la, lo, why) && !r.Forward(la, lo, fn, fe, whyBack)) {
                std::snprintf(b, sizeof b, "(%.10g, %.10g) refused forward; the inverse of its PROJ grid point answers "
                              "(%.12g, %.12g), which the forward refuses", latD, lonD, la / kDeg, lo / kDeg);
                fail(b);
            }
            continue;
        }
        ++t.answered;
        if (!aside) {
            if (!r.Proj(lat, lon, pn, pe)) {
                std::snprintf(b, sizeof b, "(%.10g, %.10g) answered, PROJ gives no grid point", latD, lonD);
                fail(b);
            } else {
                const double d = std::hypot(n - pn, e - pe);
                t.worstProj = std::max(t.worstProj, d);
                if (d > kMm) {
                    std::snprintf(b, sizeof b, "(%.10g, %.10g) forward %.6g m from PROJ", latD, lonD, d);
                    fail(b);
                }
            }
        }
        if (!r.Inverse(n, e, la, lo, why)) {
            std::snprintf(b, sizeof b, "(%.10g, %.10g) inverse refuses its forward's grid point (%.12g, %.12g): ", latD,
                          lonD, n, e);
            fail(b + why);
            continue;
        }
        const double back = Ground(s.a, s.f, la, lo, lat, lon);
        t.worstBack = std::max(t.worstBack, back);
        if (back > kMm) {
            std::snprintf(b, sizeof b, "(%.10g, %.10g) comes back %.6g m away, at (%.12g, %.12g)", latD, lonD, back,
                          la / kDeg, lo / kDeg);
            fail(b);
        }
        // PROJ's inverse of the grid point, on the ground (the grid may be stretched many times
        // far from the line or the origin of a kind).
        double pla, plo;
        if (!aside && (r.ProjOracle().Inverse(e, n, pla, plo), std::isfinite(pla) && std::isfinite(plo))) {
            const double d = Ground(s.a, s.f, la, lo, pla, plo);
            t.worstProjBack = std::max(t.worstProjBack, d);
            if (d > kMm) {
                std::snprintf(b, sizeof b, "(%.10g, %.10g) inverse's answer %.6g m from PROJ's", latD, lonD, d);
                fail(b);
            }
        }
    }
    if (reported > 12) ADD_FAILURE() << s.name << ": " << reported << " failures in all";
    std::printf("[ globe ] %-36s answered %7ld, refused %7ld; worst beside PROJ %.3g mm, back %.3g mm, answer beside "
                "PROJ's %.3g mm\n",
                s.name.c_str(), t.answered, t.refused, t.worstProj / kMm, t.worstBack / kMm, t.worstProjBack / kMm);
    return t;
}

}  // namespace globe
