// The position conversion engine: a transition table per machine from (source datum,
// system) to (target datum, system), each entry a chain of steps, walked by one loop over
// the conversion state (working point, height flag, undulation N, valid).
#include <cmath>
#include <initializer_list>
#include <limits>

#include "SDI_Position.h"
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "conversion/CVT_GeodeticCartesian.h"
#include "conversion/CVT_StepState.h"

namespace CVT {

using detail::Copy3;

namespace {

// Steps of a chain. Q1In rotates the quality at the source point, Q1 and Q0 at the working
// point (geodetic); Restart takes the source point again as the working point. DHanded is the
// secondary-grid step that gets the state by value (the composite steps); LookUpLocal
// obtains the undulation afresh at a local grid point (after the way back from the secondary
// grid, whose undulation does not hold on the local datum).
enum class StepE : uint8_t {
    End,
    W2C, C2W, L2C, C2L, P, PInv, T, TInv, K, KInv, D, DHanded, DInv,
    Q1In, Q1, Q0,
    FlagSet, FlagClear, Invalidate, LookUpLocal,
    OrthometricToEllipsoidal,  // when the flag is set and N valid: h = H + N, flag cleared
    EllipsoidalToOrthometric,  // when the flag is clear and N valid: H = h - N, flag set
    Restart,
};

constexpr uint32_t kAny = 0;  // a target system of any kind
constexpr int kMaxSteps = 14;

struct RowT {
    uint8_t sd, ss, td, ts;
    StepE steps[kMaxSteps];
    StepE kind6[kMaxSteps];  // the chain of set kind 6 when it differs (End: none)
};

using S = StepE;

// Position machine (quality rotations, memento).
constexpr RowT kPositionRows[] = {
    {0, 2, 0, 1, {S::W2C, S::Q1In}, {}},
    {0, 2, 0, 2, {}, {}},
    {0, 2, 0, 3, {}, {}},
    {0, 2, 1, 1, {S::W2C, S::Q1In, S::T}, {}},
    {0, 2, 1, 2, {S::W2C, S::Q1In, S::T, S::C2L, S::Q0}, {}},
    {0, 2, 1, 3, {S::W2C, S::Q1In, S::T, S::C2L, S::Q0, S::P}, {S::W2C, S::Q1In, S::K}},
    {0, 2, 2, 3, {S::W2C, S::Q1In, S::T, S::C2L, S::Q0, S::P, S::D}, {}},
    {0, 1, 0, 2, {S::C2W, S::Q0}, {}},
    {0, 1, 0, 1, {}, {}},
    {0, 1, 0, 3, {}, {}},
    {0, 1, 1, 1, {S::T}, {}},
    {0, 1, 1, 2, {S::T, S::C2L, S::Q0}, {}},
    {0, 1, 1, 3, {S::T, S::C2L, S::Q0, S::P}, {}},
    {0, 1, 2, 3, {S::T, S::C2L, S::Q0, S::P, S::D}, {}},
    {1, 1, 0, 1, {S::TInv}, {}},
    {1, 1, 0, 2, {S::TInv, S::C2W, S::Q0}, {}},
    {1, 1, 1, 1, {}, {}},
    {1, 1, 1, 2, {S::C2L, S::Q0}, {}},
    {1, 1, 1, 3, {S::C2L, S::Q0, S::P}, {}},
    {1, 1, 2, 3, {S::C2L, S::Q0, S::P, S::D}, {}},
    {1, 2, 0, 1, {S::Q1In, S::L2C, S::TInv}, {}},
    {1, 2, 0, 2, {S::Q1In, S::L2C, S::TInv, S::C2W, S::Q0}, {}},
    {1, 2, 1, 1, {S::Q1In, S::L2C}, {}},
    {1, 2, 1, 2, {S::OrthometricToEllipsoidal}, {}},
    {1, 2, 1, 3, {S::P}, {}},
    {1, 2, 2, 3, {S::P, S::D}, {}},
    {1, 3, 0, 1, {S::PInv, S::Q1, S::L2C, S::TInv}, {S::KInv}},
    {1, 3, 0, 2, {S::PInv, S::Q1, S::L2C, S::TInv, S::C2W, S::Q0}, {S::KInv, S::C2W}},
    {1, 3, 1, 1, {S::PInv, S::Q1, S::L2C}, {}},
    {1, 3, 1, 2, {S::PInv}, {}},
    {1, 3, 1, 3, {S::EllipsoidalToOrthometric}, {}},
    {1, 3, 2, 3, {S::D}, {}},
    // From the secondary grid to the ellipsoidal targets the undulation is taken afresh at
    // the local grid point reached, so that the height can become ellipsoidal.
    {2, 3, 0, 1,
     {S::DInv, S::FlagSet, S::LookUpLocal, S::PInv, S::Q1, S::L2C, S::TInv, S::FlagSet, S::Restart, S::DInv,
      S::LookUpLocal, S::KInv},
     {}},
    {2, 3, 0, 2, {S::DInv, S::FlagSet, S::LookUpLocal, S::PInv, S::Q1, S::L2C, S::TInv, S::C2W, S::Q0}, {}},
    {2, 3, 1, 1, {S::DInv, S::FlagSet, S::LookUpLocal, S::PInv, S::Q1, S::L2C}, {}},
    {2, 3, 1, 2, {S::FlagSet, S::DInv, S::PInv}, {}},
    {2, 3, 1, 3, {S::DInv, S::FlagSet, S::Invalidate}, {}},
    {2, 3, 2, kAny, {}, {}},
};

// Point machine (bare triples).
constexpr RowT kPointRows[] = {
    {0, 2, 0, 1, {S::W2C}, {}},
    {0, 2, 0, 2, {}, {}},
    {0, 2, 0, 3, {}, {}},
    {0, 2, 1, 1, {S::W2C, S::T}, {}},
    {0, 2, 1, 2, {S::W2C, S::T, S::C2L}, {}},
    {0, 2, 1, 3, {S::W2C, S::K}, {}},
    {0, 2, 2, 3, {S::W2C, S::FlagClear, S::K, S::D}, {}},
    {0, 1, 0, 2, {S::C2W}, {}},
    {0, 1, 0, 1, {}, {}},
    {0, 1, 0, 3, {}, {}},
    {0, 1, 1, 1, {S::T}, {}},
    {0, 1, 1, 2, {S::T, S::C2L}, {}},
    {0, 1, 1, 3, {S::K}, {}},
    {0, 1, 2, 3, {S::K, S::D}, {}},
    {1, 1, 0, 1, {S::TInv}, {}},
    {1, 1, 0, 2, {S::TInv, S::C2W}, {}},
    {1, 1, 1, 1, {}, {}},
    {1, 1, 1, 2, {S::C2L}, {}},
    {1, 1, 1, 3, {S::C2L, S::P}, {}},
    {1, 1, 2, 3, {S::C2L, S::P, S::D}, {}},
    {1, 2, 0, 1, {S::L2C, S::TInv}, {}},
    {1, 2, 0, 2, {S::L2C, S::TInv, S::C2W}, {}},
    {1, 2, 1, 1, {S::L2C}, {}},
    {1, 2, 1, 2, {}, {}},
    {1, 2, 1, 3, {S::P}, {}},
    {1, 2, 2, 3, {S::P, S::D}, {}},
    {1, 3, 0, 1, {S::KInv}, {}},
    {1, 3, 0, 2, {S::KInv, S::C2W}, {}},
    {1, 3, 1, 1, {S::PInv, S::L2C}, {}},
    {1, 3, 1, 2, {S::PInv}, {}},
    {1, 3, 1, 3, {}, {}},
    {1, 3, 2, 3, {S::D}, {}},
    {2, 3, 0, 1, {S::FlagSet, S::DInv, S::LookUpLocal, S::KInv}, {}},
    {2, 3, 0, 2, {S::FlagSet, S::DInv, S::LookUpLocal, S::KInv, S::C2W}, {}},
    {2, 3, 1, 1, {S::FlagSet, S::DInv, S::LookUpLocal, S::PInv, S::L2C}, {}},
    {2, 3, 1, 2, {S::FlagSet, S::DInv, S::PInv}, {}},
    {2, 3, 1, 3, {S::DInv, S::FlagSet, S::Invalidate}, {}},
    {2, 3, 2, kAny, {}, {}},
};

constexpr StepE kCopy[kMaxSteps] = {};

// A machine's rows with the row each (source datum, source system, target datum, target
// system) finds first in their order (-1: none), so that a look-up walks no rows. Source
// datums and target datums run to 2, source systems to 3; target systems from 4 on, like 0,
// find only the rows of any target system (bucket 4).
struct MachineT {
    const RowT* rows;
    int8_t index[3][4][3][5];
};

template <size_t R>
constexpr MachineT Machine(const RowT (&rows)[R]) {
    static_assert(R < 128);
    MachineT m{rows, {}};
    for (uint32_t sd = 0; sd < 3; ++sd)
        for (uint32_t ss = 0; ss < 4; ++ss)
            for (uint32_t td = 0; td < 3; ++td)
                for (uint32_t ts = 0; ts < 5; ++ts) {
                    int8_t& found = m.index[sd][ss][td][ts];
                    found = -1;
                    for (size_t i = 0; i < R && found < 0; ++i) {
                        const RowT& r = rows[i];
                        if (r.sd == sd && r.ss == ss && r.td == td && (r.ts == kAny || r.ts == ts))
                            found = static_cast<int8_t>(i);
                    }
                }
    return m;
}

constexpr MachineT kPositionMachine = Machine(kPositionRows);
constexpr MachineT kPointMachine = Machine(kPointRows);

// The chain from (sd, ss) to (td, ts), or null with the offending kind in `reason`.
const StepE* FindChain(const MachineT& machine, uint32_t sd, uint32_t ss, uint32_t td, uint32_t ts, bool kind6,
                       const char*& reason) {
    reason = nullptr;
    if (sd > 2) return reason = "Wrong source datum kind", nullptr;
    if ((sd == 0 && ss != 1 && ss != 2) || (sd == 1 && (ss < 1 || ss > 3)) || (sd == 2 && ss != 3))
        return reason = "Wrong source system kind", nullptr;
    if (td > 2) return reason = "Wrong target datum kind", nullptr;
    if (const int8_t i = machine.index[sd][ss][td][ts < 4 ? ts : 4]; i >= 0) {
        const RowT& r = machine.rows[i];
        return kind6 && r.kind6[0] != StepE::End ? r.kind6 : r.steps;
    }
    if (sd == 0 && td == 0) return kCopy;
    return reason = "Wrong target system kind", nullptr;
}

// The chain from (sd, ss) to (td, ts), or error 10 with the offending kind.
const StepE* Transition(const MachineT& machine, uint32_t sd, uint32_t ss, uint32_t td, uint32_t ts, bool kind6) {
    const char* reason = nullptr;
    const StepE* steps = FindChain(machine, sd, ss, td, ts, kind6, reason);
    if (!steps) ThrowError(10, reason, 0);
    return steps;
}

// Rows of R: the north, east and up unit vectors at (phi, lambda) in the Cartesian frame.
void NeuRotation(double phi, double lambda, double R[3][3], SinCosMemoC& memo) {
    double sp, cp, sl, cl;
    memo.Get(phi, sp, cp);
    memo.Get(lambda, sl, cl);
    const double rows[3][3] = {{-sp * cl, -sp * sl, cp}, {-sl, cl, 0}, {cp * cl, cp * sl, sp}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[i][j] = rows[i][j];
}

// toCartesian: C = R^T C R (north-east-up to Cartesian); otherwise C = R C R^T.
void RotateQuality(ODM::QMatrixC& q, const double p[3], bool toCartesian, SinCosMemoC& memo) {
    // A position without cofactors stays without them: nothing to rotate.
    if (q.m_fQxx == 0 && q.m_fQxy == 0 && q.m_fQxz == 0 && q.m_fQyy == 0 && q.m_fQyz == 0 && q.m_fQzz == 0) return;
    double R[3][3];
    NeuRotation(p[0], p[1], R, memo);
    // out = A C A^T with A = R^T (to Cartesian) or A = R.
    double A[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) A[i][k] = toCartesian ? R[k][i] : R[i][k];
    const double C[3][3] = {{q.m_fQxx, q.m_fQxy, q.m_fQxz}, {q.m_fQxy, q.m_fQyy, q.m_fQyz}, {q.m_fQxz, q.m_fQyz, q.m_fQzz}};
    double M[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = A[i][0] * C[0][j] + A[i][1] * C[1][j] + A[i][2] * C[2][j];
    // Only the upper triangle is stored.
    auto at = [&](int i, int j) { return M[i][0] * A[j][0] + M[i][1] * A[j][1] + M[i][2] * A[j][2]; };
    q.set(static_cast<float>(at(0, 0)), static_cast<float>(at(0, 1)), static_cast<float>(at(0, 2)),
          static_cast<float>(at(1, 1)), static_cast<float>(at(1, 2)), static_cast<float>(at(2, 2)));
}

uint32_t ResultHeightKind(uint32_t sourceHeightKind, bool flag) {
    if (sourceHeightKind == 0) return 0;
    return flag ? 2u : 1u;
}

// Restores a withheld member on every way out.
template <class T>
class WithheldC {
public:
    WithheldC(T*& slot, bool withhold) : m_slot(slot), m_held(withhold ? slot : nullptr), m_active(withhold) {
        if (withhold) slot = nullptr;
    }
    ~WithheldC() {
        if (m_active) m_slot = m_held;
    }
    WithheldC(const WithheldC&) = delete;
    WithheldC& operator=(const WithheldC&) = delete;

private:
    T*& m_slot;
    T* m_held;
    bool m_active;
};

}  // namespace

// A chain of steps. The engine's chains (machine) never label a height ellipsoidal that
// they could not make ellipsoidal: with a geoid model installed, the global geodetic step
// leaves an orthometric height without a valid undulation undefined (NaN) and labelled
// orthometric. The composite steps keep the step's own rule (the flag cleared in every case).
struct ConverterImplC::ChainT {
    const StepE* steps;
    bool machine;
};

void ConverterImplC::RunChain(const ChainT& chain, const double in[3], double w[3], bool& flag, float& N,
                              bool& valid, ODM::QMatrixC* q) {
    Copy3(in, w);
    double r[3];
    for (int i = 0; i < kMaxSteps && chain.steps[i] != StepE::End; ++i) {
        switch (chain.steps[i]) {
            case StepE::W2C: ConvertWgs84GeodeticToCartesian(w, &N, &valid, r); break;
            case StepE::C2W: {
                // With a geoid model an orthometric height without an undulation cannot
                // become ellipsoidal: after the steps before it took it as ellipsoidal it is
                // no height of either kind, so it is left undefined and not labelled so.
                const bool unformed = chain.machine && flag && !valid && m_poGeoidModel;
                ConvertWgs84CartesianToGeodetic(w, &flag, &N, &valid, r);
                if (unformed) {
                    flag = true;
                    r[2] = std::numeric_limits<double>::quiet_NaN();
                }
                break;
            }
            case StepE::L2C: ConvertLocalGeodeticToCartesian(w, &flag, &N, &valid, r); break;
            case StepE::C2L: ConvertLocalCartesianToGeodetic(w, &flag, &N, &valid, r); break;
            case StepE::P: ConvertLocalGeodeticToGrid(w, &flag, &N, &valid, r); break;
            case StepE::PInv: ConvertLocalGridToGeodetic(w, &flag, &N, &valid, r); break;
            case StepE::T: TransformWgs84ToLocal(w, &flag, &N, &valid, r); break;
            case StepE::TInv: TransformLocalToWgs84(w, &flag, &N, &valid, r); break;
            case StepE::K: TransformWgs84ToLocalGrid(w, &flag, &N, &valid, r); break;
            case StepE::KInv: TransformLocalGridToWgs84(w, &flag, &N, &valid, r); break;
            case StepE::D: TransformLocalGridToGridDatum2InState(w, &flag, &N, &valid, r); break;
            case StepE::DHanded: TransformLocalGridToGridDatum2(w, flag, N, valid, r); break;
            case StepE::DInv: TransformGridDatum2ToLocalGrid(w, r); break;
            case StepE::Q1In:
                if (q) RotateQuality(*q, in, true, m_oTrig);
                continue;
            case StepE::Q1:
            case StepE::Q0:
                if (q) RotateQuality(*q, w, chain.steps[i] == StepE::Q1, m_oTrig);
                continue;
            case StepE::FlagSet: flag = true; continue;
            case StepE::FlagClear: flag = false; continue;
            case StepE::Invalidate: valid = false; continue;
            case StepE::LookUpLocal:
                valid = false;
                if (m_poGeoidModel) GetGeoidUndulation(w, CrsT(3, 1, flag ? 2 : 1), &N, &valid, false);
                continue;
            case StepE::OrthometricToEllipsoidal:
                if (flag && valid) w[2] += N, flag = false;
                continue;
            case StepE::EllipsoidalToOrthometric:
                if (!flag && valid) w[2] -= N, flag = true;
                continue;
            case StepE::Restart: Copy3(in, w); continue;
            case StepE::End: break;
        }
        // A step whose plane or geodetic coordinates are no finite numbers has not converted
        // the point (a height may be left undefined on purpose, see C2W).
        if (!std::isfinite(r[0]) || !std::isfinite(r[1])) ThrowError(10, "Result is not a finite number", 0);
        Copy3(r, w);
    }
}

void ConverterImplC::RunComposite(const ChainT& chain, const double in[3], bool* flag, float* N, bool* valid,
                                  double out[3]) {
    double w[3];
    RunChain(chain, in, w, *flag, *N, *valid, nullptr);
    Copy3(w, out);
}

// The composite steps, each one row: its name and its steps in turn on the caller's state
// (the ones ending in the secondary grid hand the state over by value).
#define CVT_COMPOSITE_STEPS(X)                                                                  \
    X(ConvertWgs84GeodeticToLocalCartesian, S::W2C, S::T)                                       \
    X(ConvertWgs84GeodeticToLocalGeodetic, S::W2C, S::T, S::C2L)                                \
    X(ConvertWgs84GeodeticToLocalGrid, S::W2C, S::K)                                            \
    X(ConvertWgs84GeodeticToGridDatum2, S::W2C, S::FlagClear, S::K, S::DHanded)                 \
    X(ConvertWgs84CartesianToLocalGeodetic, S::T, S::C2L)                                       \
    X(ConvertWgs84CartesianToGridDatum2, S::K, S::DHanded)                                      \
    X(ConvertLocalCartesianToWgs84Geodetic, S::TInv, S::C2W)                                    \
    X(ConvertLocalCartesianToGridDatum2, S::C2L, S::P, S::DHanded)                              \
    X(ConvertLocalGeodeticToWgs84Geodetic, S::L2C, S::TInv, S::C2W)                             \
    X(ConvertLocalGeodeticToWgs84Cartesian, S::L2C, S::TInv)                                    \
    X(ConvertLocalGeodeticToGridDatum2, S::P, S::DHanded)                                       \
    X(ConvertLocalGridToWgs84Geodetic, S::KInv, S::C2W)                                         \
    X(ConvertGridDatum2ToWgs84Geodetic, S::FlagSet, S::DInv, S::KInv, S::C2W)                   \
    X(ConvertGridDatum2ToWgs84Cartesian, S::FlagSet, S::DInv, S::KInv)                          \
    X(ConvertGridDatum2ToLocalCartesian, S::FlagSet, S::DInv, S::PInv, S::L2C)                  \
    X(ConvertGridDatum2ToLocalGeodetic, S::FlagSet, S::DInv, S::PInv)

#define CVT_DEFINE_COMPOSITE(Name, ...)                                                          \
    void ConverterImplC::Name(const double in[3], bool* flag, float* N, bool* valid, double out[3]) { \
        static constexpr StepE steps[] = {__VA_ARGS__, StepE::End};                             \
        RunComposite(ChainT{steps, false}, in, flag, N, valid, out);                            \
    }
CVT_COMPOSITE_STEPS(CVT_DEFINE_COMPOSITE)
#undef CVT_DEFINE_COMPOSITE
#undef CVT_COMPOSITE_STEPS

void ConverterImplC::Convert(ODM::PositionC S, ODM::PositionC* O) { ConvertFrom(S, O); }

void ConverterImplC::ConvertFrom(const ODM::PositionC& S, ODM::PositionC* O) {
    if (&S == O) {
        const ODM::PositionC copy(S);
        return ConvertFrom(copy, O);
    }
    ++m_ullPositionsConverted;
    Refresh();
    const uint32_t targetSystem = O->m_oCrs.m_ulSystemKind, targetDatum = O->m_oCrs.m_ulDatumKind;
    O->m_ulCoordClass = S.m_ulCoordClass;
    O->m_ulPositionType = S.m_ulPositionType;
    O->m_ulSourceFlag = S.m_ulSourceFlag;
    O->m_ulSourceKind = S.m_ulSourceKind;
    O->m_ulReserve = S.m_ulReserve;
    const ODM::UndulationMementoC& m = S.m_oUndulation;
    float N = m.m_fUndulation;
    bool valid = m.isValid() && m.m_ulDatumKind == S.m_oCrs.m_ulDatumKind;
    bool flag = S.m_oCrs.m_ulHeightKind == 2;
    const double in[3] = {S.m_oPoint.m_dX, S.m_oPoint.m_dY, S.m_oPoint.m_dZ};
    try {
        if (m_poGeoidModel) GetGeoidUndulation(in, S.m_oCrs, &N, &valid, false);
        O->m_oQuality = S.m_oQuality;
        const ChainT chain{Transition(kPositionMachine, S.m_oCrs.m_ulDatumKind, S.m_oCrs.m_ulSystemKind, targetDatum,
                                      targetSystem, m_ulKind == 6),
                           true};
        double w[3];
        RunChain(chain, in, w, flag, N, valid, &O->m_oQuality.m_oQMatrix);
        O->m_oPoint.set(w[0], w[1], w[2]);
        O->m_oCrs.m_ulSystemKind = targetSystem;
        O->m_oCrs.m_ulDatumKind = targetDatum;
        O->m_oCrs.m_ulHeightKind = ResultHeightKind(S.m_oCrs.m_ulHeightKind, flag);
        if (valid) {
            O->m_oUndulation.m_fUndulation = N;
            O->m_oUndulation.m_ulDatumKind = targetDatum;
            O->m_oUndulation.m_ucValid = 1;
        }
    } catch (const ErrorC& e) {
        *O = S;
        ThrowError(e.GetId(), e.what(), 1);
    }
}

void ConverterImplC::ConvertPoint(const double in[3], CrsT S, float* N, bool* valid, CrsT* R, double out[3]) {
    Refresh();
    const double src[3] = {in[0], in[1], in[2]};
    bool flag = S.m_ulHeightKind == 2;
    try {
        if (m_poGeoidModel) GetGeoidUndulation(src, S, N, valid, false);
        const ChainT chain{Transition(kPointMachine, S.m_ulDatumKind, S.m_ulSystemKind, R->m_ulDatumKind,
                                      R->m_ulSystemKind, m_ulKind == 6),
                           true};
        double w[3];
        RunChain(chain, src, w, flag, *N, *valid, nullptr);
        Copy3(w, out);
        R->m_ulHeightKind = ResultHeightKind(S.m_ulHeightKind, flag);
    } catch (const ErrorC& e) {
        Copy3(src, out);
        *R = S;
        ThrowError(e.GetId(), e.what(), 1);
    }
}

void ConverterImplC::ConvertToCRSOf(ODM::PositionC S, const CrsT* R, ODM::PositionC* O) {
    O->m_oCrs = *R;
    ConvertFrom(S, O);
    if (O->m_oCrs.m_ulDatumKind != R->m_ulDatumKind) ThrowError(13, "Wrong datum kind", 0);
    if (O->m_oCrs.m_ulSystemKind != R->m_ulSystemKind) ThrowError(14, "Wrong system kind", 0);
    // A global geodetic height counts as ellipsoidal, unless a geoid model is installed and
    // the conversion could not make it so: then the height change below forms it or fails.
    if (R->m_ulDatumKind == 0 && R->m_ulSystemKind == 2 && O->m_oCrs.m_ulHeightKind != 0 &&
        !(m_poGeoidModel && O->m_oCrs.m_ulHeightKind == 2))
        O->m_oCrs.m_ulHeightKind = 1;
    if (O->m_oCrs.m_ulHeightKind != R->m_ulHeightKind && R->m_ulHeightKind != 0) ConvertHeight(R, O);
}

void ConverterImplC::ConvertToFixed(const ODM::PositionC& S, ODM::PositionC* O, uint32_t system, uint32_t datum,
                                    uint32_t height) {
    // A global source keeps clear of a geoid model on a local datum for WGS84 targets.
    const bool withhold = datum == 0 && S.m_oCrs.m_ulDatumKind == 0 && m_poGeoidModel &&
                          m_poGeoidModel->GetDatumKind() != 0;
    WithheldC<GeoidModelImplC> geoid(m_poGeoidModel, withhold);
    O->m_oCrs.m_ulSystemKind = system;
    O->m_oCrs.m_ulDatumKind = datum;
    O->m_oCrs.m_ulHeightKind = height;
    ConvertFrom(S, O);
}

void ConverterImplC::ConvertToWgs84Geodetic(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 2, 0, 1); }
void ConverterImplC::ConvertToWgs84Cartesian(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 1, 0, 1); }
void ConverterImplC::ConvertToLocalCartesian(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 1, 1, 1); }
void ConverterImplC::ConvertToLocalGeodetic(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 2, 1, 1); }
void ConverterImplC::ConvertToLocalGrid(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 3, 1, 2); }
void ConverterImplC::ConvertToGridDatum2(ODM::PositionC S, ODM::PositionC* O) { ConvertToFixed(S, O, 3, 2, 2); }

void ConverterImplC::ConvertToWgs84Geodetic(const ODM::PositionC& in, ODM::PositionC& out) {
    ConvertToWgs84Geodetic(ODM::PositionC(in), &out);
}
void ConverterImplC::ConvertToWgs84Cartesian(const ODM::PositionC& in, ODM::PositionC& out) {
    ConvertToWgs84Cartesian(ODM::PositionC(in), &out);
}
void ConverterImplC::ConvertToLocalGridWithoutTransformation2(const ODM::PositionC& in, ODM::PositionC& out) {
    Refresh();
    WithheldC<TransformationImplC> t2(m_poTransformation2, true);
    WithheldC<GeoidModelImplC> geoid(m_poGeoidModel, true);
    ConvertToLocalGrid(ODM::PositionC(in), &out);
}

bool ConverterImplC::CanConvert(const CrsT& S, uint32_t targetDatum, uint32_t targetSystem) {
    Refresh();
    const char* reason = nullptr;
    const StepE* steps = FindChain(kPositionMachine, S.m_ulDatumKind, S.m_ulSystemKind, targetDatum, targetSystem,
                                   m_ulKind == 6, reason);
    if (!steps) return false;
    // Each test is the check its step makes before anything else, and raises on.
    const bool E = m_poEllipsoid, P = m_poProjection;
    const TransformationImplC* t1 = m_poTransformation1;
    const bool wrongT = t1 && t1->GetTransformationKind() != TRF_Helmert3d;
    const bool affine = t1 && t1->GetTransformationKind() == TRF_AffineCol3d;
    for (int i = 0; i < kMaxSteps && steps[i] != StepE::End; ++i) {
        switch (steps[i]) {
            case StepE::P:
            case StepE::PInv:
                if (!P || !E) return false;
                break;
            case StepE::L2C:
            case StepE::C2L:
                if (!E) return false;
                break;
            case StepE::T:
            case StepE::TInv:
                if (wrongT) return false;
                break;
            case StepE::K:
            case StepE::KInv:
                // Without the affine record: the datum step, the local ellipsoid and the projection.
                if (!affine && (wrongT || !P || !E)) return false;
                break;
            default: break;
        }
    }
    return true;
}

bool ConverterImplC::IsConversionPossible(uint32_t sd, uint32_t ss, uint32_t td, uint32_t ts) {
    Refresh();
    const bool E = m_poEllipsoid, P = m_poProjection, T3 = m_poTransformation3;
    const bool K6 = m_poTransformation1 && m_poTransformation1->GetTransformationKind() == TRF_AffineCol3d;
    if (td > 2) return false;
    if (sd == 0) {
        if (td == 0) return true;
        if (td == 1) return ts == 1 || ts == 2 ? E : ts == 3 ? (E && P) || K6 : false;
        return (E && P && T3) || (K6 && T3);
    }
    if (sd != 1) return false;
    switch (ss) {
        case 1:
            if (td == 0) return E;
            if (td == 1) return ts == 1 ? true : ts == 2 ? E : ts == 3 ? E && P : false;
            return E && P && T3;
        case 2:
            if (td == 0) return E;
            if (td == 1) return ts == 1 ? E : ts == 2 ? true : ts == 3 ? E && P : false;
            return E && P && T3;
        case 3:
            if (td == 0) return (E && P) || K6;
            if (td == 1) return ts == 1 || ts == 2 ? E && P : ts == 3;
            return T3;
        default: return false;
    }
}

// --- wrappers

void ConverterC::Convert(SDI::PositionC S, SDI::PositionC* O) { GetImpl()->Convert(*S.GetImpl(), O->GetImpl()); }
void ConverterC::Convert(const double in[3], const SDI::CoordinateReferenceSystemC& S, float* N, bool* valid,
                         SDI::CoordinateReferenceSystemC* R, double out[3]) {
    GetImpl()->ConvertPoint(in, *S.GetImpl(), N, valid, R->GetImpl(), out);
}
void ConverterC::ConvertToCRSOf(SDI::PositionC S, const SDI::CoordinateReferenceSystemC* R, SDI::PositionC* O) {
    GetImpl()->ConvertToCRSOf(*S.GetImpl(), R->GetImpl(), O->GetImpl());
}
bool ConverterC::CanConvert(const SDI::PositionC& S, uint32_t targetDatum, uint32_t targetSystem) const {
    return GetImpl()->CanConvert(S.GetImpl()->m_oCrs, targetDatum, targetSystem);
}
#define CVT_FIXED_TARGET_WRAPPER(Name) \
    void ConverterC::Name(SDI::PositionC S, SDI::PositionC* O) { GetImpl()->Name(*S.GetImpl(), O->GetImpl()); }
CVT_FIXED_TARGET_WRAPPER(ConvertToWgs84Geodetic)
CVT_FIXED_TARGET_WRAPPER(ConvertToWgs84Cartesian)
CVT_FIXED_TARGET_WRAPPER(ConvertToLocalCartesian)
CVT_FIXED_TARGET_WRAPPER(ConvertToLocalGeodetic)
CVT_FIXED_TARGET_WRAPPER(ConvertToLocalGrid)
CVT_FIXED_TARGET_WRAPPER(ConvertToGridDatum2)
#undef CVT_FIXED_TARGET_WRAPPER

}  // namespace CVT
