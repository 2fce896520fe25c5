// The inverse of a grid whose forward and inverse are fixed as separate series: the inverse
// series' answer x0 = G(t) of the grid point t, corrected once by the series' own change
// between t and the forward's image F(x0) of that answer, x1 = x0 + G(t) - G(F(x0)). The
// correction cancels the series' error to first order, so what is left is the error times its
// own relative change across that error: below a micrometre where the series is centimetres
// off. There is no convergence test: the grids using it state their measured bound, and the
// caller applies the forward's area test to the answer.
#pragma once

namespace CVT {

// How near (metres of grid) an inverse's answer must be taken back by its own forward to the
// grid point asked, where an inverse checks itself on its forward (beyond a series' range, at
// an edge); an answer farther off is refused.
constexpr double kOwnForwardMetres = 1e-3;

// Forward and series take and give (first, second) and (latitude, longitude) like the grid's
// own functions; the forward is the grid's formulas without its area test.
template <class Forward, class Series>
void InvertCorrectedOnForward(Forward forward, Series series, double first, double second, double& lat,
                              double& lon) {
    double lat0, lon0, f, s, la, lo;
    series(first, second, lat0, lon0);
    forward(lat0, lon0, f, s);
    series(f, s, la, lo);
    lat = lat0 + (lat0 - la);
    lon = lon0 + (lon0 - lo);
}

}  // namespace CVT
