// The area of a national grid, a box of latitude and longitude (radians), as its forward and
// its inverse apply it. The forward refuses a point outside the box. The inverse's answer to
// the forward's own grid point of a point on the box's edge lies within the inverse's own
// error and the rounding of both directions of the edge, often just outside it: an answer
// within kAreaSlack of the box is brought onto its edge (which moves it less than 0.1 mm on
// the ground), so that a point is answered both ways or refused both ways, edges included.
#pragma once

#include <algorithm>
#include <cmath>

namespace CVT {

// 1e-11 radians, 0.064 mm on the ground: above every grid's inverse error against its
// forward (0.0001 mm and less) and far below a millimetre.
constexpr double kAreaSlack = 1e-11;

struct GridAreaS {
    double latMin, latMax, lonMin, lonMax;

    // The forward's test (a NaN is not outside: the forward's formulas carry it through).
    constexpr bool Outside(double phi, double lambda) const {
        return phi < latMin || phi > latMax || lambda < lonMin || lambda > lonMax;
    }

    // The inverse's test of its answer: false for an answer farther than kAreaSlack from the
    // box, or not a number; true otherwise, with the answer brought into the box.
    bool TakeAnswer(double& phi, double& lambda) const {
        if (!(phi >= latMin - kAreaSlack && phi <= latMax + kAreaSlack && lambda >= lonMin - kAreaSlack &&
              lambda <= lonMax + kAreaSlack))
            return false;
        phi = std::clamp(phi, latMin, latMax);
        lambda = std::clamp(lambda, lonMin, lonMax);
        return true;
    }
};

}  // namespace CVT
