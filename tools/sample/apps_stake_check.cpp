// Sample applications of the stake-out points, check recorded point and check and adjust
// blocks: a stake-out with a deleted point between good ones, a point result without a
// technical point, one without a generic result, values of the wrong kind and long texts; a
// second stake-out and one without point results; check applications with and without
// results (one measured from a set-up, whose station prints in its line).
#include <memory>

#include "SampleApps.h"
#include "SampleOts.h"

namespace {

using namespace SAMPLE;

SampleSetT make() {
    SampleSetT s;
    // North (grid X), east (grid Y), height. SO1's design point lies its stake differences
    // away; CHK1 lies 25.125 m from the check station CHKST at the azimuth atan2(0.8, 0.6)
    // from north, 0.5625 m higher (instrument and reflector 1.5 m).
    s.points = {
        {u"SO1", 1000.25, 2000.5, 100.125, 61010.5, 0},
        {u"SO2", 1010.25, 2010.5, 101.125, 61010.625, 1},  // deleted
        {u"SO3", 1020.25, 2020.5, 102.125, 61010.75, 0},
        {u"SO4", 1030.25, 2030.5, 103.125, 61010.875, 0},
        {u"SO5", 1040.25, 2040.5, 104.125, 61011.25, 0},
        {u"CHK1", 1105.325, 2110.6, 110.0625, 61011.5, 0},
        {u"CHKST", 1090.25, 2090.5, 109.5, 61011.4375, 0},
    };
    auto ots = std::make_shared<OtsC>();
    const int checkSetup = ots->setup({.station = 6, .instrumentHeight = 1.5f, .time = 61011.4375});
    s.extra = ots->writer();
    const std::vector<EntryT> full = {
        {"_CutFill", narrow("Cut")},
        {"_StakeDiffEast", f64(0.015625)},
        {"_StakeDiffNorth", f64(-0.0322265625)},
        {"_StakeDiffHeight", f64(0.0625)},
        {"_1dCoordDiff", f64(0.0625)},
        {"_2dCoordDiff", f64(0.035814689103305174)},
        {"_3dCoordDiff", f64(0.07203431096058605)},
        {"_HeightOffset", f64(0.5)},
        {"_DesignPtID", wide(u"D-1")},
        {"_DesignPtEast", f64(2000.484375)},
        {"_DesignPtNorh", f64(1000.2822265625)},
        {"_DesignPtOrthoHt", f64(100.0625)},
        {"_DesignPtEllHt", f64(148.5)},
        {"_Azimuth", f64(0.78125)},
    };
    // Wrong kinds (a text where a double is read, a float), a narrow text over 32 bytes and
    // a wide design id over 32 characters with one above 255.
    const std::vector<EntryT> odd = {
        {"_CutFill", narrow("Fill and a text of more than thirty-two bytes")},
        {"_StakeDiffEast", narrow("0.5")},
        {"_StakeDiffNorth", f32(0.25f)},
        {"_DesignPtID", wide(u"Design point \u20ac with a name over thirty-two")},
        {"_DesignPtNorh", i32(12)},
        {"_Azimuth", f64(-1.5)},
    };
    s.applications.push_back(application(10005, packVersion(3, 97, 12), u"Stake A", 61010.4375)
                                 .withSecond({{"_Task", wide(u"Stake")}})
                                 .withPoint("StakedPt", 0, full)
                                 .withPoint("StakedPt", 1, full)
                                 .withPoint("StakedPt", 2)
                                 .withPoint("StakedPt", -1, full)
                                 .withPoint("StakedPt", 3, odd));
    s.applications.push_back(application(10005, packVersion(3, 5), u"Stake B", 61011.1875)
                                 .withPoint("StakedPt", 4, std::vector<EntryT>{{"_DesignPtNorh", f64(-7.25)}}));
    s.applications.push_back(application(10005, packVersion(4, 0), u"Stake empty", 61011.3125));
    s.applications.push_back(application(10180, packVersion(2, 10), u"Check 1", 61011.5)
                                 .withSecond({
                                     {"_DataAndTime", f64(61011.625)},
                                     {"_CalcAz", f64(0.9272952180016123)},
                                     {"_CalcHDist", f64(25.125)},
                                     {"_CalcHeightDiff", f64(0.5625)},
                                     {"_DeltaAz", f64(0.0001220703125)},
                                     {"_DeltaHDist", f64(0.0078125)},
                                     {"_DeltaHeightDiff", f64(-0.00390625)},
                                     {"_MeasAz", f64(0.9274172883141123)},
                                     {"_MeasHDist", f64(25.1328125)},
                                     {"_MeasHeightDiff", f64(0.55859375)},
                                     {"_PointID", point(5)},
                                     {"_Reflector", wide(u"Round prism")},
                                     {"_ReflectorHeight", f64(1.5)},
                                     {"_MeasAngleV", f64(1.548574309299698)},
                                     {"_MeasSlopeDist", f64(25.139019295463683)},
                                     {"_MeasAngleRight", f64(3.25)},
                                 })
                                 .withDecoration(ots->setupOnly(checkSetup)));
    s.applications.push_back(application(10180, packVersion(2, 10), u"Check none", 61011.5625));
    s.applications.push_back(
        application(10180, packVersion(2, 10), u"Check empty", 61011.59375).withSecond({}));
    s.applications.push_back(application(10100, packVersion(1, 20), u"Calib 1", 61011.6875)
                                 .withSecond({
                                     {"_DateAndTime", f64(61011.71875)},
                                     {"_NoOfMeasments", u16(65535)},
                                     {"_InternalTemp", f64(21.5)},
                                     {"_CompLengthOld", f64(0.0001)},
                                     {"_CompCrossOld", f64(-0.0002)},
                                     {"_VIndexOld", f64(0.00025)},
                                     {"_HzColOld", f64(-0.000125)},
                                     {"_AtrHzOld", f64(0.0000625)},
                                     {"_AtrVOld", f64(-0.00003125)},
                                     {"_TiltAxisOld", f64(0.0005)},
                                     {"_CompLngthStdDev", f64(0.00001)},
                                     {"_CompCrossStdDev", f64(0.00002)},
                                     {"_VIndexStdDev", f64(0.00003)},
                                     {"_HzColStdDev", f64(0.00004)},
                                     {"_AtrHzStdDev", f64(0.00005)},
                                     {"_AtrVStdDev", f64(0.00006)},
                                     {"_TiltAxisStdDev", f64(0.00007)},
                                 }));
    s.applications.push_back(application(10100, packVersion(1, 20), u"Calib none", 61011.75));
    return s;
}

const RegisterSetT kSet("stake_check", make);

}  // namespace
