// Control-point pairs (class 15) as KS7_CONTROLPOINTPAIR records (type 36): the owning
// transformation's key, the status byte, a 120-byte block per control point (id, position
// sub-blocks, class code) and the three residuals.
#include <string>

#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7MapperFrame.h"

namespace ODM {

namespace {
using RowT = KS7MapperRowT<15>;
constexpr codec::TextNameT kPointId{RowT::SOURCE, "TransformationControlPointC::m_wstrPointId"};

void writePoint(const TransformationControlPointC& point, KS7_CONTROLPOINT& block) {
    char id[sizeof block.id] = {};
    // The text names the source point for either block.
    codec::putWTextOr(id, point.getPointId(), TransformationControlPointC::MAX_POINT_ID_SIZE, RowT::SOURCE, [] {
        return std::string("Cannot convert point-ID of source point to buffer of size ") +
               std::to_string(sizeof block.id) + " \n";
    });
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    std::memcpy(block.id, id, sizeof id);
    // A fresh position of the point's values: it carries no undulation, so those fields stay 0.
    const PositionC position(point.getCoordinateReferenceSystem(), point.getCoordinatePoint(),
                             point.getCoordinateQuality(), UndulationMementoC(), PositionC::DEFAULT_COORD_CLASS, 0,
                             0, 0, 0);
    codec::putCrs(block.byte1, block.byte2, block.byte3, position.getCRS());
    codec::writeCoordinateBlock({block.coord1, block.coord2, block.coord3, block.value, block.byte5}, position);
    codec::writeQualityBlock({block.byte6, block.quality[0], block.quality[1], block.quality[2], block.quality[3],
                              block.quality[4], block.quality[5], block.quality[6]},
                             position.getCoordinateQuality());
    codec::putInt(block.byte4, point.getCoordinateClass());
}

TransformationControlPointC readPoint(const KS7_CONTROLPOINT& block) {
    const CoordinatePointC coordinates = codec::readCoordinateBlock(block.coord1, block.coord2, block.coord3);
    const CoordinateReferenceSystemC crs = codec::getCrs(block.byte1, block.byte2, block.byte3);
    const CoordinateQualityC quality =
        codec::readQualityBlock(block.byte6, block.quality[0], block.quality[1], block.quality[2], block.quality[3],
                                block.quality[4], block.quality[5], block.quality[6]);
    const auto id = codec::getWText<TransformationControlPointC::MAX_POINT_ID_SIZE>(block.id, kPointId);
    return TransformationControlPointC(id.c_str(), codec::getInt<uint32_t>(block.byte4), crs, coordinates, quality);
}
}  // namespace

void RowT::writeRecord(KS7StorageC&, ControlPointPairC& pair, KS7_CONTROLPOINTPAIR& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.key = pair.peekOid().getKey();
    // A transformation created in the same transaction gives its key to the reference first.
    pair.prepareReferences();
    codec::putRef(record.ownerKey, pair.getTransformation());
    codec::putInt(record.status, pair.getStatus());
    writePoint(pair.getSourcePoint(), record.point1);
    writePoint(pair.getTargetPoint(), record.point2);
    const CoordinatePointC residuals = pair.getResiduals();
    record.value22 = residuals.getX();
    record.value23 = residuals.getY();
    record.value24 = residuals.getZ();
}

ControlPointPairC* RowT::readRecord(KS7StorageC& storage, const KS7_CONTROLPOINTPAIR& record, const ObjectIdC&) {
    // The id from the storage's handle and the record's own key.
    const ObjectIdC id = codec::objectIdOf(storage, CLASS_ID, record.key);
    const TransformationControlPointC source = readPoint(record.point1);
    const TransformationControlPointC target = readPoint(record.point2);
    return new ControlPointPairC(id, codec::getRef<TransformationC>(storage, record.ownerKey),
                                 codec::getInt<uint32_t>(record.status), source, target,
                                 CoordinatePointC(record.value22, record.value23, record.value24));
}

ExtentImplI* RowT::createExtent(KS7StorageC&) { return nullptr; }

}  // namespace ODM
