#include "TBX_RecordIteratorBlocks.h"

#include "ODM_DbEntities.h"

namespace TBX {
namespace {
template <class Ref>
uint32_t KeyOf(const Ref& ref) {
    return ref.is_null() ? 0u : ref.getObjectKey();
}
}  // namespace

std::vector<BlockFillT>*& blockFillLog() {
    static std::vector<BlockFillT>* log = nullptr;
    return log;
}

void ApplicationBasisC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    standInFill(0, KeyOf(application));
}
void ApplicationBasisC::first(const ODM::DbApplicationRefC&) { m_end = true; }

void StationSetupResultsDataC::first(const ODM::DbApplicationRefC&) { m_end = false; }

uint32_t StationSetupResultsDataC::mapResultKind(uint32_t resultBlockId) {
    struct RowT {
        uint32_t blockId, recordType;
    };
    static constexpr RowT kRows[] = {{1401, 125}, {1402, 126}, {1403, 132}, {1408, 121},
                                     {1413, 122}, {1415, 123}, {1416, 124}, {1417, 131},
                                     {1422, 127}, {1423, 128}, {1424, 133}, {1431, 129},
                                     {1432, 130}};
    for (const RowT& r : kRows)
        if (r.blockId == resultBlockId) return r.recordType;
    return 0;
}

void CheckRecordedPointDataC::fillApplicationData(const ODM::DbApplicationRefC& application) {
    standInFill(134, KeyOf(application));
}

void OTSStationDataC::fill(const ODM::DbOTSInstrumentSetupRefC& s) { standInFill(11, KeyOf(s)); }
void OTSCorrectionDataC::fill(const ODM::DbOTSCorrectionRefC& c) { standInFill(74, KeyOf(c)); }
void OTSCalibrationDataC::fill(const ODM::DbOTSCalibrationRefC& c) { standInFill(78, KeyOf(c)); }
void OTSMeasurementDataC::fill(const ODM::DbOTSMeasurementRefC& m) { standInFill(71, KeyOf(m)); }
void GPSBaselinesDataC::fill(const ODM::DbTechnicalPointRefC& p) { standInFill(70, KeyOf(p)); }
void ImageDataC::fill(const ODM::DbImgImageRefC& i) { standInFill(161, KeyOf(i)); }
void OVCCalibrationDataC::fill(const ODM::DbImgInteriorOrientationRefC& o) {
    standInFill(162, KeyOf(o));
}
void OACCalibrationDataC::fill(const ODM::DbImgInteriorOrientationRefC& o) {
    standInFill(163, KeyOf(o));
}
void CoordSysDataC::fill(const ODM::DbTransformationSetRefC& set, uint32_t&) {
    standInFill(34, KeyOf(set));
}
void TrfCommonPointsDataC::fill(const ODM::DbControlPointPairRefC& pair, uint32_t) {
    standInFill(35, KeyOf(pair));
}

uint32_t CoordSysDataC::fetchTransformation(const ODM::DbTransformationSetRefC& set) {
    if (set.is_null()) return 999;
    const ODM::DbTransformationSetC* s = set.operator->();
    switch (s->getKind()) {
        case 0:
        case 8: return 0;
        case 1: return s->getTransformation1().is_null() ? 20 : 2;
        case 2: return 3;
        case 3: return 6;
        default: return 999;
    }
}

void StandInPointDataC::fill(const ODM::DbTechnicalPointRefC& p) { standInFill(14, KeyOf(p)); }
void StandInFreeCodeDataC::fill(const ODM::DbFreeCodeRefC& c) { standInFill(75, KeyOf(c)); }
void StandInFeatureDataC::fill(const ODM::DbFeatureRefC& feature,
                               const ODM::DbTechnicalPointRefC& point) {
    standInFill(m_recordType, point.is_null() ? KeyOf(feature) : KeyOf(point));
}
void StandInFeatureDataC::fillWithImage(const ODM::DbFeatureRefC& feature,
                                        const ODM::DbTechnicalPointRefC& point,
                                        const ODM::DbImgImageRefC&) {
    fill(feature, point);
}

}  // namespace TBX
