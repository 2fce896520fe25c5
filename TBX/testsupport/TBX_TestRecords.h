// Shared pieces of the block and iterator tests: the WGS84 / UTM zone 32 north system and
// total-station records of a given time, made with the job builder (the record store needs a
// calibration's instrument information).
#pragma once

#include <cstdint>
#include <numbers>

#include "TBX_JobBuilder.h"
#include "projections/CVT_Ellipsoid.h"
#include "projections/CVT_ProjectionParam.h"
#include "transformations/CVT_TransformationSet.h"

namespace TBX::TEST {

// WGS84 with UTM zone 32 north and no datum transformation, of the set kind given.
inline CVT::TransformationSetImplC utm32Set(uint32_t kind) {
    constexpr double deg = std::numbers::pi / 180.0;
    CVT::TransformationSetImplC set;
    set.SetKind(kind);
    CVT::EllipsoidImplC wgs84(u"WGS84", 6378137.0, 1 / 298.257223563);
    set.SetEllipsoid(&wgs84);
    CVT::TransverseMercatorPrjParamImplC tm;
    tm.SetCentralMeridian(9 * deg), tm.SetScaleFactor(0.9996), tm.SetZoneWidth(6 * deg);
    tm.SetLatitudeOfOrigin(0), tm.SetFalseEasting(500000), tm.SetFalseNorthing(0);
    CVT::ProjectionImplC projection(u"UTM 32N", &tm);
    set.SetProjection(&projection);
    return set;
}

inline ODM::OTSCorrectionC* correctionAt(JobBuilderC& job, double time) {
    ODM::OTSCorrectionDataC data;
    data.m_dTime = time;
    ODM::OTSCorrectionC* c = job.correction(data);
    c->setTime(time);
    return c;
}

inline ODM::OTSCalibrationC* calibrationAt(JobBuilderC& job, double time, ODM::InstrumentInfoC* info) {
    ODM::OTSCalibrationDataC data;
    data.m_adValue[0] = time;
    ODM::OTSCalibrationC* c = job.calibration(data);
    c->setInstrumentInfo(ODM::d_RefC<ODM::InstrumentInfoC>(info));
    return c;
}

}  // namespace TBX::TEST
