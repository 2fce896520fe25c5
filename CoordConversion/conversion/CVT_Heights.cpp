// Heights and geoid undulation: the undulation of a point in any system (converted to the
// geoid's own system for the look-up and expressed relative to the point's datum), and the
// height changes of a position between ellipsoidal and orthometric.
#include "SDI_Position.h"
#include "conversion/CVT_Converter.h"
#include "conversion/CVT_Error.h"
#include "projections/CVT_ProjectionParam.h"

namespace CVT {

namespace {
// Detaches the geoid model for a scope and attaches it again on every way out.
class DetachedModelC {
public:
    explicit DetachedModelC(GeoidModelImplC*& slot) : m_slot(slot), m_model(slot) { slot = nullptr; }
    ~DetachedModelC() { m_slot = m_model; }
    DetachedModelC(const DetachedModelC&) = delete;
    DetachedModelC& operator=(const DetachedModelC&) = delete;

private:
    GeoidModelImplC*& m_slot;
    GeoidModelImplC* m_model;
};

// Look-ups inside look-ups are bounded: a model whose kinds the engine cannot reach
// directly could otherwise send the datum steps back here without end.
constexpr uint32_t kMaxUndulationDepth = 4;

struct DepthC {
    uint32_t& depth;
    explicit DepthC(uint32_t& d) : depth(d) { ++depth; }
    ~DepthC() { --depth; }
    DepthC(const DepthC&) = delete;
    DepthC& operator=(const DepthC&) = delete;
};
}  // namespace

void ConverterImplC::GetGeoidUndulation(const double p[3], CrsT S, float* N, bool* valid, bool raise) {
    if (!m_poGeoidModel) return;
    const uint32_t modelType = m_poGeoidModel->GetCoordinateType(), modelDatum = m_poGeoidModel->GetDatumKind();
    // The geoid's system; the direct look-up compares the model's raw kinds instead.
    CrsT G(modelType == 2 ? 2 : 3, modelDatum != 0 ? 1 : 0, modelType == 2 ? 1 : 2);
    if (S.m_ulDatumKind == modelDatum && S.m_ulSystemKind == modelType) {
        LookUp(p, S.m_ulHeightKind == 2, N, valid, raise);
        if (S.m_ulDatumKind == G.m_ulDatumKind) return;
    }
    auto fail = [&](const ErrorC* e) {
        *N = 0;
        *valid = false;
        if (e && raise) ThrowError(e->GetId(), e->what(), 1);
    };
    if (m_ulUndulationDepth >= kMaxUndulationDepth) return fail(nullptr);
    DepthC depth(m_ulUndulationDepth);
    double c[3] = {p[0], p[1], p[2]};
    if (!(S.m_ulDatumKind == modelDatum && S.m_ulSystemKind == modelType)) {
        {
            DetachedModelC detached(m_poGeoidModel);
            if (!IsConversionPossible(S.m_ulDatumKind, S.m_ulSystemKind, G.m_ulDatumKind, G.m_ulSystemKind))
                return fail(nullptr);
            // A global grid geoid is reached through global geodetic coordinates.
            const bool globalGrid = G.m_ulDatumKind == 0 && G.m_ulSystemKind == 3;
            if (globalGrid) G.m_ulSystemKind = 2;
            c[0] = c[1] = c[2] = 0;
            try {
                ConvertPoint(p, S, N, valid, &G, c);
            } catch (const ErrorC& e) {
                if (globalGrid) G.m_ulSystemKind = 3;
                return fail(&e);
            }
            if (globalGrid) G.m_ulSystemKind = 3;
        }
        if (G.m_ulDatumKind == modelDatum && G.m_ulSystemKind == modelType)
            LookUp(c, G.m_ulHeightKind == 2, N, valid, raise);
    }
    // N relative to S's datum.
    if (S.m_ulDatumKind == G.m_ulDatumKind || !*valid || (G.m_ulDatumKind == 0 && G.m_ulSystemKind == 3)) return;
    if (S.m_ulSystemKind == 1) {
        // A Cartesian point's third coordinate is no height: the way back alone can express N.
    } else if (G.m_ulHeightKind == 1 && G.m_ulDatumKind == 0 && S.m_ulHeightKind == 2) {
        c[2] = p[2] + *N;
    } else {
        const double H = G.m_ulHeightKind == 1 ? c[2] - *N : (S.m_ulHeightKind == 2 ? p[2] : c[2]);
        if (S.m_ulHeightKind == 1) {
            *N = static_cast<float>(p[2] - H);
            return;
        }
    }
    // The datum steps on the way back express N relative to S's datum; the point is dropped.
    double discarded[3];
    CrsT R = S;
    const float N0 = *N;
    const bool valid0 = *valid;
    try {
        ConvertPoint(c, G, N, valid, &R, discarded);
    } catch (const ErrorC& e) {
        // The grid step adds nothing to N (but on the XX grid, which looks N up itself): a
        // local grid point whose way back stops at the projection (beyond its zone width)
        // takes N from the local geodetic point of the same datum, as a conversion of the
        // point to the local geodetic system does, so that both heights of the point are
        // formed or neither.
        const bool xx = m_poProjection && m_poProjection->GetProjectionType() == PRJ_TransverseMercatorXX;
        if (e.GetId() != 21 || S.m_ulSystemKind != 3 || S.m_ulDatumKind != 1 || xx) return fail(&e);
        *N = N0;
        *valid = valid0;
        CrsT geodetic(2, S.m_ulDatumKind, S.m_ulHeightKind);
        try {
            ConvertPoint(c, G, N, valid, &geodetic, discarded);
        } catch (const ErrorC& e2) {
            fail(&e2);
        }
    }
}

bool ConverterImplC::ComputeUndulation(ODM::PositionC* pos, bool toOrthometric) {
    CrsT& crs = pos->m_oCrs;
    if (crs.m_ulSystemKind == 1 || crs.m_ulDatumKind == 2 || crs.m_ulHeightKind == 0) return false;
    if (crs.m_ulHeightKind == (toOrthometric ? 2u : 1u)) return true;
    const ODM::UndulationMementoC& m = pos->m_oUndulation;
    float N = m.m_fUndulation;
    bool valid = m.isValid() && m.m_ulDatumKind == crs.m_ulDatumKind;
    const double p[3] = {pos->m_oPoint.m_dX, pos->m_oPoint.m_dY, pos->m_oPoint.m_dZ};
    GetGeoidUndulation(p, crs, &N, &valid, true);
    if (!valid) return false;
    pos->m_oUndulation = ODM::UndulationMementoC(N, crs.m_ulDatumKind, 1);
    pos->m_oPoint.m_dZ += toOrthometric ? -static_cast<double>(N) : static_cast<double>(N);
    crs.m_ulHeightKind = toOrthometric ? 2 : 1;
    return true;
}

bool ConverterImplC::ComputeUndulationEllipsoidal(ODM::PositionC* pos) {
    Refresh();
    return ComputeUndulation(pos, true);
}

bool ConverterImplC::ComputeUndulationOrthometric(ODM::PositionC* pos) {
    Refresh();
    return ComputeUndulation(pos, false);
}

void ConverterImplC::ConvertHeight(const CrsT* R, ODM::PositionC* pos) {
    Refresh();
    CrsT& crs = pos->m_oCrs;
    if (R->m_ulHeightKind == 0 || crs.m_ulHeightKind == 0) ThrowError(15, "Wrong height kind", 0);
    if (crs.m_ulSystemKind == 4) {
        if (crs.m_ulHeightKind == R->m_ulHeightKind) return;
        const ODM::UndulationMementoC& m = pos->m_oUndulation;
        if (!m.isValid()) ThrowError(16, "Undulation not valid", 0);
        if (m.m_ulDatumKind != crs.m_ulDatumKind) ThrowError(16, "Undulation has wrong datum", 0);
        if (R->m_ulHeightKind == 2) {
            pos->m_oPoint.m_dZ -= m.m_fUndulation;
            crs.m_ulHeightKind = 2;
        } else {
            pos->m_oPoint.m_dZ += m.m_fUndulation;
            crs.m_ulHeightKind = 1;
        }
        return;
    }
    const bool done = R->m_ulHeightKind == 2 ? ComputeUndulation(pos, true) : ComputeUndulation(pos, false);
    if (!done) ThrowError(15, "Wrong height kind", 0);
}

void ConverterC::ConvertHeight(const SDI::CoordinateReferenceSystemC* R, SDI::PositionC* pos) {
    GetImpl()->ConvertHeight(R->GetImpl(), pos->GetImpl());
}
bool ConverterC::ComputeUndulationEllipsoidal(SDI::PositionC* pos) {
    return GetImpl()->ComputeUndulationEllipsoidal(pos->GetImpl());
}
bool ConverterC::ComputeUndulationOrthometric(SDI::PositionC* pos) {
    return GetImpl()->ComputeUndulationOrthometric(pos->GetImpl());
}
void ConverterC::GetGeoidUndulation(const double p[3], SDI::CoordinateReferenceSystemC S, float* N, bool* valid) {
    GetImpl()->GetGeoidUndulation(p, *S.GetImpl(), N, valid, false);
}

}  // namespace CVT
