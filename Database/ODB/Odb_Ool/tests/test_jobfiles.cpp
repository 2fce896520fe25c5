// The job-file enumerator over the in-memory test storage: kinds in the order 1, 2, 4, 8,
// models and attachments without a file passed over, and the walk's states.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ODM_GeodeticModels.h"
#include "ODM_JobFileEnumerator.h"
#include "ODM_Stations.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

using ListT = std::vector<std::pair<int, std::string>>;

class JobFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& b = TestBackendC::instance();
        b.createDatabase("mem", "J");
        b.findDatabase("mem", "J")->files = {"J.DAT", "J.IDX", "J.SPX"};
        b.seed("mem", "J", GeoidModelC(u"g1", "geoid1.gdf", 0, 0, 0.0));
        b.seed("mem", "J", GeoidModelC(u"unnamed", "", 0, 0, 0.0));
        b.seed("mem", "J", LGRMModelC(u"l1", "grid.lgr", "", 0, 0.0));
        // Attachments of types 1 (named and unnamed), 2 (no file) and 3 (not a file).
        for (const auto& [type, text] : std::vector<std::pair<uint32_t, const char*>>{
                 {1, "photo.jpg"}, {1, ""}, {2, "ignored"}, {3, "other.bin"}}) {
            JobAttachmentC a;
            a.setFirstValue(type);
            a.setText(text);
            b.seed("mem", "J", a);
        }
        connection.selectStorage(nullptr);
        connection.connect("mem");
        walk.setConnection(&connection);
    }

    ListT all(uint8_t kinds) {
        ListT out;
        JobFileEnumeratorC::FileInfoC info;
        for (bool more = walk.open(&info, "J", kinds); more; more = walk.next(&info))
            out.emplace_back(info.m_ucKind, info.m_szFileName);
        return out;
    }

    TestStorageEnvC env;
    ConnectionC connection;
    JobFileEnumeratorC walk;
};

TEST_F(JobFilesTest, WalksTheKindsOfTheMaskInOrder) {
    const ListT everything = {{1, "J.DAT"}, {1, "J.IDX"}, {1, "J.SPX"}, {2, "geoid1.gdf"},
                              {2, "grid.lgr"}, {4, "photo.jpg"}, {4, ""}};
    EXPECT_EQ(all(0x0F), everything);
    // A second walk on the same enumerator starts again, reusing its iterators.
    EXPECT_EQ(all(0x0F), everything);
    EXPECT_EQ(all(2), ListT({{2, "geoid1.gdf"}, {2, "grid.lgr"}}));
    EXPECT_EQ(all(4), ListT({{4, "photo.jpg"}, {4, ""}}));
    EXPECT_EQ(walk.getFileKinds(), 4);
    // After the last file a further next has no walk.
    EXPECT_EQ(codeOf([&] {
                  JobFileEnumeratorC::FileInfoC info;
                  walk.next(&info);
              }),
              20011);
}

TEST_F(JobFilesTest, EmptyMasksAndJobsFindNothing) {
    JobFileEnumeratorC::FileInfoC info;
    EXPECT_FALSE(walk.open(&info, "J", 0));
    EXPECT_EQ(codeOf([&] { walk.next(&info); }), 20011);
    TestBackendC::instance().createDatabase("mem", "E");
    EXPECT_FALSE(walk.open(&info, "E", 2));
    // The walk left the database closed: the storage lists its files.
    EXPECT_FALSE(connection.getStorage()->checkDatabase("E"));
    EXPECT_EQ(codeOf([&] { walk.open(&info, nullptr, 1); }), 20003);
    JobFileEnumeratorC unconnected;
    EXPECT_EQ(codeOf([&] { unconnected.open(&info, "J", 1); }), 20003);
}

TEST_F(JobFilesTest, AnOpenWhileAWalkRestsInsideModelsStartsAfresh) {
    JobFileEnumeratorC::FileInfoC info;
    ASSERT_TRUE(walk.open(&info, "J", 2));
    ASSERT_EQ(std::string(info.m_szFileName), "geoid1.gdf");
    // The walk holds the database open; a new open ends it first instead of finding the
    // enumerator's own database open.
    EXPECT_TRUE(connection.getStorage()->checkDatabase("J"));
    EXPECT_EQ(all(0x0F).size(), 7u);
}

TEST_F(JobFilesTest, TheConnectionWalksTheFirstFiles) {
    EXPECT_TRUE(connection.walkJobFiles("J"));
    TestBackendC::instance().createDatabase("mem", "E");
    EXPECT_FALSE(connection.walkJobFiles("E"));
}

}  // namespace
