// Key reservation, validators and inserts on real project tables in a private folder: the
// edge cases as tables, and seeded random sequences against a model of the records, the
// key rules, the references and the table-info counts.
#include "access/KS7_Delete.h"
#include "access/KS7_Insert.h"
#include "access/KS7_Update.h"

#include "project/KS7_Commit.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

// Exercises key reservation, validation, insert, update and delete of project records, and
// compares the answers and the stored state with tables of expected results or with a random
// model. The helpers work on the current context, so a test that has touched the code list or the
// work database selects the right one again before it looks at tables or counts. Recurring answers
// are 3334 for a record a validator refuses, 3340 for a key or name already taken, 3350 for a
// reference that is missing or still in use, and 3347 for a record that does not exist.
struct InsertF : OpenProjectF {
    KS7_TABLE* Table(int n) { return &KS7_CurrentContext()->tables[n]; }
    // A point record written straight through the table layer (the point inserts are
    // another layer's): flags give abstract (bit 14) and technical (bit 15) parts.
    uint32_t AddPointRecord(uint16_t flags, const char* id) {
        // Table() and the point buffer both belong to the current context, so the project has to
        // be selected before either is used.
        KS7_SelectProject(handle);
        // The table may not exist yet in a new project, so a failed open falls back to creating
        // it. Later calls find it and add to it.
        if (KS7_OpenTable(1) != 0) {
            EXPECT_EQ(KS7_CreateTable(1), 0);
        }
        KS7_PROJECT* c = KS7_CurrentContext();
        // The insert takes its values from this context buffer through the field list. Clearing it
        // first keeps values of an earlier record out of the new one.
        c->point = KS7_POINTBUFFER{};
        std::strcpy(c->point.pointKeyText, id);
        c->point.flags = flags;
        EXPECT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
        // After an insert curRecord is the number of the new record, and that number is the key
        // other records use to name it.
        return uint32_t(c->tables[1].curRecord);
    }
    // Reads one count of the table info in the current context. A slot belongs to a record type,
    // not to the whole table: in table 12, slot 0 counts instrument records and slot 2
    // calibrations.
    uint32_t Count(int table, int slot) {
        KS7_TABLEINFO info;
        EXPECT_EQ(KS7_ReadTableInfo(Table(table), &info, 1), 0);
        return info.counts[slot];
    }
};

// ---------------------------------------------------------------------------------------
TEST_F(InsertF, ReservationsDrawOnOneCounterPerTable) {
    // Keys are record numbers within a table, so types that share a table have to share its
    // counter. With a counter per type, two types would hand out the same number for different
    // records.
    KS7_INSTRUMENTINFO info{};
    KS7_OTSCALIBRATION cal{};
    KS7_VECTOR vec{};
    ASSERT_EQ(KS7_GetPrimaryKeyInstrumentInfo(handle, &info), 0);
    ASSERT_EQ(KS7_GetPrimaryKeyOTSCalibration(handle, &cal), 0);
    EXPECT_EQ(cal.key, info.key + 1);   // both in table 12
    ASSERT_EQ(KS7_GetPrimaryKeyVector(handle, &vec), 0);
    EXPECT_EQ(vec.key, 1u);             // table 9 has its own counter

    KS7_ABSTRACTPOINT ap{};
    KS7_POINTCOMBI pc{};
    ASSERT_EQ(KS7_GetPrimaryKeyAbstractPoint(handle, &ap), 0);
    ASSERT_EQ(KS7_GetPrimaryKeyPoint(handle, &pc), 0);
    EXPECT_EQ(pc.abstractPoint.key, ap.key + 1);   // 6 and 28 share table 1

    // A technical point joins an abstract point that holds none in its own record; one that
    // holds one gets a new number.
    uint32_t lone = AddPointRecord(KS7_POINT_ABSTRACT, "A1");
    uint32_t full = AddPointRecord(KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL, "A2");
    // The saved counter tells the two outcomes apart: joining the lone point must leave it alone,
    // and the full point must cost exactly this number.
    int32_t next = Table(1)->nextRecNo;
    KS7_TECHPOINT tp{};
    tp.abstractPointKey = lone;
    ASSERT_EQ(KS7_GetPrimaryKeyTechPoint(handle, &tp), 0);
    EXPECT_EQ(tp.key, lone);
    EXPECT_EQ(Table(1)->nextRecNo, next);
    tp.abstractPointKey = full;
    ASSERT_EQ(KS7_GetPrimaryKeyTechPoint(handle, &tp), 0);
    EXPECT_EQ(tp.key, uint32_t(next));
    tp.abstractPointKey = 999;   // no such record: no key, no number taken
    // The counter is read again because the reservation for the full point has just moved it.
    next = Table(1)->nextRecNo;
    EXPECT_NE(KS7_GetPrimaryKeyTechPoint(handle, &tp), 0);
    EXPECT_EQ(Table(1)->nextRecNo, next);

    // Types without keys.
    uint8_t any[64] = {};
    for (int type : {0, 2, 5, 8, 51, 69, 200}) EXPECT_EQ(KS7_ReserveKey(handle, type, any), 3353) << type;
}

// A run of keys is what as many single reservations in a row give: the same numbers, the
// same counter after it. Near the last key, and for the types reserved one at a time, the
// run takes nothing.
TEST_F(InsertF, ARunOfKeysIsWhatSingleReservationsGive) {
    // One single reservation comes first, so that start is read from a counter that a reservation
    // has already moved.
    KS7_POINTCOMBI p{};
    ASSERT_EQ(KS7_GetPrimaryKeyPoint(handle, &p), 0);
    const int32_t start = Table(1)->nextRecNo;
    uint32_t first = 0;
    ASSERT_EQ(KS7_ReserveKeys(handle, 28, 40, &first), 0);
    EXPECT_EQ(first, uint32_t(start));
    // The run covers start to start + 39, so the counter stands at start + 40, and that is the
    // number the abstract point below gets.
    EXPECT_EQ(Table(1)->nextRecNo, start + 40);
    ASSERT_EQ(KS7_ReserveKeys(handle, 6, 1, &first), 0);   // abstract points draw from table 1 too
    EXPECT_EQ(first, uint32_t(start + 40));
    ASSERT_EQ(KS7_GetPrimaryKeyPoint(handle, &p), 0);
    EXPECT_EQ(p.abstractPoint.key, uint32_t(start + 41));
    // The last three rows try the upper end. With the counter at 0x7FFFFFFC a run of 2 takes
    // 0x7FFFFFFC and 0x7FFFFFFD and passes, while a run of 3 would also need 0x7FFFFFFE and is
    // refused whole. From 0x7FFFFFFE even a single key is refused.
    struct CaseT {
        int32_t type;
        uint32_t count;
        int32_t counter;   // the counter before the run (0: as it is)
        int32_t answer;
    } cases[] = {
        {7, 5, 0, 3353},  {14, 5, 0, 3353},          {28, 0, 0, 3353},          {8, 5, 0, 3353},
        {28, 2, 0x7FFFFFFC, 0}, {28, 3, 0x7FFFFFFC, 3367}, {28, 1, 0x7FFFFFFE, 3367},
    };
    for (const CaseT& c : cases) {
        if (c.counter) ASSERT_EQ(KS7_TblSetNextRecNo(Table(1), c.counter), 0);
        const int32_t before = Table(1)->nextRecNo;
        EXPECT_EQ(KS7_ReserveKeys(handle, c.type, c.count, &first), c.answer) << c.type << " " << c.count;
        // A refused run sets first to 0, although it still held the key of an earlier run. A
        // caller that overlooks the answer is not left with an old key that looks valid.
        EXPECT_EQ(first, c.answer == 0 ? uint32_t(before) : 0u) << c.type << " " << c.count;
        // A refusal must not move the counter at all. A run is taken whole or not at all, so no
        // numbers are lost when it does not fit.
        EXPECT_EQ(Table(1)->nextRecNo, before + (c.answer == 0 ? int32_t(c.count) : 0)) << c.type;
    }
    EXPECT_EQ(KS7_ReserveKeys(handle, 28, 1, nullptr), KS7_RC_NULL);
}

// What a run of keys leaves in the job is what as many single reservations leave: after a
// close the reopened job hands out the key after the run, and a run inside a transaction
// that is aborted leaves the counter where single reservations aborted with it leave it.
TEST_F(InsertF, ARunOfKeysIsStoredAsSingleReservationsStoreIt) {
    // Asking for the next key also takes it, so each call moves the counter by one. The sums below
    // add 1 to an earlier result for that reason.
    auto next = [&] {
        KS7_POINTCOMBI p{};
        EXPECT_EQ(KS7_GetPrimaryKeyPoint(handle, &p), 0);
        return p.abstractPoint.key;
    };
    // Closing and opening again makes the job's stored counter the source of the next key, not the
    // one in memory. The lambda captures by reference, so the new handle lands in the fixture. An
    // ASSERT in here leaves the lambda only, not the test.
    auto reopen = [&] {
        ASSERT_EQ(KS7_Close(handle), 0);
        ASSERT_EQ(KS7_Open(&entry, &handle, 'E'), 0);
    };
    for (const uint32_t count : {1u, 2u, 40u}) {
        // Singles first: what a fresh open of the job hands out after them.
        const uint32_t singlesFrom = next() + 1;
        // With a count of 40 and singlesFrom 11, the singles are 11 to 50 and the first key after
        // the reopen is 51. The run then covers 52 to 91, and after the second reopen the next key
        // is 92.
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(next(), singlesFrom + i) << count;
        reopen();
        const uint32_t afterSingles = next();
        EXPECT_EQ(afterSingles, singlesFrom + count) << count;
        uint32_t first = 0;
        ASSERT_EQ(KS7_ReserveKeys(handle, 28, count, &first), 0) << count;
        EXPECT_EQ(first, afterSingles + 1) << count;
        reopen();
        EXPECT_EQ(next(), first + count) << count;
        // Aborted: singles, then a run.
        const uint32_t before = next() + 1;
        ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
        for (uint32_t i = 0; i < count; ++i) next();
        ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
        const uint32_t singlesLeft = next();
        ASSERT_EQ(KS7_OnStartTransaction(handle), 0);
        ASSERT_EQ(KS7_ReserveKeys(handle, 28, count, &first), 0) << count;
        ASSERT_EQ(KS7_OnAbortTransaction(handle), 0);
        // Both sides measure how far the counter stayed ahead after an abort: 0 if the abort gave
        // the numbers back, count if it kept them. The test does not fix which of the two it is,
        // it demands that a run behaves as the singles do.
        EXPECT_EQ(next() - (singlesLeft + 1), singlesLeft - before) << count;
    }
    // A counter the table layer refuses to move: the run takes nothing, as a single does.
    const uint32_t then = next() + 1;
    Table(1)->access = 1;
    // A value other than 0 shows that the refused call clears first itself.
    uint32_t first = 5;
    // The failure comes from the table layer and is negative, unlike the positive 33xx answers for
    // a bad type or a full table.
    EXPECT_LT(KS7_ReserveKeys(handle, 28, 3, &first), 0);
    EXPECT_EQ(first, 0u);
    // Access has to be restored before the next reservation, which would be refused like the run.
    // That it then gets the number in then proves that the failed run took nothing.
    Table(1)->access = 2;
    EXPECT_EQ(next(), then);
}

TEST_F(InsertF, TheKeyLimitAnswers3367ForEveryLaterReservation) {
    KS7_SCAN scan{};
    ASSERT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 0);
    // The counter is set to the last number that may be handed out, so one more reservation passes
    // and the one after it is refused.
    ASSERT_EQ(KS7_TblSetNextRecNo(Table(7), 0x7FFFFFFD), 0);
    ASSERT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 0);
    EXPECT_EQ(scan.key, 0x7FFFFFFDu);
    EXPECT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 3367);
    // The refused single reservation still writes 0x7FFFFFFE into the record. A caller has to go
    // by the answer 3367 and not by whether the key has changed.
    EXPECT_EQ(scan.key, 0x7FFFFFFEu);
    // Scan definitions draw on table 7 as scans do, so they meet the same limit. Repeating the
    // call shows that a refusal does not move the counter past the limit and back into a valid
    // range.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KS7_GetPrimaryKeyScanDefinition(handle, reinterpret_cast<KS7_SCANDEFINITION*>(&scan)), 3367);
    // Another table is not affected.
    KS7_IMGPANORAMA pano{};
    EXPECT_EQ(KS7_GetPrimaryKeyImgPanorama(handle, &pano), 0);
}

TEST_F(InsertF, AReadOnlyTableHandsOutNoNumber) {
    KS7_IMGIMAGE img{};
    ASSERT_EQ(KS7_GetPrimaryKeyImgImage(handle, &img), 0);
    uint32_t first = img.key;
    Table(4)->access = 1;   // the table layer refuses the header update
    // A marker value: when the header cannot be updated the key in the record stays as it was,
    // unlike at the key limit, where the refused call writes one.
    img.key = 77;
    EXPECT_LT(KS7_GetPrimaryKeyImgImage(handle, &img), 0);
    EXPECT_EQ(img.key, 77u);
    Table(4)->access = 2;
    ASSERT_EQ(KS7_GetPrimaryKeyImgImage(handle, &img), 0);
    // The number follows directly on the one before the refusal, so the failed attempt left no
    // gap.
    EXPECT_EQ(img.key, first + 1);
}


// In project mode 5 the point-id entry of key 5 goes with the record: when it cannot be
// written the record is removed again.
TEST_F(InsertF, APointRecordWithoutItsPointIdEntryIsNotLeftBehind) {
    // This record is written before project mode 5 is set, so table 1 exists by the time the
    // point-id entries are being tested.
    AddPointRecord(KS7_POINT_ABSTRACT, "FIRST");
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = Table(1);
    c->projectMode = 5;
    // KS7_TblGetRecCount delivers the count in recNo of the table. Every call overwrites recNo,
    // which is also an input of other table calls, so recNo has to be set after counting and not
    // before.
    auto count = [&] {
        EXPECT_EQ(KS7_TblGetRecCount(t), 0);
        return t->recNo;
    };
    int32_t before = count();
    c->point = KS7_POINTBUFFER{};
    std::strcpy(c->point.pointKeyText, "P5");
    c->point.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    // The number is saved at once because the find below sets curRecord itself; comparing the two
    // proves that the entry leads to the new record.
    int32_t good = t->curRecord;
    // The lookup goes through key 5, so it passes just when the point-id entry was written along
    // with the record.
    ASSERT_EQ(KS7_TblFind(t, 5, "P5", 'N', 1), 0);
    EXPECT_EQ(t->curRecord, good);
    EXPECT_EQ(count(), before + 1);

    // An entry of key 5 already names the number the next record gets: the entry of the
    // insert cannot be written.
    char stale[] = "P6";
    // KS7_TblAddKey takes the key number, the key text and the record number from the table
    // structure. With recNo set to nextRecNo the planted entry is the very one the next insert has
    // to write, which makes that insert fail at its last part.
    t->keyNo = 5;
    t->keyPtr = stale;
    t->recNo = t->nextRecNo;
    ASSERT_EQ(KS7_TblAddKey(t), 0);
    // Cleared so that the check at the end can tell whether the failed insert marked the project
    // as changed.
    c->entry.entryChanged = 0;
    std::strcpy(c->point.pointKeyText, "P6");
    EXPECT_NE(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    // The count includes the P5 record and not P6: the record that was already in the table when
    // its entry failed has been taken out again.
    EXPECT_EQ(count(), before + 1);
    // Key 1 is asked and not key 5, because the planted entry of key 5 could answer for P6 without
    // a record behind it.
    EXPECT_NE(KS7_TblFind(t, 1, "P6", 'N', 1), 0);
    EXPECT_EQ(c->entry.entryChanged, 0);
}

// ---------------------------------------------------------------------------------------
// Validators.
TEST(Validators, LengthsAndOrdersAsATable) {
    // Each row fills a zeroed record through a function and names the validator's answer, so a new
    // case needs no code of its own.
    struct CaseT {
        const char* what;
        int type;
        std::function<void(void*)> fill;
        uint16_t want;
    };
    // The buffer is zeroed beforehand, so the byte after the n characters ends the text and n is
    // its length. Offset and length are captured by value because the returned function is called
    // after this lambda has ended.
    auto text = [](size_t off, size_t n) {
        return [off, n](void* r) { std::memset(static_cast<char*>(r) + off, 'a', n); };
    };
    const size_t groupName = offsetof(KS7_CODEGROUP, name);
    // Limits are tried on both sides: 96 against 97 characters, 90 against 91, 4 against 5. For
    // the ordered pairs a single field is raised: field17 at 2 over a field18 of 0 fails, while 2
    // and 2 passes, so equal values are in order.
    const std::vector<CaseT> cases = {
        {"code group of 96", 14, text(groupName, 96), 0},
        {"code group of 97", 14, text(groupName, 97), 3334},
        {"empty code group", 14, [](void*) {}, 3334},
        {"scan field17 above field18", 67, [](void* r) { static_cast<KS7_SCAN*>(r)->field17 = 2; }, 3334},
        {"scan field17 equal field18",
         67, [](void* r) { static_cast<KS7_SCAN*>(r)->field17 = static_cast<KS7_SCAN*>(r)->field18 = 2; }, 0},
        {"scan field11 of 3", 67, [](void* r) { static_cast<KS7_SCAN*>(r)->field11 = 3; }, 3334},
        {"scan field11 of 2", 67, [](void* r) { static_cast<KS7_SCAN*>(r)->field11 = 2; }, 0},
        {"scan field13 above field14", 67, [](void* r) { static_cast<KS7_SCAN*>(r)->field13 = 1; }, 3334},
        {"scan definition field0 of 5", 68, [](void* r) { static_cast<KS7_SCANDEFINITION*>(r)->field0 = 5; }, 3334},
        {"scan definition field0 of 4", 68, [](void* r) { static_cast<KS7_SCANDEFINITION*>(r)->field0 = 4; }, 0},
        {"free code has no checks", 33, [](void*) {}, 0},
        {"antenna name of 90", 54, text(offsetof(KS7_GPSREFERENCESTATION, antennaName), 90), 0},
        {"antenna name of 91", 54, text(offsetof(KS7_GPSREFERENCESTATION, antennaName), 91), 3334},
        {"pair without its second id",
         36, [](void* r) { std::strcpy(static_cast<KS7_CONTROLPOINTPAIR*>(r)->point1.id, "P"); }, 3334},
        {"pair with both ids", 36,
         [](void* r) {
             std::strcpy(static_cast<KS7_CONTROLPOINTPAIR*>(r)->point1.id, "P");
             std::strcpy(static_cast<KS7_CONTROLPOINTPAIR*>(r)->point2.id, "Q");
         },
         0},
    };
    for (const CaseT& c : cases) {
        // Validators read the bytes as structures that can hold doubles, hence the alignment. The
        // whole array is compared afterwards, so a write past the end of the structure would show
        // as well.
        alignas(8) std::array<uint8_t, 4096> rec{};
        c.fill(rec.data());
        auto before = rec;
        EXPECT_EQ(KS7_ValidateRecord(c.type, rec.data()), c.want) << c.what;
        EXPECT_EQ(before, rec) << c.what << ": a validator changed the structure";
    }
}

TEST(Validators, AnUnterminatedMemberFailsInEveryValidatedType) {
    // One text member of each validated type, filled to the end of its array without NUL;
    // the other required names are set so that only this member fails.
    struct CaseT {
        int type;
        size_t offset, size;
        std::vector<size_t> names;   // required names to fill
    };
// Expands to two values, the offset and the size of a member, which fill two neighbouring fields
// of a row. The size is taken in an unevaluated expression, so no structure is constructed for it.
#define M(S, m) offsetof(S, m), sizeof(std::declval<S&>().m)
    const std::vector<CaseT> cases = {
        {9, M(KS7_FEATURE, id), {}},
        {12, M(KS7_FEATURERESULT, roleName), {}},
        {14, M(KS7_CODEGROUP, name), {}},
        {15, M(KS7_CODEDESCRIPTOR, text5), {offsetof(KS7_CODEDESCRIPTOR, name)}},
        {17, M(KS7_CODEATTRIBUTEDESCRIPTOR, name), {}},
        {20, M(KS7_TRANSFORMATIONSET, name), {}},
        {21, M(KS7_TRANSFORMATION, name), {}},
        {22, M(KS7_PROJECTION, name), {}},
        {23, M(KS7_ELLIPSOID, name), {}},
        {32, M(KS7_GEOIDMODEL, fileName), {offsetof(KS7_GEOIDMODEL, name)}},
        {36, M(KS7_CONTROLPOINTPAIR, point1.id), {offsetof(KS7_CONTROLPOINTPAIR, point2.id)}},
        {40, M(KS7_LGRMMODEL, sourceFileName), {offsetof(KS7_LGRMMODEL, name)}},
        {41, M(KS7_POINTRESULT, roleName), {}},
        {42, M(KS7_APPLICATION, applId), {}},
        {43, M(KS7_VECTOR, vectorId), {}},
        {45, M(KS7_INSTRUMENTINFO, field7), {}},
        {48, M(KS7_OTSMEASUREMENT, field24), {}},
        {54, M(KS7_GPSREFERENCESTATION, antennaName), {}},
        {55, M(KS7_JOBATTACHMENT, name), {}},
        {60, M(KS7_IMGPANORAMA, panoramaId), {}},
        {64, M(KS7_IMGIMAGE, fileExtension), {offsetof(KS7_IMGIMAGE, fileName)}},
        {67, M(KS7_SCAN, fileName), {}},
    };
#undef M
    for (const CaseT& c : cases) {
        alignas(8) std::array<uint8_t, 4096> rec{};
        // One character is enough for a required name, since the zero byte after it ends the text.
        for (size_t n : c.names) rec[n] = 'N';
        // All but the last byte are filled, so the member holds the longest text that still ends
        // within its array. This must pass; otherwise the failure below could have another cause
        // than the lost terminator.
        std::memset(rec.data() + c.offset, 'a', c.size - 1);
        EXPECT_EQ(KS7_ValidateRecord(c.type, rec.data()), 0) << c.type << ": full member passes";
        // Overwriting the last byte removes the terminator. It is the single difference between
        // the accepted record and the refused one.
        rec[c.offset + c.size - 1] = 'a';
        auto before = rec;
        EXPECT_EQ(KS7_ValidateRecord(c.type, rec.data()), 3334) << c.type;
        EXPECT_EQ(before, rec);
    }
    // The limit on the second value depends on the first: 3 is refused with 0 in front and
    // accepted with 1.
    EXPECT_EQ(KS7_CheckKindValue(0, 3), 3334);
    EXPECT_EQ(KS7_CheckKindValue(0, 4), 3334);
    EXPECT_EQ(KS7_CheckKindValue(0, 2), 0);
    EXPECT_EQ(KS7_CheckKindValue(1, 3), 0);
}

// ---------------------------------------------------------------------------------------
// Inserts.
TEST_F(InsertF, KeysAreTakenAcrossTheTypesOfATable) {
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    EXPECT_EQ(app.key, 1u);
    uint32_t k = app.key;
    // The structure still carries key 1 from the first insert, so this asks for a record under a
    // taken number. The refusal must leave that key in the structure.
    EXPECT_EQ(KS7_AddApplication(handle, &app), 3340);
    EXPECT_EQ(app.key, k);
    // A key of 0 asks the insert to draw a number itself. It gets 2, so the refused attempt before
    // it used none up.
    app.key = 0;
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    EXPECT_EQ(app.key, 2u);

    // A key of table 12 held by an instrument record refuses a calibration under it.
    KS7_INSTRUMENTINFO info{};
    ASSERT_EQ(KS7_AddInstrumentInfo(handle, &info), 0);
    KS7_OTSCALIBRATION cal{};
    cal.key = info.key;
    // The calibration names an existing instrument, so the refusal can come from the taken key and
    // not from a missing reference.
    cal.field0 = int32_t(info.key);
    EXPECT_EQ(KS7_AddOTSCalibration(handle, &cal), 3340);
    // A reserved key is stored as given.
    ASSERT_EQ(KS7_GetPrimaryKeyOTSCalibration(handle, &cal), 0);
    uint32_t reserved = cal.key;
    ASSERT_EQ(KS7_AddOTSCalibration(handle, &cal), 0);
    EXPECT_EQ(cal.key, reserved);
    // One record of each type is counted, which shows that the refused calibration did not raise
    // its count.
    EXPECT_EQ(Count(12, 0), 1u);
    EXPECT_EQ(Count(12, 2), 1u);
}

TEST_F(InsertF, MissingReferencesAnswer3350BeforeAnythingIsWritten) {
    // The same structure is tried again after each repair, so every refusal isolates one
    // reference: first the application, then an absent point, then a point of the wrong sort.
    KS7_POINTRESULT res{};
    std::strcpy(res.roleName, "R");
    EXPECT_EQ(KS7_AddPointResult(handle, &res), 3350);   // application required
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    res.applicationKey = app.key;
    res.pointKey = 5;   // optional, but named and absent
    EXPECT_EQ(KS7_AddPointResult(handle, &res), 3350);
    // An abstract-only point record is no technical point.
    res.pointKey = AddPointRecord(KS7_POINT_ABSTRACT, "A");
    EXPECT_EQ(KS7_AddPointResult(handle, &res), 3350);
    res.pointKey = AddPointRecord(KS7_POINT_TECHNICAL | KS7_POINT_ABSTRACT, "B");
    ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);
    EXPECT_EQ(Count(10, 0), 1u);

    // An image instance by owner kind; kind 0 and above 3 have no owner.
    KS7_IMGIMAGE img{};
    std::strcpy(img.fileName, "F");
    ASSERT_EQ(KS7_AddImgImage(handle, &img), 0);
    for (int i = 0; i < 2; ++i) {   // the panorama's number then names no point record
        KS7_IMGCHIPWINDOW w{};
        ASSERT_EQ(KS7_AddImgChipWindow(handle, &w), 0);
    }
    KS7_IMGPANORAMA pano{};
    ASSERT_EQ(KS7_AddImgPanorama(handle, &pano), 0);
    // The image took number 1 and the two chip windows 2 and 3, so the panorama is 4. Table 1
    // holds two point records, and without the windows the panorama's number 2 would match the
    // second of them, so a kind that looks among points could pass by accident.
    ASSERT_EQ(pano.key, 4u);
    KS7_IMGIMAGEINSTANCE inst{};
    inst.field4 = img.key;
    inst.field2 = pano.key;
    for (uint8_t kind : {0, 4, 1, 2}) {
        inst.field0 = kind;
        // The key is reset on each round so that every attempt asks for a new number and cannot
        // fail because of a key left by an earlier one.
        inst.key = 0;
        EXPECT_EQ(KS7_AddImgImageInstance(handle, &inst), 3350) << int(kind);
    }
    // With kind 3 the same field2 is looked up among the panoramas, where it exists, so the insert
    // passes with no other change.
    inst.field0 = 3;
    EXPECT_EQ(KS7_AddImgImageInstance(handle, &inst), 0);
    // An image key that names the panorama (same table, other tag) is no image.
    KS7_IMGPANORAMAINSTANCE pi{};
    pi.field0 = pano.key;
    // In a panorama instance field1 names the image and field0 the panorama. Both hold the same
    // number here, so the record type has to be checked along with the number.
    pi.field1 = pano.key;
    EXPECT_EQ(KS7_AddImgPanoramaInstance(handle, &pi), 3350);
    EXPECT_EQ(Count(5, 1), 0u);
}

TEST_F(InsertF, BlocksStayTheCallersAndAnEmptyBlockStoresNoField) {
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // The same pointer is passed with length 5 and with length 0. The length alone decides whether
    // a block is stored, not whether the pointer is set.
    for (uint16_t len : {uint16_t(5), uint16_t(0)}) {
        KS7_POINTRESULT res{};
        std::strcpy(res.roleName, "R");
        res.applicationKey = app.key;
        res.results = bytes;
        res.resultsLength = len;
        ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);
        EXPECT_EQ(res.results, bytes);
        EXPECT_EQ(res.resultsLength, len);
        // The field list ends at type E. The insert has to lend the caller's block to the list for
        // the write and then take it back: a length left here would let a later write of this type
        // pick up a block it was not given.
        for (KS7_FIELD* f = KS7_FieldList(41); f->type != 'E'; ++f)
            if (f->type == 'B') {
                EXPECT_EQ(f->length, 0);
            }
        // The context must not keep the caller's pointer either, since the bytes are a local array
        // that is gone when the test ends.
        EXPECT_EQ(KS7_CurrentContext()->pointResult.rec.results, nullptr);
        KS7_POINTRESULT back{};
        KS7_POSITION pos{};
        uint32_t key = res.key;
        // The read needs a position, so the record is found by key first, the position is restored
        // from that, and then the record is read into a separate structure.
        ASSERT_EQ(KS7_FindByKey(41, &key), 0);
        back.key = res.key;
        ASSERT_EQ(KS7_RestorePosition(41, &back, &pos), 0u);
        ASSERT_EQ(KS7_ReadPointResult(handle, &back, &pos, 0, 0), 0u);
        ASSERT_EQ(back.resultsLength, len);
        if (len) {
            EXPECT_EQ(std::memcmp(back.results, bytes, len), 0);
        }
        // The block in back came from the read and is released here. The one in res is the local
        // array and must not be released.
        KS7_FreeBlobPointResult(handle, &back);
    }
}

TEST_F(InsertF, TheTimeStampNeverGoesBack) {
    double before = 0;
    ASSERT_EQ(KS7_GetProjectTimeStamp(handle, &before), 0);
    KS7_IMGCHIPWINDOW w{};
    ASSERT_EQ(KS7_AddImgChipWindow(handle, &w), 0);
    double after = 0;
    ASSERT_EQ(KS7_GetProjectTimeStamp(handle, &after), 0);
    EXPECT_GE(after, before);
    EXPECT_EQ(KS7_CurrentContext()->entry.entryChanged, 1);
    // Stamps are counted in days, so 1.0 / 24 allows one hour between the stamp and the clock.
    EXPECT_NEAR(after, KS7_Now(nullptr), 1.0 / 24);
    // A clock behind the last write does not move the stamp back.
    KS7_CurrentContext()->entry.timeStamp = after + 10;
    // The window still holds the key it was given, and a second insert with it would be refused as
    // taken. An empty structure makes this a plain new insert.
    w = KS7_IMGCHIPWINDOW{};
    ASSERT_EQ(KS7_AddImgChipWindow(handle, &w), 0);
    ASSERT_EQ(KS7_GetProjectTimeStamp(handle, &before), 0);
    // The stamp was set ten days ahead of the clock. It must come back unchanged, since the write
    // takes the later of the two.
    EXPECT_EQ(before, after + 10);
    // Failed inserts leave the stamp.
    KS7_CurrentContext()->entry.entryChanged = 0;
    // An interior orientation has to name a camera calibration in field0. Left at 0 it is refused,
    // which gives a failed insert with little effort.
    KS7_IMGINTERIORORIENTATION io{};
    EXPECT_EQ(KS7_AddImgInteriorOrientation(handle, &io), 3350);
    EXPECT_EQ(KS7_CurrentContext()->entry.entryChanged, 0);
    // The answers are combined with a bitwise or, so the sum is 0 just when all four calls answer
    // 0.
    EXPECT_EQ(KS7_OnStartTransaction() | KS7_OnCommitTransaction() | KS7_OnAbortTransaction() |
                  KS7_OnCheckPointTransaction(),
              0);
}

// A write stamps the project with its second of local time: in UTC, between the seconds
// that time() gives before and after it, as a modified Julian date (days since 1858-11-17,
// the Unix epoch being day 40587).
TEST_F(InsertF, TheStampIsTheSecondOfTheWrite) {
    const char* tz = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid after the setenv
    // below.
    const std::string savedTz = tz ? tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Seconds become days and are shifted to the epoch day: second 0 gives 40587.0, and 86400
    // seconds, one day later, give 40588.0.
    auto mjd = [](std::time_t t) { return double(t) / 86400.0 + 40587.0; };
    for (int i = 0; i < 3; ++i) {
        // A stamp does not go back, so one left from an earlier write could stay in place of the
        // new one. Starting from 0 makes sure that the value read comes from this insert.
        KS7_CurrentContext()->entry.timeStamp = 0;
        const std::time_t before = std::time(nullptr);
        KS7_IMGCHIPWINDOW w{};
        ASSERT_EQ(KS7_AddImgChipWindow(handle, &w), 0);
        const std::time_t after = std::time(nullptr);
        double stamp = 0;
        ASSERT_EQ(KS7_GetProjectTimeStamp(handle, &stamp), 0);
        // The margin of 1e-7 days is under 9 milliseconds. It absorbs rounding in the
        // floating-point date but is far too small to hide an error of a whole second.
        EXPECT_GE(stamp, mjd(before) - 1e-7) << i;
        EXPECT_LE(stamp, mjd(after) + 1e-7) << i;
        EXPECT_NEAR(std::round(stamp * 86400.0), stamp * 86400.0, 1e-3) << "a whole second";
    }
    // The time zone belongs to the whole process, so later tests would see it changed. A variable
    // that was not set before is removed and not set to an empty text, which is a different state,
    // and tzset makes the library read it again.
    if (tz) ::setenv("TZ", savedTz.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(InsertF, AFreeCodeNamesItsApplication) {
    KS7_FREECODE code{};
    code.field0 = 42;   // no such application
    EXPECT_EQ(KS7_AddFreeCode(handle, &code), 3350);
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    code.field0 = app.key;
    ASSERT_EQ(KS7_AddFreeCode(handle, &code), 0);
    EXPECT_EQ(Count(3, 0), 1u);
    // The answer 3350 works in both directions: a record cannot name a missing one, and a record
    // that is still named cannot be deleted. Once the free code is gone, the same delete passes.
    EXPECT_EQ(KS7_DelByKeyApplication(handle, &app), 3350);
    ASSERT_EQ(KS7_DelByKeyFreeCode(handle, &code), 0);
    EXPECT_EQ(KS7_DelByKeyApplication(handle, &app), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(3, 0), 0u);
}

// Feature relations, code instances and code attribute instances are unique per link; the
// features and code-list records they name are written straight through the table layer.
struct LinkF : InsertF {
    // Stores whatever the context's buffers hold for the type, without validators, reference
    // checks or key rules. It uses the context that is current, so the caller has to select the
    // project or the code list first and fill the row buffer.
    uint32_t Raw(int32_t type, int32_t table) {
        KS7_TABLE* t = Table(table);
        if (KS7_OpenTable(table) != 0) {
            EXPECT_EQ(KS7_CreateTable(table), 0);
        }
        // Several types share a table and the tag tells their records apart. It must be set before
        // the insert, or the record would be stored under the tag of the previous one.
        t->recKind = uint8_t(KS7_RecordType(type)->tag);
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(type)), 0);
        return uint32_t(t->curRecord);
    }
    uint32_t Feature() {
        KS7_SelectProject(handle);
        return Raw(9, 16);
    }
    // Descriptors belong to the code list, so that is selected first, and the table number is then
    // read from the context it makes current. The descriptor argument is used for type 17 alone,
    // where it names the owner.
    uint32_t CodeList(int32_t type, uint32_t descriptor = 0) {
        EXPECT_EQ(KS7_SelectCodelist(handle, nullptr), 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        // The row buffer is emptied before the owner is set, in that order within one statement,
        // so that nothing of an earlier row is stored and the owner is not wiped.
        if (type == 17) c->codeAttributeDescriptorRow = {}, c->codeAttributeDescriptorRow.rec.descriptorKey = descriptor;
        if (type == 15) c->codeDescriptorRow = {};
        return Raw(type, int32_t(c->codeListTable));
    }
};

TEST_F(LinkF, FeatureRelationsArePairsOfFeatures) {
    const uint32_t f1 = Feature(), f2 = Feature();
    struct StepT {
        uint32_t field0, field1;
        int32_t want;
    };
    // The pair has a direction: with f1, f2 stored, f2, f1 is still free, and a feature may be
    // related to itself. The four accepted steps are kept in this order, so stored[0] is f1, f2
    // and stored[1] is f2, f1.
    const StepT steps[] = {
        {f1, 0, 3350}, {f1, f2 + 50, 3350}, {f1, f2, 0}, {f1, f2, 3340}, {f2, f1, 0}, {f2, f2, 0}, {f1, f1, 0},
    };
    std::vector<KS7_FEATURERELATION> stored;
    for (const StepT& s : steps) {
        KS7_FEATURERELATION rel{};
        rel.field0 = s.field0;
        rel.field1 = s.field1;
        EXPECT_EQ(KS7_AddFeatureRelation(handle, &rel), s.want) << s.field0 << " " << s.field1;
        if (s.want == 0) stored.push_back(rel);
    }
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(16, 1), 4u);
    // An update may keep its own pair but not take another relation's.
    KS7_FEATURERELATION rel = stored[0];
    // Here the pair stays and another field changes. The uniqueness check has to skip the record
    // being updated, or every update that keeps its pair would be refused.
    rel.field2 = 9;
    EXPECT_EQ(KS7_UpdateFeatureRelation(handle, &rel), 0);
    // The pair f2, f1 belongs to stored[1], so the update is refused until that relation is
    // deleted further down. The same change then passes.
    rel.field0 = f2;
    rel.field1 = f1;
    EXPECT_EQ(KS7_UpdateFeatureRelation(handle, &rel), 3340);
    rel.field1 = f2 + 50;
    EXPECT_EQ(KS7_UpdateFeatureRelation(handle, &rel), 3350);
    ASSERT_EQ(KS7_DelByKeyFeatureRelation(handle, &stored[1]), 0);
    rel.field1 = f1;
    EXPECT_EQ(KS7_UpdateFeatureRelation(handle, &rel), 0);
    KS7_SelectProject(handle);
    // Four relations less the deleted one. The updates must not have changed the count.
    EXPECT_EQ(Count(16, 1), 3u);
}

TEST_F(LinkF, CodeInstancesAndTheirAttributesAreUniquePerLink) {
    // Both attribute descriptors belong to d1, and they are written straight into the code list
    // because this test is about the instances that name them.
    const uint32_t d1 = CodeList(15), d2 = CodeList(15);
    const uint32_t a1 = CodeList(17, d1), a2 = CodeList(17, d1);
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_FREECODE code{};
    code.field0 = app.key;
    ASSERT_EQ(KS7_AddFreeCode(handle, &code), 0);
    const uint32_t feature = Feature();
    struct StepT {
        uint8_t kind;
        uint32_t parent, descriptor;
        int32_t want;
    };
    // An instance is unique by its kind, parent and descriptor together. The four accepted steps
    // are, in order, the free code with d1 and with d2, the feature with d1, and the kind 7 parent
    // 99 with d1; the indexes into stored below rely on that order.
    const StepT steps[] = {
        {2, code.key, d1, 0}, {2, code.key, d1, 3340}, {2, code.key, d2, 0},
        {2, code.key + 40, d1, 3350},   // no such free code
        {3, feature, d1, 0}, {3, code.key + 40, d1, 3350},
        {1, 77, d1, 3350},              // no abstract point
        {7, 99, d1, 0}, {7, 99, d1, 3340}, {7, 0, d1, 3350},   // kind 7: the parent is not checked
        {2, code.key, 0, 3350}, {2, code.key, d2 + 40, 3350},
    };
    std::vector<KS7_CODEINSTANCE> stored;
    for (const StepT& s : steps) {
        KS7_CODEINSTANCE ci{};
        ci.parentKind = s.kind;
        ci.parentKey = s.parent;
        ci.field3 = s.descriptor;
        EXPECT_EQ(KS7_AddCodeInstance(handle, &ci), s.want) << int(s.kind) << " " << s.parent << " " << s.descriptor;
        if (s.want == 0) stored.push_back(ci);
    }
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(14, 0), 4u);
    // The free code is named by its code instances.
    EXPECT_EQ(KS7_DelByKeyFreeCode(handle, &code), 3350);
    KS7_CODEINSTANCE moved = stored[1];
    // stored[1] holds d2 for the free code. Moving it to d1 would make it equal to stored[0], so
    // it is refused; with d2 put back, it keeps its own link and just the value changes.
    moved.field3 = d1;
    EXPECT_EQ(KS7_UpdateCodeInstance(handle, &moved), 3340);
    moved.value4 = 2.0;
    moved.field3 = d2;
    EXPECT_EQ(KS7_UpdateCodeInstance(handle, &moved), 0);

    struct AttrT {
        uint32_t instance, descriptor;
        int32_t want;
    };
    // An attribute instance is unique by instance and attribute descriptor together, so a1 may
    // appear again under another instance. Both references are required, which is why a 0 in
    // either place is refused.
    const AttrT attrs[] = {
        {stored[0].key, a1, 0}, {stored[0].key, a1, 3340}, {stored[0].key, a2, 0}, {stored[1].key, a1, 0},
        {stored[0].key, 0, 3350}, {0, a1, 3350}, {stored[3].key + 100, a1, 3350},
    };
    for (const AttrT& s : attrs) {
        KS7_CODEATTRIBUTEINSTANCE ai{};
        ai.field0 = s.instance;
        ai.field1 = s.descriptor;
        EXPECT_EQ(KS7_AddCodeAttributeInstance(handle, &ai), s.want) << s.instance << " " << s.descriptor;
    }
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(14, 1), 3u);
    EXPECT_EQ(KS7_DelByKeyCodeInstance(handle, &stored[0]), 3350);   // its attribute instances
    // stored[2] can go at once because no attribute instance was added to it, unlike stored[0],
    // which has two.
    ASSERT_EQ(KS7_DelByKeyCodeInstance(handle, &stored[2]), 0);
}

// A read of another record can leave its byte (or a count of 0) in a reserved one-byte
// block; the next insert or update of a record of that format still stores the zero byte.
TEST_F(InsertF, WritesNeverCarryAForeignReservedByte) {
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_FIELD* list = KS7_FieldList(33);
    int32_t reserved = -1;
    // The reserved block is recognised by its address: the field points to the one shared byte. An
    // index of -1 means that the type has no such field, and then the test would prove nothing,
    // hence the check that follows.
    for (int32_t i = 0; list[i].type != 'E'; ++i)
        if (list[i].value == KS7_ReservedByte()) reserved = i;
    ASSERT_GE(reserved, 0);
    struct ForeignT {
        uint8_t byte;
        uint16_t length;
    };
    // Three states a read can leave behind: two foreign values with the normal length 1, and a
    // length of 0 with which a write would store no byte at all.
    for (ForeignT f : {ForeignT{0xFF, 1}, ForeignT{0, 0}, ForeignT{0x5A, 1}}) {
        // Plays the part of a foreign read by setting the shared byte and the field's length
        // directly. It is called right before each write, so the write itself has to put both
        // right.
        auto foreignRead = [&] {
            *KS7_ReservedByte() = f.byte;
            list[reserved].length = f.length;
        };
        // Byte and length are preset to 0x77 and 1 before the record is found. A zero seen
        // afterwards must therefore come from the stored record and cannot be what the write left
        // in memory.
        auto storedByteIsZero = [&](uint32_t key) {
            *KS7_ReservedByte() = 0x77;
            list[reserved].length = 1;
            EXPECT_EQ(KS7_FindByKey(33, &key), 0);
            EXPECT_EQ(list[reserved].length, 1);
            EXPECT_EQ(*KS7_ReservedByte(), 0);
        };
        KS7_FREECODE code{};
        code.field0 = app.key;
        foreignRead();
        ASSERT_EQ(KS7_AddFreeCode(handle, &code), 0);
        storedByteIsZero(code.key);
        foreignRead();
        code.time = 2.5;
        ASSERT_EQ(KS7_UpdateFreeCode(handle, &code), 0);
        storedByteIsZero(code.key);
    }
    // The name-keyed inserts (a geoid model and an LGRM model of one name, the second
    // walking past the first) store the block too.
    for (int32_t type : {32, 40}) {
        KS7_FIELD* l = KS7_FieldList(type);
        int32_t at = -1;
        for (int32_t i = 0; l[i].type != 'E'; ++i)
            if (l[i].value == KS7_ReservedByte()) at = i;
        ASSERT_GE(at, 0) << type;
        // Two records of one name are allowed in a project when their stamps differ, so the second
        // insert has to look past the first.
        for (double stamp : {1.0, 2.0}) {
            *KS7_ReservedByte() = 0xFF;
            uint32_t key = 0;
            if (type == 32) {
                KS7_GEOIDMODEL g{};
                std::strcpy(g.name, "G");
                g.stamp = stamp;
                ASSERT_EQ(KS7_AddGeoidModel(handle, &g), 0);
                key = g.key;
            } else {
                KS7_LGRMMODEL m{};
                std::strcpy(m.name, "G");
                m.stamp = stamp;
                ASSERT_EQ(KS7_AddLGRMModel(handle, &m), 0);
                key = m.key;
            }
            *KS7_ReservedByte() = 0x77;
            // These types are stored in the project's coordinate-system table or in the work
            // database, so the context is selected through this call before the find.
            ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
            EXPECT_EQ(KS7_FindByKey(uint32_t(type), &key), 0);
            EXPECT_EQ(l[at].length, 1) << type;
            EXPECT_EQ(*KS7_ReservedByte(), 0) << type;
        }
    }
}

TEST_F(InsertF, AVectorIdIsUnique) {
    KS7_VECTOR v{};
    std::strcpy(v.vectorId, "V1");
    ASSERT_EQ(KS7_AddVector(handle, &v), 0);
    // The key is cleared so that the refusal can come from the id alone and not from the number
    // the first insert wrote into the structure.
    v.key = 0;
    EXPECT_EQ(KS7_AddVector(handle, &v), 3340);
    // V10 begins with the stored V1. It has to pass, which shows that whole ids are compared and
    // not their beginnings.
    std::strcpy(v.vectorId, "V10");
    EXPECT_EQ(KS7_AddVector(handle, &v), 0);
}


// ---------------------------------------------------------------------------------------
// Name rules of the code list and the coordinate-system tables.
TEST_F(InsertF, CodeGroupNamesAreUniqueInTheCodeList) {
    struct StepT {
        const char* name;
        int32_t want;
    };
    // ABCD is tried after ABC, and AB after both, so a comparison that stops at the end of the
    // shorter name would fail in either direction. The empty name is stopped by the validator
    // before names are compared.
    const StepT steps[] = {{"ABC", 0}, {"ABCD", 0}, {"ABC", 3340}, {"AB", 0}, {"", 3334}};
    uint32_t stored = 0;
    for (const StepT& s : steps) {
        KS7_CODEGROUP g{};
        std::strcpy(g.name, s.name);
        EXPECT_EQ(KS7_AddCodeGroup(handle, &g), s.want) << s.name;
        if (s.want == 0) ++stored;
    }
    KS7_CODELISTINFO info;
    ASSERT_EQ(KS7_ReadTableInfo(&KS7_CurrentContext()->tables[6], &info, 0), 0);
    // Three names were accepted, ABC, ABCD and AB, and the refused ones must not appear in the
    // count.
    EXPECT_EQ(info.counts[0], stored);
}

TEST_F(InsertF, CoordinateSystemNamesRepeatInAProjectOnlyWithOtherStamps) {
    // handle: the project's table 18; 0: the work database's TRFSET.DAT.
    struct StepT {
        uint16_t where;   // 1 the project, 0 the work database
        double stamp;
        int32_t want;
    };
    // In the project name and stamp together are unique, so WGS is stored with 1.0 and with 2.0
    // and each repeat is refused. In the work database the name alone is unique: the second WGS is
    // refused there although its stamp is new.
    const StepT steps[] = {
        {1, 1.0, 0}, {1, 2.0, 0}, {1, 2.0, 3340}, {1, 1.0, 3340},
        {0, 1.0, 0}, {0, 2.0, 3340},
    };
    for (const StepT& s : steps) {
        KS7_ELLIPSOID e{};
        std::strcpy(e.name, "WGS");
        e.stamp = s.stamp;
        e.semiMajorAxis = 6378137.0;
        EXPECT_EQ(KS7_AddEllipsoid(s.where ? handle : 0, &e), s.want) << s.where << " " << s.stamp;
    }
    // A name that only begins like a stored one is another name.
    KS7_ELLIPSOID e{};
    std::strcpy(e.name, "WGS84");
    e.stamp = 1.0;
    EXPECT_EQ(KS7_AddEllipsoid(handle, &e), 0);
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    // The project holds WGS twice and WGS84 once. The ellipsoid stored through handle 0 went to
    // the work database and is not part of this count.
    EXPECT_EQ(Count(18, 0), 3u);
}

TEST_F(InsertF, AProjectHoldsOneTransformationSet) {
    KS7_ELLIPSOID e{};
    std::strcpy(e.name, "E");
    ASSERT_EQ(KS7_AddEllipsoid(handle, &e), 0);
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "S1");
    set.refKey1 = e.key + 100;   // no such ellipsoid
    EXPECT_EQ(KS7_AddTransformationSet(handle, &set), 3350);
    set.refKey1 = e.key;
    ASSERT_EQ(KS7_AddTransformationSet(handle, &set), 0);
    KS7_TRANSFORMATIONSET second{};
    // The second set has another name and no key, so what refuses it is the rule of one set per
    // project.
    std::strcpy(second.name, "S2");
    EXPECT_EQ(KS7_AddTransformationSet(handle, &second), 3340);
    // The work database holds any number.
    for (const char* name : {"W1", "W2"}) {
        KS7_TRANSFORMATIONSET w{};
        std::strcpy(w.name, name);
        EXPECT_EQ(KS7_AddTransformationSet(0, &w), 0) << name;
    }
}

// ---------------------------------------------------------------------------------------
// Model-based: reservations, inserts and reads of the image, scan, instrument and
// application types.
struct RefT {
    // A reference is a 4-byte key at this offset that must name a live record of type target. With
    // required unset a 0 is accepted as naming nothing; any other number still has to exist.
    size_t offset;
    int target;
    bool required;
};
// One row describes a record type to the model, which handles all types through raw bytes. Adding
// a type means adding a row, and every target in refs needs a row of its own, because its table is
// looked up there.
struct TypeT {
    int type;
    int table;
    size_t size;
    std::vector<size_t> names;   // required names, filled with a short text
    size_t text = SIZE_MAX;      // a text member the model makes unterminated
    size_t textSize = 0;
    std::vector<RefT> refs;
    int slot = -1;               // table-info count slot
};
// Gives the offset and the size of a text member as two values, which fill text and textSize. Rows
// without such a member write SIZE_MAX and 0 in their place.
#define MEM(S, m) offsetof(S, m), sizeof(std::declval<S&>().m)
const std::vector<TypeT>& ModelTypes() {
    static const std::vector<TypeT> types = {
        {45, 12, sizeof(KS7_INSTRUMENTINFO), {}, MEM(KS7_INSTRUMENTINFO, field3), {}, 0},
        {47, 12, sizeof(KS7_OTSCALIBRATION), {}, SIZE_MAX, 0, {{offsetof(KS7_OTSCALIBRATION, field0), 45, true}}, 2},
        {44, 11, sizeof(KS7_OTSCORRECTION), {}, SIZE_MAX, 0, {}, -1},
        {42, 8, sizeof(KS7_APPLICATION), {offsetof(KS7_APPLICATION, applId)}, MEM(KS7_APPLICATION, applId),
         {{offsetof(KS7_APPLICATION, instrumentInfoKey), 45, false}}, -1},
        {41, 10, sizeof(KS7_POINTRESULT), {offsetof(KS7_POINTRESULT, roleName)}, MEM(KS7_POINTRESULT, roleName),
         {{offsetof(KS7_POINTRESULT, applicationKey), 42, true}}, 0},
        {60, 4, sizeof(KS7_IMGPANORAMA), {}, MEM(KS7_IMGPANORAMA, panoramaId), {}, 0},
        {61, 4, sizeof(KS7_IMGCHIPWINDOW), {}, SIZE_MAX, 0, {}, 1},
        {62, 4, sizeof(KS7_IMGINTERIORORIENTATION), {}, SIZE_MAX, 0,
         {{offsetof(KS7_IMGINTERIORORIENTATION, field0), 63, true}}, 2},
        {63, 4, sizeof(KS7_IMGCAMERACALIBRATION), {}, SIZE_MAX, 0,
         {{offsetof(KS7_IMGCAMERACALIBRATION, field0), 61, false}}, 3},
        {64, 4, sizeof(KS7_IMGIMAGE), {offsetof(KS7_IMGIMAGE, fileName)}, MEM(KS7_IMGIMAGE, description),
         {{offsetof(KS7_IMGIMAGE, field0), 62, false}, {offsetof(KS7_IMGIMAGE, field2), 61, false}}, 4},
        {66, 5, sizeof(KS7_IMGPANORAMAINSTANCE), {}, SIZE_MAX, 0,
         {{offsetof(KS7_IMGPANORAMAINSTANCE, field1), 64, true}, {offsetof(KS7_IMGPANORAMAINSTANCE, field0), 60, true}},
         1},
        {67, 7, sizeof(KS7_SCAN), {}, MEM(KS7_SCAN, scanName),
         {{offsetof(KS7_SCAN, field3), 64, false}, {offsetof(KS7_SCAN, field2), 60, false},
          {offsetof(KS7_SCAN, field0), 68, false}},
         0},
        {68, 7, sizeof(KS7_SCANDEFINITION), {}, SIZE_MAX, 0, {}, 1},
    };
    return types;
}
#undef MEM

using RecT = std::array<uint8_t, 2048>;
// The expected state of the project. Numbers are tracked per table and not per type, because a key
// is taken for all types of its table. A reserved number enters byTable when a record is stored
// under it, so a reservation that is not used leaves a gap.
struct ModelT {
    std::map<int, std::map<uint32_t, RecT>> byType;    // live records per type
    std::map<int, std::set<uint32_t>> byTable;         // used numbers per table
    std::map<int, uint32_t> reserved;                  // last reservation per table
    static const TypeT& Of(int type) {
        for (const TypeT& t : ModelTypes())
            if (t.type == type) return t;
        return ModelTypes()[0];
    }
    // Does a live record name (type, key) through one of its references?
    bool Referred(int type, uint32_t key) const {
        // Walks all live records whose type has a reference to the given type and compares the
        // stored 4 bytes with the key. The target type is checked first, since the same number may
        // exist in another table.
        for (const auto& [from, recs] : byType)
            for (const RefT& r : Of(from).refs)
                if (r.target == type)
                    for (const auto& [k, rec] : recs) {
                        uint32_t v;
                        std::memcpy(&v, rec.data() + r.offset, 4);
                        if (v == key) return true;
                    }
        return false;
    }
};

// Fills the references of a record: live targets, zero for optional ones, or a number no
// record of the target type has. Answers whether a reference is missing.
bool FillRefs(const ModelT& m, const TypeT& tt, RecT& rec, std::mt19937& rng) {
    bool missing = false;
    for (const RefT& r : tt.refs) {
        auto found = m.byType.find(r.target);
        const size_t live = found == m.byType.end() ? 0 : found->second.size();
        uint32_t v = 0;
        // With live targets, a required reference gets one in 7 of 8 cases. An optional one gets a
        // live target for 1 to 4 and stays 0 for 5 to 7. A draw of 0 makes the reference bad on
        // purpose.
        int pick = int(rng() % 8);
        if (pick == 0) {
            auto used = m.byTable.find(ModelT::Of(r.target).table);
            // Half of the bad numbers, where the table is not empty, are the highest one in use
            // there, often a record of another type. That tests the type check, while the numbers
            // from 100000 up test plain absence.
            v = used != m.byTable.end() && !used->second.empty() && rng() % 2 ? *used->second.rbegin()
                                                                               : 100000 + uint32_t(rng() % 1000);
            // The highest number may well be a live record of the target type, which would be a
            // good reference. It is then replaced by 200000, a number the model does not store
            // under.
            if (live && found->second.count(v)) v = 200000;
            missing = true;
        } else if (live && (r.required || pick < 5)) {
            auto it = found->second.begin();
            std::advance(it, rng() % live);
            v = it->first;
        } else if (r.required) {
            missing = true;
        }
        // Written even when it is 0, so that an update clears an old reference instead of keeping
        // it.
        std::memcpy(rec.data() + r.offset, &v, 4);
    }
    return missing;
}

TEST_F(InsertF, RandomSequencesFollowTheModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ModelT m;
        std::mt19937 rng(seed);
        // The first seed uses the fixture's project. The later ones need an empty project of their
        // own, because the model starts empty for each seed.
        if (seed > 1) {
            // A fresh project per seed.
            KS7_Close(handle);
            KS7_JOB e{};
            std::string name = "JOB" + std::to_string(seed);
            std::strcpy(e.name, name.c_str());
            std::strcpy(e.baseName, name.c_str());
            e.attrB = 1;
            ASSERT_EQ(KS7_Create(&e), 0);
            ASSERT_EQ(KS7_Open(&e, &handle, 'E'), 0);
        }
        for (int step = 0; step < 240; ++step) {
            const TypeT& tt = ModelTypes()[rng() % ModelTypes().size()];
            auto& live = m.byType[tt.type];
            // Values 0 to 5 insert, 6 and 7 delete, 8 and 9 update. While a type has no live
            // record, 8 and 9 fall through to the delete branch, which then has to be refused.
            int op = int(rng() % 10);
            if (op >= 8 && !live.empty()) {
                // An update of a live record: new references, perhaps an invalid text.
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                RecT rec = it->second;
                bool invalid = tt.text != SIZE_MAX && rng() % 6 == 0;
                if (invalid) std::memset(rec.data() + tt.text, 'x', tt.textSize);
                bool missing = FillRefs(m, tt, rec, rng);
                // The text is checked before the references, so a record that is wrong in both
                // ways answers 3334.
                int32_t want = invalid ? 3334 : missing ? 3350 : 0;
                ASSERT_EQ(KS7_UpdateRecordOfType(tt.type, handle, rec.data()), want)
                    << "update, step " << step << " type " << tt.type;
                if (want == 0) it->second = rec;
            } else if (op >= 6) {
                // A delete of a live record or of a number the type does not hold.
                uint32_t key = 300000;
                // Three of four draws take a live record. Otherwise the lowest number in the table
                // is used, which may belong to another type and then has to answer 3347; with an
                // empty table 300000 stays, a number the model does not use.
                if (!live.empty() && rng() % 4) {
                    auto it = live.begin();
                    std::advance(it, rng() % live.size());
                    key = it->first;
                } else if (!m.byTable[tt.table].empty()) {
                    key = *m.byTable[tt.table].begin();
                }
                RecT rec{};
                std::memcpy(rec.data(), &key, 4);
                // Existence under this type is checked first, then whether another record names
                // it. An unnamed live record is the one case that is deleted.
                int32_t want = !live.count(key) ? 3347 : m.Referred(tt.type, key) ? 3350 : 0;
                ASSERT_EQ(KS7_DelByKeyRecord(tt.type, handle, rec.data()), want)
                    << "delete, step " << step << " type " << tt.type << " key " << key;
                if (want == 0) {
                    live.erase(key);
                    m.byTable[tt.table].erase(key);
                }
            } else {
                RecT rec{};
                for (size_t n : tt.names) rec[n] = 'N';
                uint32_t key = 0;
                // Of six draws, 0 reserves a key first, 1 takes a number already used in the
                // table, and the others leave the key at 0 so that the insert draws its own.
                int how = int(rng() % 6);
                if (how == 0) {
                    // A reservation: a fresh number, above the table's last one.
                    ASSERT_EQ(KS7_ReserveKey(handle, tt.type, rec.data()), 0);
                    std::memcpy(&key, rec.data(), 4);
                    EXPECT_EQ(m.byTable[tt.table].count(key), 0u);
                    // Reservations only go up within a table, even across types and after deletes,
                    // so a number is not handed out twice.
                    EXPECT_GT(key, m.reserved[tt.table]);
                    m.reserved[tt.table] = key;
                } else if (how == 1 && !m.byTable[tt.table].empty()) {
                    // A number of the table, whatever its type.
                    auto it = m.byTable[tt.table].begin();
                    std::advance(it, rng() % m.byTable[tt.table].size());
                    key = *it;
                }
                std::memcpy(rec.data(), &key, 4);
                bool invalid = tt.text != SIZE_MAX && rng() % 8 == 0;
                if (invalid) std::memset(rec.data() + tt.text, 'x', tt.textSize);
                bool missing = FillRefs(m, tt, rec, rng);
                // The order of the tests is the order in which the insert reports: text, then a
                // taken key, then references. A record with a taken key and a missing reference
                // therefore answers 3340 and not 3350.
                int32_t want = invalid                                  ? 3334
                               : key && m.byTable[tt.table].count(key) ? 3340
                               : missing                               ? 3350
                                                                       : 0;
                auto before = rec;
                int32_t got = KS7_AddRecord(tt.type, handle, rec.data());
                ASSERT_EQ(got, want) << "insert, step " << step << " type " << tt.type;
                uint32_t stored;
                std::memcpy(&stored, rec.data(), 4);
                if (got == 0) {
                    if (key) {
                        EXPECT_EQ(stored, key);
                    }
                    // Checked before the number is entered in the model, as it would otherwise
                    // find itself. It shows that a number drawn by the insert was not in use for
                    // another record of the table.
                    EXPECT_EQ(m.byTable[tt.table].count(stored), 0u);
                    m.byTable[tt.table].insert(stored);
                    live[stored] = rec;
                } else {
                    EXPECT_EQ(before, rec) << "a refused insert changed the structure";
                }
            }
            // The full comparison reads every type, so it runs after each twentieth step: 12 times
            // in the 240 steps of a seed.
            if (step % 20 != 19) continue;
            // Every type read along the record numbers equals the model, references
            // included, and so do the counts.
            for (const TypeT& t : ModelTypes()) {
                std::map<uint32_t, RecT> read;
                RecT rec{};
                KS7_POSITION pos{0, 19};
                uint32_t r = KS7_ReadRecord(t.type, handle, rec.data(), &pos, 3, 0);
                // The guard ends the loop if the position should stop advancing. The sizes then
                // differ or a record is absent, and the test fails instead of hanging.
                for (int guard = 0; r == 0 && guard < 1000; ++guard) {
                    uint32_t k;
                    std::memcpy(&k, rec.data(), 4);
                    read[k] = rec;
                    // Memory that belongs to the record is released before the buffer is used for
                    // the next read. The copy in read may then hold stale pointers, so below just
                    // its references are compared.
                    KS7_ReleaseMembersOfType(handle, t.type, rec.data(), 1);
                    r = KS7_ReadRecord(t.type, handle, rec.data(), &pos, 1, 0);
                }
                const auto& want = m.byType[t.type];
                ASSERT_EQ(read.size(), want.size()) << "type " << t.type << " step " << step;
                for (const auto& [k, w] : want) {
                    ASSERT_TRUE(read.count(k)) << "type " << t.type << " key " << k;
                    for (const RefT& ref : t.refs)
                        EXPECT_EQ(std::memcmp(read[k].data() + ref.offset, w.data() + ref.offset, 4), 0)
                            << "type " << t.type << " key " << k;
                }
                // A slot of -1 marks a type whose count the model does not check. A type without
                // live records is left out as well, since its table may not exist yet.
                if (t.slot >= 0 && !want.empty()) {
                    KS7_SelectProject(handle);
                    EXPECT_EQ(Count(t.table, t.slot), want.size()) << "type " << t.type;
                }
            }
        }
    }
}

}  // namespace

TEST_F(InsertF, ProjectInformationRecordsStartWithNoCounts) {
    KS7_PROJECTINFO info{};
    std::strcpy(info.name, "Site");
    std::strcpy(info.text0, "north");
    info.value3 = 4.5;
    ASSERT_EQ(KS7_AddProjectInfo(handle, &info), 0);
    EXPECT_NE(info.key, 0);
    KS7_PROJECTINFO again{};
    std::strcpy(again.name, "Site");
    EXPECT_EQ(KS7_AddProjectInfo(handle, &again), 3340);   // the name is the unique key
    std::strcpy(again.name, "Other");
    ASSERT_EQ(KS7_AddProjectInfo(handle, &again), 0);
    EXPECT_NE(again.key, info.key);
    uint32_t key = info.key;
    // The find loads the stored record into the context's buffer, and b refers to that buffer. The
    // values have to be checked before another find of this type replaces them.
    ASSERT_EQ(KS7_FindByKey(5, &key), 0);
    const KS7_PROJECTINFOBUF& b = KS7_CurrentContext()->projectInfo;
    EXPECT_STREQ(b.rec.name, "Site");
    EXPECT_STREQ(b.rec.text0, "north");
    EXPECT_EQ(b.rec.value3, 4.5);
    EXPECT_EQ(b.field5, 0u);
    EXPECT_EQ(b.field6, 0);
    EXPECT_EQ(KS7_AddProjectInfo(handle, nullptr), 3351);
}

TEST_F(InsertF, TransformationsProjectionsAndControlPointPairs) {
    // The first eight parameter bytes hold two keys, p0 and p1, and byte 8 holds a marker that is
    // looked for after the record has been stored and read. The answer is returned with the key,
    // so that later steps can name the record.
    auto transformation = [&](const char* name, double stamp, uint8_t kind, uint32_t p0, uint32_t p1) {
        KS7_TRANSFORMATION t{};
        std::strcpy(t.name, name);
        t.stamp = stamp;
        t.kind = kind;
        std::memcpy(t.parameters, &p0, 4);
        std::memcpy(t.parameters + 4, &p1, 4);
        t.parameters[8] = 7;
        int32_t r = KS7_AddTransformation(handle, &t);
        return std::make_pair(r, t.key);
    };
    // Kind 5 may name two other transformations, but keys of 0 are accepted. That is what allows
    // the first one to be stored while there is nothing yet to name.
    auto [r1, t1] = transformation("T", 1.0, 5, 0, 0);
    ASSERT_EQ(r1, 0);
    struct StepT {
        const char* name;
        double stamp;
        uint8_t kind;
        uint32_t p0, p1;
        int32_t want;
    };
    const StepT steps[] = {
        {"T", 1.0, 3, 0, 0, 3340},          // name and stamp taken
        {"T", 2.0, 5, t1 + 50, 0, 3350},    // kind 5 names a missing transformation
        {"T", 2.0, 5, t1, t1, 0},
        {"U", 1.0, 3, 99, 99, 0},           // other kinds name nothing
        {"V", 1.0, 77, 0, 0, 0},            // a kind without a layout stores no parameters
    };
    for (const StepT& s : steps)
        EXPECT_EQ(transformation(s.name, s.stamp, s.kind, s.p0, s.p1).first, s.want) << s.name << " " << int(s.kind);
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    // The first transformation and the three accepted steps make four.
    EXPECT_EQ(Count(18, 2), 4u);
    // The parameters come back decoded.
    KS7_TRANSFORMATION got{};
    // Two stored transformations are called T, with the stamps 1.0 and 2.0. The lookup is expected
    // to arrive at the first one, t1.
    std::strcpy(got.name, "T");
    ASSERT_EQ(KS7_FindByName(21, &got, 1), 0);
    const KS7_TRANSFORMATION& tb = KS7_CurrentContext()->transformationRow;
    EXPECT_EQ(tb.key, t1);
    EXPECT_EQ(tb.parameters[8], 7);

    KS7_PROJECTION p{};
    std::strcpy(p.name, "UTM");
    p.kind = 4;
    p.parameters[0] = 33;
    ASSERT_EQ(KS7_AddProjection(handle, &p), 0);
    EXPECT_EQ(KS7_AddProjection(handle, &p), 3340);
    KS7_PROJECTION gotP{};
    std::strcpy(gotP.name, "UTM");
    // The insert may leave another context current, and the lookup by name works on the current
    // one, so the selection is repeated before it.
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    ASSERT_EQ(KS7_FindByName(22, &gotP, 1), 0);
    EXPECT_EQ(KS7_CurrentContext()->projectionRow.parameters[0], 33);
    EXPECT_EQ(KS7_CurrentContext()->projectionRow.key, p.key);

    // Control-point pairs: any number per transformation, which must exist.
    for (uint32_t owner : {0u, t1 + 50, t1, t1}) {
        KS7_CONTROLPOINTPAIR pair{};
        pair.ownerKey = owner;
        std::strcpy(pair.point1.id, "P1");
        std::strcpy(pair.point2.id, "Q1");
        // An owner of 0 is refused like an absent one, so the owner is required. The two pairs
        // under t1 have the same ids and are both stored: pairs have no rule of uniqueness.
        EXPECT_EQ(KS7_AddControlPointPair(handle, &pair), owner == t1 ? 0 : 3350) << owner;
    }
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    EXPECT_EQ(Count(18, 5), 2u);
    KS7_CONTROLPOINTPAIR pair{};
    // The probe sets the owner and no ids, so the lookup by name for this type goes by the owner's
    // key.
    pair.ownerKey = t1;
    EXPECT_EQ(KS7_FindByName(36, &pair, 1), 0);
}

TEST_F(InsertF, CodeDescriptorsAndAttributeDescriptors) {
    KS7_CODEGROUP g{};
    std::strcpy(g.name, "G");
    ASSERT_EQ(KS7_AddCodeGroup(handle, &g), 0);
    struct StepT {
        const char* name;
        uint8_t kind;
        uint32_t group, useKind;
        int32_t want;
    };
    // Two rules apply side by side: the name is unique together with the code kind, and the use
    // kind is unique on its own. The open value 0x7FFFFFFF is exempt, so BUSH and WALL both have
    // it. The group is optional: 0 passes, a missing group does not.
    const StepT steps[] = {
        {"TREE", 1, g.key, 10, 0},
        {"TREE", 1, g.key, 11, 3340},          // name and code kind taken
        {"TREE", 2, g.key, 12, 0},             // another code kind
        {"BUSH", 1, g.key, 10, 3340},          // use kind taken
        {"BUSH", 1, g.key, 0x7FFFFFFF, 0},     // ... unless it is the open value
        {"WALL", 1, g.key, 0x7FFFFFFF, 0},
        {"POLE", 1, g.key + 50, 13, 3350},     // no such code group
        {"POLE", 1, 0, 13, 0},
    };
    std::vector<uint32_t> keys;
    for (const StepT& s : steps) {
        KS7_CODEDESCRIPTOR d{};
        std::strcpy(d.name, s.name);
        d.codeKind = s.kind;
        d.groupKey = s.group;
        d.useKind = s.useKind;
        EXPECT_EQ(KS7_AddCodeDescriptor(handle, &d), s.want) << s.name << " " << s.useKind;
        if (s.want == 0) keys.push_back(d.key);
    }
    KS7_CODELISTINFO info;
    // The number of the code list table is read from the context, so the code list has to be
    // current before the table is fetched.
    ASSERT_EQ(KS7_SelectCodelist(handle, nullptr), 0);
    KS7_TABLE* cl = Table(int(KS7_CurrentContext()->codeListTable));
    ASSERT_EQ(KS7_ReadTableInfo(cl, &info, 0), 0);
    EXPECT_EQ(info.counts[1], 5u);

    uint8_t bytes[3] = {1, 2, 3};
    struct AttrT {
        const char* name;
        uint32_t descriptor;
        int32_t want;
    };
    // A name is unique within its descriptor, so HEIGHT is stored under three different ones. The
    // descriptor is required, and 0 is refused. Four rows pass in all.
    const AttrT attrs[] = {
        {"HEIGHT", keys[0], 0}, {"HEIGHT", keys[0], 3340}, {"HEIGHT", keys[1], 0},
        {"WIDTH", keys[0], 0},  {"HEIGHT", 0, 3350},       {"HEIGHT", keys.back() + 40, 3350},
        {"HEIGHT", uint32_t(keys[2]), 0},
    };
    for (const AttrT& s : attrs) {
        KS7_CODEATTRIBUTEDESCRIPTOR a{};
        std::strcpy(a.name, s.name);
        a.descriptorKey = s.descriptor;
        a.dataBlock = bytes;
        a.dataBlockLength = sizeof bytes;
        EXPECT_EQ(KS7_AddCodeAttributeDescriptor(handle, &a), s.want) << s.name << " " << s.descriptor;
        // Pointer and length must come back unchanged from accepted and from refused inserts,
        // because the block stays with the caller.
        EXPECT_EQ(a.dataBlock, bytes);
        EXPECT_EQ(a.dataBlockLength, sizeof bytes);
    }
    ASSERT_EQ(KS7_SelectCodelist(handle, nullptr), 0);
    ASSERT_EQ(KS7_ReadTableInfo(cl, &info, 0), 0);
    EXPECT_EQ(info.counts[2], 4u);
    KS7_CODEATTRIBUTEDESCRIPTOR probe{};
    std::strcpy(probe.name, "WIDTH");
    probe.descriptorKey = keys[0];
    EXPECT_EQ(KS7_FindCodeAttributeDescriptorByName(handle, &probe), 0);
    // keys[1] has a HEIGHT but no WIDTH. The lookup must not fall back on the WIDTH of keys[0], so
    // it answers 3347.
    probe.descriptorKey = keys[1];
    EXPECT_EQ(KS7_FindCodeAttributeDescriptorByName(handle, &probe), 3347);
}

// The deletes of the name-keyed types: refused while named, the stored record back to the
// caller, the count lowered.
TEST_F(InsertF, CodeListAndCoordinateSystemDeletes) {
    // The records form a small chain: the set names the ellipsoid used and the transformation, and
    // the pair names the transformation too. The ellipsoid spare is named by nothing and can go at
    // once.
    KS7_ELLIPSOID used{}, spare{};
    std::strcpy(used.name, "E1");
    std::strcpy(spare.name, "E2");
    spare.semiMajorAxis = 6378137.0;
    ASSERT_EQ(KS7_AddEllipsoid(handle, &used), 0);
    ASSERT_EQ(KS7_AddEllipsoid(handle, &spare), 0);
    KS7_TRANSFORMATION tr{};
    std::strcpy(tr.name, "T");
    tr.kind = 3;
    ASSERT_EQ(KS7_AddTransformation(handle, &tr), 0);
    KS7_TRANSFORMATIONSET set{};
    std::strcpy(set.name, "S");
    set.refKey1 = used.key;
    set.refKey3 = tr.key;
    ASSERT_EQ(KS7_AddTransformationSet(handle, &set), 0);
    KS7_CONTROLPOINTPAIR pair{};
    pair.ownerKey = tr.key;
    std::strcpy(pair.point1.id, "A");
    std::strcpy(pair.point2.id, "B");
    ASSERT_EQ(KS7_AddControlPointPair(handle, &pair), 0);

    EXPECT_EQ(KS7_DelByKeyEllipsoid(handle, &used), 3350);
    KS7_ELLIPSOID back{};
    // Only the key is given. The name and the axis checked afterwards can therefore come from
    // nowhere but the stored record, which the delete copies back.
    back.key = spare.key;
    ASSERT_EQ(KS7_DelByKeyEllipsoid(handle, &back), 0);
    EXPECT_STREQ(back.name, "E2");
    EXPECT_EQ(back.semiMajorAxis, 6378137.0);
    EXPECT_EQ(KS7_DelByKeyEllipsoid(handle, &back), 3347);
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    EXPECT_EQ(Count(18, 0), 1u);
    EXPECT_EQ(KS7_DelByKeyTransformation(handle, &tr), 3350);   // pair and set name it
    KS7_CONTROLPOINTPAIR gone{};
    gone.key = pair.key;
    // Taking away the pair leaves the set as the one record that names the transformation, so the
    // next refusal shows that each kind of reference blocks the delete by itself.
    ASSERT_EQ(KS7_DelByKeyControlPointPair(handle, &gone), 0);
    EXPECT_EQ(gone.ownerKey, tr.key);
    EXPECT_STREQ(gone.point1.id, "A");
    EXPECT_EQ(KS7_DelByKeyTransformation(handle, &tr), 3350);   // the set still does
    // The set goes first because it names the two others. In the reverse order both deletes would
    // be refused.
    ASSERT_EQ(KS7_DelByKeyTransformationSet(handle, &set), 0);
    ASSERT_EQ(KS7_DelByKeyTransformation(handle, &tr), 0);
    ASSERT_EQ(KS7_DelByKeyEllipsoid(handle, &used), 0);
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
    for (int slot : {0, 2, 3, 5}) EXPECT_EQ(Count(18, slot), 0u) << slot;

    KS7_CODEGROUP g{};
    std::strcpy(g.name, "G");
    ASSERT_EQ(KS7_AddCodeGroup(handle, &g), 0);
    KS7_CODEDESCRIPTOR d{};
    std::strcpy(d.name, "TREE");
    d.codeKind = 2;
    d.groupKey = g.key;
    // The open value keeps the unique use kind out of this test.
    d.useKind = 0x7FFFFFFF;
    ASSERT_EQ(KS7_AddCodeDescriptor(handle, &d), 0);
    // The descriptor names the group, so the group can be deleted only after the descriptor is
    // gone.
    EXPECT_EQ(KS7_DelByKeyCodeGroup(handle, &g), 3350);
    KS7_CODEDESCRIPTOR dBack{};
    dBack.key = d.key;
    ASSERT_EQ(KS7_DelByKeyCodeDescriptor(handle, &dBack), 0);
    EXPECT_STREQ(dBack.name, "TREE");
    EXPECT_EQ(dBack.codeKind, 2);
    KS7_CODEGROUP gBack{};
    gBack.key = g.key;
    ASSERT_EQ(KS7_DelByKeyCodeGroup(handle, &gBack), 0);
    EXPECT_STREQ(gBack.name, "G");
    KS7_CODELISTINFO info;
    ASSERT_EQ(KS7_SelectCodelist(handle, nullptr), 0);
    ASSERT_EQ(KS7_ReadTableInfo(Table(int(KS7_CurrentContext()->codeListTable)), &info, 0), 0);
    EXPECT_EQ(info.counts[0], 0u);
    EXPECT_EQ(info.counts[1], 0u);
}

TEST_F(InsertF, CodeListAndCoordinateSystemUpdates) {
    KS7_CODEGROUP a{}, b{};
    std::strcpy(a.name, "A");
    std::strcpy(b.name, "B");
    ASSERT_EQ(KS7_AddCodeGroup(handle, &a), 0);
    ASSERT_EQ(KS7_AddCodeGroup(handle, &b), 0);
    a.byte1 = 4;
    EXPECT_EQ(KS7_UpdateCodeGroup(handle, &a), 0);   // its own name
    // The copy keeps the key of a, so this updates a's record under the name of b and does not
    // address b at all.
    KS7_CODEGROUP clash = a;
    std::strcpy(clash.name, "B");
    EXPECT_EQ(KS7_UpdateCodeGroup(handle, &clash), 3340);
    std::strcpy(clash.name, "C");
    ASSERT_EQ(KS7_UpdateCodeGroup(handle, &clash), 0);
    KS7_CODEGROUP missing = b;
    missing.key = b.key + 30;
    EXPECT_EQ(KS7_UpdateCodeGroup(handle, &missing), 3347);
    KS7_CODEGROUP back{};
    // The delete serves as the read here: it returns the stored record, which must hold the new
    // name C and the byte1 set by the first update.
    back.key = a.key;
    ASSERT_EQ(KS7_DelByKeyCodeGroup(handle, &back), 0);
    EXPECT_STREQ(back.name, "C");
    EXPECT_EQ(back.byte1, 4);

    // Ellipsoids in a project: a name may repeat with another stamp only.
    KS7_ELLIPSOID e1{}, e2{};
    std::strcpy(e1.name, "E");
    e1.stamp = 1.0;
    std::strcpy(e2.name, "E");
    e2.stamp = 2.0;
    ASSERT_EQ(KS7_AddEllipsoid(handle, &e1), 0);
    ASSERT_EQ(KS7_AddEllipsoid(handle, &e2), 0);
    e2.semiMajorAxis = 7.0;
    EXPECT_EQ(KS7_UpdateEllipsoid(handle, &e2), 0);
    // The name E with stamp 1.0 belongs to e1, so moving e2 there is refused. Stamp 3.0 is free,
    // and the axis changed earlier has to survive that update too.
    e2.stamp = 1.0;
    EXPECT_EQ(KS7_UpdateEllipsoid(handle, &e2), 3340);
    e2.stamp = 3.0;
    ASSERT_EQ(KS7_UpdateEllipsoid(handle, &e2), 0);
    KS7_ELLIPSOID got{};
    got.key = e2.key;
    ASSERT_EQ(KS7_DelByKeyEllipsoid(handle, &got), 0);
    EXPECT_EQ(got.stamp, 3.0);
    EXPECT_EQ(got.semiMajorAxis, 7.0);

    // A transformation's parameters are rewritten coded by kind; a pair keeps its owner rule.
    KS7_TRANSFORMATION t{};
    std::strcpy(t.name, "T");
    t.kind = 5;
    ASSERT_EQ(KS7_AddTransformation(handle, &t), 0);
    // The first four parameter bytes of kind 5 name a transformation, and an update checks them as
    // an insert does. A key 40 above the only one stored names nothing.
    uint32_t wrong = t.key + 40;
    std::memcpy(t.parameters, &wrong, 4);
    EXPECT_EQ(KS7_UpdateTransformation(handle, &t), 3350);
    // The transformation now names itself, which passes because the record already exists when it
    // is updated.
    std::memcpy(t.parameters, &t.key, 4);
    t.parameters[8] = 9;
    ASSERT_EQ(KS7_UpdateTransformation(handle, &t), 0);
    KS7_TRANSFORMATION probe{};
    std::strcpy(probe.name, "T");
    ASSERT_EQ(KS7_FindByName(21, &probe, 1), 0);
    EXPECT_EQ(KS7_CurrentContext()->transformationRow.parameters[8], 9);
    KS7_CONTROLPOINTPAIR pair{};
    pair.ownerKey = t.key;
    std::strcpy(pair.point1.id, "A");
    std::strcpy(pair.point2.id, "B");
    ASSERT_EQ(KS7_AddControlPointPair(handle, &pair), 0);
    // An owner of 0 is refused on update as on insert, so a pair cannot be cut loose from its
    // transformation.
    pair.ownerKey = 0;
    EXPECT_EQ(KS7_UpdateControlPointPair(handle, &pair), 3350);
    pair.ownerKey = t.key;
    pair.value22 = 1.5;
    EXPECT_EQ(KS7_UpdateControlPointPair(handle, &pair), 0);
}
