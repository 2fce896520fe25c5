/*
 * Converts points from one spatial reference to another through a single process-wide converter.
 * ProjectionContextC::Prepare has to succeed first: it checks that the pair can be converted,
 * keeps both references and installs a completed copy of the transformation set. ConvertPoint then
 * works on one point at a time with those references. The set installed last is remembered, so
 * that preparing with it again costs nothing. Separately, a transverse Mercator system can be made
 * around the centre of an envelope.
 */
#include "GMP_Projection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <string>

#include "conversion/CVT_Converter.h"
#include "projections/CVT_Ellipsoid.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_GridModels.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_TransformationSet.h"
#include "GMP_CoordSysDef.h"
#include "GMP_Envelope.h"
#include "GMP_Point.h"

namespace GMP {

namespace {

// Conversion error ids that projection tolerates.
constexpr uint32_t kOutsideProjection = 21;
// Tolerated only when no height is wanted, see ConvertPoint.
constexpr uint32_t kOutsideFieldFile = 61;

// The coordinate conversion's process-wide converter of the geometry layer.
class ConverterAdapterC final : public GeometryConverterI {
public:
    void InstallSet(const CVT::TransformationSetC& oSet) override {
        CVT::GeometryConverter().SetTransformationSet(oSet);
    }
    // The two extra outputs are dropped; ConvertPoint learns of a failure from the exception
    // thrown.
    void Convert(const double adIn[3], const SDI::CoordinateReferenceSystemC& oSource,
                 SDI::CoordinateReferenceSystemC& oTarget, double adOut[3]) override {
        float fN = 0;
        bool bValid = false;
        CVT::GeometryConverter().Convert(adIn, oSource, &fN, &bValid, &oTarget, adOut);
    }
};

ConverterAdapterC g_oAdapter;
// Plain pointers: trivially destructible, so a set dying at program end may still use them.
GeometryConverterI* g_pConverter = nullptr;
// Does not own the set and is only compared by address, never dereferenced.
const GeoTransformationSetC* g_pPreparedSet = nullptr;

// The folder joined to the model's file name: a backslash between them unless the folder is
// empty or ends in a separator. False when the folder cannot be read.
bool JoinFolder(StatusT (CoordSysDefI::*get)(char*, uint32_t) const, const char* pszFile,
                std::string& strOut) {
    RefPtrC<CoordSysDefI> pDef;
    if (GetCoordSysDef(pDef) < 0 || !pDef) return false;
    char szFolder[CoordSysDefI::kMaxFolderLength + 1] = {};
    if (((*pDef).*get)(szFolder, sizeof szFolder) < 0) return false;
    strOut = szFolder;
    // Folder "Grids" and file "a.bin" give "Grids\a.bin", folder "Grids/" gives "Grids/a.bin", and
    // an empty folder leaves the bare file name.
    if (!strOut.empty() && strOut.back() != '\\' && strOut.back() != '/') strOut += '\\';
    strOut += pszFile;
    return true;
}

// The set copy handed to the converter: the projected system's projection and ellipsoid, and
// its models with their folders.
CVT::TransformationSetC MakeSetCopy(const RefPtrC<SpatialReferenceC>& pSource,
                                    const RefPtrC<SpatialReferenceC>& pTarget,
                                    const GeoTransformationSetC& oSet) {
    CVT::TransformationSetC oCopy(oSet.GetTransformationSet());
    // The target is preferred, so when both systems are projected its projection, ellipsoid and
    // models are used. When neither is, projection and ellipsoid are set to null and the models
    // stay as the set had them.
    RefPtrC<ProjectedCoordinateSystemC> pProjected(pTarget);
    if (!pProjected) pProjected = RefPtrC<ProjectedCoordinateSystemC>(pSource);
    oCopy.SetProjection(pProjected ? pProjected->GetProjection() : nullptr);
    oCopy.SetEllipsoid(pProjected ? pProjected->GetEllipsoid() : nullptr);
    if (!pProjected) return oCopy;
    std::string strPath;
    // Without a model, a file name or a readable folder the step is passed over, and the copy
    // keeps the geoid model it came with. The LGRM model below follows the same rule.
    if (const CVT::GeoidModelC* pGeoid = pProjected->GetGeoidModel();
        pGeoid && pGeoid->GetImpl()->GetFileName()[0] &&
        JoinFolder(&CoordSysDefI::GetGeoidFolder, pGeoid->GetImpl()->GetFileName(), strPath)) {
        CVT::GeoidModelC oModel(*pGeoid);
        oModel.GetImpl()->SetFileName(strPath.c_str());
        oCopy.SetGeoidModel(&oModel);
    }
    if (const CVT::LGRMModelC* pLgrm = pProjected->GetLgrmModel();
        pLgrm && pLgrm->GetImpl()->GetFileName()[0] &&
        JoinFolder(&CoordSysDefI::GetLgrmFolder, pLgrm->GetImpl()->GetFileName(), strPath)) {
        CVT::LGRMModelC oModel(*pLgrm);
        oModel.GetImpl()->SetFileName(strPath.c_str());
        oCopy.SetLGRMModel(&oModel);
    }
    return oCopy;
}

}  // namespace

GeometryConverterI& GetGeometryConverter() { return g_pConverter ? *g_pConverter : g_oAdapter; }

// Null brings back the built-in adapter. The remembered set is dropped because the new converter
// has not had it installed; otherwise Prepare would skip that step.
void SetGeometryConverter(GeometryConverterI* pConverter) {
    g_pConverter = pConverter;
    g_pPreparedSet = nullptr;
}

namespace detail {
// Needed when a set dies or changes: a different set created later at the same address would
// otherwise pass for the installed one.
void ForgetPreparedSet(const GeoTransformationSetC* pSet) {
    if (g_pPreparedSet == pSet) g_pPreparedSet = nullptr;
}
}  // namespace detail

// Equal references always pass, and a set that lacks either of its own references cannot rule a
// pair out. After that the datum kinds decide: two of kind 1 need the same ellipsoid, while other
// equal kinds, or kind 2 on either side, pass. What remains is judged by the set's ellipsoids.
bool IsConversionPossible(const RefPtrC<SpatialReferenceC>& pSource,
                          const RefPtrC<SpatialReferenceC>& pTarget,
                          const GeoTransformationSetC& oSet) {
    if (!pSource || !pTarget) return false;
    if (pSource->IsEqual(pTarget, 3)) return true;
    const RefPtrC<SpatialReferenceC> pA = oSet.GetSourceReference();
    const RefPtrC<SpatialReferenceC> pB = oSet.GetTargetReference();
    if (!pA || !pB) return true;
    const CVT::EllipsoidC* eS = pSource->GetEllipsoid();
    const CVT::EllipsoidC* eT = pTarget->GetEllipsoid();
    const CVT::EllipsoidC* eA = pA->GetEllipsoid();
    const CVT::EllipsoidC* eB = pB->GetEllipsoid();
    const uint32_t dS = pSource->GetDatumKind();
    const uint32_t dT = pTarget->GetDatumKind();
    if (dS == 1) {
        if (dT == 1) return IsSameEllipsoid(eS, eT);
    } else if (dS == dT || dS == 2) {
        return true;
    }
    if (dT == 2) return true;
    // Both ellipsoids must be among the set's two, in either order, so a set from A to B also
    // serves a conversion from B to A.
    if (!IsSameEllipsoid(eS, eA) && !IsSameEllipsoid(eS, eB)) return false;
    return IsSameEllipsoid(eT, eB) || IsSameEllipsoid(eT, eA);
}

StatusT ProjectionContextC::Prepare(const RefPtrC<SpatialReferenceC>& pSource,
                                    const RefPtrC<SpatialReferenceC>& pTarget,
                                    GeoTransformationSetC* pSet) {
    if (!pSource || !pTarget || !pSet) return E_INVALIDARG;
    if (!IsConversionPossible(pSource, pTarget, *pSet)) return E_FAIL;
    // Stored before the shortcut below, so that a context reusing the installed set still has its
    // references for ConvertPoint.
    m_pSource = pSource;
    m_pTarget = pTarget;
    if (pSet == g_pPreparedSet) return S_OK;
    try {
        GetGeometryConverter().InstallSet(MakeSetCopy(pSource, pTarget, *pSet));
    } catch (const CVT::ErrorC&) {
        return GMP_E_SRMISMATCH;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Remembered only once installed, so that a refused set is tried again next time.
    g_pPreparedSet = pSet;
    return S_OK;
}

// Converts in place. The point is written only at the end, so a failure leaves it as it was.
StatusT ProjectionContextC::ConvertPoint(Point3DC& oPoint) const {
    if (!m_pSource || !m_pTarget || oPoint.IsEmpty()) return E_FAIL;
    double adIn[3] = {oPoint.GetX(), oPoint.GetY(), oPoint.GetZ()};
    SDI::CoordinateReferenceSystemC oSource(m_pSource->GetCRS());
    SDI::CoordinateReferenceSystemC oTarget(m_pTarget->GetCRS());
    // A point without z is converted at height 0 with heights switched off on both sides. Its z
    // comes back undefined, not 0, because the target's height kind is tested again below.
    if (IsUndefined(adIn[2])) {
        adIn[2] = 0;
        oSource.SetHeightKind(SDI::CrsC::HK_None);
        oTarget.SetHeightKind(SDI::CrsC::HK_None);
    }
    // The converter writes the kinds it reached into its own copy of the target.
    SDI::CoordinateReferenceSystemC oReached(oTarget);
    // Starts as the input, so a tolerated error raised before the converter writes its result
    // leaves the coordinates unchanged, though the point still takes the target reference.
    double adOut[3] = {adIn[0], adIn[1], adIn[2]};
    try {
        GetGeometryConverter().Convert(adIn, oSource, oReached, adOut);
    } catch (const CVT::ErrorC& e) {
        // Error 21 always passes. Error 61 passes only if the target has no height kind, which
        // includes points that came without z; otherwise the call fails.
        const uint32_t id = e.GetId();
        const bool bTolerated =
            id == kOutsideProjection ||
            (id == kOutsideFieldFile && oTarget.GetHeightKind() == SDI::CrsC::HK_None);
        if (!bTolerated) return GMP_E_SRMISMATCH;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The target as requested decides here, not the copy in which the converter notes what it
    // reached.
    const double dZ = !IsUndefined(adOut[2]) && oTarget.GetHeightKind() != SDI::CrsC::HK_None
                          ? adOut[2]
                          : kUndefined;
    oPoint.SetXYZ(adOut[0], adOut[1], dZ);
    oPoint.SetSpatialReference(m_pTarget);
    return S_OK;
}

StatusT ProjectionContextC::ConvertPointCopy(const Point3DC& oSource, Point3DC& oTarget) const {
    // On failure oTarget is left as an unconverted copy of the source.
    oTarget = oSource;
    return ConvertPoint(oTarget);
}

StatusT CreateLocalTransverseMercator(const EnvelopeC& oEnvelope,
                                      RefPtrC<SpatialReferenceC>& pOut) {
    const RefPtrC<SpatialReferenceC>& pRef = oEnvelope.GetSpatialReferenceRef();
    Point3DC oCentre;
    if (!pRef || oEnvelope.GetCenter(oCentre) < 0 || !oCentre.HasXY()) return E_INVALIDARG;
    try {
        RefPtrC<ProjectedCoordinateSystemC> pLocal = new ProjectedCoordinateSystemC();
        pLocal->SetEllipsoid(pRef->GetEllipsoid());
        // Geodetic coordinates are (latitude, longitude): the centre's y is its meridian.
        CVT::TransverseMercatorPrjParamC oParam;
        // With no false offsets the envelope's centre becomes the origin (0, 0), and a scale
        // factor of 1 keeps lengths true along its meridian.
        oParam.SetFalseEasting(0.0);
        oParam.SetFalseNorthing(0.0);
        oParam.SetCentralMeridian(oCentre.GetY());
        oParam.SetLatitudeOfOrigin(oCentre.GetX());
        oParam.SetScaleFactor(1.0);
        // Half the larger side, capped at pi: sides of 0.02 and 0.05 give 0.025 plus the margin.
        // The margin keeps the width above zero for an envelope that is a single point.
        oParam.SetZoneWidth(std::min(
            std::numbers::pi,
            std::max(oEnvelope.GetSizeX(), oEnvelope.GetSizeY()) / 2 + 1e-10));
        CVT::ProjectionC oProjection;
        oProjection.SetProjectionParam(oParam);
        pLocal->SetProjection(&oProjection);
        // Assigned last, so pOut is unchanged if memory runs out while the system is being built.
        pOut = pLocal;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace GMP
