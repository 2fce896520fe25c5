// Job import of technical points with the memento, between two databases of one backend.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ODM_Applications.h"
#include "ODM_Job.h"
#include "ODM_JobImport.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "testsupport/ODM_TestErrors.h"
#include "testsupport/ODM_TestStorage.h"

using namespace ODM;
using namespace ODM::TEST;

namespace {

// "<code>" and whether the error's text holds the extra text.
std::string codeWith(const std::function<void()>& f, const std::string& extra) {
    try {
        f();
    } catch (const DbErrorC& e) {
        return std::to_string(e.getCode()) + (e.getText().find("\n" + extra) != std::string::npos ? " with text" : "");
    }
    return "no error";
}

class JobImportTest : public ::testing::Test {
protected:
    void TearDown() override {
        delete destination;
        delete source;
        TestBackendC::instance().reset();
    }
    template <class T>
    static d_RefC<T> ref(TestDbC* db, uint32_t key) {
        DbHandleC* h = db->database->getDbHandle();
        const ObjectIdC id(h, EntityTraitsC<T>::classId, key);
        h->release();
        return d_RefC<T>(d_Ref_AnyC(id));
    }
    uint32_t point(uint32_t abstractKey, uint32_t applicationKey) {
        TechnicalPointC p;
        if (abstractKey) p.setAbstractPoint(ref<AbstractPointC>(source, abstractKey));
        if (applicationKey) p.setApplication(ref<ApplicationC>(source, applicationKey));
        return TestBackendC::instance().seed("mem", "S", p);
    }
    // Every reference of every destination object is null or names a destination object.
    void expectClosedDestination() {
        auto* db = TestBackendC::instance().findDatabase("mem", "D");
        ASSERT_NE(db, nullptr);
        DbHandleC* h = destination->database->getDbHandle();
        std::vector<std::pair<uint32_t, uint32_t>> stored;  // the backend's maps change while loading
        for (auto& [classId, records] : db->records)
            for (auto& [key, record] : records) stored.emplace_back(classId, key);
        for (const auto& [classId, key] : stored) {
            d_TransactionC t;
            t.begin();
            auto* o = dynamic_cast<EntityBaseC*>(d_Ref_AnyC(ObjectIdC(h, classId, key)).ptr());
            ASSERT_NE(o, nullptr);
            o->visitReferences([&](d_Ref_AnyC& r) {
                if (r.is_null()) return;
                EXPECT_EQ(r.peekOid().peekDbHandle(), h);
                EXPECT_NE(r.ptr(), nullptr);
            });
            t.abort();
        }
        h->release();
    }

    TestStorageEnvC env;
    TestDbC* source = new TestDbC("S");
    TestDbC* destination = new TestDbC("D");
};

TEST_F(JobImportTest, TechnicalPointsWithTheirAbstractPointsOnce) {
    auto& b = TestBackendC::instance();
    const uint32_t shared = b.seed("mem", "S", AbstractPointC());
    const uint32_t app = b.seed("mem", "S", ApplicationC(u"run", 0, 15000));
    point(shared, app);
    point(shared, 0);
    point(0, 0);
    JobImportMementoC memento;
    // Two points of one abstract point copy it once; the application is not imported, so the
    // copies have none; a null abstract point stays null.
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 4u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_TECHNICAL_POINT), 3u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_ABSTRACT_POINT), 1u);
    EXPECT_EQ(memento.size(), 4u);
    expectClosedDestination();
    // The same memento copies nothing again; a reset one copies everything again.
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 0u);
    JobC::resetImportMemento(&memento);
    EXPECT_EQ(JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false), 4u);
    EXPECT_EQ(b.recordCount("mem", "D", CID_TECHNICAL_POINT), 6u);
    expectClosedDestination();
}

TEST_F(JobImportTest, ArgumentChecksAndTheMemento) {
    JobImportMementoC memento;
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(nullptr, destination->database, &memento, nullptr, false); },
                       "The pointer to the source database is NULL.\n"),
              "20003 with text");
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(source->database, nullptr, &memento, nullptr, false); },
                       "The pointer to the destination database is NULL.\n"),
              "20003 with text");
    EXPECT_EQ(codeWith([&] { JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, true); },
                       "Importing Codes ist not yet implemented. Sorry.\n"),
              "20001 with text");
    point(0, 0);
    d_TransactionC t;
    t.begin();
    EXPECT_EQ(codeOf([&] { JobC::importTechnicalPoints(source->database, destination->database, &memento, nullptr, false); }),
              20048);
    t.abort();
    EXPECT_EQ(TestBackendC::instance().recordCount("mem", "D", CID_TECHNICAL_POINT), 0u);

    // findNewRef clears its output; addRefPair keeps the first pair.
    const d_Ref_AnyC a = ref<TechnicalPointC>(source, 1), x = ref<TechnicalPointC>(destination, 7),
                     y = ref<TechnicalPointC>(destination, 8);
    d_Ref_AnyC out = y;
    memento.findNewRef(a, out);
    EXPECT_TRUE(out.is_null());
    memento.addRefPair(a, x);
    memento.addRefPair(a, y);
    memento.findNewRef(a, out);
    EXPECT_EQ(out.peekOid(), x.peekOid());
}

}  // namespace
