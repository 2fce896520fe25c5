// Danish local grids Bornholm, Jylland and Sjelland (customized selectors 9, 10, 11 and,
// with the second axis reversed, 14, 15, 16): UTM on International 1924 followed by a
// bivariate polynomial to the local grid, and its counterpart in the other direction. The
// forward is the grid's definition; the inverse answers the point the forward maps within a
// millimetre of the grid point (the inverse polynomial's answer, refined on the forward where
// the pair disagrees) inside the forward's area and reach, and refuses every other grid point.
#pragma once

namespace CVT {

// One direction of one grid: degree g, then blocks P and Q of (g + 1)(g + 2) / 2 entries
// stored row by row, with the centres c1 and c2 of the two inputs.
struct DanishPolynomialS {
    int degree;
    const double* p;
    double c1;
    const double* q;
    double c2;
};

// first = sum_j y^j sum_i P[k(j)+i] x^i, second = sum_j x^j sum_i Q[k(j)+i] y^i with
// x = a - c1, y = b - c2, by nested Horner rules.
void EvaluateDanishPolynomial(const DanishPolynomialS& poly, double a, double b, double& first, double& second);
// The same values (to their rounding, not bit for bit) with the partial derivatives:
// jacobian[r][c] is the derivative of result r (first, second) by input c (a, b).
void EvaluateDanishJacobian(const DanishPolynomialS& poly, double a, double b, double& first, double& second,
                            double jacobian[2][2]);

const DanishPolynomialS& BornholmForwardPolynomial();
const DanishPolynomialS& BornholmInversePolynomial();
const DanishPolynomialS& JyllandForwardPolynomial();
const DanishPolynomialS& JyllandInversePolynomial();
const DanishPolynomialS& SjellandForwardPolynomial();
const DanishPolynomialS& SjellandInversePolynomial();

void Geo2Bornholm(double lat, double lon, double& first, double& second);
void Bornholm2Geo(double first, double second, double& lat, double& lon);
void Geo2Jylland(double lat, double lon, double& first, double& second);
void Jylland2Geo(double first, double second, double& lat, double& lon);
void Geo2Sjelland(double lat, double lon, double& first, double& second);
void Sjelland2Geo(double first, double second, double& lat, double& lon);

}  // namespace CVT
