// Fixtures of the converter tests: fake geoid and LGRM grids put in place through the grid
// factories, and a transformation set of a local datum with its grids.
#pragma once

#include <cmath>

#include "ODM_Position.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_GridFactory.h"
#include "transformations/CVT_TransformationSet.h"

namespace cvttest {

using CrsT = ODM::CoordinateReferenceSystemC;

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180;
constexpr double kArcsec = kDeg / 3600;

// A geoid grid with a closed-form undulation, failing with 61 outside its latitude band.
class FakeGeoidC : public CVT::GeoidGridI {
public:
    static float Undulation(double lat, double lon) {
        return static_cast<float>(48 + 3 * std::sin(4 * lat) * std::cos(3 * lon));
    }
    float GetUndulation(bool, const double p[3]) override {
        if (p[0] > 60 * kDeg) CVT::ThrowError(61, "", 0);
        return Undulation(p[0], p[1]);
    }
};

// An LGRM grid without corrections.
class FakeLgrmC : public CVT::LgrmGridI {
public:
    uint8_t GetCoordinateType() const override { return 2; }
    void GetCorrection(const double[3], double d[3]) override { d[0] = d[1] = d[2] = 0; }
    void GetInverseCorrection(const double[3], double d[3]) override { d[0] = d[1] = d[2] = 0; }
    BSS::TSK::LockC& GetLock() override { return lock; }
    BSS::TSK::CriticalSectionC lock;
};

// Installs fake grids for the test's lifetime and restores the real factories after.
struct FakeGrids {
    int geoidLoads = 0, lgrmLoads = 0;
    FakeGrids(bool geoid, bool lgrm) {
        if (geoid)
            CVT::SetGeoidGridFactory([this](const CVT::GeoidModelImplC&) -> CVT::GeoidGridI* {
                ++geoidLoads;
                return new FakeGeoidC;
            });
        if (lgrm)
            CVT::SetLgrmGridFactory([this](const CVT::LGRMModelImplC&, const CVT::EllipsoidImplC*,
                                           const CVT::TransformationImplC*) -> CVT::LgrmGridI* {
                ++lgrmLoads;
                return new FakeLgrmC;
            });
    }
    ~FakeGrids() {
        CVT::SetGeoidGridFactory(nullptr);
        CVT::SetLgrmGridFactory(nullptr);
    }
};

inline const char* kDatumPipeline =
    "+proj=pipeline +step +proj=cart +ellps=WGS84 "
    "+step +proj=helmert +exact +convention=coordinate_frame +x=-674.374 +y=-15.056 +z=-405.346 "
    "+rx=0.1 +ry=-0.2 +rz=0.3 +s=2.5 "
    "+step +inv +proj=cart +a=6377397.155 +rf=299.1528128";
inline const char* kGridStep = "+proj=tmerc +lat_0=46 +lon_0=8 +k_0=1 +x_0=600000 +y_0=200000 +a=6377397.155 +rf=299.1528128";

// Set kind 2: Bessel ellipsoid, Transverse Mercator, a Helmert 3D to the local datum and a
// Helmert 2D to the secondary grid.
inline CVT::TransformationSetImplC SwissLikeSet(uint32_t kind = 2) {
    CVT::TransformationSetImplC set;
    set.SetKind(kind);
    CVT::EllipsoidImplC bessel(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
    set.SetEllipsoid(&bessel);
    CVT::Helmert3dTrfParamImplC h;
    h.SetTranslationX(-674.374), h.SetTranslationY(-15.056), h.SetTranslationZ(-405.346);
    h.SetRotationX(0.1 * kArcsec), h.SetRotationY(-0.2 * kArcsec), h.SetRotationZ(0.3 * kArcsec);
    h.SetScaleFactor(1 + 2.5e-6);
    h.SetNoRotationCenter(1);
    CVT::TransformationImplC t1(u"CH1903", &h, CVT::ControlPointPairSetImplC());
    set.SetTransformation1(&t1);
    CVT::TransverseMercatorPrjParamImplC tm;
    tm.SetCentralMeridian(8 * kDeg), tm.SetScaleFactor(1), tm.SetZoneWidth(6 * kDeg);
    tm.SetLatitudeOfOrigin(46 * kDeg), tm.SetFalseEasting(600000), tm.SetFalseNorthing(200000);
    CVT::ProjectionImplC proj(u"TM", &tm);
    set.SetProjection(&proj);
    CVT::Helmert2dTrfParamImplC h2;
    h2.SetTranslationX(1000000), h2.SetTranslationY(2000000), h2.SetRotationAngle(1e-5);
    h2.SetScaleFactor(1 + 1e-6);
    CVT::TransformationImplC t3(u"LV95", &h2, CVT::ControlPointPairSetImplC());
    set.SetTransformation3(&t3);
    return set;
}

inline ODM::PositionC Position(const CrsT& crs, double x, double y, double z) {
    ODM::PositionC p;
    p.m_oCrs = crs;
    p.m_oPoint = ODM::CoordinatePointC(x, y, z);
    p.m_ulPositionType = 7, p.m_ulSourceKind = 3, p.m_ulReserve = 11;
    return p;
}

}  // namespace cvttest
