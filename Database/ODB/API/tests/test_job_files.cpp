// The job-file enumerator and file information on real job files of the record-store storage.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ApiFixture.h"
#include "ODM_DbEntities.h"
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

// A job with two geoid models (one without a file name), an LGRM model and two attachments:
// the models' and attachments' file names come out as stored, geoid files before LGRM files
// before attachment files, each once with its kind; the database files under kind 1.
TEST_F(JobFilesTest, ModelAndAttachmentFiles) {
    writeJob([&](d_TransactionC&) {
        DbGeoidModelC* g1 = DbGeoidModelC::create(*database);
        g1->setName(u"G1");
        g1->setFileName("GEOID_A.GEM");
        DbGeoidModelC::create(*database)->setName(u"G2");  // no file
        DbLGRMModelC* l1 = DbLGRMModelC::create(*database);
        l1->setName(u"L1");
        l1->setFileName("LOCAL.LGR");
        for (const char* file : {"photo1.jpg", "notes.txt"}) {
            DbJobAttachmentC* a = DbJobAttachmentC::create(*database);
            a->setAttribute(1);
            a->setName(u"A");
            a->setText(file);
        }
    });
    closeJob();
    std::set<std::pair<int, std::string>> databaseFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder()))
        if (entry.is_regular_file() && entry.path().stem() == JOB)
            databaseFiles.emplace(1, entry.path().filename().string());
    ASSERT_FALSE(databaseFiles.empty());

    auto c = secondConnection();
    DbJobFileEnumeratorC e;
    e.setConnection(c.get());
    using ListT = std::vector<std::pair<int, std::string>>;
    const auto list = [&](uint8_t kinds) {
        ListT files;
        DbFileInfoC info;
        for (bool more = e.getFirst(info, JOB, kinds); more; more = e.getNext(info))
            files.emplace_back(info.getKind(), info.getFileName());
        return files;
    };
    const ListT models{{2, "GEOID_A.GEM"}, {2, "LOCAL.LGR"}};
    const ListT attachments{{4, "photo1.jpg"}, {4, "notes.txt"}};
    EXPECT_EQ(list(2), models);
    EXPECT_EQ(list(4), attachments);
    ListT both = models;
    both.insert(both.end(), attachments.begin(), attachments.end());
    EXPECT_EQ(list(6), both);
    const ListT all = list(0x0F);
    ASSERT_EQ(all.size(), databaseFiles.size() + both.size());
    std::set<std::pair<int, std::string>> firstKind;
    for (size_t i = 0; i < databaseFiles.size(); ++i)
        firstKind.emplace(all[i].first, std::filesystem::path(all[i].second).filename().string());
    EXPECT_EQ(firstKind, databaseFiles);
    EXPECT_EQ(ListT(all.begin() + static_cast<std::ptrdiff_t>(databaseFiles.size()), all.end()), both);
    DbFileInfoC info;
    EXPECT_EQ(codeOf([&] { e.getNext(info); }), 20011);

    // An enumerator destroyed in the middle of the model walk closes its database: the job
    // is not open afterwards (no 30016 for the next walk).
    auto third = secondConnection();
    {
        DbJobFileEnumeratorC resting;
        resting.setConnection(third.get());
        ASSERT_TRUE(resting.getFirst(info, JOB, 2));
        EXPECT_EQ(codeOf([&] { list(1); }), 30016);
    }
    EXPECT_EQ(list(1).size(), databaseFiles.size());
}

// The only model has no file name: mask 2 yields nothing.
TEST_F(JobFilesTest, AModelWithoutFileYieldsNothing) {
    writeJob([&](d_TransactionC&) { DbGeoidModelC::create(*database)->setName(u"G"); });
    closeJob();
    auto c = secondConnection();
    DbJobFileEnumeratorC e;
    e.setConnection(c.get());
    DbFileInfoC info;
    EXPECT_FALSE(e.getFirst(info, JOB, 2));
    EXPECT_FALSE(e.getFirst(info, JOB, 6));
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

// The connection's own walk runs on a temporary second connection: it finds the files of a
// closed job, none of an unknown name, and leaves the job free to open on the first one.
TEST_F(JobFilesTest, TheConnectionEnumeratesTheFilesOfAJob) {
    EXPECT_EQ(codeOf([&] { connection->enumerateJobFiles(JOB); }), 30016);  // open here
    closeJob();
    EXPECT_TRUE(connection->enumerateJobFiles(JOB));
    EXPECT_FALSE(connection->enumerateJobFiles("NOJOB"));
    EXPECT_EQ(codeOf([&] { connection->enumerateJobFiles(nullptr); }), 20003);
    EXPECT_EQ(codeOf([&] { connection->enumerateJobFiles("a/b"); }), 20042);
    DbDatabaseC again;
    again.setConnection(connection.get());
    again.open(JOB, 1);
    again.close();
    for (bool connect : {false, true}) {
        DbConnectionC unconnected;
        EXPECT_TRUE(unconnected.selectStorage("Vorla_StoreKS7"));
        if (connect) {
            unconnected.connect(folder().c_str());
            unconnected.disconnect();
        }
        EXPECT_EQ(codeOf([&] { unconnected.enumerateJobFiles(JOB); }), 20038) << connect;
    }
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
    c = std::as_const(c);  // assigned to itself on purpose: that it changes nothing is the point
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
