// Shared helpers of the curve tests: the shared spatial references and points in them.
#pragma once

#include <cmath>

#include "GMP_Curve.h"
#include "GMP_Point.h"

namespace GMP::Test {

inline RefPtrC<SpatialReferenceC> Proj() {
    return GetSharedSpatialReference(SpatialReferenceC::PROJECTED);
}
inline RefPtrC<SpatialReferenceC> Geo() {
    return GetSharedSpatialReference(SpatialReferenceC::GEOGRAPHIC);
}
inline Point3DC P(double x, double y, RefPtrC<SpatialReferenceC> r = Proj()) {
    Point3DC p(r);
    p.SetXYZ(x, y, kUndefined);
    return p;
}
inline Point3DC P(double x, double y, double z, RefPtrC<SpatialReferenceC> r = Proj()) {
    Point3DC p(r);
    p.SetXYZ(x, y, z);
    return p;
}

// The station of the curve's nearest point to q (under extension 4): dense sampling, then
// golden-section refinement; for checks of station and offset against brute force.
inline double NearestStation(const CurveC& c, const Point3DC& q, int nSamples = 600) {
    const double L = c.GetLength();
    auto d2 = [&](double s) {
        Point3DC p;
        c.GetPointAt(s, 0, &p, 2, 4, nullptr, nullptr);
        return std::pow(p.GetX() - q.GetX(), 2) + std::pow(p.GetY() - q.GetY(), 2);
    };
    double best = 0, bd = 1e300;
    for (int k = 0; k <= nSamples; ++k) {
        const double s = L * k / nSamples, d = d2(s);
        if (d < bd) bd = d, best = s;
    }
    double lo = std::fmax(0, best - L / nSamples), hi = std::fmin(L, best + L / nSamples);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 80; ++i) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (d2(a) < d2(b))
            hi = b;
        else
            lo = a;
    }
    return (lo + hi) / 2;
}

}  // namespace GMP::Test
