// The job update on real projects: the base name rule, the transformation set named by
// attribute D (open and closed jobs), the shared table of open projects and a rename.
#include "access/KS7_Insert.h"

#include "access/tests/access_fixture.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"

#include "Bss_Os/BSS_OS_Path.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Lookups by base name return copies of list entries, so a test can edit one and hand it to
// KS7_UpdateJob without touching the list.
struct JobF : AccessF {
    KS7_JOB Job(const char* base) {
        KS7_JOB* list = nullptr;
        EXPECT_EQ(KS7_LookupWorkDb(&list, nullptr), 0);
        for (KS7_JOB* j = list; j; j = j->next)
            if (std::strcmp(j->baseName, base) == 0) return *j;
        // A missing base name marks the test as failed but does not stop it; the caller goes on
        // with a zeroed job.
        ADD_FAILURE() << base;
        return KS7_JOB{};
    }
};

TEST_F(JobF, AttributeDNamesATransformationSetOfTheJob) {
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "S");
    ASSERT_EQ(KS7_AddTransformationSet(handle, &set), 0);
    KS7_JOB q{};
    std::strcpy(q.name, "Q");
    std::strcpy(q.baseName, "Q");
    q.attrB = 1;
    ASSERT_EQ(KS7_Create(&q), 0);

    KS7_JOB p = Job("P");
    struct CaseT {
        const char* what;
        KS7_JOB job;
        uint16_t attrD;
        uint16_t want;
    };
    // The set key plus 5 names no set added here, so the open job is refused with 3350. An
    // attribute D of 0 names no set and passes even for Q, which is refused with 1.
    CaseT cases[] = {
        {"open job, its set", p, uint16_t(set.key), 0},
        {"open job, no such set", p, uint16_t(set.key + 5), 3350},
        {"closed job without table 18", Job("Q"), 1, 3350},
        {"no attribute D", Job("Q"), 0, 0},
    };
    for (CaseT& c : cases) {
        c.job.attrD = c.attrD;
        EXPECT_EQ(KS7_UpdateJob(&c.job), c.want) << c.what;
    }
    // Another job's base name, an unknown id, a string without its end.
    KS7_JOB clash = Job("P");
    std::strcpy(clash.baseName, "Q");
    EXPECT_EQ(KS7_UpdateJob(&clash), 3332);
    // The refused update must leave the open project's entry as it was.
    EXPECT_STREQ(C()->entry.baseName, "P");
    KS7_JOB lost = Job("P");
    lost.id = 999;
    // An unused base name keeps the clash answer 3332 out of the way, so 3347 comes from the id.
    std::strcpy(lost.baseName, "NEW");
    EXPECT_EQ(KS7_UpdateJob(&lost), 3347);
    KS7_JOB bad = Job("P");
    // Fills the whole array, terminator included.
    std::memset(bad.name, 'x', sizeof bad.name);
    EXPECT_EQ(KS7_UpdateJob(&bad), 3334);
}

TEST_F(JobF, ARenamedOpenJobStaysRegisteredUnderItsNewNames) {
    KS7_JOB p = Job("P");
    std::strcpy(p.name, "P2");
    std::strcpy(p.baseName, "PB");
    ASSERT_EQ(KS7_UpdateJob(&p), 0);
    char wdb[KS7_FOLDER_MAX + 1];
    ASSERT_EQ(KS7_GetWorkDB(wdb), 0);
    const std::string folder = wdb;
    // 3330 reports the pair as registered, 0 as not; checking both pairs shows the old entry was
    // replaced, not joined by a second.
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(folder.c_str(), "P2", "PB"), 3330);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(folder.c_str(), "P", "P"), 0);
    // The project file follows the base name, from P.XCF to PB.XCF.
    EXPECT_TRUE(BSS::OS::IsRegularFile(work.Path("PB.XCF")));
    EXPECT_FALSE(BSS::OS::IsRegularFile(work.Path("P.XCF")));
    // A closed job renamed is not registered.
    KS7_JOB q{};
    std::strcpy(q.name, "Q");
    std::strcpy(q.baseName, "Q");
    q.attrB = 1;
    ASSERT_EQ(KS7_Create(&q), 0);
    KS7_JOB closed = Job("Q");
    // Only the name changes, so the pair to look up is Q2 with base name Q.
    std::strcpy(closed.name, "Q2");
    ASSERT_EQ(KS7_UpdateJob(&closed), 0);
    EXPECT_EQ(KS7_SharedTableOpenElsewhere(folder.c_str(), "Q2", "Q"), 0);
}

}  // namespace
