/*
 * Estimates the parameters of coordinate transformations from pairs of control points by least
 * squares. An Init method installs a transformation set in the shared converter, and the
 * estimators use that converter to bring source points to the local grid. The 2D Helmert, height
 * and affine estimators count the usable pairs, build one matrix row per observed coordinate or
 * height, solve, and write parameters, standard deviations, variance and residuals back to the
 * caller's objects. The kind methods chain a Helmert fit with a height fit, and DetermineKind3 and
 * DetermineKind7 also change the installed set. The wrapper class at the end checks its arguments
 * before it hands over to the implementation.
 */
#include "determination/CVT_Determination.h"

#include <cmath>
#include <memory>
#include <vector>

#include "conversion/CVT_Error.h"
#include "determination/CVT_LeastSquares.h"

namespace CVT {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The same values as WGS84_SEMI_MAJOR_AXIS and Wgs84Flattening; DetermineKind3 builds its
// ellipsoid from them.
constexpr double kWgsA = 6378137.0;
constexpr double kWgsF = 1 / 298.257223563;

const char* const kAllFixed = "all parameres fixed -> no determination possible";
const char* const kTooFew = "not enough observations -> no determination possible";
const char* const kNotInitialised = "not initialisized -> no determination possible";

// Usage is a bit mask: 1 for position, 2 for height, so a pair with usage 3 passes both tests.
bool UsedForPosition(const ControlPointPairImplC& p) { return (p.GetUsage() & 1) != 0; }
bool UsedForHeight(const ControlPointPairImplC& p) { return (p.GetUsage() & 2) != 0; }

// A conversion error of a point: 21 and 71 (and 61 where the caller asks) become the given
// ids with the point's id as wide text; other ids pass unchanged.
[[noreturn]] void RaiseForPoint(const ErrorC& e, const TransformationControlPointImplC& point, uint32_t outside,
                                uint32_t outsideLgrm, uint32_t outsideGeoid) {
    const uint32_t id = e.GetId();
    if (id == 21) ThrowErrorW(outside, point.GetPointId(), 0);
    if (id == 71) ThrowErrorW(outsideLgrm, point.GetPointId(), 0);
    if (id == 61 && outsideGeoid != 0) ThrowErrorW(outsideGeoid, point.GetPointId(), 0);
    ThrowError(id, e.what(), 1);
}

// Writes v(2k), v(2k + 1) into the position pairs' residuals (z kept).
void WritePositionResiduals(ControlPointPairSetImplC& pairs, const MatrixT& v) {
    // k counts only the pairs used for position, so row 2k belongs to the k-th used pair. This
    // holds only while the estimators gather their observations in the same set order and with the
    // same test.
    int32_t k = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        ControlPointPairImplC& p = pairs.At(i);
        if (!UsedForPosition(p)) continue;
        ODM::CoordinatePointC r = p.Residuals();
        r.m_dX = v(2 * k, 0);
        r.m_dY = v(2 * k + 1, 0);
        p.SetResiduals(r);
        ++k;
    }
}

}  // namespace

DeterminationImplC::DeterminationImplC(const DeterminationImplC& o)
    : API::ImplObjectC(o), m_ulBothPairs(o.m_ulBothPairs), m_ulPositionPairs(o.m_ulPositionPairs),
      m_ulHeightPairs(o.m_ulHeightPairs), m_oConverter(o.m_oConverter) {}

DeterminationImplC& DeterminationImplC::operator=(const DeterminationImplC& o) {
    // The counts and the converter are assigned; the base part stays this object's own.
    if (this != &o) {
        m_ulBothPairs = o.m_ulBothPairs;
        m_ulPositionPairs = o.m_ulPositionPairs;
        m_ulHeightPairs = o.m_ulHeightPairs;
        m_oConverter = o.m_oConverter;
    }
    return *this;
}

API::BaseC* DeterminationImplC::GetApiObject() { return WrapperOf<DeterminationC>(this); }

void DeterminationImplC::CountPairs(const ControlPointPairSetImplC& pairs) {
    // The three counts are disjoint: a pair with usage 3 counts only as a both-pair. Estimators
    // add the both-pairs to the count they need, and the reset here keeps that sum from growing
    // over repeated calls.
    m_ulBothPairs = m_ulPositionPairs = m_ulHeightPairs = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        switch (pairs.At(i).GetUsage() & 3) {
            case 3: ++m_ulBothPairs; break;
            case 1: ++m_ulPositionPairs; break;
            case 2: ++m_ulHeightPairs; break;
            default: break;
        }
    }
}

// --- set-up

void DeterminationImplC::Install(uint32_t kind, const EllipsoidImplC* e, const ProjectionImplC* p,
                                 const TransformationImplC* t1, const TransformationImplC* t2,
                                 const GeoidModelImplC* g, const LGRMModelImplC* l) {
    // The set is built from an empty one and not read back from the converter, so nothing of an
    // earlier set-up is merged into it. A part given as null goes in as null.
    TransformationSetImplC set;
    set.SetKind(kind);
    set.SetEllipsoid(e);
    set.SetProjection(p);
    set.SetTransformation1(t1);
    set.SetTransformation2(t2);
    set.SetGeoidModel(g);
    set.SetLGRMModel(l);
    m_oConverter.SetTransformationSet(set);
}

void DeterminationImplC::InitKind2(const EllipsoidImplC* e, const ProjectionImplC* p, const GeoidModelImplC* g,
                                   const LGRMModelImplC* l) {
    if (!e || !p) ThrowError(50, "ellipsoid or projection not set", 0);
    Install(2, e, p, nullptr, nullptr, g, l);
}
// No ellipsoid or projection is asked for, because DetermineKind3 makes both itself from the
// control points.
void DeterminationImplC::InitKind3(const GeoidModelImplC* g) { Install(3, nullptr, nullptr, nullptr, nullptr, g, nullptr); }
void DeterminationImplC::InitKind4(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t,
                                   const GeoidModelImplC* g) {
    if (!e || !p || !t) ThrowError(50, "ellipsoid, projection or datum transformation not set", 0);
    Install(4, e, p, t, nullptr, g, nullptr);
}
void DeterminationImplC::InitKind5(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t,
                                   const GeoidModelImplC* g) {
    if (!e || !p || !t) ThrowError(50, "ellipsoid, projection or datum transformation not set", 0);
    Install(5, e, p, t, nullptr, g, nullptr);
}
void DeterminationImplC::InitKind6(const GeoidModelImplC* g) { Install(6, nullptr, nullptr, nullptr, nullptr, g, nullptr); }
void DeterminationImplC::InitKind7(const GeoidModelImplC* g) { Install(7, nullptr, nullptr, nullptr, nullptr, g, nullptr); }
void DeterminationImplC::InitKind8(const EllipsoidImplC* e, const ProjectionImplC* p, const TransformationImplC* t1,
                                   const TransformationImplC* t2, const GeoidModelImplC* g, const LGRMModelImplC* l) {
    // Both transformations may be null here, and DetermineKind8 accordingly tests only the
    // ellipsoid and the projection.
    if (!e || !p) ThrowError(50, "ellipsoid or projection not set", 0);
    Install(8, e, p, t1, t2, g, l);
}

// --- entry methods

void DeterminationImplC::HeightStep(ControlPointPairSetImplC& pairs, Approx1dTrfParamImplC& height,
                                    double heightSd[3], double* heightVariance) {
    // The search for a height pair comes first because DetermineApprox1d raises error 51 when
    // there is none, while a determination from positions alone is allowed here.
    bool any = false;
    for (uint32_t i = 0; i < pairs.Size() && !any; ++i) any = UsedForHeight(pairs.At(i));
    if (any) {
        DetermineApprox1d(pairs, height, heightSd, heightVariance);
        return;
    }
    // With no height pair the caller's record is replaced by a fresh one that takes over nothing
    // but the height kind, so no correction of an earlier run survives.
    Approx1dTrfParamImplC fresh;
    fresh.SetHeightKind(height.GetHeightKind());
    height = fresh;
    heightSd[0] = heightSd[1] = heightSd[2] = 0;
    *heightVariance = 0;
}

void DeterminationImplC::RunKind4Steps(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                       Approx1dTrfParamImplC& height, double positionSd[4], double* positionVariance,
                                       double heightSd[3], double* heightVariance) {
    // The Helmert result is not put into the converter, so the height step works on the same
    // untransformed grid coordinates as the position step. If the position step raises, the height
    // record has not been touched.
    DetermineHelmert2d(pairs, helmert, positionSd, positionVariance);
    HeightStep(pairs, height, heightSd, heightVariance);
}

void DeterminationImplC::DetermineKind4(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                        Approx1dTrfParamImplC& height, double positionSd[4],
                                        double* positionVariance, double heightSd[3], double* heightVariance) {
    // The parts tested are those InitKind4 insists on, so this catches a call made before a
    // set-up. The installed set is then used as it stands.
    if (!m_oConverter.GetEllipsoid() || !m_oConverter.GetProjection() || !m_oConverter.GetTransformation1())
        ThrowError(50, kNotInitialised, 0);
    RunKind4Steps(pairs, helmert, height, positionSd, positionVariance, heightSd, heightVariance);
}

void DeterminationImplC::DetermineKind7(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                        Approx1dTrfParamImplC& height, double positionSd[4],
                                        double* positionVariance, double heightSd[3], double* heightVariance) {
    // The set is read back, given kind 7 and installed again, which keeps its other parts. The
    // converter stays at kind 7 after the call.
    TransformationSetImplC set;
    m_oConverter.GetTransformationSet(set);
    set.SetKind(7);
    m_oConverter.SetTransformationSet(set);
    RunKind4Steps(pairs, helmert, height, positionSd, positionVariance, heightSd, heightVariance);
}

void DeterminationImplC::DetermineKind8(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                        Approx1dTrfParamImplC& height, double positionSd[4],
                                        double* positionVariance, double heightSd[3], double* heightVariance) {
    if (!m_oConverter.GetEllipsoid() || !m_oConverter.GetProjection()) ThrowError(50, kNotInitialised, 0);
    RunKind4Steps(pairs, helmert, height, positionSd, positionVariance, heightSd, heightVariance);
}

void DeterminationImplC::DetermineKind3(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& helmert,
                                        Approx1dTrfParamImplC& height, double positionSd[4],
                                        double* positionVariance, double heightSd[3], double* heightVariance,
                                        TransverseMercatorPrjParamImplC& projection) {
    // The projection record is purely output: whatever the caller had in it is overwritten, with a
    // zone width of 6 degrees in radians (about 0.10472). Latitude of origin and central meridian
    // are only placeholders until the means below are known.
    projection.SetFalseEasting(0);
    projection.SetFalseNorthing(0);
    projection.SetLatitudeOfOrigin(0);
    projection.SetCentralMeridian(0);
    projection.SetScaleFactor(1.0);
    projection.SetZoneWidth(kPi * 6 / 180);
    // This set is changed locally and installed only after the loop, so the geodetic conversions
    // in the loop still run with the set that was installed before the call.
    TransformationSetImplC set;
    m_oConverter.GetTransformationSet(set);
    set.SetKind(3);
    double sumLat = 0, sumLon = 0;
    uint32_t points = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        if (!UsedForPosition(pair)) continue;
        ODM::PositionC out;
        try {
            m_oConverter.ConvertToWgs84Geodetic(PositionOf(pair.Source()), &out);
        } catch (const ErrorC& e) {
            // A point without its geoid file has no position to contribute: left out.
            if (e.GetId() == 60) continue;
            ThrowError(e.GetId(), e.what(), 1);
        }
        sumLat += out.m_oPoint.m_dX;
        sumLon += out.m_oPoint.m_dY;
        // Only converted points enter the divisor. A point left out here still takes part in
        // DetermineHelmert2d, which gathers its pairs anew and converts them without the geoid
        // model.
        ++points;
    }
    // Without a position the origin would be 0 / 0.
    if (points == 0) ThrowError(51, kTooFew, 0);
    // The origin is the plain mean of latitudes and longitudes in radians: latitudes 0.80 and 0.82
    // give 0.81. It puts the projection's centre amid the points.
    projection.SetLatitudeOfOrigin(sumLat / points);
    projection.SetCentralMeridian(sumLon / points);
    const ProjectionImplC local(u"", &projection);
    const EllipsoidImplC wgs(u"WGS 84", kWgsA, kWgsF);
    set.SetProjection(&local);
    set.SetEllipsoid(&wgs);
    // The set has to be installed before the fit, because DetermineHelmert2d projects the source
    // points with whatever projection the converter holds.
    m_oConverter.SetTransformationSet(set);
    DetermineHelmert2d(pairs, helmert, positionSd, positionVariance);
    HeightStep(pairs, height, heightSd, heightVariance);
}

// --- conversions of source points

void DeterminationImplC::ToLocalGridWithoutGeoid(const ODM::PositionC& in, ODM::PositionC& out) {
    const GeoidModelImplC* model = m_oConverter.GetGeoidModel();
    // A copy is taken before the model is removed, so it can be put back whichever way the
    // conversion ends. Without a model there is nothing to hold and nothing to restore.
    const std::unique_ptr<GeoidModelImplC> held(model ? new GeoidModelImplC(*model) : nullptr);
    m_oConverter.SetGeoidModel(nullptr);
    try {
        m_oConverter.ConvertToLocalGrid(in, &out);
    } catch (const ErrorC&) {
        // The conversion's error is the one to report; a model that cannot be reloaded now
        // stays out.
        try {
            // A failure to restore is caught inside its own handler. Once that handler has ended,
            // the bare throw below raises the conversion's error again and not the one from the
            // reload.
            if (held) m_oConverter.SetGeoidModel(held.get());
        } catch (const ErrorC&) {
        }
        throw;
    }
    // After a successful conversion a failed restore does reach the caller, since no other error
    // would tell that the model is gone.
    if (held) m_oConverter.SetGeoidModel(held.get());
}

// --- 2D Helmert

void DeterminationImplC::DetermineHelmert2d(ControlPointPairSetImplC& pairs, Helmert2dTrfParamImplC& r, double sd[4],
                                            double* variance) {
    // Fits target = C + T + m R (source - C) in the plane, where C is the centroid of the source
    // points or zero. The fixed angle and scale flags choose one of four cases, which share the
    // observations, the translation columns and the output at the end.
    CountPairs(pairs);
    const int32_t fixed = r.GetFixedParameters();
    if ((fixed & 15) == 15) ThrowError(50, kAllFixed, 0);
    // CountPairs and UsedForPosition test the same bit, so n equals the number of entries the loop
    // below puts into each vector. The later loops index up to n on that ground.
    m_ulPositionPairs += m_ulBothPairs;
    const int32_t n = static_cast<int32_t>(m_ulPositionPairs);
    if (n == 0) ThrowError(51, kTooFew, 0);

    std::vector<double> X, Y, Lx, Ly;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        if (!UsedForPosition(pair)) continue;
        ODM::PositionC grid;
        try {
            ToLocalGridWithoutGeoid(PositionOf(pair.Source()), grid);
        } catch (const ErrorC& e) {
            // Errors 21 and 71 become 53 and 55 with the point's id. The 0 means that a geoid
            // error 61 keeps its own id.
            RaiseForPoint(e, pair.Source(), 53, 55, 0);
        }
        X.push_back(grid.m_oPoint.m_dX);
        Y.push_back(grid.m_oPoint.m_dY);
        // Target coordinates go in as stored, without conversion, so they have to be in the plane
        // system the fit is meant to reach.
        Lx.push_back(pair.Target().Coordinates().m_dX);
        Ly.push_back(pair.Target().Coordinates().m_dY);
    }
    double mx = 0, my = 0;
    for (int32_t k = 0; k < n; ++k) mx += X[k], my += Y[k];
    mx /= n, my /= n;

    // The fixed mask: 1 translation X, 2 translation Y, 4 angle, 8 scale. The value 15 was refused
    // above, so at least one unknown remains.
    const bool fixTx = fixed & 1, fixTy = fixed & 2, fixAngle = fixed & 4, fixScale = fixed & 8;
    const int32_t t = (fixTx ? 1 : 0) + (fixTy ? 1 : 0);
    const int32_t nrc = r.GetNoRotationCenter();
    // Cases A and B reduce unless the record says 1; C and D reduce for 0 and 2.
    const bool reduce = !fixAngle ? nrc != 1 : (nrc == 0 || nrc == 2);
    // The choice is written back as 2 (reduced) or 1 (not reduced). A second run with the same
    // record then chooses the same way, in all four cases.
    r.SetNoRotationCenter(reduce ? 2 : 1);

    // Columns: the free translations, then the case's own.
    int32_t col = 0;
    // A column of -1 marks a fixed translation. With X fixed and Y free, cTx is -1, cTy is 0 and
    // col ends at 1, so the case's own unknowns start in column 1.
    const int32_t cTx = fixTx ? -1 : col++;
    const int32_t cTy = fixTy ? -1 : col++;
    // A free translation starts from 0, while a fixed one keeps the caller's value. The values are
    // read only after this reset.
    if (!fixTx) r.SetTranslationX(0);
    if (!fixTy) r.SetTranslationY(0);
    const double tx = r.GetTranslationX(), ty = r.GetTranslationY();
    std::vector<double> Xp(n), Yp(n);
    MatrixT L0(2 * n, 1);
    // Even rows hold x and odd rows y. The source centroid is taken off the target too, so the
    // translation is the shift left at the rotation centre. With centroid (1000, 2000), source
    // (1010, 2005) and target (1013, 2004), the reduced source is (10, 5) and L0 is (13, 4); with
    // no rotation and scale 1 that leaves a translation of (3, -1).
    for (int32_t k = 0; k < n; ++k) {
        Xp[k] = reduce ? X[k] - mx : X[k];
        Yp[k] = reduce ? Y[k] - my : Y[k];
        L0(2 * k, 0) = (reduce ? Lx[k] - mx : Lx[k]) - (fixTx ? tx : 0);
        L0(2 * k + 1, 0) = (reduce ? Ly[k] - my : Ly[k]) - (fixTy ? ty : 0);
    }
    auto translationColumns = [&](MatrixT& A, int32_t k) {
        if (cTx >= 0) A(2 * k, cTx) = 1;
        if (cTy >= 0) A(2 * k + 1, cTy) = 1;
    };
    // With add false the solution replaces the translations; with add true it is a correction on
    // top of them, as the iteration of case B needs. Fixed translations are not touched.
    auto takeTranslations = [&](const MatrixT& x, bool add) {
        if (cTx >= 0) r.SetTranslationX((add ? r.GetTranslationX() : 0) + x(cTx, 0));
        if (cTy >= 0) r.SetTranslationY((add ? r.GetTranslationY() : 0) + x(cTy, 0));
    };

    LeastSquaresT s;
    int32_t u = 0;
    double sdAngle = 0, sdScale = 0;
    if (!fixAngle) {
        // Cases A and B: x = tx + a X' - b Y', y = ty + b X' + a Y'.
        r.SetRotationAngle(0);
        if (!fixScale) r.SetScaleFactor(1);
        // The unknowns are a, b and the free translations. With both translations free, one pair
        // gives two equations for four unknowns and raises error 51, while two pairs give exactly
        // four.
        u = 4 - t;
        if (2 * n < u) ThrowError(51, kTooFew, 0);
        // With a = m cos(angle) and b = m sin(angle) the model is linear, so it is solved in one
        // step without start values. Case B uses this solution only as the start of its iteration.
        const int32_t ca = col, cb = col + 1;
        MatrixT A(2 * n, u);
        for (int32_t k = 0; k < n; ++k) {
            translationColumns(A, k);
            A(2 * k, ca) = Xp[k], A(2 * k, cb) = -Yp[k];
            A(2 * k + 1, ca) = Yp[k], A(2 * k + 1, cb) = Xp[k];
        }
        s = SolveNormalEquations(A, L0);
        takeTranslations(s.x, false);
        const double a = s.x(ca, 0), b = s.x(cb, 0);
        // atan2 keeps the quadrant that b / a would lose: a = 0 and b = 2 give an angle of pi/2
        // and a scale of 2.
        r.SetRotationAngle(std::atan2(b, a));
        if (!fixScale) {
            r.SetScaleFactor(std::sqrt(a * a + b * b));
            const double sigma = std::sqrt(UnitVariance(s.v, 2 * n, u));
            // The deviations of a and b are carried over to angle and scale by the partial
            // derivatives of atan2 and of the root, with no covariance term. For a = 0 and b = 2,
            // q is 4, so sdAngle is sa / 2 and sdScale is sb.
            const double sa = std::sqrt(s.Q[ca]) * sigma, sb = std::sqrt(s.Q[cb]) * sigma, q = a * a + b * b;
            const double m = std::sqrt(q);
            sdAngle = std::sqrt((a / q) * (a / q) * sb * sb + (b / q) * (b / q) * sa * sa);
            sdScale = std::sqrt((a / m) * (a / m) * sa * sa + (b / m) * (b / m) * sb * sb);
        } else {
            // Case B: Gauss-Newton on the angle with the scale held.
            const double m = r.GetScaleFactor();
            // One unknown fewer than in the linear solution, as a and b give way to the angle
            // alone.
            u = 3 - t;
            const int32_t cAngle = col;
            // Start values one away from the current ones make the first test fail, so at least
            // one correction is computed with the scale held.
            double prevTx = r.GetTranslationX() + 1, prevTy = r.GetTranslationY() + 1, prevAngle = r.GetRotationAngle() + 1;
            int32_t count = 0;
            for (;;) {
                // Stops when the last pass moved the angle by at most 1e-5 radians and each
                // translation by at most 0.001 in coordinate units. A fixed translation does not
                // move and so passes once its first comparison is over.
                if (std::fabs(prevAngle - r.GetRotationAngle()) <= 1e-5 && std::fabs(prevTx - r.GetTranslationX()) <= 0.001 &&
                    std::fabs(prevTy - r.GetTranslationY()) <= 0.001)
                    break;
                prevTx = r.GetTranslationX(), prevTy = r.GetTranslationY(), prevAngle = r.GetRotationAngle();
                ++count;
                // The right-hand side starts again from L0 in each pass, because L becomes
                // observed minus predicted for the current parameters.
                MatrixT L = L0, A(2 * n, u);
                const double c = m * std::cos(r.GetRotationAngle()), sn = m * std::sin(r.GetRotationAngle());
                const double Tx = r.GetTranslationX(), Ty = r.GetTranslationY();
                for (int32_t k = 0; k < n; ++k) {
                    const double xh = c * Xp[k] - sn * Yp[k] + Tx, yh = sn * Xp[k] + c * Yp[k] + Ty;
                    translationColumns(A, k);
                    // The model's derivative: the translations take no part in the rotation.
                    A(2 * k, cAngle) = -(yh - Ty);
                    A(2 * k + 1, cAngle) = xh - Tx;
                    L(2 * k, 0) -= xh;
                    L(2 * k + 1, 0) -= yh;
                    // L0 already has a fixed translation taken off and xh contains it once more,
                    // so it is added back. With tx = 3, a reduced target of 13 and a rotated part
                    // of 9.5, L0 is 10, xh is 12.5, and -2.5 + 3 gives the true misfit 0.5.
                    if (fixTx) L(2 * k, 0) += Tx;
                    if (fixTy) L(2 * k + 1, 0) += Ty;
                }
                s = SolveNormalEquations(A, L);
                takeTranslations(s.x, true);
                r.SetRotationAngle(r.GetRotationAngle() + s.x(cAngle, 0));
                // The tenth pass leaves the loop before its step is tested, so reaching it counts
                // as not converged and raises below. A successful run takes at most nine passes,
                // and on failure the record holds the values of the last one.
                if (count >= 10) break;
            }
            if (count == 10) ThrowError(50, " 10 iterations reached -> no determination possible", 0);
            sdAngle = std::sqrt(s.Q[cAngle]) * std::sqrt(UnitVariance(s.v, 2 * n, u));
        }
    } else if (!fixScale) {
        // Case C: the scale alone with the angle held.
        r.SetScaleFactor(1);
        // The unknowns are the scale and the free translations. The angle comes from the caller's
        // record, and the model is linear in the scale, so no iteration is needed.
        u = 3 - t;
        if (2 * n < u) ThrowError(51, kTooFew, 0);
        const double c = std::cos(r.GetRotationAngle()), sn = std::sin(r.GetRotationAngle());
        const int32_t cs = col;
        MatrixT A(2 * n, u);
        for (int32_t k = 0; k < n; ++k) {
            translationColumns(A, k);
            // The coefficient of the scale is the source point turned by the held angle. At angle
            // 0 with translations of zero, a reduced source (10, 5) and target (20, 10) give a
            // scale of 2.
            A(2 * k, cs) = c * Xp[k] - sn * Yp[k];
            A(2 * k + 1, cs) = sn * Xp[k] + c * Yp[k];
        }
        s = SolveNormalEquations(A, L0);
        takeTranslations(s.x, false);
        r.SetScaleFactor(s.x(cs, 0));
        sdScale = std::sqrt(s.Q[cs]) * std::sqrt(UnitVariance(s.v, 2 * n, u));
    } else {
        // Case D: the free translations alone.
        u = 2 - t;
        if (2 * n < u) ThrowError(51, kTooFew, 0);
        // The rotated and scaled source is fully known here and moves to the observation side.
        // What remains is a constant per axis, so a free translation comes out as the mean of the
        // differences.
        const double m = r.GetScaleFactor();
        const double c = m * std::cos(r.GetRotationAngle()), sn = m * std::sin(r.GetRotationAngle());
        MatrixT A(2 * n, u), L = L0;
        for (int32_t k = 0; k < n; ++k) {
            translationColumns(A, k);
            L(2 * k, 0) -= c * Xp[k] - sn * Yp[k];
            L(2 * k + 1, 0) -= sn * Xp[k] + c * Yp[k];
        }
        s = SolveNormalEquations(A, L);
        takeTranslations(s.x, false);
    }
    *variance = UnitVariance(s.v, 2 * n, u);
    const double sigma = std::sqrt(*variance);
    // The order is translation X, translation Y, angle, scale. A held parameter reports 0, since
    // it has no column in the solution; sdAngle and sdScale keep their initial 0 in the same way.
    sd[0] = cTx >= 0 ? std::sqrt(s.Q[cTx]) * sigma : 0;
    sd[1] = cTy >= 0 ? std::sqrt(s.Q[cTy]) * sigma : 0;
    sd[2] = sdAngle;
    sd[3] = sdScale;
    // The centre has to match the reduction used in the fit, because translations found about the
    // centroid are valid only together with that centre.
    if (reduce) {
        r.SetRotationCenterX(mx);
        r.SetRotationCenterY(my);
    } else {
        r.SetRotationCenterX(0);
        r.SetRotationCenterY(0);
    }
    WritePositionResiduals(pairs, s.v);
}

// --- height correction

void DeterminationImplC::DetermineApprox1d(ControlPointPairSetImplC& pairs, Approx1dTrfParamImplC& r, double sd[3],
                                           double* variance) {
    // Fits a tilted plane to the height differences target minus source: shift + slopeX (X -
    // originX) + slopeY (Y - originY), over the grid positions of the source points.
    CountPairs(pairs);
    m_ulHeightPairs += m_ulBothPairs;
    const int32_t m = static_cast<int32_t>(m_ulHeightPairs);
    const int32_t fixed = r.GetFixedParameters();
    // The mask here is 1 slope X, 2 slope Y, 4 height shift, which differs from the one of the 2D
    // Helmert record.
    if ((fixed & 7) == 7) ThrowError(50, kAllFixed, 0);
    // The record's height kind decides to which kind the target heights are brought; anything but
    // 2 is treated as ellipsoidal.
    const bool orthometric = r.GetHeightKind() == 2;

    std::vector<double> X, Y, L;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        if (!UsedForHeight(pair)) continue;
        ODM::PositionC source;
        try {
            ToLocalGridWithoutGeoid(PositionOf(pair.Source()), source);
        } catch (const ErrorC& e) {
            // Unlike in the position fit, a geoid error 61 is also tied to the point, as id 54.
            RaiseForPoint(e, pair.Source(), 52, 55, 54);
        }
        const TransformationControlPointImplC& tp = pair.Target();
        // The source point's undulation, where the field file offers it for this purpose.
        ODM::UndulationMementoC memento;
        GeoidGridI* grid = m_oConverter.GetGeoidGrid();
        if (grid && (grid->GetFlags() & 8) != 0) {
            try {
                ODM::PositionC geo;
                // The grid is asked at the source point's global geodetic position, so the value
                // is kept with datum kind 0.
                m_oConverter.ConvertToWgs84Geodetic(PositionOf(pair.Source()), &geo);
                const double p[3] = {geo.m_oPoint.m_dX, geo.m_oPoint.m_dY, geo.m_oPoint.m_dZ};
                memento = ODM::UndulationMementoC(grid->GetUndulation(false, p), 0, 1);
            } catch (const ErrorC& e) {
                // A failed look-up (61) is passed over only when the target's stored height
                // already has the kind the record asks for and so needs no change. Otherwise the
                // error is raised with the target point's id.
                const bool kindDiffers = tp.Crs().m_ulHeightKind != static_cast<uint32_t>(r.GetHeightKind());
                if (e.GetId() != 61 || kindDiffers) RaiseForPoint(e, tp, 52, 55, 54);
            }
        }
        ODM::PositionC target = PositionOf(tp, memento);
        try {
            const CrsT& c = target.m_oCrs;
            // Local grid targets and those of system kind 4 stay as they are; other targets are
            // converted. Only the target's height is used afterwards, since the plane's positions
            // come from the source points.
            if (!(c.m_ulSystemKind == 3 && c.m_ulDatumKind == 1) && c.m_ulSystemKind != 4)
                m_oConverter.ConvertToLocalGrid(target, &target);
            CrsT& k = target.m_oCrs;
            if (orthometric && k.m_ulHeightKind != 2) {
                // The grid's undulation goes before the converter's own look-up. It turns h into H
                // = h - N: with h = 548.3 and N = 48.1 the height becomes 500.2. The kind and the
                // stored undulation are updated with it, so the three stay consistent.
                if (memento.isValid()) {
                    target.m_oPoint.m_dZ -= memento.m_fUndulation;
                    target.m_oUndulation = ODM::UndulationMementoC(memento.m_fUndulation, k.m_ulDatumKind, 1);
                    k.m_ulHeightKind = 2;
                } else {
                    // Despite its name this call turns an ellipsoidal height into an orthometric
                    // one.
                    m_oConverter.ComputeUndulationEllipsoidal(&target);
                }
            } else if (!orthometric && k.m_ulHeightKind != 1) {
                if (memento.isValid()) {
                    // The reverse step, h = H + N, for a record that asks for ellipsoidal heights.
                    target.m_oPoint.m_dZ += memento.m_fUndulation;
                    target.m_oUndulation = ODM::UndulationMementoC(memento.m_fUndulation, k.m_ulDatumKind, 1);
                    k.m_ulHeightKind = 1;
                } else {
                    // The counterpart turns an orthometric height into an ellipsoidal one.
                    m_oConverter.ComputeUndulationOrthometric(&target);
                }
            }
        } catch (const ErrorC& e) {
            RaiseForPoint(e, tp, 52, 55, 54);
        }
        X.push_back(source.m_oPoint.m_dX);
        Y.push_back(source.m_oPoint.m_dY);
        // The observation is what has to be added to the source height: a target of 500.2 and a
        // source of 499.9 give 0.3.
        L.push_back(target.m_oPoint.m_dZ - source.m_oPoint.m_dZ);
    }
    // The test has to come before the centroid, which divides by m. HeightStep avoids this error
    // by looking for a height pair first.
    if (m == 0) ThrowError(51, kTooFew, 0);
    double mx = 0, my = 0;
    for (int32_t k = 0; k < m; ++k) mx += X[k], my += Y[k];
    mx /= m, my /= m;

    std::vector<double> v(m, 0.0);
    // One or two points cannot carry a tilted plane, so the correction is level: both slopes are
    // 0, and the shift is the single difference or the mean of two. The fixed flags play no part
    // in this branch.
    if (m <= 2) {
        r.SetOriginX(mx);
        r.SetOriginY(my);
        r.SetSlopeX(0);
        r.SetSlopeY(0);
        sd[0] = sd[1] = sd[2] = 0;
        if (m == 1) {
            r.SetHeightShift(L[0]);
            *variance = 0;
            return;
        }
        const double shift = (L[0] + L[1]) / 2;
        r.SetHeightShift(shift);
        // Residuals are fitted minus observed. Differences of 0.30 and 0.34 give a shift of 0.32,
        // residuals of 0.02 and -0.02 and a sum of squares of 0.0008.
        v[0] = shift - L[0], v[1] = shift - L[1];
        *variance = v[0] * v[0] + v[1] * v[1];
        sd[2] = *variance;
    } else {
        const bool fixSx = fixed & 1, fixSy = fixed & 2, fixShift = fixed & 4;
        int32_t col = 0;
        // As in the 2D fit, -1 marks a fixed parameter. Between one and three columns remain
        // because 7 was refused above, and with at least three points there are never fewer
        // equations than unknowns.
        const int32_t cSx = fixSx ? -1 : col++;
        const int32_t cSy = fixSy ? -1 : col++;
        const int32_t cSh = fixShift ? -1 : col++;
        const int32_t u = col;
        MatrixT A(m, u), Lm(m, 1);
        for (int32_t k = 0; k < m; ++k) {
            const double dx = X[k] - mx, dy = Y[k] - my;
            double l = L[k];
            // A free parameter gets a column; the share of a fixed one is taken off the
            // observation. With slope X held at 0.001, dx = 200 and a difference of 0.5, the fit
            // sees 0.3.
            if (cSx >= 0) A(k, cSx) = dx; else l -= r.GetSlopeX() * dx;
            if (cSy >= 0) A(k, cSy) = dy; else l -= r.GetSlopeY() * dy;
            if (cSh >= 0) A(k, cSh) = 1; else l -= r.GetHeightShift();
            Lm(k, 0) = l;
        }
        const LeastSquaresT s = SolveNormalEquations(A, Lm);
        *variance = UnitVariance(s.v, m, u);
        const double sigma = std::sqrt(*variance);
        // The slopes were fitted to coordinates reduced by this centroid, so it has to be stored
        // as the origin. Fixed parameters keep the caller's values.
        r.SetOriginX(mx);
        r.SetOriginY(my);
        if (cSx >= 0) r.SetSlopeX(s.x(cSx, 0));
        if (cSy >= 0) r.SetSlopeY(s.x(cSy, 0));
        if (cSh >= 0) r.SetHeightShift(s.x(cSh, 0));
        // The order is slope X, slope Y, height shift, with 0 for a fixed parameter.
        sd[0] = cSx >= 0 ? std::sqrt(s.Q[cSx]) * sigma : 0;
        sd[1] = cSy >= 0 ? std::sqrt(s.Q[cSy]) * sigma : 0;
        sd[2] = cSh >= 0 ? std::sqrt(s.Q[cSh]) * sigma : 0;
        for (int32_t k = 0; k < m; ++k) v[k] = s.v(k, 0);
    }
    // The same set order and usage test as in the gathering loop keep v[k] with its pair. Only z
    // is replaced, so residuals written by a position fit before it survive.
    int32_t k = 0;
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        ControlPointPairImplC& p = pairs.At(i);
        if (!UsedForHeight(p)) continue;
        ODM::CoordinatePointC res = p.Residuals();
        res.m_dZ = v[k++];
        p.SetResiduals(res);
    }
}

// --- 2D affine

void DeterminationImplC::DetermineAffine2d(ControlPointPairSetImplC& pairs, Affine2dTrfParamImplC& r, double sd[6],
                                           double* variance) {
    // Fits target = T + A (source - origin) with a free 2 x 2 matrix. There are no fixed
    // parameters; the number of pairs alone decides how much of the model is estimated.
    CountPairs(pairs);
    m_ulPositionPairs += m_ulBothPairs;
    const int32_t n = static_cast<int32_t>(m_ulPositionPairs);
    std::vector<double> X, Y;
    MatrixT L(2 * n, 1);
    for (uint32_t i = 0; i < pairs.Size(); ++i) {
        const ControlPointPairImplC& pair = pairs.At(i);
        if (!UsedForPosition(pair)) continue;
        ODM::PositionC grid;
        try {
            ToLocalGridWithoutGeoid(PositionOf(pair.Source()), grid);
        } catch (const ErrorC& e) {
            RaiseForPoint(e, pair.Source(), 53, 55, 0);
        }
        // The index is taken before the point is added, so the rows 2k and 2k + 1 match entry k of
        // X and Y.
        const int32_t k = static_cast<int32_t>(X.size());
        X.push_back(grid.m_oPoint.m_dX);
        Y.push_back(grid.m_oPoint.m_dY);
        L(2 * k, 0) = pair.Target().Coordinates().m_dX;
        L(2 * k + 1, 0) = pair.Target().Coordinates().m_dY;
    }
    if (n == 0) ThrowError(51, kTooFew, 0);
    // Variance and deviations are cleared here because only the branch for three or more pairs
    // computes them.
    for (int i = 0; i < 6; ++i) sd[i] = 0;
    *variance = 0;
    double mx = 0, my = 0;
    for (int32_t k = 0; k < n; ++k) mx += X[k], my += Y[k];
    mx /= n, my /= n;
    // A single pair fixes just a shift: with the source point as origin and the unit matrix, the
    // translation is the target point itself.
    if (n == 1) {
        r.SetOriginX(X[0]);
        r.SetOriginY(Y[0]);
        r.SetTranslationX(L(0, 0));
        r.SetTranslationY(L(1, 0));
        r.SetA11(1), r.SetA12(0), r.SetA21(0), r.SetA22(1);
        return;
    }
    LeastSquaresT s;
    // Two pairs give four equations, too few for the six affine parameters, so the matrix is
    // restricted to rotation and scale. The four unknowns then fit exactly.
    if (n == 2) {
        // A similarity: x = tx + a X' - b Y', y = ty + b X' + a Y'.
        MatrixT A(4, 4);
        for (int32_t k = 0; k < 2; ++k) {
            const double xp = X[k] - mx, yp = Y[k] - my;
            // The columns are translation X, translation Y, a, b. The target is not reduced here,
            // unlike in DetermineHelmert2d, so the translation is the target position of the
            // source centroid.
            A(2 * k, 0) = 1, A(2 * k, 2) = xp, A(2 * k, 3) = -yp;
            A(2 * k + 1, 1) = 1, A(2 * k + 1, 2) = yp, A(2 * k + 1, 3) = xp;
        }
        s = SolveNormalEquations(A, L);
        const double a = s.x(2, 0), b = s.x(3, 0);
        r.SetOriginX(mx), r.SetOriginY(my);
        r.SetTranslationX(s.x(0, 0)), r.SetTranslationY(s.x(1, 0));
        r.SetA11(a), r.SetA12(-b), r.SetA21(b), r.SetA22(a);
    } else {
        // Each coordinate depends on three unknowns of its own, hence the two blocks of columns 0
        // to 2 and 3 to 5. Three pairs just determine them; points on one straight line make the
        // normal matrix singular, however many there are.
        MatrixT A(2 * n, 6);
        for (int32_t k = 0; k < n; ++k) {
            const double xp = X[k] - mx, yp = Y[k] - my;
            A(2 * k, 0) = 1, A(2 * k, 1) = xp, A(2 * k, 2) = yp;
            A(2 * k + 1, 3) = 1, A(2 * k + 1, 4) = xp, A(2 * k + 1, 5) = yp;
        }
        s = SolveNormalEquations(A, L);
        *variance = UnitVariance(s.v, 2 * n, 6);
        const double sigma = std::sqrt(*variance);
        // The deviations follow the columns: translation X, A11, A12, translation Y, A21, A22. A
        // caller must not expect both translations first.
        for (int i = 0; i < 6; ++i) sd[i] = std::sqrt(s.Q[i]) * sigma;
        r.SetOriginX(mx), r.SetOriginY(my);
        r.SetTranslationX(s.x(0, 0)), r.SetA11(s.x(1, 0)), r.SetA12(s.x(2, 0));
        r.SetTranslationY(s.x(3, 0)), r.SetA21(s.x(4, 0)), r.SetA22(s.x(5, 0));
    }
    WritePositionResiduals(pairs, s.v);
}

// --- wrapper

DeterminationC::DeterminationC() : API::BaseC(new DeterminationImplC) {}
// The copy gets an implementation of its own, so set-up or fits through one wrapper do not change
// the other.
DeterminationC::DeterminationC(const DeterminationC& o) : API::BaseC(new DeterminationImplC(*o.GetImpl())) {}
// Wraps the given implementation, which is how WrapperOf makes a wrapper on request; null yields a
// fresh one.
DeterminationC::DeterminationC(DeterminationImplC* p) : API::BaseC(p ? p : new DeterminationImplC) {}
DeterminationC& DeterminationC::operator=(const DeterminationC& o) {
    // The content is assigned and not the pointer, so each wrapper keeps its own implementation.
    if (this != &o) *GetImpl() = *o.GetImpl();
    return *this;
}

namespace {
// A missing part passes on as null, so the Init methods decide whether it is optional or raises
// error 50.
template <class W>
auto ImplOrNull(const W* w) -> decltype(w->GetImpl()) {
    return w ? w->GetImpl() : nullptr;
}
// A wrapper argument an estimator needs: id 50 when it is missing.
template <class W>
auto& Required(W* w) {
    if (!w) ThrowError(50, "argument missing -> no determination possible", 0);
    return *w->GetImpl();
}
// The same check for plain output pointers. It cannot see the length, so the arrays must be as
// long as the signatures say.
template <class T>
T* RequiredOut(T* p) {
    if (!p) ThrowError(50, "argument missing -> no determination possible", 0);
    return p;
}
}  // namespace

void DeterminationC::InitKind2(const EllipsoidC* e, const ProjectionC* p, const GeoidModelC* g, const LGRMModelC* l) {
    GetImpl()->InitKind2(ImplOrNull(e), ImplOrNull(p), ImplOrNull(g), ImplOrNull(l));
}
void DeterminationC::InitKind3(const GeoidModelC* g) { GetImpl()->InitKind3(ImplOrNull(g)); }
void DeterminationC::InitKind4(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t, const GeoidModelC* g) {
    GetImpl()->InitKind4(ImplOrNull(e), ImplOrNull(p), ImplOrNull(t), ImplOrNull(g));
}
void DeterminationC::InitKind5(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t, const GeoidModelC* g) {
    GetImpl()->InitKind5(ImplOrNull(e), ImplOrNull(p), ImplOrNull(t), ImplOrNull(g));
}
void DeterminationC::InitKind6(const GeoidModelC* g) { GetImpl()->InitKind6(ImplOrNull(g)); }
void DeterminationC::InitKind7(const GeoidModelC* g) { GetImpl()->InitKind7(ImplOrNull(g)); }
void DeterminationC::InitKind8(const EllipsoidC* e, const ProjectionC* p, const TransformationC* t1,
                               const TransformationC* t2, const GeoidModelC* g, const LGRMModelC* l) {
    GetImpl()->InitKind8(ImplOrNull(e), ImplOrNull(p), ImplOrNull(t1), ImplOrNull(t2), ImplOrNull(g), ImplOrNull(l));
}

// The three methods share one signature. All arguments are checked before the implementation is
// entered, so a missing one raises error 50 with no record changed.
#define CVT_DETERMINE_KIND_WRAPPER(Kind)                                                                       \
    void DeterminationC::Kind(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height, \
                              double positionSd[4], double* positionVariance, double heightSd[3],                \
                              double* heightVariance) {                                                          \
        GetImpl()->Kind(Required(pairs), Required(helmert), Required(height), RequiredOut(positionSd),           \
                        RequiredOut(positionVariance), RequiredOut(heightSd), RequiredOut(heightVariance));     \
    }
CVT_DETERMINE_KIND_WRAPPER(DetermineKind4)
CVT_DETERMINE_KIND_WRAPPER(DetermineKind7)
CVT_DETERMINE_KIND_WRAPPER(DetermineKind8)
#undef CVT_DETERMINE_KIND_WRAPPER

void DeterminationC::DetermineKind3(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert, Approx1dTrfParamC* height,
                                    double positionSd[4], double* positionVariance, double heightSd[3],
                                    double* heightVariance, TransverseMercatorPrjParamC* projection) {
    // The projection record is required as well, because it receives the projection built around
    // the mean of the points.
    GetImpl()->DetermineKind3(Required(pairs), Required(helmert), Required(height), RequiredOut(positionSd),
                              RequiredOut(positionVariance), RequiredOut(heightSd), RequiredOut(heightVariance),
                              Required(projection));
}
void DeterminationC::DetermineHelmert2d(ControlPointPairSetC* pairs, Helmert2dTrfParamC* record, double sd[4],
                                        double* variance) {
    GetImpl()->DetermineHelmert2d(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineApprox1d(ControlPointPairSetC* pairs, Approx1dTrfParamC* record, double sd[3],
                                       double* variance) {
    GetImpl()->DetermineApprox1d(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineAffine2d(ControlPointPairSetC* pairs, Affine2dTrfParamC* record, double sd[6],
                                       double* variance) {
    GetImpl()->DetermineAffine2d(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineHelmert3dDirect(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7],
                                              double* variance) {
    GetImpl()->DetermineHelmert3dDirect(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineHelmert3d(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7],
                                        double* variance) {
    GetImpl()->DetermineHelmert3d(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineKind6(ControlPointPairSetC* pairs, AffineCol3dTrfParamC* record, double sd[9],
                                    double* variance) {
    GetImpl()->DetermineKind6(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}
void DeterminationC::DetermineKind5(ControlPointPairSetC* pairs, Helmert2dTrfParamC* helmert,
                                    AffineCol3dTrfParamC* affine, double positionSd[4], double* positionVariance,
                                    double affineSd[9], double* affineVariance) {
    GetImpl()->DetermineKind5(Required(pairs), Required(helmert), Required(affine), RequiredOut(positionSd),
                              RequiredOut(positionVariance), RequiredOut(affineSd), RequiredOut(affineVariance));
}
void DeterminationC::DetermineKind2(ControlPointPairSetC* pairs, Helmert3dTrfParamC* record, double sd[7],
                                    double* variance) {
    GetImpl()->DetermineKind2(Required(pairs), Required(record), RequiredOut(sd), RequiredOut(variance));
}

}  // namespace CVT
