// The application header and footer blocks: the version decoder and the path splitter as case
// tables, the header's named results per id (a value of another kind ends or skips), the
// output file's name, and the footer's job and time.
#include <gtest/gtest.h>

#include <string>

#include "ODM_DbEntities.h"
#include "ODM_DbGenericResult.h"
#include "ODM_DbVariant.h"
#include "TBX_ApplicationHeaders.h"
#include "TBX_Controller.h"
#include "TBX_Driver.h"
#include "testsupport/TBX_JobBuilder.h"

using namespace TBX;
using TBX::TEST::JobBuilderC;

namespace {

// Decodes packed words and checks each field alone, so a wrong shift or mask shows up in the
// neighbouring fields.
TEST(ApplicationVersion, Fields) {
    struct CaseT {
        uint32_t word;
        uint16_t major, minor, build, fourth, fifth;
    };
    // From the top the word holds 6 bits of major, 7 of minor, 3 of the fourth field, 4 of the
    // fifth and 12 of build, 32 in all. The word of all ones therefore gives each field its
    // maximum: 63, 127, 7, 15 and 4095.
    const CaseT cases[] = {
        {3u << 26 | 97u << 19 | 12u, 3, 97, 12, 0, 0},
        {3u << 26 | 5u << 19, 3, 5, 0, 0, 0},
        {0xFFFFFFFFu, 63, 127, 4095, 7, 15},
        {7u << 16 | 15u << 12, 0, 0, 0, 7, 15},  // the two unsettled fields touch nothing else
        {5u << 16 | 9u << 12, 0, 0, 0, 5, 9},
    };
    for (const CaseT& c : cases) {
        const ApplicationVersionC v(c.word);
        EXPECT_EQ(v.getMajor(), c.major) << c.word;
        EXPECT_EQ(v.getMinor(), c.minor) << c.word;
        EXPECT_EQ(v.getBuild(), c.build) << c.word;
        EXPECT_EQ(v.getFourth(), c.fourth) << c.word;
        EXPECT_EQ(v.getFifth(), c.fifth) << c.word;
    }
}

// The expected parts follow from taking the last dot of the whole path first and the last
// separator before that dot second. In "C:\a.b\file" the dot after a wins, so the name is "a" and
// the rest, separator included, is the extension.
TEST(SplitPath, Cases) {
    struct CaseT {
        std::string path;
        const char *drive, *directory, *name, *extension;
    };
    // The longest path that is still split. One letter more and all four parts come back empty
    // instead of cut, so a caller cannot take a shortened name for a real one.
    const std::string longest(774, 'a');
    const CaseT cases[] = {
        {"C:\\data\\jobs\\out.txt", "C:", "\\data\\jobs\\", "out", ".txt"},
        {"/tmp/run/tmp.out", "", "/tmp/run/", "tmp", ".out"},
        {"out.txt", "", "", "out", ".txt"},
        {"noext", "", "", "noext", ""},
        // A dot in the directory and none in the file name starts the extension there.
        {"C:\\a.b\\file", "C:", "\\", "a", ".b\\file"},
        {"D:name.x", "D:", "", "name", ".x"},
        {"", "", "", "", ""},
        {longest, "", "", longest.c_str(), ""},
        {std::string(775, 'a'), "", "", "", ""},
    };
    for (const CaseT& c : cases) {
        // The buffers start with "x" so that an empty part has to be written and cannot pass by
        // being left alone.
        char d[kMaxSplitPath] = "x", dir[kMaxSplitPath] = "x", n[kMaxSplitPath] = "x", e[kMaxSplitPath] = "x";
        splitPath(c.path.c_str(), d, dir, n, e);
        EXPECT_STREQ(d, c.drive) << c.path.size();
        EXPECT_STREQ(dir, c.directory) << c.path.size();
        EXPECT_STREQ(n, c.name) << c.path.size();
        EXPECT_STREQ(e, c.extension) << c.path.size();
    }
    char d[kMaxSplitPath] = "x", dir[kMaxSplitPath] = "x", n[kMaxSplitPath] = "x", e[kMaxSplitPath] = "x";
    splitPath(nullptr, d, dir, n, e);
    EXPECT_STREQ(d, "");
    EXPECT_STREQ(e, "");
}

class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override { ControllerC::deleteDeviceHolder(); }
    void TearDown() override {
        job.endRead();
        // The driver outlives the fixture, so its output file name is reset for the next test.
        // instance is checked for null before it is used, while acquire serves the tests that need
        // a driver.
        if (DriverC* d = DriverC::instance()) d->setOutputFileName("");
        ControllerC::deleteDeviceHolder();
    }
    // Writes one job with one application and leaves a read transaction open, in which the
    // returned reference can be followed; TearDown ends it. The callback adds the named results
    // within the same write, and a null callback leaves the application without them.
    ODM::DbApplicationRefC store(uint32_t type, uint32_t version, void (*results)(ODM::DbApplicationC&)) {
        job.beginWrite();
        job.job(u"Job A", u"Me", u"", 51544.5);
        ODM::DbApplicationC* a = job.application(type);
        a->setApplId(u"Header app");
        a->setVersion(version);
        a->setDoubleAttr(51544.75);
        if (results) results(*a);
        job.checkpoint();
        const ODM::DbApplicationRefC ref(a);
        job.commit();
        job.beginRead();
        return ref;
    }
    JobBuilderC job;
};

TEST_F(HeaderTest, CommonValuesAndTheOutputFileName) {
    const ODM::DbApplicationRefC app = store(10005, 3u << 26 | 5u << 19, nullptr);
    DriverC::acquire()->setOutputFileName("/tmp/run/tmp.out");
    ApplicationHeaderC header(1300);
    EXPECT_EQ(header.fill(app, &job.database()), 0);
    // Major 3 and minor 5 become 3.05: the minor number counts as hundredths.
    EXPECT_EQ(header.get<1226>(), 3.05);
    EXPECT_STREQ(header.getText<1225>(), "Header app");
    // The directory is dropped, while name and extension are joined again.
    EXPECT_STREQ(header.getText<1224>(), "tmp.out");
    EXPECT_STREQ(header.getText<211>(), "Job A");
    EXPECT_EQ(header.get<439>(), 2000u);
    // Hour 18 comes from the application's own time, 51544.75. The job's time ends in .5 and would
    // give 12.
    EXPECT_EQ(header.get<442>(), 18u);
    EXPECT_EQ(header.getApplicationTime(), 51544.75);
    EXPECT_FALSE(header.isValid<88>() || header.isValid<213>() || header.isValid<1241>());
    // Without an output file the name is empty and valid.
    DriverC::acquire()->setOutputFileName("");
    header.fill(app, &job.database());
    EXPECT_TRUE(header.isValid<1224>());
    EXPECT_STREQ(header.getText<1224>(), "");

    // The footer does not clear: it adds the job and the time.
    ApplicationFooterC footer(1302);
    footer.clearFlags();
    footer.fill(app, &job.database());
    EXPECT_STREQ(footer.getText<211>(), "Job A");
    EXPECT_EQ(footer.get<442>(), 18u);
    // The version belongs to the header and is not filled by the footer.
    EXPECT_FALSE(footer.isValid<1226>());
}

// The keys are read in sequence and the first value of another kind ends the reading. Operator is
// stored as a proper narrow text, so 772 can be invalid here only because the reading stopped at
// Description.
TEST_F(HeaderTest, OtherKindEndsTheTraverseKeys) {
    const ODM::DbApplicationRefC app = store(10080, 0, [](ODM::DbApplicationC& a) {
        ODM::DbGenericResultC* r = a.getGenericResult("T");
        r->setVariant("Traverse Id", ODM::DbVariantC(10, "T-17"));
        r->setVariant("Description", ODM::DbVariantC(9, u"wide, not narrow"));
        r->setVariant("Operator", ODM::DbVariantC(10, "Op"));
    });
    ApplicationHeaderC header(1800);
    header.fill(app, &job.database());
    EXPECT_STREQ(header.getText<79>(), "T-17");
    EXPECT_FALSE(header.isValid<80>());
    EXPECT_FALSE(header.isValid<772>());  // after the error: not read
    EXPECT_FALSE(header.isValid<2091>());
}

// In contrast to the traverse keys, each key stands alone: the wide task name is passed over and
// _StationX is still read. _StationZ is present but holds a float where a double is read, so it
// stays invalid.
TEST_F(HeaderTest, OtherKindSkipsOneReferencePlaneKey) {
    const ODM::DbApplicationRefC app = store(10036, 0, [](ODM::DbApplicationC& a) {
        ODM::DbGenericResultC* r = a.getGenericResult("T");
        r->setReservedVariant("_TaskName", ODM::DbVariantC(9, u"wide"));
        r->setReservedVariant("_StationX", ODM::DbVariantC(8, 1.5, 0u));
        r->setReservedVariant("_StationZ", ODM::DbVariantC(7, 2.5f, 0u));
    });
    ApplicationHeaderC header(1900);
    header.fill(app, &job.database());
    EXPECT_FALSE(header.isValid<1241>());
    EXPECT_EQ(header.get<1539>(), 1.5);
    EXPECT_FALSE(header.isValid<1540>());
    EXPECT_FALSE(header.isValid<1541>());
}

// The results are optional: without them the keyed variables stay invalid and the common values
// are filled as usual.
TEST_F(HeaderTest, NoFirstResult) {
    const ODM::DbApplicationRefC app = store(10080, 0, nullptr);
    ApplicationHeaderC header(1800);
    header.fill(app, &job.database());
    EXPECT_FALSE(header.isValid<79>() || header.isValid<80>() || header.isValid<772>() || header.isValid<2091>());
    EXPECT_TRUE(header.isValid<1225>());
}

}  // namespace
