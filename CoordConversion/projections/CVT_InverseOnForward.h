// The inverse of a grid whose forward is fixed as a series: the inverse series gives a first
// answer, which is then moved until the forward maps it onto the grid point. Each step adds
// the series' own change between the grid point and the forward's image of the answer, which
// cancels the series' error to first order, so one or two steps reach the micrometre.
#pragma once

#include <cmath>

namespace CVT {

// Where the forward's image lies this far from the grid point after the series, the series
// does not reach the point (metres).
constexpr double INVERSE_SERIES_REACH = 10.0;

// Forward and series take and give (first, second) and (latitude, longitude) like the grid's
// own functions; either may refuse by throwing. Returns false when the answer's image stays
// farther than 0.1 mm from the grid point (or is not finite); lat and lon are then undefined.
template <class Forward, class Series>
bool InvertOnForward(Forward forward, Series series, double first, double second, double& lat, double& lon) {
    double lat0, lon0;
    series(first, second, lat0, lon0);
    lat = lat0;
    lon = lon0;
    constexpr int kSteps = 4;
    for (int step = 0;; ++step) {
        double f, s;
        forward(lat, lon, f, s);
        const double off = std::hypot(f - first, s - second);
        if (off <= 1e-6) return true;
        if (step == kSteps || !(off < INVERSE_SERIES_REACH)) return off <= 1e-4;
        double la, lo;
        series(f, s, la, lo);
        lat += lat0 - la;
        lon += lon0 - lo;
    }
}

}  // namespace CVT
