/*
 * Checks the GPS measurement records: antenna height reduction, DOP values, satellite counts,
 * reference stations and copying. Optional data in GPSMeasDataImplC is guarded by bits in
 * m_usValidity, and a getter whose bit is missing returns false. Several tests write the
 * implementation's members directly and raise the bit themselves, then read back through the
 * wrapper or the implementation. The copy tests change or compare fields that a partial copy would
 * miss.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "SDI_GPSMeasData.h"

namespace {

using SDI::GPSMeasDataImplC;

// Kind 0 is a slant height, reduced as the leg of a right triangle: 1.5 and 0.9 give sqrt(2.25 -
// 0.81) = 1.2. A height at or below the offset gives 0 instead of the root of a negative number.
TEST(GpsAntennaHeight, SlantReductionTable) {
    struct {
        float height, offset;
        uint8_t kind;
        float expected;
    } const cases[] = {
        {1.5f, 0.9f, 0, 1.2f},        // slant: sqrt(1.5^2 - 0.9^2)
        {0.5f, 0.9f, 0, 0.0f},        // below the offset
        {0.9f, 0.9f, 0, 0.0f},        // at the offset
        {2.0f, 0.0f, 0, 2.0f},        // no offset
        {1.5f, 0.9f, 1, 1.5f},        // vertical, offset ignored
        {1.5f, 0.9f, 7, 1.5f},        // any non-zero kind is vertical
        {1.8f, 0.1235f, 0, 1.7957579f},
    };
    for (const auto& c : cases) {
        SDI::GPSAntHeightC w;
        w.GetImpl()->SetHeight(c.height, c.kind);
        w.GetImpl()->SetSlantOffset(c.offset);
        // Worked in double precision as a second check beside the listed value; the tolerance
        // leaves room for the float result.
        const double oracle =
            c.kind ? c.height
                   : (c.height < c.offset ? 0.0
                                          : std::sqrt(double(c.height) * c.height -
                                                      double(c.offset) * c.offset));
        EXPECT_NEAR(w.GetVerticalHeight(), c.expected, 1e-6f) << c.height << " " << c.offset;
        EXPECT_NEAR(w.GetVerticalHeight(), oracle, 2e-6) << c.height << " " << c.offset;
        float h;
        uint8_t k;
        // GetHeight hands back the height and kind as they were set, without the slant reduction.
        w.GetImpl()->GetHeight(h, k);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(k, c.kind);
    }
    // A default height is vertical, so it is not reduced unless a kind of 0 is set.
    SDI::GPSAntHeightImplC dflt;
    EXPECT_EQ(dflt.m_ucKind, 1u);
}

// DOPs are stored as tenths in 16 bits, with 65535 meaning not available, reported as -1. PDOP is
// the root of HDOP² + VDOP², GDOP adds TDOP²: 1.2 and 1.6 give 2.0, and with 1.5 that makes 2.5.
// One missing part makes the combined value -1 too.
TEST(GpsDops, Table) {
    struct {
        uint16_t h, v, t;
        double hdop, vdop, tdop, pdop, gdop;
    } const cases[] = {
        {65535, 65535, 65535, -1, -1, -1, -1, -1},
        {12, 16, 65535, 1.2, 1.6, -1, 2.0, -1},
        {12, 16, 15, 1.2, 1.6, 1.5, 2.0, 2.5},
        {65535, 16, 15, -1, 1.6, 1.5, -1, -1},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {65534, 65534, 65534, 6553.4, 6553.4, 6553.4, std::sqrt(2.0) * 6553.4,
         std::sqrt(3.0) * 6553.4},
    };
    for (const auto& c : cases) {
        SDI::GPSDOPsC d;
        d.GetImpl()->SetHDOP(c.h);
        d.GetImpl()->SetVDOP(c.v);
        d.GetImpl()->SetTDOP(c.t);
        EXPECT_DOUBLE_EQ(d.GetHDOP(), c.hdop);
        EXPECT_DOUBLE_EQ(d.GetVDOP(), c.vdop);
        EXPECT_DOUBLE_EQ(d.GetTDOP(), c.tdop);
        EXPECT_NEAR(d.GetPDOP(), c.pdop, 1e-9);
        EXPECT_NEAR(d.GetGDOP(), c.gdop, 1e-9);
    }
}

TEST(GpsMeasData, DefaultGivesNothingAndLeavesArgumentsAlone) {
    SDI::GPSMeasDataC m;
    SDI::GPSAntHeightC ant;
    // Values unlike the defaults, so that a getter which overwrote its argument despite returning
    // false would be noticed.
    ant.GetImpl()->SetHeight(3.0f, 0);
    SDI::GPSDOPsC dops;
    dops.GetImpl()->SetHDOP(5);
    EXPECT_FALSE(m.GetAntennaHeight(ant));
    EXPECT_FALSE(m.GetDOPs(dops));
    EXPECT_EQ(ant.GetImpl()->m_fHeight, 3.0f);
    EXPECT_EQ(ant.GetImpl()->m_ucKind, 0u);
    EXPECT_EQ(dops.GetHDOP(), 0.5);
    // The start time has no success flag: an unset one simply equals a default WeekTimeC.
    EXPECT_EQ(m.GetStartTime(), BSS::TIM::WeekTimeC());

    GPSMeasDataImplC& d = *m.GetImpl();
    d.m_oAntennaHeight.SetHeight(1.5f, 0);
    d.m_oAntennaHeight.SetSlantOffset(0.9f);
    // Filling the antenna member does not make it readable through GetAntennaHeight; the validity
    // bit has to be raised as well.
    d.m_usValidity |= GPSMeasDataImplC::VALID_ANTENNA_HEIGHT;
    d.m_oDOPs.SetHDOP(12);
    d.m_usValidity |= GPSMeasDataImplC::VALID_DOPS;
    ASSERT_TRUE(m.GetAntennaHeight(ant));
    EXPECT_NEAR(ant.GetVerticalHeight(), 1.2f, 1e-6f);
    ASSERT_TRUE(m.GetDOPs(dops));
    EXPECT_EQ(dops.GetHDOP(), 1.2);
    // VDOP was never set, so it stays unavailable although the DOP record as a whole is valid.
    EXPECT_EQ(dops.GetVDOP(), -1.0);
}

TEST(GpsMeasData, Satellites) {
    GPSMeasDataImplC d;
    uint8_t a = 99, b = 99;
    EXPECT_FALSE(d.GetTotalSatellites(a, b));
    EXPECT_FALSE(d.GetFirstSystemSatellites(a, b));
    d.SetTotalSatellites(12, 10);
    EXPECT_TRUE(d.m_usValidity & GPSMeasDataImplC::VALID_TOTAL_SATELLITES);
    // No per-system counts: the first system answers with the overall counts.
    ASSERT_TRUE(d.GetFirstSystemSatellites(a, b));
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 10);
    // The fallback to the overall counts is for the first system alone.
    EXPECT_FALSE(d.GetSecondSystemSatellites(a, b));

    // Each row of the array is one system, with the two counts side by side. Reading a row takes
    // both this validity bit and the system's own bit in m_usSystem.
    d.m_usValidity |= GPSMeasDataImplC::VALID_SYSTEM_SATELLITES;
    d.m_aucSystemSatellites[0][0] = 7;
    d.m_aucSystemSatellites[0][1] = 6;
    d.m_aucSystemSatellites[1][0] = 5;
    d.m_aucSystemSatellites[1][1] = 4;
    d.m_aucSystemSatellites[2][0] = 3;
    d.m_aucSystemSatellites[2][1] = 2;
    // Once per-system counts are declared valid, the fallback ends: the overall 12 and 10 are
    // still stored but are not returned.
    EXPECT_FALSE(d.GetFirstSystemSatellites(a, b));  // system bit missing
    d.m_usSystem = GPSMeasDataImplC::SYSTEM_FIRST | GPSMeasDataImplC::SYSTEM_THIRD;
    ASSERT_TRUE(d.GetFirstSystemSatellites(a, b));
    EXPECT_EQ(a, 7);
    // The second row holds 5 and 4, yet it is refused because its system bit is not set.
    EXPECT_FALSE(d.GetSecondSystemSatellites(a, b));
    ASSERT_TRUE(d.GetThirdSystemSatellites(a, b));
    EXPECT_EQ(b, 2);
}

TEST(GpsMeasData, SettersAndReferenceStation) {
    GPSMeasDataImplC d;
    d.SetRtkFormat(5);
    EXPECT_TRUE(d.m_usValidity & GPSMeasDataImplC::VALID_RTK_FORMAT);
    // Zero stands for no format, so setting it clears the validity bit that the 5 raised.
    d.SetRtkFormat(0);
    EXPECT_FALSE(d.m_usValidity & GPSMeasDataImplC::VALID_RTK_FORMAT);
    EXPECT_EQ(d.GetRtkFormat(), 0u);

    const uint16_t values[5] = {1, 2, 3, 4, 5};
    // Five values are offered but two are kept, and the count reports what was stored.
    d.SetShortValues(values, 5);
    EXPECT_EQ(d.m_ucShortValueCount, 2);
    EXPECT_EQ(d.m_ausShortValues[1], 2);
    // A shorter list replaces the earlier one and lowers the count to 1; the pointer starts at the
    // third value, 3.
    d.SetShortValues(values + 2, 1);
    EXPECT_EQ(d.m_ucShortValueCount, 1);
    EXPECT_EQ(d.m_ausShortValues[0], 3);

    // The count fixes which indices are usable: with 1, only index 0 can be written or read.
    d.SetRefStationCount(1);
    GPSMeasDataImplC::RefStationT e;
    e.ulNumber = 17;
    e.ulKey = 4242;
    // The last argument says how many fields to take over. With 1 the key 4242 is dropped and
    // reads as 0; with 2 it is stored.
    d.SetRefStation(e, 0, 1);  // number only
    GPSMeasDataImplC::RefStationT out;
    ASSERT_TRUE(d.GetRefStation(out, 0));
    EXPECT_EQ(out.ulNumber, 17u);
    EXPECT_EQ(out.ulKey, 0u);
    d.SetRefStation(e, 0, 2);
    d.GetRefStation(out, 0);
    EXPECT_EQ(out.ulKey, 4242u);
    d.SetRefStation(GPSMeasDataImplC::RefStationT{}, 1, 3);  // ignored
    EXPECT_FALSE(d.GetRefStation(out, 1));
    EXPECT_FALSE(d.GetRefStation(out, -1));
    // Reads entry 0 again to show that the write to index 1 did not spill into it.
    d.GetRefStation(out, 0);
    EXPECT_EQ(out.ulNumber, 17u);
}

TEST(GpsMeasData, CopyIsComplete) {
    GPSMeasDataImplC d;
    d.SetStartTime(BSS::TIM::WeekTimeC(2100, 345000));
    d.SetDuration(BSS::TIM::WeekTimeC(0, 60000));
    d.SetText1(u"VRS_NET");
    const std::u16string longText(100, u'x');
    d.SetText4(longText.c_str());
    d.m_ucNumberListCount = 3;
    d.m_ausNumberList[2] = 31;
    // Lies beyond the count of 3 on purpose: a copy has to carry the whole array, not just the
    // counted part.
    d.m_ausNumberList[30] = 7;
    d.m_adValueTriple[2] = 0.125;
    d.m_oDOPs.SetTDOP(9);
    d.m_usValueC = 3;

    SDI::GPSMeasDataC w(new GPSMeasDataImplC(d));
    const GPSMeasDataImplC& c = *w.GetImpl();
    EXPECT_EQ(w.GetStartTime().GetWeek(), 2100);
    EXPECT_EQ(w.GetStartTime().GetMs(), 345000u);
    EXPECT_EQ(w.GetDuration().GetMs(), 60000u);
    EXPECT_EQ(std::u16string(c.m_wszText1), u"VRS_NET");
    EXPECT_EQ(std::u16string(c.m_wszText4), std::u16string(29, u'x'));  // cut to fit
    EXPECT_EQ(c.m_ausNumberList[30], 7);
    EXPECT_EQ(c.m_adValueTriple[2], 0.125);
    EXPECT_EQ(c.m_oDOPs.m_usTDOP, 9);
    EXPECT_EQ(c.m_usValueC, 3);
    SDI::GPSMeasDataC copy(w);
    // Compares the whole buffer, including the units behind the terminator, which a string copy
    // would not have to preserve.
    EXPECT_EQ(std::memcmp(copy.GetImpl()->m_wszText1, c.m_wszText1, sizeof c.m_wszText1), 0);
    GPSMeasDataImplC assigned;
    assigned = c;
    EXPECT_EQ(assigned.m_ucNumberListCount, 3);
}

TEST(GpsRefStationData, DefaultsNameBoundAndValueCopies) {
    SDI::GPSRefStationDataC value;
    SDI::GPSRefStationDataImplC& d = *value.GetImpl();
    EXPECT_EQ(d.m_usKind, 0);
    EXPECT_EQ(d.m_oCrs.m_ulSystemKind, 0u);
    EXPECT_EQ(d.m_oCrs.m_ulDatumKind, 1u);
    EXPECT_EQ(d.m_oAntennaHeight.m_ucKind, SDI::GPSAntHeightImplC::KIND_VERTICAL);
    EXPECT_EQ(d.GetAntennaName()[0], u'\0');

    const std::u16string thirty(30, u'a');
    d.SetAntennaName((thirty + u"bc").c_str());  // kept to 30 units
    EXPECT_EQ(std::u16string(d.GetAntennaName()), thirty);
    // A shorter name must end at its own terminator, with none of the thirty earlier characters
    // left behind.
    d.SetAntennaName(u"Rover");
    EXPECT_EQ(std::u16string(d.GetAntennaName()), u"Rover");
    d.m_usKind = 7;
    d.m_oPoint.m_dX = 1.5;
    d.m_oAntennaHeight.SetHeight(1.25f, 0);
    d.m_aucBytes[2] = 9;

    SDI::GPSRefStationDataC copy(value);  // its own implementation
    // A null name is allowed and empties the field. The changes to the source come after the copy
    // was made, so shared storage would show up in the checks on c.
    d.SetAntennaName(nullptr);
    d.m_oPoint.m_dX = 0.0;
    const SDI::GPSRefStationDataImplC& c = *copy.GetImpl();
    EXPECT_EQ(std::u16string(c.GetAntennaName()), u"Rover");
    EXPECT_EQ(c.m_usKind, 7);
    EXPECT_EQ(c.m_oPoint.m_dX, 1.5);
    EXPECT_EQ(c.m_oAntennaHeight.m_fHeight, 1.25f);
    EXPECT_EQ(c.m_oAntennaHeight.m_ucKind, 0);
    EXPECT_EQ(c.m_aucBytes[2], 9);
    EXPECT_EQ(d.GetAntennaName()[0], u'\0');
}

}  // namespace
