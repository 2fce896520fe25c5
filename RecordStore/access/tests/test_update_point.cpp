// Point updates on real project tables: renames over every record of an abstract point,
// class changes and the class test, moves between abstract points (the old one keeps a
// holder, its code instances follow), spatial moves between indexes, failing writes, the
// stored-locator rule, and seeded random sequences against a model of the arrangement.
#include "access/KS7_Delete.h"
#include "access/KS7_Insert.h"
#include "access/KS7_InsertFeature.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_Update.h"
#include "access/KS7_UpdatePoint.h"

#include "project/KS7_GeometryStore.h"
#include "project/KS7_Projects.h"
#include "project/KS7_ProjectTables.h"
#include "access/tests/spatial_items.h"
#include "project/tests/project_test_util.h"

#include "GMP_Line.h"
#include "GMP_Point.h"
#include "GMP_Polyline.h"
#include "GMP_QuadTreeIndex.h"
#include "GMP_QuadTreeSearch.h"
#include "GMP_SpatialReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace prjtest;

namespace {

struct ItemT {
    uint32_t key;
    double y, x;
    bool operator<(const ItemT& o) const {
        return key != o.key ? key < o.key : y != o.y ? y < o.y : x < o.x;
    }
    bool operator==(const ItemT& o) const { return key == o.key && y == o.y && x == o.x; }
};

std::set<ItemT> Items(int32_t slot) {
    std::set<ItemT> got;
    spatialtest::ForEachItem(KS7_SpatialIndex(slot), [&](const GMP::QuadTreeObjectC& item) {
        if (auto* p = dynamic_cast<const GMP::QuadTreePointC*>(&item)) got.insert(ItemT{p->m_ulKey1, p->m_dX, p->m_dY});
    });
    return got;
}

// Ids of the rectangle (feature) items of a tree.
std::set<uint32_t> FeatureItems(int32_t slot) {
    std::set<uint32_t> got;
    spatialtest::ForEachItem(KS7_SpatialIndex(slot), [&](const GMP::QuadTreeObjectC& item) {
        if (dynamic_cast<const GMP::QuadTreeRectC*>(&item)) got.insert(item.m_ulKey1);
    });
    return got;
}

GMP::RefPtrC<GMP::GeometryC> FeatureLine(double x0) {
    GMP::RefPtrC<GMP::Polyline2DC> p(new GMP::Polyline2DC());
    GMP::RefPtrC<GMP::LineC> l(new GMP::LineC(GMP::Point3DC(x0, 0, 0), GMP::Point3DC(x0 + 5, 3, 0)));
    p->AppendSegment(l.Get());
    p->SetSpatialReference(GMP::RefPtrC<GMP::SpatialReferenceC>(new GMP::GeographicCoordinateSystemC()));
    return GMP::RefPtrC<GMP::GeometryC>(p.Get());
}

struct PointUpdateF : OpenProjectF {
    KS7_POINTBUFFER Stored(uint32_t key) {
        KS7_SelectProject(handle);
        C()->tables[1].curRecord = int32_t(key);
        EXPECT_EQ(KS7_LoadRecordBuffer(nullptr, 28, 0), 0) << key;
        return C()->point;
    }
    uint32_t Abstract(const char* id) {
        KS7_ABSTRACTPOINT a{};
        std::strcpy(a.pointId, id);
        EXPECT_EQ(KS7_AddAbstractPoint(handle, &a), 0);
        return a.key;
    }
    KS7_TECHPOINT Tech(uint32_t owner, uint8_t classA, uint8_t classB = 0, uint8_t kind = 0) {
        KS7_TECHPOINT t{};
        t.abstractPointKey = owner;
        t.classA = classA;
        t.classB = classB;
        t.positionType = kind;
        t.coordY = 100 + classA;
        t.coordX = 200 + classB;
        EXPECT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), 0);
        return t;
    }
    KS7_TECHPOINT Read(uint32_t key) {
        KS7_SelectProject(handle);
        uint32_t k = key;
        EXPECT_EQ(KS7_FindByKey(7, &k), 0);
        KS7_TECHPOINT t{};
        KS7_TransferTechPointPart(&t, &C()->point, 2);
        return t;
    }
};

// The records of an id are found beside longer ids that share its start and sort before its
// key texts ("Q\x01" beside "Q"): a rename onto "Q" is refused, and a rename of "P" rewrites
// the technical points of "P", not those of "P\x01".
TEST_F(PointUpdateF, ARenameFindsTheRecordsOfAnIdBesideLongerIds) {
    Abstract("Q\x01");
    Abstract("Q");
    const uint32_t p = Abstract("P");
    KS7_TECHPOINT t1 = Tech(p, 1, 1);
    const uint32_t longer = Abstract("P\x01");
    KS7_TECHPOINT t2 = Tech(longer, 2, 1);
    KS7_ABSTRACTPOINT s{};
    s.key = Abstract("S");
    std::strcpy(s.pointId, "Q");
    s.flags = KS7_POINT_ABSTRACT;
    EXPECT_EQ(KS7_UpdateAbstractPoint(handle, &s), 3340);
    KS7_ABSTRACTPOINT a{};
    a.key = p;
    std::strcpy(a.pointId, "R");
    a.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_UpdateAbstractPoint(handle, &a), 0);
    EXPECT_STREQ(Stored(t1.key).pointKeyText, "R\n1\n1");
    EXPECT_STREQ(Stored(t2.key).pointKeyText, "P\x01\n2\n1");
}

TEST_F(PointUpdateF, ARenameRewritesEveryRecordOfTheAbstractPoint) {
    const uint32_t p = Abstract("P");
    KS7_TECHPOINT t1 = Tech(p, 1, 1), t2 = Tech(p, 2, 1), t3 = Tech(p, 3, 2);
    const uint32_t other = Abstract("Q");
    Tech(other, 1);
    KS7_ABSTRACTPOINT a{};
    a.key = p;
    std::strcpy(a.pointId, "R");
    a.flags = KS7_POINT_ABSTRACT;
    ASSERT_EQ(KS7_UpdateAbstractPoint(handle, &a), 0);
    EXPECT_STREQ(a.pointId, "R");
    EXPECT_STREQ(Stored(t1.key).pointKeyText, "R\n1\n1");
    EXPECT_STREQ(Stored(t2.key).pointKeyText, "R\n2\n1");
    EXPECT_STREQ(Stored(t3.key).pointKeyText, "R\n3\n2");
    EXPECT_EQ(Stored(t1.key).flags, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL);
    EXPECT_EQ(Stored(t2.key).flags, KS7_POINT_TECHNICAL);
    EXPECT_EQ(Stored(other).pointKeyText[0], 'Q');

    // Onto a live id, onto the id of a deleted abstract point, back onto its own id.
    struct CaseT {
        const char* id;
        int32_t want;
    };
    KS7_ABSTRACTPOINT gone{};
    gone.key = Abstract("GONE");
    ASSERT_EQ(KS7_DeleteAbstractPoint(handle, &gone), 0);
    for (const CaseT& c : {CaseT{"Q", 3340}, CaseT{"", 3334}, CaseT{"GONE", 0}, CaseT{"R", 0}, CaseT{"GONE", 0}}) {
        std::strcpy(a.pointId, c.id);
        EXPECT_EQ(KS7_UpdateAbstractPoint(handle, &a), c.want) << c.id;
    }
    std::memset(a.pointId, 'x', 49);
    a.pointId[49] = 0;
    EXPECT_EQ(KS7_UpdateAbstractPoint(handle, &a), 3334);
    EXPECT_STREQ(Stored(t3.key).pointKeyText, "GONE\n3\n2");
    // Types: 28 is not provided, others refused.
    EXPECT_EQ(KS7_UpdatePoint(28, handle, &a, 0, 0), 5);
    EXPECT_EQ(KS7_UpdatePoint(9, handle, &a, 0, 0), 3353);
    a.key = 999;
    std::strcpy(a.pointId, "Z");
    EXPECT_EQ(KS7_UpdateAbstractPoint(handle, &a), 3347);
}

TEST_F(PointUpdateF, ClassChangesAnswerTheClassTest) {
    const uint32_t p = Abstract("P");
    KS7_TECHPOINT t1 = Tech(p, 1), t2 = Tech(p, 2);
    struct CaseT {
        uint8_t classA, classB;
        int32_t want;
    };
    for (const CaseT& c : {CaseT{1, 0, 3340}, CaseT{1, 3, 3340}, CaseT{40, 0, 0}, CaseT{5, 1, 0}, CaseT{2, 2, 0}}) {
        KS7_TECHPOINT u = Read(t2.key);
        u.classA = c.classA;
        u.classB = c.classB;
        EXPECT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), c.want) << int(c.classA);
        if (c.want == 0) {
            std::string want = "P\n" + std::to_string(c.classA) + "\n" + std::to_string(c.classB);
            EXPECT_EQ(Stored(t2.key).pointKeyText, want);
        }
    }
    // A logically deleted technical point of the class is no clash.
    KS7_TECHPOINT del{};
    del.key = t1.key;
    ASSERT_EQ(KS7_DeleteTechnicalPoint(handle, &del), 0);
    KS7_TECHPOINT u = Read(t2.key);
    u.classA = 1;
    EXPECT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
}

TEST_F(PointUpdateF, MovingTheLastTechnicalPointOffItsHolderLeavesAHolderRecord) {
    const uint32_t p = Abstract("P"), q = Abstract("Q");
    KS7_TECHPOINT t = Tech(p, 1);
    ASSERT_EQ(t.key, p);   // joined the holder
    KS7_CODEINSTANCE ci{};
    ci.parentKind = 1;
    ci.parentKey = p;
    // A code instance needs its descriptor; its record is written directly.
    KS7_SelectProject(handle);
    if (KS7_OpenTable(14) != 0) {
        ASSERT_EQ(KS7_CreateTable(14), 0);
    }
    C()->codeInstanceRow = ci;
    C()->tables[14].recKind = 46;
    ASSERT_EQ(KS7_InsertRecord(14, KS7_FieldList(49)), 0);
    const int32_t ciRec = C()->tables[14].curRecord;

    KS7_TECHPOINT u = Read(t.key);
    u.abstractPointKey = q;
    u.coordZ = 7;   // the caller's other changes go with the move
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
    KS7_POINTBUFFER moved = Stored(t.key);
    EXPECT_STREQ(moved.pointKeyText, "Q\n1\n0");
    EXPECT_EQ(moved.flags, KS7_POINT_TECHNICAL);
    EXPECT_EQ(moved.abstractPointKey, q);
    EXPECT_EQ(moved.coordZ, 7);
    // P's new holder: a record of its own, classes 0; the code instance follows it.
    KS7_SelectProject(handle);
    KS7_TABLE* t1 = &C()->tables[1];
    ASSERT_EQ(KS7_TblFind(t1, 1, "P\n0\n0", 'N', 1), 0);
    const uint32_t holder = uint32_t(t1->curRecord);
    EXPECT_NE(holder, p);
    EXPECT_EQ(Stored(holder).flags, KS7_POINT_ABSTRACT);
    C()->tables[14].curRecord = ciRec;
    ASSERT_EQ(KS7_TblReadCurrent(&C()->tables[14], KS7_FieldList(49)), 0);
    EXPECT_EQ(C()->codeInstanceRow.parentKey, holder);

    // A holder with other technical points: the first of them along key 1 becomes the
    // holder and the others name it.
    KS7_TECHPOINT a = Tech(q, 2), b = Tech(q, 3);
    ASSERT_EQ(a.key, q);   // joined Q's holder
    const uint32_t r = Abstract("R");
    KS7_TECHPOINT w = Read(a.key);
    w.abstractPointKey = r;
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &w, 0, 0), 0);
    EXPECT_STREQ(Stored(a.key).pointKeyText, "R\n2\n0");
    EXPECT_EQ(Stored(a.key).flags, KS7_POINT_TECHNICAL);
    EXPECT_EQ(Stored(t.key).flags, KS7_POINT_ABSTRACT | KS7_POINT_TECHNICAL);   // "Q\n1\n0" first
    EXPECT_EQ(Stored(t.key).abstractPointKey, t.key);
    EXPECT_EQ(Stored(b.key).abstractPointKey, t.key);
    // The class test runs under the new id.
    KS7_TECHPOINT clash = Read(b.key);
    clash.abstractPointKey = r;
    clash.classA = 2;
    EXPECT_EQ(KS7_UpdateTechPoint(handle, &clash, 0, 0), 3340);
}

TEST_F(PointUpdateF, ANewKindMovesTheItemAndAFailedWriteLeavesItInPlace) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    const uint32_t p = Abstract("P");
    KS7_TECHPOINT t = Tech(p, 1, 0, 2);   // (2, 0): index 0
    KS7_SelectProject(handle);
    EXPECT_EQ(Items(0), (std::set<ItemT>{{t.key, 101, 200}}));
    KS7_TECHPOINT u = Read(t.key);
    u.positionType = 3;
    u.classB = 1;
    u.coordY = 5;
    u.coordX = 6;
    // A table that refuses the write: the item stays where the record says.
    C()->tables[1].access = 1;
    EXPECT_NE(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
    C()->tables[1].access = 2;
    KS7_SelectProject(handle);
    EXPECT_EQ(Items(0), (std::set<ItemT>{{t.key, 101, 200}}));
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
    KS7_SelectProject(handle);
    EXPECT_TRUE(Items(0).empty());
    EXPECT_EQ(Items(1), (std::set<ItemT>{{t.key, 5, 6}}));
    // Within one index the item follows the coordinates.
    u.coordY = 9;
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
    KS7_SelectProject(handle);
    EXPECT_EQ(Items(1), (std::set<ItemT>{{t.key, 9, 6}}));
}

TEST_F(PointUpdateF, AStoredLocatorKeepsTheMeasuredValues) {
    const uint32_t p = Abstract("G");
    KS7_TECHPOINT t = Tech(p, 1);
    // The observations' locator as a store callback would have left it.
    KS7_SelectProject(handle);
    uint32_t k = t.key;
    ASSERT_EQ(KS7_FindByKey(7, &k), 0);
    C()->point.value32 = 4096;
    std::memcpy(C()->point.code33, "GNS", 3);
    C()->tables[1].curRecord = int32_t(t.key);
    ASSERT_EQ(KS7_UpdatePointRecord(), 0);

    KS7_TECHPOINT u = Read(t.key);
    u.coordY = -1;              // measured: kept
    u.status = 4;               // the caller's
    u.byte11 = 9;
    ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), 0);
    KS7_TECHPOINT back = Read(t.key);
    EXPECT_EQ(back.coordY, t.coordY);
    EXPECT_EQ(back.status, 4u);
    EXPECT_EQ(back.byte11, 9);
    EXPECT_EQ(back.value32, 4096u);
    // Dropping the locator would hand the observations over; no reader drops them here.
    KS7_TECHPOINT drop = Read(t.key);
    drop.value32 = 0;
    std::memset(drop.code33, 0, sizeof drop.code33);
    EXPECT_EQ(KS7_UpdateTechPoint(handle, &drop, 0, 0), 3334);
    EXPECT_EQ(Read(t.key).value32, 4096u);
}

TEST_F(PointUpdateF, ACodeInstanceMoveEndsAtAFailedRewrite) {
    KS7_SelectProject(handle);
    if (KS7_OpenTable(14) != 0) {
        ASSERT_EQ(KS7_CreateTable(14), 0);
    }
    for (int i = 0; i < 2; ++i) {
        KS7_CODEINSTANCE ci{};
        ci.parentKind = 1;
        ci.parentKey = 7;
        C()->codeInstanceRow = ci;
        C()->tables[14].recKind = 46;
        ASSERT_EQ(KS7_InsertRecord(14, KS7_FieldList(49)), 0);
    }
    C()->tables[14].access = 1;
    EXPECT_NE(KS7_MovePointCodeInstances(7, 8), 0);
    C()->tables[14].access = 2;
    EXPECT_EQ(KS7_MovePointCodeInstances(7, 8), 0);
    EXPECT_EQ(KS7_MovePointCodeInstances(8, 8), 0);
}

// Random inserts, renames, class and coordinate changes, moves, logical and physical
// deletes of points, feature inserts, updates and deletes, and the road records, feature
// relations, feature results and code instances that hold features and abstract points, against a model: one holder per abstract point, key texts of id and classes,
// class clashes, links unique per parent, one item per indexed technical point and per
// feature, refused deletes (3350), code instances following a new holder, and the
// technical-point count.
struct RandomPointUpdateF : PointUpdateF, ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomPointUpdateF, RandomSequencesKeepTheArrangement) {
    ASSERT_EQ(KS7_SetPointOption(handle, 1), 0);
    // Tables written at close only: the sequence is about the arrangement, not durability.
    ASSERT_EQ(KS7_SetSecurityLevel(handle, 2), 0);
    struct TechM {
        uint32_t owner;
        uint8_t classA, classB, kind;
        double y, x;
        bool deleted = false;
    };
    struct AbsM {
        std::string id;
        bool deleted = false;
    };
    std::map<uint32_t, AbsM> abs;     // by abstract key
    std::map<uint32_t, TechM> techs;  // by technical key
    std::map<uint32_t, double> features;   // by key: the polyline's first x
    // Records that name features: (type, key) -> the features named.
    std::map<std::pair<int, uint32_t>, std::vector<uint32_t>> referrers;
    auto referred = [&](uint32_t feature) {
        for (auto& [r, named] : referrers)
            for (uint32_t k : named)
                if (k == feature) return true;
        return false;
    };
    std::mt19937 rng(GetParam());
    // Every other technical point is counted by a project information record.
    KS7_PROJECTINFO info{};
    std::strcpy(info.name, "COUNT");
    ASSERT_EQ(KS7_AddProjectInfo(handle, &info), 0);
    uint32_t counted = 0;
    std::map<uint32_t, bool> countedBy;
    // An application for feature results and a code descriptor for code instances.
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "APP");
    ASSERT_EQ(KS7_AddApplication(handle, &app), 0);
    KS7_CODEDESCRIPTOR code{};
    std::strcpy(code.name, "CODE");
    code.useKind = 0x7FFFFFFFu;
    ASSERT_EQ(KS7_AddCodeDescriptor(handle, &code), 0);
    // Code instances on abstract points: instance key -> abstract key.
    std::map<uint32_t, uint32_t> pointCodes;
    auto pick = [&](auto& m) {
        auto it = m.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, m.size() - 1)(rng));
        return it;
    };
    auto clash = [&](uint32_t owner, uint8_t classA, uint32_t self) {
        if (classA == 35 || classA == 40 || classA == 50) return false;
        for (auto& [k, t] : techs)
            if (k != self && t.owner == owner && !t.deleted && t.classA == classA) return true;
        return false;
    };
    int idNo = 0;
    for (int step = 0; step < 200; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 12)(rng);
        SCOPED_TRACE(step);
        if (op == 0 || abs.empty()) {
            std::string id = "A" + std::to_string(idNo++);
            uint32_t k = Abstract(id.c_str());
            abs[k] = AbsM{id};
        } else if (op == 1 || techs.empty()) {
            auto a = pick(abs);
            if (a->second.deleted) continue;
            KS7_TECHPOINT t{};
            t.abstractPointKey = a->first;
            t.classA = uint8_t(std::uniform_int_distribution<int>(0, 4)(rng) * 10);
            t.positionType = uint8_t(std::uniform_int_distribution<int>(2, 3)(rng));
            t.classB = uint8_t(std::uniform_int_distribution<int>(0, 2)(rng));
            t.coordY = std::uniform_int_distribution<int>(0, 1000)(rng);
            t.coordX = std::uniform_int_distribution<int>(0, 1000)(rng);
            const bool counts = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
            if (counts) t.word5 = info.key;
            const bool want = clash(a->first, t.classA, 0);
            ASSERT_EQ(KS7_AddTechPoint(handle, &t, 0, 0), want ? 3340 : 0);
            if (!want) {
                techs[t.key] = TechM{a->first, t.classA, t.classB, t.positionType, t.coordY, t.coordX};
                countedBy[t.key] = counts;
                counted += counts;
            }
        } else if (op == 2) {
            // Rename: onto a fresh id, or onto an existing one.
            auto a = pick(abs);
            auto b = pick(abs);
            const bool fresh = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
            std::string id = fresh ? "A" + std::to_string(idNo++) : b->second.id;
            bool live = false;
            for (auto& [k, m] : abs)
                if (k != a->first && m.id == id && !m.deleted) live = true;
            KS7_ABSTRACTPOINT u{};
            u.key = a->first;
            std::strcpy(u.pointId, id.c_str());
            u.flags = a->second.deleted ? KS7_POINT_DELETED : 0;
            ASSERT_EQ(KS7_UpdateAbstractPoint(handle, &u), live ? 3340 : 0) << id;
            if (!live) a->second.id = id;
        } else if (op == 3) {
            // Class and coordinate change.
            auto t = pick(techs);
            KS7_TECHPOINT u = Read(t->first);
            u.classA = uint8_t(std::uniform_int_distribution<int>(0, 4)(rng) * 10);
            u.classB = uint8_t(std::uniform_int_distribution<int>(0, 2)(rng));
            u.positionType = uint8_t(std::uniform_int_distribution<int>(2, 3)(rng));
            u.coordY += 1;
            const bool want = u.classA != t->second.classA && clash(t->second.owner, u.classA, t->first);
            ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), want ? 3340 : 0);
            if (!want) t->second = TechM{t->second.owner, u.classA, u.classB, u.positionType, u.coordY, u.coordX,
                                         t->second.deleted};
        } else if (op == 4) {
            // Move to another live abstract point.
            auto t = pick(techs);
            auto a = pick(abs);
            if (a->second.deleted || a->first == t->second.owner) continue;
            KS7_TECHPOINT u = Read(t->first);
            u.abstractPointKey = a->first;
            const bool want = clash(a->first, u.classA, t->first);
            const uint32_t old = t->second.owner;
            ASSERT_EQ(KS7_UpdateTechPoint(handle, &u, 0, 0), want ? 3340 : 0);
            if (want) continue;
            t->second.owner = a->first;
            if (t->first == old) {
                // The old abstract point got a new holder (its key changes): exactly one of
                // its remaining technical points, else a record of its own.
                uint32_t holder = 0;
                int holders = 0;
                for (auto& [k, m] : techs)
                    if (m.owner == old && (Stored(k).flags & KS7_POINT_ABSTRACT)) holder = k, ++holders;
                ASSERT_LE(holders, 1);
                KS7_SelectProject(handle);
                if (holder == 0) {
                    ASSERT_EQ(KS7_TblFind(&C()->tables[1], 1, (abs[old].id + "\n0\n0").c_str(), 'N', 1), 0);
                    holder = uint32_t(C()->tables[1].curRecord);
                }
                for (auto& [k, m] : techs)
                    if (m.owner == old) m.owner = holder;
                for (auto& [k, owner] : pointCodes)
                    if (owner == old) owner = holder;
                abs[holder] = abs[old];
                abs.erase(old);
            }
        } else if (op == 5) {
            auto t = pick(techs);
            KS7_TECHPOINT d{};
            d.key = t->first;
            ASSERT_EQ(KS7_DeleteTechnicalPoint(handle, &d), 0);
            t->second.deleted = true;
        } else if (op == 6) {
            // Physical delete: the record goes, or the holder keeps its abstract half.
            auto t = pick(techs);
            KS7_TECHPOINT d{};
            d.key = t->first;
            ASSERT_EQ(KS7_DelByKeyTechPoint(handle, &d), 0);
            counted -= countedBy[t->first];
            countedBy.erase(t->first);
            techs.erase(t);
        } else if (op == 7 || features.empty()) {
            // A feature: inserted, or moved by an update.
            const double x0 = std::uniform_int_distribution<int>(0, 900)(rng);
            KS7_FEATURE f;
            std::snprintf(f.id, sizeof f.id, "F%d", step);
            f.SetGeometry(FeatureLine(x0).Get());
            const bool update = !features.empty() && std::uniform_int_distribution<int>(0, 1)(rng) == 0;
            if (update) f.key = pick(features)->first;
            ASSERT_EQ(update ? KS7_UpdateFeature(handle, &f) : KS7_AddFeature(handle, &f), 0);
            features[f.key] = x0;
        } else if (op == 8) {
            // A feature goes unless a road record or a feature relation names it.
            auto f = pick(features);
            KS7_FEATURE d;
            d.key = f->first;
            const bool held = referred(f->first);
            ASSERT_EQ(KS7_DelByKeyFeature(handle, &d), held ? 3350 : 0);
            if (!held) features.erase(f);
        } else if (op == 11) {
            // A code instance on an abstract point, then perhaps the point's physical delete:
            // refused while a technical point or a code instance names it.
            auto a = pick(abs);
            if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
                KS7_CODEINSTANCE ci{};
                ci.parentKind = 1;
                ci.parentKey = a->first;
                ci.field3 = code.key;
                bool taken = false;
                for (auto& [k, owner] : pointCodes) taken = taken || owner == a->first;
                ASSERT_EQ(KS7_AddCodeInstance(handle, &ci), taken ? 3340 : 0);
                if (!taken) pointCodes[ci.key] = a->first;
                continue;
            }
            bool held = false;
            for (auto& [k, t] : techs) held = held || t.owner == a->first;
            for (auto& [k, owner] : pointCodes) held = held || owner == a->first;
            KS7_ABSTRACTPOINT d{};
            d.key = a->first;
            ASSERT_EQ(KS7_DelByKeyAbstractPoint(handle, &d), held ? 3350 : 0);
            if (!held) abs.erase(a);
        } else if (op == 12 && !pointCodes.empty()) {
            auto ci = pick(pointCodes);
            KS7_CODEINSTANCE d{};
            d.key = ci->first;
            ASSERT_EQ(KS7_DelByKeyCodeInstance(handle, &d), 0);
            pointCodes.erase(ci);
        } else if (op == 9 || referrers.empty()) {
            // A record that names one feature or two: road records, a relation, a result, a
            // code instance (relations and code instances unique per link).
            struct KindT {
                int type;
                std::vector<size_t> named;
                bool unique;
            };
            static const KindT kinds[] = {
                {53, {offsetof(KS7_ROADSTATIONEQUATION, field0)}, false},
                {56, {offsetof(KS7_ROADSUPERELEVATION, field0)}, false},
                {57, {offsetof(KS7_ROADPATHSTATION, field0)}, false},
                {52, {offsetof(KS7_ROADSTATIONING, field0), offsetof(KS7_ROADSTATIONING, field1)}, false},
                {11, {offsetof(KS7_FEATURERELATION, field0), offsetof(KS7_FEATURERELATION, field1)}, true},
                {12, {offsetof(KS7_FEATURERESULT, featureKey)}, false},
                {49, {offsetof(KS7_CODEINSTANCE, parentKey)}, true},
            };
            const KindT& kind = kinds[std::uniform_int_distribution<size_t>(0, std::size(kinds) - 1)(rng)];
            alignas(8) std::array<uint8_t, 512> rec{};
            std::vector<uint32_t> named;
            for (size_t offset : kind.named) {
                const uint32_t f = pick(features)->first;
                std::memcpy(rec.data() + offset, &f, 4);
                named.push_back(f);
            }
            if (kind.type == 56) {
                // Negative and zero stations are held too (the delete's look-up starts at
                // the feature, not at its station 0.0).
                reinterpret_cast<KS7_ROADSUPERELEVATION*>(rec.data())->field1 =
                    double(std::uniform_int_distribution<int>(-1, 1)(rng)) * 5;
            }
            if (kind.type == 12) {
                auto* r = reinterpret_cast<KS7_FEATURERESULT*>(rec.data());
                r->applicationKey = app.key;
                std::strcpy(r->roleName, "R");
            }
            if (kind.type == 49) {
                auto* ci = reinterpret_cast<KS7_CODEINSTANCE*>(rec.data());
                ci->parentKind = 3;
                ci->field3 = code.key;
            }
            bool taken = false;
            for (auto& [r, n] : referrers) taken = taken || (kind.unique && r.first == kind.type && n == named);
            ASSERT_EQ(KS7_AddRecord(kind.type, handle, rec.data()), taken ? 3340 : 0) << kind.type;
            uint32_t key;
            std::memcpy(&key, rec.data(), 4);
            if (!taken) referrers[{kind.type, key}] = named;
        } else {
            auto r = pick(referrers);
            alignas(8) std::array<uint8_t, 512> rec{};
            std::memcpy(rec.data(), &r->first.second, 4);
            ASSERT_EQ(KS7_DelByKeyRecord(r->first.first, handle, rec.data()), 0) << r->first.first;
            referrers.erase(r);
        }
        // The arrangement after every step.
        for (auto& [k, a] : abs) {
            KS7_POINTBUFFER b = Stored(k);
            ASSERT_NE(b.flags & KS7_POINT_ABSTRACT, 0) << k;
            ASSERT_EQ(std::string(b.pointKeyText).substr(0, std::string(b.pointKeyText).find('\n')), a.id);
        }
        std::set<ItemT> want[3];
        for (auto& [k, t] : techs) {
            KS7_POINTBUFFER b = Stored(k);
            ASSERT_NE(b.flags & KS7_POINT_TECHNICAL, 0);
            ASSERT_EQ(b.abstractPointKey, t.owner);
            const std::string text = abs[t.owner].id + "\n" + std::to_string(t.classA) + "\n" + std::to_string(t.classB);
            ASSERT_EQ(std::string(b.pointKeyText), text);
            ASSERT_EQ((b.flags & KS7_POINT_ABSTRACT) != 0, k == t.owner);
            if (t.classA != 50 && t.kind == 2 && t.classB == 0) want[0].insert({k, t.y, t.x});
            if (t.classA != 50 && t.kind == 3 && (t.classB == 1 || t.classB == 2)) want[t.classB].insert({k, t.y, t.x});
        }
        KS7_SelectProject(handle);
        uint32_t infoKey = info.key;
        ASSERT_EQ(KS7_FindByKey(5, &infoKey), 0);
        ASSERT_EQ(C()->projectInfo.field5, counted);
        for (auto& [k, owner] : pointCodes) {
            KS7_TABLE* t14 = &C()->tables[14];
            t14->curRecord = int32_t(k);
            ASSERT_EQ(KS7_TblReadCurrent(t14, KS7_FieldList(49)), 0);
            ASSERT_EQ(C()->codeInstanceRow.parentKey, owner) << k;
            ASSERT_TRUE(abs.count(owner));
        }
        std::set<uint32_t> rects;
        for (auto& [k, x0] : features) rects.insert(k);
        ASSERT_EQ(FeatureItems(0), rects);
        for (int s = 0; s < 3; ++s) {
            if (KS7_LoadSpatialIndex(s) == 0) {
                ASSERT_EQ(Items(s), want[s]) << s;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPointUpdateF, ::testing::Values(1234u, 77u, 9001u, 5u));

}  // namespace
