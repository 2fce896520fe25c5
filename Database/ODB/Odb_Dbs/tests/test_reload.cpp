// A reload of an object the transaction changed, on real job files: the changed copy leaves
// the unit's lists as any object that leaves memory does (a commit never writes it), the
// reload answers the stored state, and what a later transaction reads is what was stored.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_Points.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;

namespace {

constexpr double kStoredTime = 60000.0;
constexpr double kChangedTime = 61000.0;
constexpr double kRechangedTime = 62000.0;

class ReloadTest : public extent_test::JobTest {
protected:
    void SetUp() override {
        openNewJob("Reload");
        d_TransactionC t;
        t.begin();
        auto* ap = new (db.get()) AbstractPointC(u"R1");
        auto* tp = new (db.get()) TechnicalPointC();
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        tp->setTime(kStoredTime);
        t.checkpoint();
        key = tp->peekOid().getKey();
        t.commit();
    }
    void TearDown() override { db.reset(); }

    ObjectIdC id() const { return ObjectIdC(db->peekDbHandle(), CID_TECHNICAL_POINT, key); }
    // The time a fresh transaction reads.
    double storedTime() {
        d_TransactionC t;
        t.begin();
        auto* p = dynamic_cast<TechnicalPointC*>(t.getObject(id()));
        const double time = p ? p->getTime() : -1.0;
        t.abort();
        return time;
    }

    uint32_t key = 0;
};

// Per case: whether the reloaded copy is changed in its turn, how the transaction ends, and
// the time then stored.
struct ReloadCaseT {
    const char* name;
    bool changeReloaded;
    bool commit;
    double expected;
};
const ReloadCaseT kCases[] = {
    {"change dropped by the reload, commit", false, true, kStoredTime},
    {"change dropped by the reload, abort", false, false, kStoredTime},
    {"reloaded copy changed again, commit", true, true, kRechangedTime},
    {"reloaded copy changed again, abort", true, false, kStoredTime},
};

TEST_F(ReloadTest, AReloadDropsTheChangedCopyFromTheListsAndAnswersTheStoredState) {
    for (const ReloadCaseT& c : kCases) {
        SCOPED_TRACE(c.name);
        d_TransactionC t;
        t.begin();
        const d_RefC<TechnicalPointC> held{d_Ref_AnyC(id())};
        TechnicalPointC* earlier = held.ptr();
        ASSERT_NE(earlier, nullptr);
        earlier->setTime(kChangedTime);
        ASSERT_EQ(earlier->getState(), d_ObjectC::STATE_MODIFIED);
        UnitOfWorkC* u = t.peekUnitOfWork(db->peekDbHandle());
        ASSERT_NE(u, nullptr);
        ASSERT_EQ(u->m_vecChanged.size(), 1u);

        auto* reloaded = dynamic_cast<TechnicalPointC*>(t.getObject(id(), true));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(reloaded->getState(), d_ObjectC::STATE_CLEAN);
        EXPECT_DOUBLE_EQ(reloaded->getTime(), kStoredTime);
        EXPECT_EQ(t.findInMap(id()), reloaded);
        // The earlier copy is gone from every list; the reference that held it finds the
        // reloaded one.
        EXPECT_TRUE(u->m_vecChanged.empty());
        EXPECT_TRUE(u->m_vecNew.empty());
        EXPECT_FALSE(u->hasChanges());
        EXPECT_EQ(held.ptr(), reloaded);

        if (c.changeReloaded) {
            reloaded->setTime(kRechangedTime);
            EXPECT_EQ(u->m_vecChanged, std::vector<d_ObjectC*>{reloaded});
        }
        if (c.commit) t.commit();
        else t.abort();
        EXPECT_DOUBLE_EQ(storedTime(), c.expected);
        // Every case starts from the stored time again.
        if (c.expected != kStoredTime) {
            d_TransactionC back;
            back.begin();
            dynamic_cast<TechnicalPointC*>(back.getObject(id()))->setTime(kStoredTime);
            back.commit();
        }
    }
}

}  // namespace
