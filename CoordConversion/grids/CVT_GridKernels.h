// Interpolation weights shared by the geoid and LGRM grids.
#pragma once

namespace CVT {

// Lagrange weights of the quadratic through the nodes -1, 0, 1 at p.
inline void QuadraticWeights(double p, double w[3]) {
    w[0] = p * (p - 1.0) / 2.0;
    w[1] = 1.0 - p * p;
    w[2] = p * (p + 1.0) / 2.0;
}

// Cubic convolution weights (Keys, parameter -0.5) of the nodes -1, 0, 1, 2 at p.
inline void ConvolutionWeights(double p, double w[4]) {
    const double p2 = p * p, p3 = p2 * p;
    w[0] = -0.5 * p3 + p2 - 0.5 * p;
    w[1] = 1.5 * p3 - 2.5 * p2 + 1.0;
    w[2] = -1.5 * p3 + 2.0 * p2 + 0.5 * p;
    w[3] = 0.5 * p3 - 0.5 * p2;
}

}  // namespace CVT
