// Coefficient tables of the Danish local grids and their nested-Horner evaluation.
#include "projections/CVT_DanishGrids.h"

namespace CVT {

namespace {

// Bornholm (degree 4, 15 entries per block).
constexpr double kBornholmFwdP[15] = {
    52222.355954,     1.0003999918,     -1.9543132669e-10, 1.9214004196e-15, -1.2249813217e-19,
    0.0014741055574,  7.9465429957e-10, -2.5561175816e-14, -1.5415582961e-20, 2.2187819566e-10,
    -2.2425885615e-14, 1.8415412e-18,   -1.0926417356e-14, 6.5851285007e-19, -1.2766025333e-18};
// Q runs its inner powers over y, so the entry near -1 multiplies y and entry 5 multiplies x. The
// second result therefore falls as b grows, and swapping P and Q would exchange the axes.
constexpr double kBornholmFwdQ[15] = {
    47875.457674,     -1.0004002847,    -5.5739930409e-10, -3.7954137372e-15, -8.5294692035e-19,
    0.0014721003307,  3.703301941e-10,  -4.377332458e-15,  -4.8011997156e-18, 5.7044426679e-10,
    9.4892208043e-15, 1.1706710507e-18, 4.2324194994e-15,  1.6689060255e-18, -1.1260303216e-19};
constexpr double kBornholmInvP[15] = {
    6109645.6608,     0.99959800064,    1.9318586062e-10,  -1.8870172378e-15, 1.2245658657e-19,
    0.0014729233533,  7.9546531725e-10, -2.5580188922e-14, -6.8693684196e-21, -2.1962553713e-10,
    2.2369816885e-14, -1.8424778852e-18, -1.0881273228e-14, 6.3729275085e-19, 1.2762267341e-18};
constexpr double kBornholmInvQ[15] = {
    495134.23016,     -0.99959770795,   -5.575816853e-10,  3.7654916286e-15, -8.4235346472e-19,
    0.0014709197601,  -3.6540821608e-10, -4.380537147e-15, 4.8008973854e-18, 5.7059554739e-10,
    -9.4793524523e-15, 1.1370338222e-18, 4.2365300238e-15, -1.6695314444e-18, -1.0981554453e-19};

// Jylland and Sjelland (degree 11, 78 entries per block). Only the entries 0, 1, 12 and 77 of
// each block are known here; every other entry is 0 (see docs/coordinates.md).
struct Block78 {
    // Row 0 holds the 12 powers 0 to 11 of the inner variable, so entry 12 opens row 1 as the
    // coefficient of the outer variable alone. Entry 77 is the single entry of row 11, the outer
    // variable to the 11th power.
    double v[78];
};
constexpr Block78 MakeBlock(double e0, double e1, double e12, double e77) {
    Block78 b{};
    b.v[0] = e0;
    b.v[1] = e1;
    b.v[12] = e12;
    b.v[77] = e77;
    return b;
}
// In a P block the last two arguments multiply y and y^11, in a Q block x and x^11.
constexpr Block78 kJyllandFwdP = MakeBlock(179608.42195, 1.0001331975, -0.019983146896, -4.0961492683e-58);
constexpr Block78 kJyllandFwdQ = MakeBlock(259885.74773, -1.0001338073, -0.019981958478, -1.5348009612e-57);
constexpr Block78 kJyllandInvP = MakeBlock(6211357.5431, 0.99946783805, -0.019969840572, 6.4954545832e-57);
constexpr Block78 kJyllandInvQ = MakeBlock(535889.35583, -0.99946722875, -0.019968652797, -1.4447927077e-57);
// The last term grows steeply: at y = 190000 it alone adds about 20.9 km to the first result.
constexpr Block78 kSjellandFwdP = MakeBlock(108580.1864, 0.99979577051, -0.019606882974, 1.7956467135e-54);
constexpr Block78 kSjellandFwdQ = MakeBlock(118032.75921, -0.99979562993, -0.019608396525, 1.3843491805e-56);
constexpr Block78 kSjellandInvP = MakeBlock(6143169.5373, 0.99981973699, -0.019607346629, 1.6983633886e-54);
constexpr Block78 kSjellandInvQ = MakeBlock(679085.21383, -0.99981987793, -0.019608860322, 1.4360336479e-56);

// A forward's centres are UTM north and east, an inverse's are local first and second. The two
// tables of a grid are not exact mirrors: Bornholm's forward maps its centre to 52222.355954,
// while the inverse is centred on 52222.336107, so centres must stay with their own blocks.
const DanishPolynomialS kBornholmFwd{4, kBornholmFwdP, 6109645.68068, kBornholmFwdQ, 495134.215516};
const DanishPolynomialS kBornholmInv{4, kBornholmInvP, 52222.336107, kBornholmInvQ, 47875.442993};
const DanishPolynomialS kJyllandFwd{11, kJyllandFwdP.v, 6211357.565339, kJyllandFwdQ.v, 535887.734971};
const DanishPolynomialS kJyllandInv{11, kJyllandInvP.v, 179608.367287, kJyllandInvQ.v, 259884.1271};
const DanishPolynomialS kSjellandFwd{11, kSjellandFwdP.v, 6143171.658806, kSjellandFwdQ.v, 679082.320128};
const DanishPolynomialS kSjellandInv{11, kSjellandInvP.v, 108578.008582, kSjellandInvQ.v, 118029.907698};

// Rows j = g..0 of a block, each inner sum by Horner in innerVar, the rows by Horner in outerVar.
double NestedHorner(const double* block, int g, double innerVar, double outerVar) {
    // Index of each row's first entry; for g = 4 these are 0, 5, 9, 12 and 14. The array limits
    // the degree to 31.
    int start[32];
    start[0] = 0;
    for (int j = 0; j < g; ++j) start[j + 1] = start[j] + g + 1 - j;
    double acc = 0.0;
    for (int j = g; j >= 0; --j) {
        double inner = 0.0;
        // Row j stops at power g - j, as no term exceeds total degree g.
        for (int i = g - j; i >= 0; --i) inner = inner * innerVar + block[start[j] + i];
        acc = acc * outerVar + inner;
    }
    return acc;
}

// The block's value and its partial derivatives by innerVar and outerVar, by the same nested
// Horner rules carried with their derivatives.
void NestedHornerWithSlopes(const double* block, int g, double innerVar, double outerVar, double& value,
                            double& byInner, double& byOuter) {
    int start[32];
    start[0] = 0;
    for (int j = 0; j < g; ++j) start[j + 1] = start[j] + g + 1 - j;
    double acc = 0.0, dInner = 0.0, dOuter = 0.0;
    for (int j = g; j >= 0; --j) {
        double inner = 0.0, slope = 0.0;
        for (int i = g - j; i >= 0; --i) {
            // The slope must be updated first, because it needs inner from before this step. For 5
            // + 3x at x = 2, slope goes 0, 3 while inner goes 3, 11.
            slope = slope * innerVar + inner;
            inner = inner * innerVar + block[start[j] + i];
        }
        // Same order rule for the rows: dOuter takes acc before the row is added.
        dOuter = dOuter * outerVar + acc;
        acc = acc * outerVar + inner;
        // The outer variable is constant here, so the row slopes combine by the same Horner rule
        // as the row values.
        dInner = dInner * outerVar + slope;
    }
    value = acc;
    byInner = dInner;
    byOuter = dOuter;
}

}  // namespace

void EvaluateDanishJacobian(const DanishPolynomialS& poly, double a, double b, double& first, double& second,
                            double jacobian[2][2]) {
    const double x = a - poly.c1, y = b - poly.c2;
    NestedHornerWithSlopes(poly.p, poly.degree, x, y, first, jacobian[0][0], jacobian[0][1]);
    // Q's inner variable is y, so its inner slope is the derivative by b and lands in column 1.
    NestedHornerWithSlopes(poly.q, poly.degree, y, x, second, jacobian[1][1], jacobian[1][0]);
}

void EvaluateDanishPolynomial(const DanishPolynomialS& poly, double a, double b, double& first, double& second) {
    // Offsets from the centre keep the high powers small. For Bornholm's forward, a point 10000 m
    // north of the centre gives x = 10000, y = 0 and a first result of about 62226.337.
    const double x = a - poly.c1, y = b - poly.c2;
    first = NestedHorner(poly.p, poly.degree, x, y);
    second = NestedHorner(poly.q, poly.degree, y, x);
}

// The accessors return references to constants that live as long as the program, so callers may
// keep them.
const DanishPolynomialS& BornholmForwardPolynomial() { return kBornholmFwd; }
const DanishPolynomialS& BornholmInversePolynomial() { return kBornholmInv; }
const DanishPolynomialS& JyllandForwardPolynomial() { return kJyllandFwd; }
const DanishPolynomialS& JyllandInversePolynomial() { return kJyllandInv; }
const DanishPolynomialS& SjellandForwardPolynomial() { return kSjellandFwd; }
const DanishPolynomialS& SjellandInversePolynomial() { return kSjellandInv; }

}  // namespace CVT
