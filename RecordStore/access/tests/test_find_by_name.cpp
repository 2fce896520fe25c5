// Coordinate-system finds on a project's table 18: by record number, by name in the search
// modes (stepping over other types of the same name), by name and stamp; the parameter
// area decoded; the control-point pair's owner key taken from its key text.
#include "access/KS7_Filters.h"
#include "access/KS7_Find.h"
#include "access/KS7_FindByName.h"

#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"
#include "access_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FindByNameF : AccessF {
    FindByNameF() {
        EXPECT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
        if (KS7_OpenTable(18) != 0) {
            EXPECT_EQ(KS7_CreateTable(18), 0);
        }
    }
    // Stores a caller structure of a coordinate-system type; its record number.
    template <class S>
    uint32_t Add(int32_t type, const S& s) {
        EXPECT_EQ(KS7_SelectProjectOrWorkDb(handle), 0);
        KS7_PROJECT* c = KS7_CurrentContext();
        const KS7_ACCESSTYPE* a = KS7_AccessType(type);
        a->fromCaller(&s, a->buffer(c));
        KS7_FIELD* list = KS7_FieldList(type);
        uint8_t* blob = nullptr;
        uint16_t len = 0;
        if constexpr (std::is_same_v<S, KS7_TRANSFORMATION> || std::is_same_v<S, KS7_PROJECTION>) {
            uint16_t rc = std::is_same_v<S, KS7_PROJECTION>
                              ? KS7_EncodeProjectionParams(s.parameters, &blob, &len, s.kind)
                              : KS7_EncodeTransformationParams(s.parameters, &blob, &len, s.kind);
            // A kind without a codec is stored with its area's first 16 bytes as they are.
            if (rc == 3353) {
                blob = static_cast<uint8_t*>(std::malloc(16));
                std::memcpy(blob, s.parameters, 16);
                len = 16;
                rc = 0;
            }
            EXPECT_EQ(rc, 0);
            list[3].value = blob;
            list[3].length = len;
        }
        if constexpr (std::is_same_v<S, KS7_CONTROLPOINTPAIR>) KS7_OwnerKeyToText(s.ownerKey, c->controlPointPairRow.keyText);
        KS7_TABLE* t = &c->tables[18];
        t->recKind = uint8_t(KS7_RecordType(type)->tag);
        EXPECT_EQ(KS7_TblInsert(t, list), 0);
        if (blob) {
            list[3].value = nullptr;
            list[3].length = 0;
            std::free(blob);
        }
        return uint32_t(t->curRecord);
    }
    static KS7_ELLIPSOID Ellipsoid(const char* name, double stamp, double a) {
        KS7_ELLIPSOID e{};
        std::strcpy(e.name, name);
        e.stamp = stamp;
        e.semiMajorAxis = a;
        return e;
    }
};

}  // namespace

TEST_F(FindByNameF, NamesStampsAndModes) {
    KS7_PROJECTION p{};
    std::strcpy(p.name, "WGS");
    p.kind = 4;
    p.parameters[0] = 7;
    uint32_t proj = Add(22, p);   // same name, another type: stepped over
    uint32_t w1 = Add(23, Ellipsoid("WGS", 1, 6378137));
    Add(23, Ellipsoid("WGS", 2, 6378138));
    Add(23, Ellipsoid("Bessel", 1, 6377397));
    struct C { uint32_t selector; const char* name; double stamp; uint32_t mode; uint32_t rc; double a; };
    const C cases[] = {
        {28, "WGS", 0, 1, 0, 6378137},       {29, "WGS", 2, 1, 0, 6378138},
        {29, "WGS", 3, 1, 3347, 0},          {28, "WG", 0, 1, 3347, 0},
        {28, "WG", 0, 3, 0, 6378137},        {28, "C", 0, 4, 0, 6377397},
        {28, "Bessel", 0, 2, 0, 6378137},    {28, "X", 0, 3, 3347, 0},
        {28, "A", 0, 4, 3347, 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " selector " + std::to_string(c.selector) + " mode " +
                     std::to_string(c.mode));
        KS7_ELLIPSOID e = Ellipsoid(c.name, c.stamp, 0);
        KS7_POSITION pos{9, 9};
        ASSERT_EQ(KS7_FindEllipsoid(handle, &e, &pos, c.selector, c.mode), c.rc);
        EXPECT_EQ(pos.keyNo, 1);
        if (c.rc != 0) {
            EXPECT_EQ(pos.recNo, 0u);
            EXPECT_STREQ(e.name, c.name);   // the caller's record stays as it was
            continue;
        }
        EXPECT_EQ(e.semiMajorAxis, c.a);
        EXPECT_NE(pos.recNo, proj);
        EXPECT_EQ(e.key, pos.recNo);
        KS7_PROJECT* ctx = KS7_CurrentContext();
        EXPECT_EQ(ctx->readKeys[40], 1u);
        EXPECT_EQ(KS7_PositionBlockOf(ctx, 40).recNo, pos.recNo);
        EXPECT_STREQ(reinterpret_cast<const char*>(KS7_PositionBlockOf(ctx, 40).key), c.name);
    }
    // The projection's own find reaches it by name; by record number each type only its own.
    KS7_PROJECTION q{};
    std::strcpy(q.name, "WGS");
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindProjection(handle, &q, &pos, 31, 1), 0u);
    EXPECT_EQ(pos.recNo, proj);
    EXPECT_EQ(q.kind, 4);
    EXPECT_EQ(q.parameters[0], 7);
    KS7_ELLIPSOID e{};
    e.key = proj;
    EXPECT_EQ(KS7_FindEllipsoid(handle, &e, &pos, 27, 1), 3347u);
    e.key = w1;
    ASSERT_EQ(KS7_FindEllipsoid(handle, &e, &pos, 27, 1), 0u);
    EXPECT_EQ(e.stamp, 1);
    EXPECT_EQ(pos.keyNo, KS7_KEY_RECORDS);
    // Another type's selector: nothing but the answer.
    pos = {5, 3};
    EXPECT_EQ(KS7_FindEllipsoid(handle, &e, &pos, 31, 1), 3337u);
    EXPECT_EQ(KS7_FindProjection(handle, &q, &pos, 29, 1), 3337u);
    EXPECT_EQ(pos.recNo, 5u);
    EXPECT_EQ(pos.keyNo, 3);
    EXPECT_EQ(KS7_FindByName(9, &e, 1), 5);
    EXPECT_EQ(KS7_FindByName(81, &e, 1), 3353);
}

TEST_F(FindByNameF, LookupByKeyDecodesTheParameters) {
    // Two projections of different kinds: a lookup by key must leave the looked-up record's
    // parameters in the buffer, not those of the record stored last.
    KS7_PROJECTION first{}, second{};
    std::strcpy(first.name, "A");
    first.kind = 7;   // 24 bytes
    std::strcpy(second.name, "B");
    second.kind = 4;  // 2 bytes
    for (int i = 0; i < 24; ++i) first.parameters[i] = uint8_t(0x40 + i);
    second.parameters[0] = 0x11;
    second.parameters[1] = 0x22;
    const uint32_t k1 = Add(22, first);
    const uint32_t k2 = Add(22, second);
    KS7_PROJECT* c = KS7_CurrentContext();
    ASSERT_EQ(KS7_FindByKey(22, &k1), 0u);
    EXPECT_EQ(c->projectionRow.kind, 7);
    EXPECT_EQ(std::memcmp(c->projectionRow.parameters, first.parameters, 24), 0);
    ASSERT_EQ(KS7_FindByKey(22, &k2), 0u);
    EXPECT_EQ(c->projectionRow.parameters[0], 0x11);
    EXPECT_EQ(c->projectionRow.parameters[1], 0x22);

    KS7_TRANSFORMATION tr{};
    std::strcpy(tr.name, "T");
    tr.kind = 5;   // two u32 and a byte
    const uint32_t a = 17, b = 4242;
    std::memcpy(tr.parameters, &a, 4);
    std::memcpy(tr.parameters + 4, &b, 4);
    tr.parameters[8] = 9;
    const uint32_t k3 = Add(21, tr);
    std::memset(c->transformationRow.parameters, 0xEE, sizeof c->transformationRow.parameters);
    ASSERT_EQ(KS7_FindByKey(21, &k3), 0u);
    EXPECT_EQ(std::memcmp(c->transformationRow.parameters, tr.parameters, 9), 0);
    // A projection's number is no transformation.
    EXPECT_EQ(KS7_FindByKey(21, &k1), 3347u);
}

TEST_F(FindByNameF, ParametersAndOwnerKeys) {
    KS7_TRANSFORMATION tr{};
    std::strcpy(tr.name, "Helmert");
    tr.kind = 3;   // eight doubles
    for (int i = 0; i < 8; ++i) {
        double v = 1.5 * i - 2;
        std::memcpy(tr.parameters + 8 * i, &v, 8);
    }
    uint32_t key = Add(21, tr);
    KS7_TRANSFORMATION got{};
    std::strcpy(got.name, "Helmert");
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindTransformation(handle, &got, &pos, 34, 1), 0u);
    EXPECT_EQ(pos.recNo, key);
    EXPECT_EQ(got.kind, 3);
    EXPECT_EQ(std::memcmp(got.parameters, tr.parameters, 64), 0);
    got = {};
    got.key = key;
    ASSERT_EQ(KS7_FindTransformation(handle, &got, &pos, 33, 1), 0u);
    EXPECT_EQ(std::memcmp(got.parameters, tr.parameters, 64), 0);

    for (uint32_t owner : {17u, 170u, 4u}) {
        KS7_CONTROLPOINTPAIR pair{};
        pair.ownerKey = owner;
        pair.value22 = owner;
        Add(36, pair);
    }
    KS7_CONTROLPOINTPAIR want{};
    want.ownerKey = 170;
    ASSERT_EQ(KS7_FindControlPointPair(handle, &want, &pos, 33, 1), 0u);
    EXPECT_EQ(want.value22, 170);
    EXPECT_EQ(want.ownerKey, 170u);
    want = {};
    want.key = pos.recNo;
    ASSERT_EQ(KS7_FindControlPointPair(handle, &want, &pos, 54, 1), 0u);
    EXPECT_EQ(want.ownerKey, 170u);   // from the stored key text
    want = {};
    want.ownerKey = 18;
    EXPECT_EQ(KS7_FindControlPointPair(handle, &want, &pos, 33, 1), 3347u);
}

namespace {

// The code list of the project: groups, descriptors and attribute descriptors in table 6,
// their names only in the kind-prefixed key texts.
struct CodeListF : AccessF {
    CodeListF() {
        uint16_t found = 0;
        EXPECT_EQ(KS7_SelectCodelist(handle, &found), 0);
        if (KS7_OpenTable(6) != 0) {
            EXPECT_EQ(KS7_CreateTable(6), 0);
        }
    }
    template <class B>
    uint32_t Add(int32_t type, B& buffer, const char* name, uint32_t groupKey = 0, uint8_t codeKind = 0) {
        EXPECT_EQ(KS7_MakeCodeListName(buffer.keyText, sizeof buffer.keyText, KS7_RecordType(type)->tag, name,
                                       groupKey, codeKind),
                  0);
        KS7_TABLE* t = &KS7_CurrentContext()->tables[6];
        t->recKind = uint8_t(KS7_RecordType(type)->tag);
        EXPECT_EQ(KS7_TblInsert(t, KS7_FieldList(type)), 0);
        return uint32_t(t->curRecord);
    }
    uint32_t Group(const char* name) {
        auto& b = KS7_CurrentContext()->codeGroupRow;
        b = {};
        return Add(14, b, name);
    }
    uint32_t Descriptor(const char* name, uint32_t group, uint8_t kind, uint32_t useKind) {
        auto& b = KS7_CurrentContext()->codeDescriptorRow;
        b = {};
        b.rec.groupKey = group;
        b.rec.useKind = useKind;
        b.rec.value3 = kind * 10 + group;
        return Add(15, b, name, group, kind);
    }
    uint32_t Attribute(const char* name, uint32_t descriptor) {
        auto& b = KS7_CurrentContext()->codeAttributeDescriptorRow;
        b = {};
        b.rec.descriptorKey = descriptor;
        return Add(17, b, name);
    }
};

}  // namespace

TEST_F(CodeListF, NamesKindsAndKeys) {
    uint32_t trees = Group("Trees");
    uint32_t oak1 = Descriptor("Oak", trees, 1, 7);
    uint32_t oak2 = Descriptor("Oak", trees, 2, 7);
    uint32_t pine = Descriptor("Pine", trees, 1, 9);
    uint32_t height = Attribute("height", pine);
    Attribute("girth", 7);   // its descriptor key equals the Oaks' use kind on key 2

    KS7_CODEGROUP g{};
    std::strcpy(g.name, "Trees");
    KS7_POSITION pos{};
    ASSERT_EQ(KS7_FindCodeGroup(handle, &g, &pos, 21, 1), 0u);
    EXPECT_EQ(pos.recNo, trees);
    EXPECT_EQ(g.key, trees);
    std::strcpy(g.name, "Tree");
    EXPECT_EQ(KS7_FindCodeGroup(handle, &g, &pos, 21, 1), 3347u);
    g = {};
    g.key = trees;
    ASSERT_EQ(KS7_FindCodeGroup(handle, &g, &pos, 20, 1), 0u);
    EXPECT_STREQ(g.name, "Trees");   // from the key text
    g.key = oak1;                    // a descriptor's number is no group
    EXPECT_EQ(KS7_FindCodeGroup(handle, &g, &pos, 20, 1), 3347u);

    struct C { const char* name; uint8_t kind; uint32_t mode; uint32_t rc; uint32_t want; };
    const C cases[] = {
        {"Oak", 2, 1, 0, oak2},  {"Oak", 1, 1, 0, oak1},    {"Oak", 0, 1, 0, oak1}, {"Oak", 3, 1, 3347, 0},
        {"Oa", 1, 1, 3347, 0},   {"Oak", 1, 2, 0, pine},    {"Pine", 1, 2, 3347, 0}, {"Oak", 1, 5, 0, oak1},
        {"Oa", 1, 3, 0, oak1},   {"Pine", 1, 3, 0, pine},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode));
        KS7_CODEDESCRIPTOR d{};
        std::strcpy(d.name, c.name);
        d.codeKind = c.kind;
        pos = {};
        ASSERT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 23, c.mode), c.rc);
        if (c.rc) continue;
        EXPECT_EQ(pos.recNo, c.want);
        EXPECT_EQ(d.key, c.want);
        EXPECT_EQ(KS7_PositionBlockOf(KS7_CurrentContext(), 14).recNo, c.want);   // shared block
        EXPECT_EQ(KS7_CurrentContext()->readKeys[17], 1u);
    }
    // Field keys: the use kind, and the attribute descriptors of a descriptor past a
    // descriptor with that value on the same key.
    KS7_CODEDESCRIPTOR d{};
    d.useKind = 9;
    ASSERT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 26, 1), 0u);
    EXPECT_EQ(pos.recNo, pine);
    EXPECT_STREQ(d.name, "Pine");
    EXPECT_EQ(d.codeKind, 1);
    KS7_CODEATTRIBUTEDESCRIPTOR a{};
    a.descriptorKey = pine;
    ASSERT_EQ(KS7_FindCodeAttributeDescriptor(handle, &a, &pos, 91, 1), 0u);
    EXPECT_EQ(pos.recNo, height);
    EXPECT_STREQ(a.name, "height");
    a.descriptorKey = 7;
    ASSERT_EQ(KS7_FindCodeAttributeDescriptor(handle, &a, &pos, 91, 1), 0u);
    EXPECT_STREQ(a.name, "girth");
    a.descriptorKey = 8;
    EXPECT_EQ(KS7_FindCodeAttributeDescriptor(handle, &a, &pos, 91, 1), 3347u);
    pos = {4, 4};
    EXPECT_EQ(KS7_FindCodeAttributeDescriptor(handle, &a, &pos, 21, 1), 3337u);
    EXPECT_EQ(pos.recNo, 4u);
}

TEST_F(FindByNameF, WorkDatabaseTable) {
    // Handle 0: the work database's coordinate-system table, missing and then present.
    KS7_ELLIPSOID e = Ellipsoid("Hayford", 0, 0);
    KS7_POSITION pos{};
    EXPECT_EQ(KS7_FindEllipsoid(0, &e, &pos, 28, 1), 3347u);
    ASSERT_EQ(KS7_SelectProjectOrWorkDb(0), 0);
    KS7_PROJECT* w = KS7_CurrentContext();
    ASSERT_EQ(KS7_CreateTable(19), 0);
    w->ellipsoidRow = Ellipsoid("Hayford", 0, 6378388);
    w->tables[19].recKind = uint8_t(KS7_RecordType(23)->tag);
    ASSERT_EQ(KS7_TblInsert(&w->tables[19], KS7_FieldList(23)), 0);
    ASSERT_EQ(KS7_FindEllipsoid(0, &e, &pos, 28, 1), 0u);
    EXPECT_EQ(e.semiMajorAxis, 6378388);
    // The project's own table does not hold it.
    e = Ellipsoid("Hayford", 0, 0);
    EXPECT_EQ(KS7_FindEllipsoid(handle, &e, &pos, 28, 1), 3347u);
}

TEST_F(CodeListF, FilteredCodeDescriptorFinds) {
    uint32_t trees = Group("Trees");
    uint32_t shrubs = Group("Shrubs");
    uint32_t oak = Descriptor("Oak", trees, 1, 7);
    uint32_t ash = Descriptor("Ash", trees, 2, 7);
    uint32_t box = Descriptor("Box", shrubs, 1, 8);
    // Code kind 2 only: a find of kind-1 Oak along the use kind moves to Ash (same value),
    // one of kind-1 Box (use kind 8) moves past it and loses its value: 3347 in mode 1.
    KS7_CODEDESCRIPTORFILTER filter;
    filter.kindMode = 1;
    filter.kindCount = 1;
    filter.kinds[0] = 2;
    ASSERT_EQ(KS7_SetFilterCodeDescriptor(handle, &filter), 0);
    KS7_CODEDESCRIPTOR d{};
    KS7_POSITION pos{};
    d.useKind = 7;
    ASSERT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 26, 1), 0u);
    EXPECT_EQ(d.key, ash);
    EXPECT_STREQ(d.name, "Ash");
    EXPECT_EQ(d.codeKind, 2);
    d = {};
    d.useKind = 8;
    EXPECT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 26, 1), 3347u);
    EXPECT_EQ(d.useKind, 8u);   // the caller's record as it was
    EXPECT_EQ(d.key, 0u);
    // By record number: a rejected record is followed to the next that passes.
    d = {};
    d.key = oak;
    ASSERT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 22, 1), 0u);
    EXPECT_EQ(d.key, ash);
    // The group list, along the group key (key 6, with the key pre-test).
    const uint32_t groups[1] = {shrubs};
    filter = KS7_CODEDESCRIPTORFILTER{};
    filter.groupMode = 1;
    filter.groupCount = 1;
    filter.groupKeys = groups;
    ASSERT_EQ(KS7_SetFilterCodeDescriptor(handle, &filter), 0);
    d = {};
    d.groupKey = trees;
    ASSERT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 110, 3), 0u);
    EXPECT_EQ(d.key, box);
    d.groupKey = trees;
    EXPECT_EQ(KS7_FindCodeDescriptor(handle, &d, &pos, 110, 1), 3347u);
    // Reads along the record numbers deliver the passing descriptors with their names.
    std::vector<std::string> names;
    KS7_CODEDESCRIPTOR r{};
    KS7_POSITION at{0, 19};
    for (uint32_t mode = 3; KS7_ReadRecord(15, handle, &r, &at, mode, 0) == 0; mode = 1) names.push_back(r.name);
    EXPECT_EQ(names, std::vector<std::string>{"Box"});
}

TEST_F(FindByNameF, AKindWithoutADecoderAnswers3353) {
    // Every way to a transformation or projection whose kind has no parameter decoder
    // answers 3353 instead of handing out a cleared parameter area as a good record.
    KS7_TRANSFORMATION tr{};
    std::strcpy(tr.name, "Odd");
    tr.kind = 9;
    std::memset(tr.parameters, 0x5A, 16);
    const uint32_t kt = Add(21, tr);
    KS7_PROJECTION pr{};
    std::strcpy(pr.name, "Odd");
    pr.kind = 13;
    const uint32_t kp = Add(22, pr);
    KS7_PROJECT* c = KS7_CurrentContext();
    EXPECT_EQ(KS7_FindByKey(21, &kt), 3353u);
    EXPECT_EQ(KS7_FindByKey(22, &kp), 3353u);
    KS7_TRANSFORMATION byName{};
    std::strcpy(byName.name, "Odd");
    EXPECT_EQ(KS7_FindByName(21, &byName, 1), 3353);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c->transformationRow.parameters[i], 0) << i;
    KS7_POSITION pos{};
    EXPECT_EQ(KS7_FindTransformation(handle, &byName, &pos, 34, 1), 3353u);
    EXPECT_EQ(pos.recNo, 0u);
    KS7_TRANSFORMATION byKey{};
    byKey.key = kt;
    EXPECT_EQ(KS7_FindTransformation(handle, &byKey, &pos, 33, 1), 3353u);
    KS7_PROJECTION p{};
    std::strcpy(p.name, "Odd");
    EXPECT_EQ(KS7_FindProjection(handle, &p, &pos, 31, 1), 3353u);
    // A decodable record of the same table still reads.
    KS7_TRANSFORMATION good{};
    std::strcpy(good.name, "Good");
    good.kind = 5;
    good.parameters[8] = 3;
    const uint32_t kg = Add(21, good);
    ASSERT_EQ(KS7_FindByKey(21, &kg), 0u);
    EXPECT_EQ(c->transformationRow.parameters[8], 3);
}
