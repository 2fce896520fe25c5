// GNSS data of a sample point: a vertical antenna height and the dilutions HDOP, VDOP and TDOP
// (stored in tenths), with the point's manifest lines "antenna", "hdop", "vdop", "tdop".
#pragma once

#include <cstdint>

#include "ODM_DbEntities.h"
#include "SDI_GPSMeasData.h"
#include "sample/SampleManifest.h"

namespace SAMPLE {

struct GnssSampleT {
    float antenna;
    uint16_t hdop, vdop, tdop;
    uint32_t startMs, durationMs;  // in GPS week 2395
};

inline void attachGnss(ODM::DbTechnicalPointC& point, const GnssSampleT& g, const ManifestLinesC& line,
                       uint64_t index) {
    SDI::GPSMeasDataImplC data;
    data.m_oStartTime = BSS::TIM::WeekTimeC(2395, g.startMs);
    data.m_oDuration = BSS::TIM::WeekTimeC(0, g.durationMs);
    data.m_oAntennaHeight.SetHeight(g.antenna, SDI::GPSAntHeightImplC::KIND_VERTICAL);
    data.m_usValidity |= SDI::GPSMeasDataImplC::VALID_ANTENNA_HEIGHT | SDI::GPSMeasDataImplC::VALID_DOPS;
    data.m_oDOPs.SetHDOP(g.hdop);
    data.m_oDOPs.SetVDOP(g.vdop);
    data.m_oDOPs.SetTDOP(g.tdop);
    point.setGPSMeasData(SDI::GPSMeasDataC(data));
    line("point", index, "antenna", static_cast<double>(g.antenna));
    line("point", index, "hdop", uint64_t{g.hdop});
    line("point", index, "vdop", uint64_t{g.vdop});
    line("point", index, "tdop", uint64_t{g.tdop});
}

}  // namespace SAMPLE
