// Key reservation, validators and inserts on real project tables in a private folder: the
// edge cases as tables, and seeded random sequences against a model of the records, the
// key rules, the references and the table-info counts.
#include "access/KS7_Delete.h"
#include "access/KS7_Insert.h"
#include "access/KS7_Update.h"

#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "project/KS7_SharedTable.h"
#include "project/tests/project_test_util.h"

#include <gtest/gtest.h>

#include <array>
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

struct InsertF : OpenProjectF {
    KS7_TABLE* Table(int n) { return &KS7_CurrentContext()->tables[n]; }
    // A point record written straight through the table layer (the point inserts are
    // another layer's): flags give abstract (bit 14) and technical (bit 15) parts.
    uint32_t AddPointRecord(uint16_t flags, const char* id) {
        KS7_SelectProject(handle);
        if (KS7_OpenTable(1) != 0) {
            EXPECT_EQ(KS7_CreateTable(1), 0);
        }
        KS7_PROJECT* c = KS7_CurrentContext();
        c->point = KS7_POINTBUFFER{};
        std::strcpy(c->point.pointKeyText, id);
        c->point.flags = flags;
        EXPECT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
        return uint32_t(c->tables[1].curRecord);
    }
    uint32_t Count(int table, int slot) {
        KS7_TABLEINFO info;
        EXPECT_EQ(KS7_ReadTableInfo(Table(table), &info, 1), 0);
        return info.counts[slot];
    }
};

// ---------------------------------------------------------------------------------------
TEST_F(InsertF, ReservationsDrawOnOneCounterPerTable) {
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
    next = Table(1)->nextRecNo;
    EXPECT_NE(KS7_GetPrimaryKeyTechPoint(handle, &tp), 0);
    EXPECT_EQ(Table(1)->nextRecNo, next);

    // Types without keys.
    uint8_t any[64] = {};
    for (int type : {0, 2, 5, 8, 51, 69, 200}) EXPECT_EQ(KS7_ReserveKey(handle, type, any), 3353) << type;
}

TEST_F(InsertF, TheKeyLimitAnswers3367ForEveryLaterReservation) {
    KS7_SCAN scan{};
    ASSERT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 0);
    ASSERT_EQ(KS7_TblSetNextRecNo(Table(7), 0x7FFFFFFD), 0);
    ASSERT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 0);
    EXPECT_EQ(scan.key, 0x7FFFFFFDu);
    EXPECT_EQ(KS7_GetPrimaryKeyScan(handle, &scan), 3367);
    EXPECT_EQ(scan.key, 0x7FFFFFFEu);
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
    img.key = 77;
    EXPECT_LT(KS7_GetPrimaryKeyImgImage(handle, &img), 0);
    EXPECT_EQ(img.key, 77u);
    Table(4)->access = 2;
    ASSERT_EQ(KS7_GetPrimaryKeyImgImage(handle, &img), 0);
    EXPECT_EQ(img.key, first + 1);
}


// In project mode 5 the point-id entry of key 5 goes with the record: when it cannot be
// written the record is removed again.
TEST_F(InsertF, APointRecordWithoutItsPointIdEntryIsNotLeftBehind) {
    AddPointRecord(KS7_POINT_ABSTRACT, "FIRST");
    KS7_PROJECT* c = KS7_CurrentContext();
    KS7_TABLE* t = Table(1);
    c->projectMode = 5;
    auto count = [&] {
        EXPECT_EQ(KS7_TblGetRecCount(t), 0);
        return t->recNo;
    };
    int32_t before = count();
    c->point = KS7_POINTBUFFER{};
    std::strcpy(c->point.pointKeyText, "P5");
    c->point.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    int32_t good = t->curRecord;
    ASSERT_EQ(KS7_TblFind(t, 5, "P5", 'N', 1), 0);
    EXPECT_EQ(t->curRecord, good);
    EXPECT_EQ(count(), before + 1);

    // An entry of key 5 already names the number the next record gets: the entry of the
    // insert cannot be written.
    char stale[] = "P6";
    t->keyNo = 5;
    t->keyPtr = stale;
    t->recNo = t->nextRecNo;
    ASSERT_EQ(KS7_TblAddKey(t), 0);
    c->entry.entryChanged = 0;
    std::strcpy(c->point.pointKeyText, "P6");
    EXPECT_NE(KS7_InsertRecord(1, KS7_FieldList(28)), 0);
    EXPECT_EQ(count(), before + 1);
    EXPECT_NE(KS7_TblFind(t, 1, "P6", 'N', 1), 0);
    EXPECT_EQ(c->entry.entryChanged, 0);
}

// ---------------------------------------------------------------------------------------
// Validators.
TEST(Validators, LengthsAndOrdersAsATable) {
    struct CaseT {
        const char* what;
        int type;
        std::function<void(void*)> fill;
        uint16_t want;
    };
    auto text = [](size_t off, size_t n) {
        return [off, n](void* r) { std::memset(static_cast<char*>(r) + off, 'a', n); };
    };
    const size_t groupName = offsetof(KS7_CODEGROUP, name);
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
        for (size_t n : c.names) rec[n] = 'N';
        std::memset(rec.data() + c.offset, 'a', c.size - 1);
        EXPECT_EQ(KS7_ValidateRecord(c.type, rec.data()), 0) << c.type << ": full member passes";
        rec[c.offset + c.size - 1] = 'a';
        auto before = rec;
        EXPECT_EQ(KS7_ValidateRecord(c.type, rec.data()), 3334) << c.type;
        EXPECT_EQ(before, rec);
    }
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
    EXPECT_EQ(KS7_AddApplication(handle, &app), 3340);
    EXPECT_EQ(app.key, k);
    app.key = 0;
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    EXPECT_EQ(app.key, 2u);

    // A key of table 12 held by an instrument record refuses a calibration under it.
    KS7_INSTRUMENTINFO info{};
    ASSERT_EQ(KS7_AddInstrumentInfo(handle, &info), 0);
    KS7_OTSCALIBRATION cal{};
    cal.key = info.key;
    cal.field0 = int32_t(info.key);
    EXPECT_EQ(KS7_AddOTSCalibration(handle, &cal), 3340);
    // A reserved key is stored as given.
    ASSERT_EQ(KS7_GetPrimaryKeyOTSCalibration(handle, &cal), 0);
    uint32_t reserved = cal.key;
    ASSERT_EQ(KS7_AddOTSCalibration(handle, &cal), 0);
    EXPECT_EQ(cal.key, reserved);
    EXPECT_EQ(Count(12, 0), 1u);
    EXPECT_EQ(Count(12, 2), 1u);
}

TEST_F(InsertF, MissingReferencesAnswer3350BeforeAnythingIsWritten) {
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
    ASSERT_EQ(pano.key, 4u);
    KS7_IMGIMAGEINSTANCE inst{};
    inst.field4 = img.key;
    inst.field2 = pano.key;
    for (uint8_t kind : {0, 4, 1, 2}) {
        inst.field0 = kind;
        inst.key = 0;
        EXPECT_EQ(KS7_AddImgImageInstance(handle, &inst), 3350) << int(kind);
    }
    inst.field0 = 3;
    EXPECT_EQ(KS7_AddImgImageInstance(handle, &inst), 0);
    // An image key that names the panorama (same table, other tag) is no image.
    KS7_IMGPANORAMAINSTANCE pi{};
    pi.field0 = pano.key;
    pi.field1 = pano.key;
    EXPECT_EQ(KS7_AddImgPanoramaInstance(handle, &pi), 3350);
    EXPECT_EQ(Count(5, 1), 0u);
}

TEST_F(InsertF, BlocksStayTheCallersAndAnEmptyBlockStoresNoField) {
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    uint8_t bytes[5] = {1, 2, 3, 4, 5};
    for (uint16_t len : {uint16_t(5), uint16_t(0)}) {
        KS7_POINTRESULT res{};
        std::strcpy(res.roleName, "R");
        res.applicationKey = app.key;
        res.results = bytes;
        res.resultsLength = len;
        ASSERT_EQ(KS7_AddPointResult(handle, &res), 0);
        EXPECT_EQ(res.results, bytes);
        EXPECT_EQ(res.resultsLength, len);
        for (KS7_FIELD* f = KS7_FieldList(41); f->type != 'E'; ++f)
            if (f->type == 'B') {
                EXPECT_EQ(f->length, 0);
            }
        EXPECT_EQ(KS7_CurrentContext()->pointResult.rec.results, nullptr);
        KS7_POINTRESULT back{};
        KS7_POSITION pos{};
        uint32_t key = res.key;
        ASSERT_EQ(KS7_FindByKey(41, &key), 0);
        back.key = res.key;
        ASSERT_EQ(KS7_RestorePosition(41, &back, &pos), 0u);
        ASSERT_EQ(KS7_ReadPointResult(handle, &back, &pos, 0, 0), 0u);
        ASSERT_EQ(back.resultsLength, len);
        if (len) {
            EXPECT_EQ(std::memcmp(back.results, bytes, len), 0);
        }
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
    EXPECT_NEAR(after, KS7_Now(nullptr), 1.0 / 24);
    // A clock behind the last write does not move the stamp back.
    KS7_CurrentContext()->entry.timeStamp = after + 10;
    w = KS7_IMGCHIPWINDOW{};
    ASSERT_EQ(KS7_AddImgChipWindow(handle, &w), 0);
    ASSERT_EQ(KS7_GetProjectTimeStamp(handle, &before), 0);
    EXPECT_EQ(before, after + 10);
    // Failed inserts leave the stamp.
    KS7_CurrentContext()->entry.entryChanged = 0;
    KS7_IMGINTERIORORIENTATION io{};
    EXPECT_EQ(KS7_AddImgInteriorOrientation(handle, &io), 3350);
    EXPECT_EQ(KS7_CurrentContext()->entry.entryChanged, 0);
    EXPECT_EQ(KS7_OnStartTransaction() | KS7_OnCommitTransaction() | KS7_OnAbortTransaction() |
                  KS7_OnCheckPointTransaction(),
              0);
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
    EXPECT_EQ(KS7_DelByKeyApplication(handle, &app), 3350);
    ASSERT_EQ(KS7_DelByKeyFreeCode(handle, &code), 0);
    EXPECT_EQ(KS7_DelByKeyApplication(handle, &app), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(Count(3, 0), 0u);
    // Types whose inserts are not built here answer 5 throughout.
    KS7_CODEINSTANCE ci{};
    EXPECT_EQ(KS7_AddCodeInstance(handle, &ci), 5);
    EXPECT_EQ(KS7_UpdateCodeInstance(handle, &ci), 5);
    EXPECT_EQ(KS7_DelByKeyCodeInstance(handle, &ci), 5);
}

// A read of another record can leave its byte (or a count of 0) in a reserved one-byte
// block; the next insert or update of a record of that format still stores the zero byte.
TEST_F(InsertF, WritesNeverCarryAForeignReservedByte) {
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "A");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_FIELD* list = KS7_FieldList(33);
    int32_t reserved = -1;
    for (int32_t i = 0; list[i].type != 'E'; ++i)
        if (list[i].value == KS7_ReservedByte()) reserved = i;
    ASSERT_GE(reserved, 0);
    struct ForeignT {
        uint8_t byte;
        uint16_t length;
    };
    for (ForeignT f : {ForeignT{0xFF, 1}, ForeignT{0, 0}, ForeignT{0x5A, 1}}) {
        auto foreignRead = [&] {
            *KS7_ReservedByte() = f.byte;
            list[reserved].length = f.length;
        };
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
}

TEST_F(InsertF, AVectorIdIsUnique) {
    KS7_VECTOR v{};
    std::strcpy(v.vectorId, "V1");
    ASSERT_EQ(KS7_AddVector(handle, &v), 0);
    v.key = 0;
    EXPECT_EQ(KS7_AddVector(handle, &v), 3340);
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
    EXPECT_EQ(info.counts[0], stored);
}

TEST_F(InsertF, CoordinateSystemNamesRepeatInAProjectOnlyWithOtherStamps) {
    // handle: the project's table 18; 0: the work database's TRFSET.DAT.
    struct StepT {
        uint16_t where;   // 1 the project, 0 the work database
        double stamp;
        int32_t want;
    };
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
    size_t offset;
    int target;
    bool required;
};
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
        int pick = int(rng() % 8);
        if (pick == 0) {
            auto used = m.byTable.find(ModelT::Of(r.target).table);
            v = used != m.byTable.end() && !used->second.empty() && rng() % 2 ? *used->second.rbegin()
                                                                               : 100000 + uint32_t(rng() % 1000);
            if (live && found->second.count(v)) v = 200000;
            missing = true;
        } else if (live && (r.required || pick < 5)) {
            auto it = found->second.begin();
            std::advance(it, rng() % live);
            v = it->first;
        } else if (r.required) {
            missing = true;
        }
        std::memcpy(rec.data() + r.offset, &v, 4);
    }
    return missing;
}

TEST_F(InsertF, RandomSequencesFollowTheModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ModelT m;
        std::mt19937 rng(seed);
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
            int op = int(rng() % 10);
            if (op >= 8 && !live.empty()) {
                // An update of a live record: new references, perhaps an invalid text.
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                RecT rec = it->second;
                bool invalid = tt.text != SIZE_MAX && rng() % 6 == 0;
                if (invalid) std::memset(rec.data() + tt.text, 'x', tt.textSize);
                bool missing = FillRefs(m, tt, rec, rng);
                int32_t want = invalid ? 3334 : missing ? 3350 : 0;
                ASSERT_EQ(KS7_UpdateRecordOfType(tt.type, handle, rec.data()), want)
                    << "update, step " << step << " type " << tt.type;
                if (want == 0) it->second = rec;
            } else if (op >= 6) {
                // A delete of a live record or of a number the type does not hold.
                uint32_t key = 300000;
                if (!live.empty() && rng() % 4) {
                    auto it = live.begin();
                    std::advance(it, rng() % live.size());
                    key = it->first;
                } else if (!m.byTable[tt.table].empty()) {
                    key = *m.byTable[tt.table].begin();
                }
                RecT rec{};
                std::memcpy(rec.data(), &key, 4);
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
                int how = int(rng() % 6);
                if (how == 0) {
                    // A reservation: a fresh number, above the table's last one.
                    ASSERT_EQ(KS7_ReserveKey(handle, tt.type, rec.data()), 0);
                    std::memcpy(&key, rec.data(), 4);
                    EXPECT_EQ(m.byTable[tt.table].count(key), 0u);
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
                    EXPECT_EQ(m.byTable[tt.table].count(stored), 0u);
                    m.byTable[tt.table].insert(stored);
                    live[stored] = rec;
                } else {
                    EXPECT_EQ(before, rec) << "a refused insert changed the structure";
                }
            }
            if (step % 20 != 19) continue;
            // Every type read along the record numbers equals the model, references
            // included, and so do the counts.
            for (const TypeT& t : ModelTypes()) {
                std::map<uint32_t, RecT> read;
                RecT rec{};
                KS7_POSITION pos{0, 19};
                uint32_t r = KS7_ReadRecord(t.type, handle, rec.data(), &pos, 3, 0);
                for (int guard = 0; r == 0 && guard < 1000; ++guard) {
                    uint32_t k;
                    std::memcpy(&k, rec.data(), 4);
                    read[k] = rec;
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
                if (t.slot >= 0 && !want.empty()) {
                    KS7_SelectProject(handle);
                    EXPECT_EQ(Count(t.table, t.slot), want.size()) << "type " << t.type;
                }
            }
        }
    }
}

}  // namespace
