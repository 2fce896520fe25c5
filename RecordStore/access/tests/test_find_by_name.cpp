// Coordinate-system finds on a project's table 18: by record number, by name in the search
// modes (stepping over other types of the same name), by name and stamp; the parameter
// area decoded; the control-point pair's owner key taken from its key text.
#include "access/KS7_FindByName.h"

#include "project/KS7_ProjectTables.h"
#include "records/KS7_Params.h"
#include "access_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
