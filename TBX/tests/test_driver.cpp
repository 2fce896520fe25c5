// The driver's run: grouping, held footers, record and application lines, values and units,
// device answers, and the format checks; scripted walks stand in for the job's records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "DriverTestSupport.h"
#include "TBX_Controller.h"
#include "TBX_Driver.h"
#include "UnitConv.h"

namespace TBX::TEST {
namespace {

static_assert(std::is_same_v<VariableTypeT<7>, double>);
static_assert(std::is_same_v<VariableTypeT<21>, double>);
static_assert(std::is_same_v<VariableTypeT<600>, double>);
static_assert(std::is_same_v<VariableTypeT<311>, int32_t>);
static_assert(TextVariable<5>);

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        controller = std::make_unique<ControllerC>(boost::shared_ptr<BridgeTargetI>(), 1, -1, 1);
        driver = DriverC::instance();
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override { controller.reset(); }

    // Runs `body` as a format with the given record steps and application ids.
    int32_t run(const std::string& body, std::vector<StepT> steps = {},
                std::vector<uint32_t> appIds = {}) {
        WriteFile(dir.file("f.frt"), Format(body));
        auto walk = std::make_unique<ScriptedRecordWalkC>(std::move(steps), 7);
        records = walk.get();
        driver->setRecordWalk(std::move(walk));
        auto apps = std::make_unique<ScriptedApplicationWalkC>(std::move(appIds));
        applications = apps.get();
        driver->setApplicationWalk(std::move(apps));
        driver->setFormatFileName(dir.file("f.frt").c_str());
        return driver->run(nullptr, 1, &device);
    }

    static StepT Rec(uint32_t type, double value = 0.0, uint8_t partBreak = 0,
                     uint32_t imageState = 0) {
        StepT s;
        s.type = type;
        s.partBreak = partBreak;
        s.imageState = imageState;
        s.fill = [value](BasisDataC& d) { d.put<7>(value); };
        return s;
    }

    TempDirT dir;
    std::unique_ptr<ControllerC> controller;
    DriverC* driver = nullptr;
    RecordingDeviceC device;
    ScriptedRecordWalkC* records = nullptr;
    ScriptedApplicationWalkC* applications = nullptr;
};

const std::string V7 = Item(7);  // "%.0f" of variable 7

TEST_F(DriverTest, HeaderAndFooterOnly) {
    EXPECT_EQ(run(Block(4, 0, "H\x12") + Block(5, 0, "F\x12")), 0);
    EXPECT_EQ(device.lines, (std::vector<std::string>{"H\n", "F\n"}));
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(driver->getRecordCount(), 7u);
}

TEST_F(DriverTest, JobGroupFooterFormattedWithTheFirstRecord) {
    const std::string body = Block(1, 13, "job\x12") + Block(8, 13, "end job %.0f\x12", V7) +
                             Block(2, 14, "pts\x12") + Block(1, 14, "p %.0f\x12", V7);
    EXPECT_EQ(run(body, {Rec(14, 1), Rec(14, 2)}), 0);
    EXPECT_EQ(device.text(), "job\nend job 1\npts\np 1\np 2\n");
}

TEST_F(DriverTest, LineGroupsFreeCodesAndPartBreaks) {
    const std::string body = Block(2, 37, "L{\x12") + Block(8, 37, "}L\x12") +
                             Block(1, 37, "a%.0f\x12", V7) + Block(1, 142, "b%.0f\x12", V7) +
                             Block(2, 75, "C{\x12") + Block(8, 75, "}C\x12") +
                             Block(1, 75, "c%.0f\x12", V7);
    // 37 and 142 alternate in one group; a free code stays in the line's group (and holds
    // its own footer); a new feature opens a new group of the same type.
    EXPECT_EQ(run(body, {Rec(37, 1, 1), Rec(142, 2), Rec(37, 3), Rec(75, 4), Rec(37, 5, 1),
                         Rec(37, 6)}),
              0);
    EXPECT_EQ(device.text(), "L{\na1\nb2\na3\nc4\n}C\nL{\na5\na6\n}L\n");
}

TEST_F(DriverTest, EveryRecordLineOfARecord) {
    const std::string body = Block(1, 14, "1:%.0f\x12", V7) + Block(1, 14, "2:%.0f\x12", V7) +
                             Block(1, 14, "3:%.0f\x12", V7) + Block(8, 14, "end\x12");
    EXPECT_EQ(run(body, {Rec(14, 1), Rec(14, 2)}), 0);
    EXPECT_EQ(device.text(), "1:1\n2:1\n3:1\n1:2\n2:2\n3:2\nend\n");
}

TEST_F(DriverTest, ImageHeldFooterAndDroppedFooter) {
    const std::string body = Block(2, 14, "P{\x12") + Block(8, 14, "}P%.0f\x12", V7) +
                             Block(1, 14, "p%.0f\x12", V7) + Block(2, 161, "I{\x12") +
                             Block(8, 161, "}I\x12") + Block(1, 161, "i%.0f\x12", V7) +
                             Block(1, 11, "s%.0f\x12", V7);
    // A point with two images (state 1, 1), then another point: the point footer is kept
    // behind the images and dropped, the group goes on. Then an image closing its group
    // (state 2) and a set-up.
    EXPECT_EQ(run(body, {Rec(14, 1), Rec(161, 2, 0, 1), Rec(161, 3, 0, 1), Rec(14, 4),
                         Rec(161, 5, 0, 1), Rec(11, 6)}),
              0);
    EXPECT_EQ(device.text(),
              "P{\np1\n"        // the point's group
              "I{\ni2\ni3\n"    // its images; the point footer is held back
              "}I\n"            // the next point closes the image group ...
              "p4\n"            // ... the held point footer is dropped, no new header
              "I{\ni5\n"        // images of the second point
              "}I\n}P5\n"       // the set-up: image footer, then the held point footer
              "s6\n");
}

TEST_F(DriverTest, ImageClosingAnImageGroupOpensOne) {
    const std::string body = Block(2, 161, "I{\x12") + Block(8, 161, "}I\x12") +
                             Block(1, 161, "i%.0f\x12", V7);
    EXPECT_EQ(run(body, {Rec(161, 1), Rec(161, 2), Rec(161, 3, 0, 2)}), 0);
    EXPECT_EQ(device.text(), "I{\ni1\ni2\n}I\nI{\ni3\n}I\n");
}

TEST_F(DriverTest, RecordNumberAdvancesPerPrint) {
    const std::string n = Item(311);
    StepT s;
    s.type = 14;
    s.fill = [](BasisDataC& d) { d.fillRecordNumber(); };
    EXPECT_EQ(run(Block(1, 14, "%.0f %.0f\x12", n + n), {s, s}), 0);
    EXPECT_EQ(device.text(), "1 2\n3 4\n");
}

TEST_F(DriverTest, RecordCode00PrintedOnceAtTheEnd) {
    const std::string body = Block(1, 0, "zero\x12") + Block(1, 14, "p\x12") +
                             Block(8, 14, "}P\x12") + Block(5, 0, "F\x12");
    EXPECT_EQ(run(body, {Rec(14), Rec(0), Rec(14)}), 0);
    EXPECT_EQ(device.text(), "p\np\n}P\nzero\nF\n");
}

TEST_F(DriverTest, SwitchesFollowTheRecordBlocks) {
    // No block of 14, 140 or 141: the point family stays off; 140 alone switches it on.
    ASSERT_EQ(run(Block(1, 37, "l\x12") + Block(7, 131, "r\x12")), 0);
    EXPECT_FALSE(records->isEnabled(kSwitchAnyPoint));
    EXPECT_TRUE(records->isEnabled(kSwitchAnyLine));
    EXPECT_TRUE(records->isEnabled(kSwitch37));
    EXPECT_FALSE(records->isEnabled(kSwitch142));
    EXPECT_TRUE(records->isEnabled(kSwitch121To133));  // a role-7 block counts
    ASSERT_EQ(run(Block(1, 140, "p\x12")), 0);
    EXPECT_TRUE(records->isEnabled(kSwitchAnyPoint));
    EXPECT_TRUE(records->isEnabled(kSwitch140));
    EXPECT_FALSE(records->isEnabled(kSwitch14));
    EXPECT_EQ(records->getVertexLimit(), 1073741823u);
}

TEST_F(DriverTest, ApplicationRecords) {
    const std::string body = AppBlock(4, 0, "A{\x12") + AppBlock(5, 0, "}A\x12") +
                             AppBlock(3, 1301, "<\x12") + AppBlock(1, 1301, "r\x12") +
                             AppBlock(9, 1301, ">\x12") + AppBlock(1, 1300, "h\x12") +
                             Block(5, 0, "F\x12");
    EXPECT_EQ(run(body, {}, {0, 1300, 1301, 1301, 0, 1302, 0}), 0);
    EXPECT_EQ(device.text(), "A{\nh\n<\nr\n>\n<\nr\n>\n}A\nF\n");
    EXPECT_TRUE(applications->isEnabled(kAppStakeOutPoints));
    EXPECT_FALSE(applications->isEnabled(kAppCheckAndAdjust));
}

TEST_F(DriverTest, ApplicationSwitchesFromTheFormat) {
    ASSERT_EQ(run(AppBlock(1, 1036, "x\x12")), 0);
    for (uint32_t sw = 0; sw < kApplicationSwitchCount; ++sw)
        EXPECT_EQ(applications->isEnabled(ApplicationSwitchT(sw)),
                  sw == kAppLineStakeout || sw == kAppRefLineStake)
            << sw;
    for (uint32_t id : {1408u, 1413u}) {
        ASSERT_EQ(run(AppBlock(1, id, "x\x12")), 0);
        for (uint32_t sw = 0; sw < kApplicationSwitchCount; ++sw)
            EXPECT_FALSE(applications->isEnabled(ApplicationSwitchT(sw))) << id << " " << sw;
    }
}

TEST_F(DriverTest, NoApplicationRecordNoApplicationHeader) {
    EXPECT_EQ(run(AppBlock(4, 0, "A{\x12") + AppBlock(5, 0, "}A\x12"), {}, {0, 0}), 0);
    EXPECT_TRUE(device.lines.empty());
}

// Device answers at open, at a record line and at the footer: the run's code, device closed.
TEST_F(DriverTest, DeviceAnswers) {
    const std::string body = Block(1, 14, "p\x12") + Block(5, 0, "F\x12");
    struct RowT {
        int32_t openAnswer;
        int failAt;
        int32_t lineAnswer;
        int32_t closeAnswer;
        int32_t expected;
        int opens;
    } rows[] = {
        {2, -1, 1, 1, 6, 1}, {0, -1, 1, 1, 1, 1},  // open
        {1, 1, 2, 1, 6, 1},  {1, 1, 0, 1, 1, 1},   // second record line
        {1, 2, 2, 1, 6, 1},  {1, 2, 0, 1, 1, 1},   // the footer
        {1, -1, 1, 0, 1, 1}, {1, -1, 1, 2, 6, 1},  // the final close (mended)
    };
    for (const RowT& r : rows) {
        device = RecordingDeviceC{};
        device.openAnswer = r.openAnswer;
        device.failAt = r.failAt;
        device.lineAnswer = r.lineAnswer;
        device.closeAnswer = r.closeAnswer;
        EXPECT_EQ(run(body, {Rec(14), Rec(14)}), r.expected) << r.openAnswer << r.failAt;
        EXPECT_EQ(device.closes, 1);
        EXPECT_EQ(device.opens, r.opens);
    }
}

TEST_F(DriverTest, UnreadableOrInvalidFormat) {
    driver->setFormatFileName(dir.file("missing.frt").c_str());
    EXPECT_EQ(driver->run(nullptr, 1, &device), 3);
    WriteFile(dir.file("bad.frt"), "@t:FRT\nx\n");
    driver->setFormatFileName(dir.file("bad.frt").c_str());
    EXPECT_EQ(driver->run(nullptr, 1, &device), 3);
    EXPECT_EQ(run("$1X"), 3);
    EXPECT_EQ(device.opens, 0);
}

TEST_F(DriverTest, DatabaseErrorOfAWalk) {
    const std::string body = Block(1, 14, "p\x12");
    EXPECT_EQ(run(body, {Rec(14)}), 0);
    // The flag set: a walk that kept an error ends the run with 8.
    WriteFile(dir.file("f.frt"), Format(body));
    auto walk = std::make_unique<ScriptedRecordWalkC>(std::vector<StepT>{Rec(14)});
    walk->lastError.setCode(20003);
    driver->setRecordWalk(std::move(walk));
    device = RecordingDeviceC{};
    EXPECT_EQ(driver->run(nullptr, 1, &device), 8);
    EXPECT_EQ(device.closes, 1);
    // Without the flag the error is not reported.
    ControllerC::replaceDeviceHolder({}, 0, -1, 1);
    auto walk2 = std::make_unique<ScriptedRecordWalkC>(std::vector<StepT>{Rec(14)});
    walk2->lastError.setCode(20003);
    driver->setRecordWalk(std::move(walk2));
    EXPECT_EQ(driver->run(nullptr, 1, &device), 0);
}

// A "%s" of a number and a "%f" of a text find no value: the default text prints.
TEST_F(DriverTest, RequestAndVariableTypeMismatch) {
    StepT s;
    s.type = 14;
    s.fill = [](BasisDataC& d) {
        d.put<7>(2.5);
        d.putText<5>(u"name");
    };
    EXPECT_EQ(run(Block(1, 14, "[%s][%.1f][%s][%.1f]\x12", Item(7) + Item(5) + Item(5) + Item(7)),
                  {s}),
              0);
    EXPECT_EQ(device.text(), "[?][-.-][name][2.5]\n");
}

// --- values and units -------------------------------------------------------------------

double Convert(DriverC& d, uint16_t variable, uint8_t category, uint8_t code, double v,
               int32_t* answer = nullptr) {
    CFormatItem item;
    item.variable = variable;
    item.unitCategory = category;
    item.unitCode = code;
    const int32_t a = d.convertSpecialUnits(&item, v);
    if (answer) *answer = a;
    return a == 1 ? v : std::nan("");
}

TEST_F(DriverTest, UnitConversions) {
    const double pi = std::numbers::pi;
    struct RowT {
        uint16_t variable;
        uint8_t category;
        uint8_t code;
        double in;
        double out;  // NaN: not converted
    } rows[] = {
        // angles (the job's angle unit is gon: code 1 gives 11)
        {21, 1, 0, 1.0, 1.0},
        {21, 1, 10, 1.0, 1.0},
        {21, 1, 11, pi, 200.0},
        {21, 1, 12, pi / 4, 45.0},
        {21, 1, 13, pi, 180.0},
        {21, 1, 14, pi, 3200.0},
        {21, 1, 1, pi, 200.0},
        {21, 1, 15, 1.0, NAN},
        // lengths (the job's distance unit is the metre)
        {21, 2, 0, 2.0, 2.0},
        {21, 2, 20, 2.0, 2.0},
        {21, 2, 21, 0.3048, 1.0},
        {21, 2, 22, 1200.0 / 3937.0, 1.0},
        {21, 2, 1, 2.0, 2.0},
        {21, 2, 23, 2.0, NAN},
        // categories 0, 3 and 4
        {21, 0, 0, 2.0, 2.0},
        {21, 3, 30, 2.0, NAN},
        {21, 4, 40, 2.0, NAN},
        // areas and volumes by their own rows (the job units are m2 and m3)
        {600, 2, 0, 10.0, 10.0},
        {600, 2, 20, 10.0, 10.0},
        {600, 2, 21, 1.0, UTL::SqMetreToSqFoot(1.0)},
        {1962, 2, 22, 1.0, UTL::SqMetreToUsSqFoot(1.0)},
        {1836, 2, 1, 10.0, 10.0},
        {600, 2, 23, 1.0, NAN},
        {1862, 2, 0, 3.0, 3.0},
        {1869, 2, 21, 1.0, UTL::CubicMetreToCubicFoot(1.0)},
        {1870, 2, 22, 1.0, UTL::CubicMetreToUsCubicFoot(1.0)},
        {1862, 2, 1, 3.0, 3.0},
        {1862, 1, 11, 3.0, NAN},
    };
    for (const RowT& r : rows) {
        const double got = Convert(*driver, r.variable, r.category, r.code, r.in);
        if (std::isnan(r.out))
            EXPECT_TRUE(std::isnan(got)) << r.variable << " " << int(r.code);
        else
            EXPECT_NEAR(got, r.out, 1e-9 * std::max(1.0, std::abs(r.out)))
                << r.variable << " " << int(r.code);
    }
}

TEST_F(DriverTest, ScaleFactorOnlyAfterAConversion) {
    // &L 2.0 for lengths, &P 3.0 serves category 0; item flag 1 scales.
    StepT s;
    s.type = 14;
    s.fill = [](BasisDataC& d) { d.put<7>(1.5); };
    const std::string body = Block(1, 14, "%.2f %.2f %.2f %.2f %.2f\x12",
                 Item(7, 2, 1, 20) + Item(7, 2, 0, 20) + Item(7, 0, 1) + Item(7, 0, 0) +
                     Item(7, 3, 1, 30));
    std::string format = Format(body);
    format.replace(format.find("&L 1.0"), 6, "&L 2.0");
    format.replace(format.find("&P 1.0"), 6, "&P 3.0");
    WriteFile(dir.file("f.frt"), format);
    driver->setRecordWalk(std::make_unique<ScriptedRecordWalkC>(std::vector<StepT>{s}));
    driver->setApplicationWalk(std::make_unique<ScriptedApplicationWalkC>(std::vector<uint32_t>{}));
    driver->setFormatFileName(dir.file("f.frt").c_str());
    ASSERT_EQ(driver->run(nullptr, 1, &device), 0);
    EXPECT_EQ(device.text(), "3.00 1.50 4.50 1.50 1.50\n");
}

TEST(DriverGroupRule, Table) {
    struct RowT {
        uint32_t prev, type;
        bool opens;
    } rows[] = {{14, 14, false}, {37, 142, false}, {143, 37, false}, {72, 145, false},
                {144, 72, false}, {37, 72, true},  {14, 140, true},  {0, 14, true},
                {75, 37, true},   {37, 75, true}};
    for (const RowT& r : rows) EXPECT_EQ(DriverC::groupRule(r.prev, r.type), r.opens);
}

}  // namespace
}  // namespace TBX::TEST
