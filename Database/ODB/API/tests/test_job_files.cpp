// The job-file enumerator and file information on real job files of the record-store storage.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "ApiFixture.h"
#include "ODM_DbJobFiles.h"

namespace ODM::TEST {
namespace {

class JobFilesTest : public ApiStoreFixture {
protected:
    // The job closed and its connection free again; a second connection for the enumerator.
    void closeJob() {
        transaction->abort();
        transaction.reset();
        database->close();
        database.reset();
    }
    std::unique_ptr<DbConnectionC> secondConnection() {
        auto c = std::make_unique<DbConnectionC>();
        EXPECT_TRUE(c->selectStorage("Vorla_StoreKS7"));
        c->connect(folder().c_str());
        return c;
    }
    static std::set<std::pair<int, std::string>> walk(DbJobFileEnumeratorC& e, const char* name, uint8_t kinds) {
        std::set<std::pair<int, std::string>> files;
        DbFileInfoC info;
        for (bool more = e.getFirst(info, name, kinds); more; more = e.getNext(info))
            files.emplace(info.getKind(), std::filesystem::path(info.getFileName()).filename().string());
        return files;
    }
};

TEST_F(JobFilesTest, DatabaseFilesOfAClosedJob) {
    closeJob();
    std::set<std::pair<int, std::string>> expected;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder()))
        if (entry.is_regular_file() && entry.path().stem() == JOB) expected.emplace(1, entry.path().filename().string());
    ASSERT_FALSE(expected.empty());
    auto c = secondConnection();
    DbJobFileEnumeratorC e;
    EXPECT_EQ(e.getKindMask(), 1u);
    e.setConnection(c.get());
    EXPECT_EQ(walk(e, JOB, 1), expected);
    EXPECT_EQ(e.getKindMask(), 1u);
    EXPECT_EQ(walk(e, JOB, 0x0F), expected);  // the job holds no models or attachments
    EXPECT_EQ(e.getKindMask(), 0x0Fu);
    EXPECT_TRUE(walk(e, JOB, 8).empty());
    EXPECT_TRUE(walk(e, "NOJOB", 1).empty());
    DbFileInfoC info;
    EXPECT_EQ(codeOf([&] { e.getNext(info); }), 20011);  // after the end
}

TEST_F(JobFilesTest, Errors) {
    auto c = secondConnection();
    DbJobFileEnumeratorC e;
    DbFileInfoC info;
    EXPECT_EQ(codeOf([&] { e.getFirst(info, JOB, 1); }), 20003);  // no connection yet
    EXPECT_EQ(codeOf([&] { e.getNext(info); }), 20011);            // never started
    EXPECT_EQ(codeOf([&] { e.setConnection(nullptr); }), 20033);
    e.setConnection(c.get());
    EXPECT_EQ(codeOf([&] { e.getFirst(info, nullptr, 1); }), 20003);
    EXPECT_EQ(codeOf([&] { e.getFirst(info, JOB, 1); }), 30016);  // open on the fixture's connection
    const std::string tooLong(97, 'a');
    for (const char* bad : {"../x", "a*", "", "a?", "a/b", "a\\b", tooLong.c_str()})
        EXPECT_EQ(codeOf([&] { e.getFirst(info, bad, 1); }), 20042) << bad;
    // Models and attachments begin their own transactions: none may be active.
    closeJob();
    connection->createDatabase("JOB2");
    auto other = std::make_unique<DbDatabaseC>();
    other->setConnection(connection.get());
    other->open("JOB2", 1);
    DbTransactionC t;
    t.begin(false, true);
    EXPECT_EQ(codeOf([&] { e.getFirst(info, JOB, 2); }), 20048);
    t.abort();
    other->close();
}

TEST_F(JobFilesTest, FileInformationCopies) {
    DbFileInfoC a;
    EXPECT_EQ(a.getKind(), 0u);
    EXPECT_STREQ(a.getFileName(), "");
    auto* impl = DbFileInfoC::GetImpl(a.impl);
    ASSERT_NE(impl, nullptr);
    impl->m_ucKind = 4;
    std::memset(impl->m_szFileName, 'x', sizeof impl->m_szFileName);
    impl->m_szFileName[sizeof impl->m_szFileName - 1] = 0;
    DbFileInfoC b(a), c;
    c = a;
    c = c;
    for (const DbFileInfoC* w : {&b, &c}) {
        EXPECT_EQ(w->getKind(), 4u);
        EXPECT_EQ(std::strlen(w->getFileName()), 240u);
    }
    EXPECT_EQ(DbFileInfoC::GetImpl(nullptr), nullptr);
    DbJobFileEnumeratorC e;
    EXPECT_EQ(DbFileInfoC::GetImpl(e.impl), nullptr);
}

}  // namespace
}  // namespace ODM::TEST
