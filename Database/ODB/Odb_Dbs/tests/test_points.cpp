// Position sub-blocks of point records: a position written into a technical-point record's
// fields and read back.
#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "ODM_KS7FieldCodec.h"
#include "records/KS7_Formats.h"

using namespace ODM;

namespace {

PositionC samplePosition(uint8_t valid) {
    QMatrixC q;
    q.set(1.5f, -0.25f, 2e-7f, 4.0f, -0.0f, 1e30f);
    PositionC p;
    p.setCRS(CoordinateReferenceSystemC(0x1F1, 0x102, 0x3FF));  // system, datum, height
    p.setCoordinatePoint(CoordinatePointC(2600000.125, -1200000.5, std::nan("")));
    p.setCoordinateQuality(CoordinateQualityC(0.75f, q, 0x5));
    p.setUndulationMemento(UndulationMementoC(47.25f, 0x1AB, valid));
    return p;
}

TEST(PositionBlocks, RoundTripThroughATechnicalPointRecord) {
    for (uint8_t valid : {0, 1, 2}) {
        const PositionC p = samplePosition(valid);
        KS7_TECHPOINT r{};
        codec::putCrs(r.classB, r.positionType, r.heightFlag, p.getCRS());
        codec::writeCoordinateBlock({r.coordY, r.coordX, r.coordZ, r.float20, r.byte21}, p);
        codec::writeQualityBlock({r.byte22, r.quality1, r.quality2, r.quality3, r.quality4, r.quality5,
                                  r.quality6, r.quality7},
                                 p.getCoordinateQuality());
        r.flags9 = codec::undulationFlag(p);

        // Kinds and the datum word keep their low byte.
        const CoordinateReferenceSystemC crs = codec::getCrs(r.classB, r.positionType, r.heightFlag);
        EXPECT_EQ(0x02u, crs.getDatumKind());
        EXPECT_EQ(0xF1u, crs.getSystemKind());
        EXPECT_EQ(0xFFu, crs.getHeightKind());
        const CoordinatePointC point = codec::readCoordinateBlock(r.coordY, r.coordX, r.coordZ);
        EXPECT_EQ(2600000.125, point.getX());
        EXPECT_EQ(-1200000.5, point.getY());
        EXPECT_EQ(std::bit_cast<uint64_t>(p.getCoordinatePoint().getZ()), std::bit_cast<uint64_t>(point.getZ()));
        const CoordinateQualityC quality = codec::readQualityBlock(
            r.byte22, r.quality1, r.quality2, r.quality3, r.quality4, r.quality5, r.quality6, r.quality7);
        EXPECT_TRUE(quality == p.getCoordinateQuality());
        EXPECT_EQ(std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(quality.getQMatrix().getQyz()));
        // Only a valid byte of exactly 1 sets the flag.
        const UndulationMementoC memento = codec::readUndulationMemento(r.float20, r.byte21, r.flags9);
        EXPECT_EQ(47.25f, memento.getUndulation());
        EXPECT_EQ(0xABu, memento.getDatumKind());
        EXPECT_EQ(valid == 1 ? 1 : 0, memento.getValid()) << "valid byte " << int(valid);
    }
}

}  // namespace
