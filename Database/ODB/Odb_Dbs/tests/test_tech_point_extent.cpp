// The technical-point extent on real job files: points committed through the object layer,
// walked under the filters of the point filter block (the code lists on the abstract
// points' code instances among them) and the rest list against a model predicate (same
// order, same count), found by id and key, and iterated alternately.
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Codes.h"
#include "ODM_Database.h"
#include "ODM_KS7ExtentTable.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_TechPointFilters.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "access/KS7_Insert.h"
#include "access/KS7_InsertPoint.h"
#include "access/KS7_PointRead.h"
#include "access/KS7_UpdatePoint.h"
#include "project/KS7_Commit.h"
#include "project/KS7_ProjectTables.h"
#include "project/KS7_Projects.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using CriterionC = extent_test::KindC;

namespace {

// What the model knows of a stored point.
struct PointT {
    uint32_t key = 0;
    std::string id;
    double time = 0;
    uint32_t status = 0;
    uint32_t coordClass = 0;
    uint32_t system = 0, datum = 0, height = 0;
    uint32_t group = 0;  // the instrument group (source flag)
    double x = 0, y = 0;
    uint32_t application = 0;
    std::vector<int> codes;  // descriptors of its abstract point's code instances
};

// Three code descriptors; 0 and 2 in code group 0, 1 in group 1.
constexpr int kGroupOfDescriptor[] = {0, 1, 0};

using PredicateT = std::function<bool(const PointT&)>;

constexpr int kPoints = 36;
// Class 30 is left out: the record store lets a class-30 point pass an id test whenever its
// own id key exists (its main-point rule), which the model does not follow.
const uint32_t kClasses[] = {50, 15, 20, 25, 35, 40, 45, 15};

// The order of the job's point-id index: runs of digits compare by value.
bool idLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const unsigned long x = std::stoul(a.substr(i, ei - i)), y = std::stoul(b.substr(j, ej - j));
            if (x != y) return x < y;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

class TechPointExtentTest : public extent_test::JobTest {
protected:
    // The x of the point the reference names, as the mapper reads it (-1: not found).
    static double xOfPoint(ClassMapperI* mapper, const d_Ref_AnyC& ref) {
        d_ObjectC* o = mapper->Find(ref.peekOid());
        EXPECT_NE(o, nullptr);
        const double v = o ? static_cast<TechnicalPointC*>(o)->getPosition().getCoordinatePoint().getX() : -1;
        d_ObjectC::destroy(o);
        return v;
    }
    // The combined record of the point with the id, found in the record layer.
    KS7_POINTCOMBI recordOfId(const std::string& id, uint32_t key) {
        KS7_POINTCOMBI r{};
        KS7_POSITION pos{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "%s", id.c_str());
        EXPECT_EQ(KS7_FindPointCombi(handle(), &r, &pos, 6, 1, 0), 0u) << key;
        return r;
    }
    // Moves the point (its position's x) or deletes it in the record layer, and its model x.
    void movePoint(const std::string& id, uint32_t key, double to, std::map<uint32_t, double>& x) {
        KS7_POINTCOMBI r = recordOfId(id, key);
        r.techPoint.coordY = to;  // the position's x
        EXPECT_EQ(KS7_UpdateTechPoint(handle(), &r.techPoint, nullptr, nullptr), 0) << key;
        KS7_FreeBlobPointCombi(handle(), &r);
        x[key] = to;
    }
    void removePoint(const std::string& id, uint32_t key, std::map<uint32_t, double>& x) {
        KS7_POINTCOMBI r = recordOfId(id, key);
        EXPECT_EQ(KS7_DelByKeyTechPoint(handle(), &r.techPoint), 0) << key;
        KS7_FreeBlobPointCombi(handle(), &r);
        x.erase(key);
    }
    void SetUp() override {
        openNewJob("Pts");
        // Two applications from the record layer (no application mapper here).
        for (uint32_t& key : applications) {
            KS7_APPLICATION app{};
            std::strcpy(app.applId, "survey");
            ASSERT_EQ(0, KS7_AddApplication(handle(), &app));
            key = app.key;
        }
        std::vector<TechnicalPointC*> made;
        std::vector<AbstractPointC*> owners;
        d_TransactionC t;
        t.begin();
        std::vector<CodeGroupC*> groups;
        for (const char16_t* name : {u"G0", u"G1"}) groups.push_back(new (db.get()) CodeGroupC(name));
        std::vector<CodeDescriptorC*> descriptors;
        for (const char16_t* name : {u"D0", u"D1", u"D2"}) {
            auto* d = new (db.get()) CodeDescriptorC(name);
            d->setCodeGroup(d_RefC<CodeGroupC>(groups[kGroupOfDescriptor[descriptors.size()]]));
            descriptors.push_back(d);
        }
        for (int i = 0; i < kPoints; ++i) {
            PointT p;
            // Ids out of key order, several sharing a prefix.
            p.id = (i % 3 == 0 ? "A" : i % 3 == 1 ? "P1" : "Q") + std::to_string((i * 7) % kPoints);
            p.time = 100.0 + ((i * 11) % kPoints);
            p.status = i % 5 == 0 ? 0x1 : i % 4 == 0 ? 0x4 : 0;
            p.coordClass = kClasses[i % 8];
            p.system = 1 + i % 2;
            p.datum = i % 3;
            p.height = i % 2;
            p.group = i % 4;
            p.x = 10.0 * (i % 6);
            p.y = 5.0 * (i / 6);
            p.application = i % 4 == 1 ? applications[0] : i % 4 == 2 ? applications[1] : 0;
            // One code, none, or (every fifth point) a second one; one instance per descriptor.
            if ((i / 2) % 4 != 3) p.codes.push_back((i / 2) % 4);
            if (i % 5 == 2 && (p.codes.empty() || p.codes[0] != 1)) p.codes.push_back(1);
            auto* ap = new (db.get()) AbstractPointC(std::u16string(p.id.begin(), p.id.end()).c_str());
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
            PositionC position;
            position.setCRS(CoordinateReferenceSystemC(p.system, p.datum, p.height));
            position.setCoordinatePoint(CoordinatePointC(p.x, p.y, 1.0));
            position.setCoordinateClass(p.coordClass);
            position.setSourceFlag(p.group);
            tp->setPosition(position);
            tp->setTime(p.time);
            tp->setStatus(p.status, 0);
            if (p.application) tp->setApplication(codec::getRef<ApplicationC>(*storage, p.application));
            made.push_back(tp);
            owners.push_back(ap);
            points.push_back(p);
        }
        t.checkpoint();
        for (int i = 0; i < kPoints; ++i)
            for (int d : points[i].codes) {
                auto* code = new (db.get()) CodeInstanceC();
                code->setCodeDescriptor(d_RefC<CodeDescriptorC>(descriptors[d]));
                code->setParent(d_RefC<AbstractPointC>(owners[i]));
            }
        t.checkpoint();
        for (int i = 0; i < kPoints; ++i) points[i].key = made[i]->peekOid().getKey();
        for (int i = 0; i < 2; ++i) groupKeys[i] = groups[i]->peekOid().getKey();
        for (int i = 0; i < 3; ++i) descriptorKeys[i] = descriptors[i]->peekOid().getKey();
        t.commit();
    }
    void TearDown() override { db.reset(); }

    std::unique_ptr<ExtentImplI> extent() { return JobTest::extent(2); }
    // The model's keys in the order of a sort kind.
    std::vector<uint32_t> model(const PredicateT& pass, uint32_t kind, uint32_t direction) const {
        std::vector<PointT> s;
        for (const auto& p : points)
            if (pass(p)) s.push_back(p);
        auto by = [&](auto key) {
            std::stable_sort(s.begin(), s.end(), [&](const PointT& a, const PointT& b) { return key(a) < key(b); });
        };
        by([](const PointT& p) { return p.key; });
        if (kind == 1)
            std::stable_sort(s.begin(), s.end(), [](const PointT& a, const PointT& b) { return idLess(a.id, b.id); });
        if (kind == 2) by([](const PointT& p) { return p.time; });
        if (kind == 3) by([](const PointT& p) { return std::make_pair(p.application, p.time); });
        std::vector<uint32_t> keys;
        for (const auto& p : s) keys.push_back(p.key);
        if (direction == 1) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    static std::vector<uint32_t> walk(IteratorImplI* raw) { return extent_test::walk(raw); }
    // The iterator of a selection, and the keys it walks.
    static std::unique_ptr<IteratorImplI> iterator(ExtentImplI& e, const AnyFilterC* filter, uint32_t kind,
                                                   uint32_t direction, StorageHookI* hook = nullptr) {
        CriterionC c(direction, kind);
        IteratorImplI* impl = nullptr;
        e.select(filter, &c, &impl, hook);
        return std::unique_ptr<IteratorImplI>(impl);
    }
    std::vector<uint32_t> select(ExtentImplI& e, const AnyFilterC* filter, uint32_t kind, uint32_t direction,
                                 StorageHookI* hook = nullptr) {
        return walk(iterator(e, filter, kind, direction, hook).release());
    }

public:
    uint32_t applications[2] = {};
    uint32_t groupKeys[2] = {}, descriptorKeys[3] = {};
    std::vector<PointT> points;

    d_RefC<CodeGroupC> group(int i) const { return codec::getRef<CodeGroupC>(*storage, groupKeys[i]); }
    d_RefC<CodeDescriptorC> descriptor(int i) const {
        return codec::getRef<CodeDescriptorC>(*storage, descriptorKeys[i]);
    }
};

const PredicateT kLive = [](const PointT& p) { return (p.status & 1) == 0; };

// A filter and the model's predicate (given the two application keys).
struct FilterCaseT {
    const char* name;
    std::function<AnyFilterC*(const TechPointExtentTest&)> make;
    std::function<bool(const PointT&, const uint32_t*)> pass;
};

bool hasPrefix(const std::string& id, const std::string& prefix) { return id.rfind(prefix, 0) == 0; }
bool hasCode(const PointT& p, const std::function<bool(int)>& pass) {
    return std::any_of(p.codes.begin(), p.codes.end(), pass);
}

TEST_F(TechPointExtentTest, FiltersAgreeWithTheModelInOrderAndCount) {
    const FilterCaseT cases[] = {
        // Without filters the plain iterator walks every point; the default status filter
        // comes with a filter list.
        {"none", [](auto&) { return nullptr; }, [](const PointT&, auto) { return true; }},
        {"status with no masks shows deleted points", [](auto&) { return new TechPointStatusFilterC(0, 0); },
         [](const PointT&, auto) { return true; }},
        {"status include 0x4 exclude 0x1", [](auto&) { return new TechPointStatusFilterC(0x4, 0x1); },
         [](const PointT& p, auto) { return (p.status & 4) && !(p.status & 1); }},
        {"empty id filters nothing", [](auto&) { return new TechPointIdFilterC(u"", 0); },
         [](const PointT& p, auto) { return kLive(p); }},
        {"exact id", [](auto&) { return new TechPointIdFilterC(u"P122", 0); },
         [](const PointT& p, auto) { return kLive(p) && p.id == "P122"; }},
        {"pattern", [](auto&) { return new TechPointIdFilterC(u"P1*", 1); },
         [](const PointT& p, auto) { return kLive(p) && hasPrefix(p.id, "P1"); }},
        {"class mask 0x81 is 50 and 45", [](auto&) { return new TechPointCoordinateClassFilterC(0x81); },
         [](const PointT& p, auto) { return kLive(p) && (p.coordClass == 50 || p.coordClass == 45); }},
        {"time range includes both ends", [](auto&) { return new TechPointTimeRangeFilterC(105.0, 110.0); },
         [](const PointT& p, auto) { return kLive(p) && p.time >= 105.0 && p.time <= 110.0; }},
        {"coordinate system, height ignored",
         [](auto&) { return new TechPointCoordinateSystemFilterC(CoordinateReferenceSystemC(2, 1, 0), 1, 0, 0); },
         [](const PointT& p, auto) { return kLive(p) && p.system == 2 && p.datum == 1; }},
        {"instrument groups 1 and 3 excluded (mode flag 1)",
         [](auto&) {
             auto* f = new TechPointInstrumentGroupFilterC(1, 1);
             f->addInstrumentGroup(3);
             return f;
         },
         [](const PointT& p, auto) { return kLive(p) && p.group != 1 && p.group != 3; }},
        {"two rectangles; class 50 never lies in one",
         [](auto&) {
             auto* f = new TechPointRectangleFilterC();
             f->addRectangle(RectangleC(CoordinateReferenceSystemC(1, 0, 0), CoordinatePointC(0, 0, 0),
                                        CoordinatePointC(20, 10, 0)));
             f->addRectangle(RectangleC(CoordinateReferenceSystemC(2, 1, 0), CoordinatePointC(30, 20, 0),
                                        CoordinatePointC(50, 25, 0)));
             return f;
         },
         [](const PointT& p, auto) {
             if (!kLive(p) || p.coordClass == 50) return false;
             const bool first = p.system == 1 && p.datum == 0 && p.x <= 20 && p.y <= 10;
             const bool second = p.system == 2 && p.datum == 1 && p.x >= 30 && p.x <= 50 && p.y >= 20 && p.y <= 25;
             return first || second;
         }},
        {"application (rest list)",
         [](const TechPointExtentTest& t) {
             return new TechPointApplicationFilterC(codec::getRef<ApplicationC>(*t.storage, t.applications[1]));
         },
         [](const PointT& p, const uint32_t* apps) { return kLive(p) && p.application == apps[1]; }},
        {"code group 1", [](const TechPointExtentTest& t) { return new TechPointCodeGroupFilterC(t.group(1)); },
         [](const PointT& p, auto) { return kLive(p) && hasCode(p, [](int d) { return kGroupOfDescriptor[d] == 1; }); }},
        {"code descriptors 2 and 0",
         [](const TechPointExtentTest& t) {
             auto* f = new TechPointCodeDescriptorFilterC(t.descriptor(2));
             f->addCodeDescriptor(t.descriptor(0));
             return f;
         },
         [](const PointT& p, auto) { return kLive(p) && hasCode(p, [](int d) { return d == 2 || d == 0; }); }},
        {"empty code lists", [](auto&) { return new TechPointCodeGroupFilterC(); },
         [](const PointT& p, auto) { return kLive(p); }},
        {"list: code group 0 and descriptor 1 (the descriptors decide), application",
         [](const TechPointExtentTest& t) {
             auto* list = new EntityFilterListC<TechnicalPointC>(true);
             TechPointCodeGroupFilterC groups(t.group(0));
             TechPointCodeDescriptorFilterC descriptors(t.descriptor(1));
             TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*t.storage, t.applications[1]));
             list->appendFilter(&groups);
             list->appendFilter(&descriptors);
             list->appendFilter(&app);
             return list;
         },
         [](const PointT& p, const uint32_t* apps) {
             return kLive(p) && hasCode(p, [](int d) { return d == 1; }) && p.application == apps[1];
         }},
        {"list: pattern, class and application",
         [](const TechPointExtentTest& t) {
             auto* list = new EntityFilterListC<TechnicalPointC>(true);
             TechPointIdFilterC id(u"A*", 1);
             TechPointCoordinateClassFilterC cls(0xFE);
             TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*t.storage, t.applications[0]));
             list->appendFilter(&id);
             list->appendFilter(&cls);
             list->appendFilter(&app);
             return list;
         },
         [](const PointT& p, const uint32_t* apps) {
             return kLive(p) && hasPrefix(p.id, "A") && p.coordClass != 50 && p.application == apps[0];
         }},
    };
    auto e = extent();
    d_TransactionC t;
    t.begin();
    for (const FilterCaseT& c : cases) {
        auto pass = [&](const PointT& p) { return c.pass(p, applications); };
        std::unique_ptr<AnyFilterC> filter(c.make(*this));
        for (uint32_t kind : {0u, 1u, 2u, 3u, 9u}) {
            for (uint32_t direction : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", direction " << direction);
                const auto expected = model(pass, kind, direction);
                EXPECT_EQ(expected, select(*e, filter.get(), kind, direction));
                CriterionC crit(direction, kind);
                EXPECT_EQ(expected.size(), e->count(filter.get(), &crit, nullptr));
            }
        }
    }
    EXPECT_EQ(uint32_t(kPoints), e->cardinality());
    EXPECT_LE(storage->getCache().count(), KS7StorageCacheC::CAPACITY);
    t.commit();
}

// Several technical points of one abstract point: the main-point filter delivers one of
// them per point id.
TEST_F(TechPointExtentTest, TheMainPointFilterGivesOnePointPerId) {
    std::vector<uint32_t> extra;
    {
        d_TransactionC t;
        t.begin();
        d_RefC<AbstractPointC> shared(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 1, points[1].key)));
        ASSERT_NE(nullptr, shared.ptr());
        for (uint32_t cls : {20u, 40u}) {
            auto* tp = new (db.get()) TechnicalPointC();
            tp->setAbstractPoint(shared);
            PositionC position;
            position.setCRS(CoordinateReferenceSystemC(1, 0, 0));
            position.setCoordinateClass(cls);
            tp->setPosition(position);
            t.checkpoint();
            extra.push_back(tp->peekOid().getKey());
        }
        t.commit();
    }
    auto e = extent();
    d_TransactionC t;
    t.begin();
    const auto all = select(*e, nullptr, 1, 0);
    EXPECT_EQ(size_t(kPoints) + 2, all.size());
    TechPointMainPointFilterC main;
    const auto mains = select(*e, &main, 1, 0);
    // One per live id: the shared id's three points give one.
    size_t live = 0;
    for (const auto& p : points) live += kLive(p) ? 1 : 0;
    EXPECT_EQ(live, mains.size());
    t.commit();
}

TEST_F(TechPointExtentTest, MappingErrorsAndTheSpatialKind) {
    auto e = extent();
    d_TransactionC t;
    t.begin();
    CriterionC spatial(0, 4);
    IteratorImplI* impl = nullptr;
    EXPECT_DB_ERROR(20030, e->select(nullptr, &spatial, &impl, nullptr));
    TechPointStatusFilterC status(0, 0x1);
    EXPECT_DB_ERROR(20030, e->select(&status, &spatial, &impl, nullptr));
    TechPointRectangleFilterC rectangle(
        RectangleC(CoordinateReferenceSystemC(1, 0, 0), CoordinatePointC(0, 0, 0), CoordinatePointC(1, 1, 0)));
    CriterionC spatialBack(1, 4);
    EXPECT_DB_ERROR(20001, e->select(&rectangle, &spatialBack, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
    TechnicalPointC probe;
    EXPECT_DB_ERROR(20030, e->find(nullptr, &probe, &spatial, 1));
    // Values the block cannot hold.
    TechPointStatusFilterC badMask(0x40, 0);
    EXPECT_DB_ERROR(20006, e->select(&badMask, nullptr, &impl, nullptr));
    TechPointCoordinateClassFilterC badClass(0x100);
    EXPECT_DB_ERROR(20006, e->select(&badClass, nullptr, &impl, nullptr));
    TechPointInstrumentGroupFilterC groups(1, 0);
    for (uint32_t g = 2; g <= 8; ++g) groups.addInstrumentGroup(g);
    EXPECT_DB_ERROR(20012, e->select(&groups, nullptr, &impl, nullptr));
    TechPointRectangleFilterC global(
        RectangleC(CoordinateReferenceSystemC(0, 0, 0), CoordinatePointC(0, 0, 0), CoordinatePointC(1, 1, 0)));
    EXPECT_DB_ERROR(20024, e->select(&global, nullptr, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
    t.commit();
}

TEST_F(TechPointExtentTest, TheMapperWritesTheBlockAndTheRestList) {
    std::unique_ptr<KS7PointFilterWrapperC> wrapper;
    std::unique_ptr<AnyFilterC> rest;
    // An application filter alone: the default status block and a rest list.
    TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*storage, applications[0]));
    KS7TechPointFilterMapperC::mapFilter(&app, wrapper, rest);
    ASSERT_TRUE(wrapper && rest);
    EXPECT_EQ(2u, wrapper->block().statusExcMode);
    EXPECT_EQ(1u, wrapper->block().statusExcMask);
    // A pattern fills only the pattern; the main point sets both words.
    EntityFilterListC<TechnicalPointC> list(true);
    TechPointIdFilterC pattern(u"K*", 1);
    TechPointMainPointFilterC main;
    TechPointStatusFilterC none(0, 0);
    list.appendFilter(&pattern);
    list.appendFilter(&main);
    list.appendFilter(&none);
    KS7TechPointFilterMapperC::mapFilter(&list, wrapper, rest);
    ASSERT_TRUE(wrapper);
    EXPECT_FALSE(rest);
    EXPECT_STREQ("K*", wrapper->block().idPattern);
    EXPECT_EQ(0, wrapper->block().selectionCount);
    EXPECT_EQ(1, wrapper->block().mainPointOnly);
    EXPECT_EQ(1, wrapper->block().bestPosition);
    EXPECT_EQ(0u, wrapper->block().statusExcMask);
    // An id range with only an end: one range, empty start.
    TechPointIdRangeFilterC range(u"", u"Q");
    KS7TechPointFilterMapperC::mapFilter(&range, wrapper, rest);
    ASSERT_EQ(1, wrapper->block().idRangeCount);
    EXPECT_STREQ("", wrapper->block().idRanges[0][0]);
    EXPECT_STREQ("Q", wrapper->block().idRanges[0][1]);
    // Three rectangles fill the three entries; the single one goes into the first.
    TechPointRectangleFilterC rectangles;
    for (int i = 0; i < 3; ++i)
        rectangles.addRectangle(RectangleC(CoordinateReferenceSystemC(1, 2, 0), CoordinatePointC(i, 0, 0),
                                           CoordinatePointC(i + 1, 1, 0)));
    KS7TechPointFilterMapperC::mapFilter(&rectangles, wrapper, rest);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, wrapper->block().areas[i].set);
        EXPECT_EQ(double(i), wrapper->block().areas[i].x1);
        EXPECT_EQ(2, wrapper->block().areas[i].subKind);  // datum
        EXPECT_EQ(1, wrapper->block().areas[i].kind);     // system
    }
    // A failing mapping leaves nothing behind.
    TechPointStatusFilterC bad(0x1000, 0);
    EXPECT_DB_ERROR(20006, KS7TechPointFilterMapperC::mapFilter(&bad, wrapper, rest));
    EXPECT_FALSE(wrapper);
    EXPECT_FALSE(rest);
}

TEST_F(TechPointExtentTest, FindByIdAndKeyAndAFilteredFindPassesOverFailingHits) {
    auto e = extent();
    d_TransactionC t;
    t.begin();
    const PointT& target = points[7];  // live, "P114"? any live point with an id of its own
    ASSERT_TRUE(kLive(target));
    d_RefC<TechnicalPointC> object(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, target.key)));
    ASSERT_NE(nullptr, object.ptr());
    for (uint32_t kind : {0u, 1u, 2u}) {
        for (int mode : {1, 6}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " mode " << mode);
            CriterionC c(0, kind);
            IteratorImplI* raw = nullptr;
            e->select(nullptr, &c, &raw, nullptr);
            std::unique_ptr<IteratorImplI> impl(raw);
            ASSERT_TRUE(e->find(impl.get(), object.ptr(), &c, mode));
            const auto order = model([](const PointT&) { return true; }, kind, 0);
            const auto at = std::find(order.begin(), order.end(), target.key);
            ASSERT_NE(order.end(), at);
            EXPECT_EQ(std::vector<uint32_t>(at, order.end()), walk(impl.release()));
        }
    }
    // Under a filter the point does not pass: not found.
    TechPointTimeRangeFilterC elsewhere(target.time + 0.5, target.time + 0.75);
    CriterionC byId(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(&elsewhere, &byId, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    EXPECT_FALSE(e->find(impl.get(), object.ptr(), &byId, 1));
    EXPECT_FALSE(impl->not_done());
    t.commit();
}

TEST_F(TechPointExtentTest, TheSpatialOrderGivesTheBruteForceRectangleSet) {
    // Spatial index 0 holds the points of system kind 2 and datum kind 0 other than class 50;
    // the spatial order visits those in the rectangle (in the store's order), passing the
    // block's other filters and the rest list.
    auto e = extent();
    d_TransactionC t;
    t.begin();
    const auto rectangle = [](double x1, double y1, double x2, double y2) {
        return RectangleC(CoordinateReferenceSystemC(2, 0, 0), CoordinatePointC(x1, y1, 0), CoordinatePointC(x2, y2, 0));
    };
    const auto indexed = [](const PointT& p) { return p.system == 2 && p.datum == 0 && p.coordClass != 50; };
    const auto inside = [](const PointT& p, double x1, double y1, double x2, double y2) {
        return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
    };
    struct CaseT {
        std::string name;
        std::function<AnyFilterC*()> make;
        PredicateT pass;
    };
    const std::vector<CaseT> cases = {
        {"a window",
         [&] { return new TechPointRectangleFilterC(rectangle(25, 4, 35, 21)); },
         [&](const PointT& p) { return kLive(p) && indexed(p) && inside(p, 25, 4, 35, 21); }},
        {"everything",
         [&] { return new TechPointRectangleFilterC(rectangle(-100, -100, 100, 100)); },
         [&](const PointT& p) { return kLive(p) && indexed(p); }},
        {"nothing",
         [&] { return new TechPointRectangleFilterC(rectangle(31, 0, 40, 100)); }, [](const PointT&) { return false; }},
        {"deleted ones too",
         [&] {
             auto* list = new EntityFilterListC<TechnicalPointC>(true);
             TechPointRectangleFilterC r(rectangle(-100, -100, 100, 100));
             TechPointStatusFilterC status(0, 0x4);
             list->appendFilter(&r);
             list->appendFilter(&status);
             return list;
         },
         [&](const PointT& p) { return (p.status & 0x4) == 0 && indexed(p); }},
        {"window and application 1 (rest list)",
         [&] {
             auto* list = new EntityFilterListC<TechnicalPointC>(true);
             TechPointRectangleFilterC r(rectangle(-100, -100, 100, 100));
             TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*storage, applications[1]));
             list->appendFilter(&r);
             list->appendFilter(&app);
             return list;
         },
         [&](const PointT& p) { return kLive(p) && indexed(p) && p.application == applications[1]; }},
    };
    for (const CaseT& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AnyFilterC> filter(c.make());
        auto expected = model(c.pass, 0, 0);
        std::sort(expected.begin(), expected.end());
        auto got = select(*e, filter.get(), 4, 0);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
        CriterionC spatial(0, 4);
        EXPECT_EQ(expected.size(), e->count(filter.get(), &spatial, nullptr));
    }
    ASSERT_GE(model([&](const PointT& p) { return kLive(p) && indexed(p); }, 0, 0).size(), 4u);
    t.commit();
}

// Flipped bytes in the point table give a database error or a walk that ends, never a
// crash or a hang: every order, the block, the rest list and the spatial order.
TEST_F(TechPointExtentTest, FlippedBytesInThePointTableEndTheWalkOrRaise) {
    ASSERT_EQ(0, KS7_SelectProject(handle()));
    std::string file = KS7_TableFileName(1);
    db.reset();
    int walked = 0;
    extent_test::withFlippedCopies(file, 2024, 40, [&](int) {
        try {
            ConnectionC c;
            auto again = dbs_test::openDatabase(c, folder.path(), "Pts", 1);
            auto* s = dynamic_cast<KS7StorageC*>(again->getStorage());
            d_TransactionC tx;
            tx.begin();
            std::unique_ptr<ExtentImplI> e(s->createClassMapper(2)->createExtentImpl());
            TechPointIdFilterC pattern(u"P1*", 1);
            TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*s, applications[0]));
            TechPointRectangleFilterC window(RectangleC(CoordinateReferenceSystemC(2, 0, 0),
                                                        CoordinatePointC(-100, -100, 0), CoordinatePointC(100, 100, 0)));
            const auto tryWalk = [&](const AnyFilterC* f, uint32_t kind, uint32_t direction) {
                try {
                    EXPECT_LE(select(*e, f, kind, direction).size(), size_t(kPoints));
                } catch (const DbErrorC&) {
                }
            };
            for (uint32_t kind : {0u, 1u, 2u, 3u})
                for (uint32_t direction : {0u, 1u}) tryWalk(nullptr, kind, direction);
            tryWalk(&pattern, 1, 0);
            tryWalk(&app, 0, 1);
            tryWalk(&window, 4, 0);
            ++walked;
            tx.abort();
        } catch (const DbErrorC&) {
        }
    });
    EXPECT_GT(walked, 0);
}

// A plain walk of all points reads the records behind the one it reached ahead, a run at a
// time, and each step takes the next of them only while nothing has written the point table
// since the run. What the job's record layer writes between two steps (a point ahead moved, a
// point ahead deleted, the current point moved), a step back, a find of a point ahead, a copy of
// the iterator and a walk back from the end are seen as reads one by one see them: the model's
// points in key order from the one the walk stands on, each with its current x.
TEST_F(TechPointExtentTest, AWalkReadingAheadSeesWhatChangesBetweenItsSteps) {
    d_TransactionC t;
    t.begin();
    ClassMapperI* mapper = storage->createClassMapper(2);
    auto e = extent();
    // The model: key -> x, in key order.
    std::map<uint32_t, double> x;
    std::map<uint32_t, std::string> idOf;
    for (const PointT& p : points) {
        x[p.key] = p.x;
        idOf[p.key] = p.id;
    }
    const auto xOf = [&](const d_Ref_AnyC& ref) { return xOfPoint(mapper, ref); };
    const auto move = [&](uint32_t key, double to) { movePoint(idOf.at(key), key, to, x); };
    const auto remove = [&](uint32_t key) { removePoint(idOf.at(key), key, x); };
    // A change made before the step after the sixth point: the point the walk then stands
    // on, 0 for the sixth.
    using StepT = std::function<uint32_t(IteratorImplI&, const std::vector<uint32_t>& ahead)>;
    struct CaseT {
        const char* what;
        StepT change;
        bool back;     // the walk goes back from the end
    } cases[] = {
        {"nothing", [](IteratorImplI&, const std::vector<uint32_t>&) { return 0u; }, false},
        {"nothing, back from the end", [](IteratorImplI&, const std::vector<uint32_t>&) { return 0u; }, true},
        {"a point ahead moved", [&](IteratorImplI&, const std::vector<uint32_t>& a) { move(a[4], -7.5); return 0u; }, false},
        {"a point ahead moved, back", [&](IteratorImplI&, const std::vector<uint32_t>& a) { move(a[3], -8.5); return 0u; }, true},
        {"a point ahead deleted", [&](IteratorImplI&, const std::vector<uint32_t>& a) { remove(a[2]); return 0u; }, false},
        {"the next point deleted", [&](IteratorImplI&, const std::vector<uint32_t>& a) { remove(a[0]); return 0u; }, false},
        {"a step back and on", [](IteratorImplI& it, const std::vector<uint32_t>&) {
             it.stepBack();
             it.advance();
             return 0u;
         }, false},
        {"a point ahead found", [&](IteratorImplI& it, const std::vector<uint32_t>& a) {
             d_RefC<TechnicalPointC> object(d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), 2, a[3])));
             CriterionC byKey(0, 0);
             EXPECT_TRUE(e->find(&it, object.ptr(), &byKey, 1));
             return a[3];
         }, false},
    };
    for (const CaseT& c : cases) {
        std::vector<uint32_t> order;
        for (const auto& [key, v] : x) order.push_back(key);
        if (c.back) std::reverse(order.begin(), order.end());
        ASSERT_GT(order.size(), 12u) << c.what;
        CriterionC kind(c.back ? 1 : 0, 0);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &kind, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        std::unique_ptr<IteratorImplI> copy;
        const KS7_POINTREADSTATS reads0 = KS7_PointReadCounters();
        const uint64_t takenCopies0 = g_ullTakenRecordCopies.load();
        std::vector<std::pair<uint32_t, double>> seen, copied;
        uint32_t standsOn = 0;
        for (size_t i = 0; it->not_done(); ++i) {
            d_Ref_AnyC ref;
            it->get_element(ref);
            seen.emplace_back(ref.peekOid().getKey(), xOf(ref));
            if (i == 5) {
                standsOn = c.change(*it, std::vector<uint32_t>(order.begin() + 6, order.end()));
                copy.reset(it->clone());
            }
            it->advance();
        }
        const KS7_POINTREADSTATS reads = KS7_PointReadCounters();
        const uint64_t takenCopies = g_ullTakenRecordCopies.load() - takenCopies0;
        // The copy, taken after the change, goes on from there as well.
        for (copy->advance(); copy->not_done(); copy->advance()) {
            d_Ref_AnyC ref;
            copy->get_element(ref);
            copied.emplace_back(ref.peekOid().getKey(), xOf(ref));
        }
        std::vector<uint32_t> now;
        for (const auto& [key, v] : x) now.push_back(key);
        if (c.back) std::reverse(now.begin(), now.end());
        std::vector<std::pair<uint32_t, double>> expected, expectedCopied;
        // Up to the sixth point the walk saw the points as they were.
        for (size_t i = 0; i < 6; ++i) expected.emplace_back(seen[i].first, seen[i].second);
        const auto at = std::find(now.begin(), now.end(), standsOn ? standsOn : seen[5].first);
        ASSERT_NE(at, now.end()) << c.what;
        for (auto i = at + 1; i != now.end(); ++i) {
            expected.emplace_back(*i, x.at(*i));
            expectedCopied.emplace_back(*i, x.at(*i));
        }
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(seen[i].first, order[i]) << c.what;
        EXPECT_EQ(seen, expected) << c.what;
        EXPECT_EQ(copied, expectedCopied) << c.what;
        EXPECT_GT(reads.runReads - reads0.runReads, 0u) << c.what << ": the walk read ahead";
        // Undisturbed, a walk forward asks the record store for a read (after its first) once
        // a run, the one that meets the end included.
        if (std::string(c.what) == "nothing")
            EXPECT_LE(reads.plainWalks - reads0.plainWalks, order.size() / (KS7TechPointRowC::RUN_CAPACITY + 1) + 2);
        // The records a step takes from a run are read where they lie: the iterator copies the
        // last it took into its own record only to read the next run from it (once a run), or
        // for the copy of the iterator.
        if (std::string(c.what) == "nothing")
            EXPECT_LE(takenCopies, reads.plainWalks - reads0.plainWalks + 1) << "of " << order.size() << " records";
    }
    // A walk given up inside a run releases the records it read ahead and did not take, each
    // with a data block (the sanitized build reports any it leaves).
    {
        for (const auto& [key, v] : x) {
            KS7_POINTCOMBI r = recordOfId(idOf.at(key), key);
            KS7_FreeBlobPointCombi(handle(), &r);
            uint8_t block[4] = {1, 2, 3, uint8_t(key)};
            r.techPoint.dataBlock = block;
            r.techPoint.dataBlockLength = sizeof block;
            EXPECT_EQ(KS7_UpdateTechPoint(handle(), &r.techPoint, nullptr, nullptr), 0) << key;
        }
        CriterionC kind(0, 0);
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &kind, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        const uint64_t runReads0 = KS7_PointReadCounters().runReads;
        for (int i = 0; i < 3 && it->not_done(); ++i) it->advance();
        EXPECT_GT(KS7_PointReadCounters().runReads - runReads0, 3u) << "records are waiting";
    }
    t.commit();
}

// A copy of a walk that stands on a record taken from a run goes on by itself once the walk
// it was copied from is gone with its run (the sanitized build reports a read of the run's
// freed records): forward and back, copied on the first point, inside a run and on the last.
TEST_F(TechPointExtentTest, ACopyOfAWalkGoesOnAfterTheWalkItCopiedIsGone) {
    d_TransactionC t;
    t.begin();
    std::vector<uint32_t> keys;
    for (const PointT& p : points) keys.push_back(p.key);
    std::sort(keys.begin(), keys.end());
    auto e = extent();
    for (const bool back : {false, true}) {
        std::vector<uint32_t> order = keys;
        if (back) std::reverse(order.begin(), order.end());
        for (const size_t at : {size_t(0), size_t(5), order.size() - 1}) {
            CriterionC kind(back ? 1 : 0, 0);
            IteratorImplI* raw = nullptr;
            e->select(nullptr, &kind, &raw, nullptr);
            std::unique_ptr<IteratorImplI> it(raw);
            for (size_t i = 0; i < at; ++i) it->advance();
            ASSERT_TRUE(it->not_done());
            std::unique_ptr<IteratorImplI> copy(it->clone());
            it.reset();
            std::vector<uint32_t> walked;
            for (; copy->not_done(); copy->advance()) {
                d_Ref_AnyC ref;
                copy->get_element(ref);
                walked.push_back(ref.peekOid().getKey());
            }
            EXPECT_EQ(walked, std::vector<uint32_t>(order.begin() + std::ptrdiff_t(at), order.end()))
                << (back ? "back" : "forward") << ", copied at " << at;
        }
    }
    t.commit();
}

// A walk under a class filter along the ids reads ahead by runs too. After its sixth point a
// point ahead is moved or deleted, or the next one deleted: the walk goes on with the points
// as they are now, and two class walks in turn each deliver their own model's points.
TEST_F(TechPointExtentTest, AClassWalkReadingAheadSeesChangesAndOtherClassWalks) {
    d_TransactionC t;
    t.begin();
    ClassMapperI* mapper = storage->createClassMapper(2);
    auto e = extent();
    std::map<uint32_t, double> x;   // the model: key -> x
    std::map<uint32_t, const PointT*> pointOf;
    for (const PointT& p : points) {
        x[p.key] = p.x;
        pointOf[p.key] = &p;
    }
    const auto chosen = [](const PointT& p) { return kLive(p) && p.coordClass != 50; };   // mask 0xFE
    const auto xOf = [&](const d_Ref_AnyC& ref) { return xOfPoint(mapper, ref); };
    const auto move = [&](uint32_t key, double to) { movePoint(pointOf.at(key)->id, key, to, x); };
    const auto remove = [&](uint32_t key) { removePoint(pointOf.at(key)->id, key, x); };
    // The model's chosen points in id order.
    const auto order = [&] {
        std::vector<uint32_t> keys;
        for (uint32_t k : model(chosen, 1, 0))
            if (x.count(k)) keys.push_back(k);
        return keys;
    };
    struct CaseT {
        const char* what;
        std::function<void(const std::vector<uint32_t>& ahead)> change;
    } cases[] = {
        {"nothing", [](const std::vector<uint32_t>&) {}},
        {"a point ahead moved", [&](const std::vector<uint32_t>& a) { move(a[4], -7.5); }},
        {"a point ahead deleted", [&](const std::vector<uint32_t>& a) { remove(a[2]); }},
        {"the next point deleted", [&](const std::vector<uint32_t>& a) { remove(a[0]); }},
    };
    TechPointCoordinateClassFilterC classes(0xFE);
    for (const CaseT& c : cases) {
        const std::vector<uint32_t> before = order();
        ASSERT_GT(before.size(), 12u) << c.what;
        CriterionC kind(0, 1);
        IteratorImplI* raw = nullptr;
        e->select(&classes, &kind, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        auto* records = dynamic_cast<KS7FilteredPointCoordIteratorC*>(
            dynamic_cast<KS7IteratorBaseImplC&>(*it).getRecordIterator());
        ASSERT_NE(records, nullptr) << c.what;
        const uint64_t runReads0 = KS7_PointReadCounters().classRunReads;
        std::vector<std::pair<uint32_t, double>> seen;
        for (size_t i = 0; it->not_done(); ++i) {
            d_Ref_AnyC ref;
            it->get_element(ref);
            seen.emplace_back(ref.peekOid().getKey(), xOf(ref));
            if (i == 5) c.change(std::vector<uint32_t>(before.begin() + 6, before.end()));
            it->advance();
        }
        std::vector<std::pair<uint32_t, double>> expected;
        for (size_t i = 0; i < 6; ++i) expected.push_back(seen[i]);
        const std::vector<uint32_t> now = order();
        const auto at = std::find(now.begin(), now.end(), seen[5].first);
        ASSERT_NE(at, now.end()) << c.what;
        for (auto i = at + 1; i != now.end(); ++i) expected.emplace_back(*i, x.at(*i));
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(seen[i].first, before[i]) << c.what;
        EXPECT_EQ(seen, expected) << c.what;
        // Behind its first two reads, a walk undisturbed takes its points from a run.
        const uint64_t fromRuns = KS7_PointReadCounters().classRunReads - runReads0;
        if (std::string(c.what) == "nothing") EXPECT_GE(fromRuns, seen.size() - 2) << c.what;
        EXPECT_GT(fromRuns, 0u) << c.what;
        // Each step a run serves is taken in place, without the iterator's virtual read:
        // undisturbed, every record the runs read ahead.
        const uint64_t inPlace = records->checkedTakes();
        if (std::string(c.what) == "nothing") EXPECT_EQ(inPlace, fromRuns) << c.what;
        EXPECT_LE(inPlace, fromRuns) << c.what;
        EXPECT_GT(inPlace, 0u) << c.what;
    }
    // Two class walks in turn, the first under the mask 0xFE, the second under the mask given
    // and choosing the classes given: each delivers its own model's points.
    CriterionC byId(0, 1);
    const auto walkInTurn = [&](uint32_t mask, std::function<bool(uint32_t)> classOf) {
        TechPointCoordinateClassFilterC other(mask);
        IteratorImplI *ra = nullptr, *rb = nullptr;
        e->select(&classes, &byId, &ra, nullptr);
        e->select(&other, &byId, &rb, nullptr);
        std::unique_ptr<IteratorImplI> ia(ra), ib(rb);
        const auto [seenA, seenB] = extent_test::inTurn(*ia, *ib);
        EXPECT_EQ(order(), seenA) << mask;
        std::vector<uint32_t> wantB;
        for (uint32_t k : model([&](const PointT& p) { return kLive(p) && classOf(p.coordClass); }, 1, 0))
            if (x.count(k)) wantB.push_back(k);
        EXPECT_EQ(wantB, seenB) << mask;
    };
    // Of points no point of the other: each read of one settles the other's run, which is read
    // anew.
    walkInTurn(0x01, [](uint32_t c) { return c == 50; });
    // Whose points overlap: each keeps its own one point per id and class, though the record
    // store's class memory is one per job.
    walkInTurn(0x81, [](uint32_t c) { return c == 50 || c == 45; });
    t.commit();
}

TEST_F(TechPointExtentTest, FilteredIteratorsOfOneJobUsedInTurnEachSeeTheirOwnPoints) {
    auto e = extent();
    d_TransactionC t;
    t.begin();
    TechPointIdFilterC a(u"A*", 1);
    TechPointIdFilterC q(u"Q*", 1);
    CriterionC c(0, 0);
    IteratorImplI *ra = nullptr, *rq = nullptr, *rp = nullptr;
    e->select(&a, &c, &ra, nullptr);
    e->select(&q, &c, &rq, nullptr);
    std::unique_ptr<IteratorImplI> ia(ra), iq(rq);
    std::vector<uint32_t> seenA, seenQ, seenPlain;
    while (ia->not_done() || iq->not_done()) {
        d_Ref_AnyC ref;
        if (ia->not_done()) {
            ia->get_element(ref);
            seenA.push_back(ref.peekOid().getKey());
            ia->advance();
        }
        if (iq->not_done()) {
            iq->get_element(ref);
            seenQ.push_back(ref.peekOid().getKey());
            iq->advance();
        }
    }
    EXPECT_EQ(model([](const PointT& p) { return kLive(p) && p.id[0] == 'A'; }, 0, 0), seenA);
    EXPECT_EQ(model([](const PointT& p) { return kLive(p) && p.id[0] == 'Q'; }, 0, 0), seenQ);
    // A plain iterator after the filtered ones sees every point, clearing the point block
    // once: nothing installs a block while it walks.
    const uint64_t clears = g_ullPlainFilterClears.load();
    e->select(nullptr, &c, &rp, nullptr);
    EXPECT_EQ(model([](const PointT&) { return true; }, 0, 0), walk(rp));
    EXPECT_EQ(1u, g_ullPlainFilterClears.load() - clears);

    // In turn with a filtered one, which installs its block at each step, the plain one
    // clears it again before each of its own.
    IteratorImplI *rf = nullptr, *rplain = nullptr;
    e->select(&a, &c, &rf, nullptr);
    e->select(nullptr, &c, &rplain, nullptr);
    std::unique_ptr<IteratorImplI> filtered(rf), plain(rplain);
    const uint64_t before = g_ullPlainFilterClears.load();
    const auto [seenFiltered, seenAll] = extent_test::inTurn(*filtered, *plain);
    EXPECT_EQ(model([](const PointT& p) { return kLive(p) && p.id[0] == 'A'; }, 0, 0), seenFiltered);
    EXPECT_EQ(model([](const PointT&) { return true; }, 0, 0), seenAll);
    EXPECT_GE(g_ullPlainFilterClears.load() - before, seenFiltered.size());

    // A block installed straight through the record store between two of its steps is
    // cleared before the next one too.
    IteratorImplI* rdirect = nullptr;
    e->select(nullptr, &c, &rdirect, nullptr);
    std::unique_ptr<IteratorImplI> direct(rdirect);
    KS7_POINTFILTER onlyA{};
    std::strcpy(onlyA.idPattern, "A*");
    std::vector<uint32_t> seenDirect;
    for (; direct->not_done(); direct->advance()) {
        d_Ref_AnyC ref;
        direct->get_element(ref);
        seenDirect.push_back(ref.peekOid().getKey());
        ASSERT_EQ(0, KS7_SetFilterPoint(handle(), &onlyA));
    }
    EXPECT_EQ(model([](const PointT&) { return true; }, 0, 0), seenDirect);
    t.commit();
}

// A plain walk's step that takes a record read ahead clears a block installed straight
// through the record store since its last step, as a step that reads does: the store holds
// no block after it, and the walk sees every point.
TEST_F(TechPointExtentTest, AStepTakenFromARunClearsABlockInstalledBeforeIt) {
    auto e = extent();
    d_TransactionC t;
    t.begin();
    const std::unique_ptr<IteratorImplI> it = iterator(*e, nullptr, 0, 0);
    KS7_POINTFILTER onlyA{};
    std::strcpy(onlyA.idPattern, "A*");
    std::vector<uint32_t> seen;
    const uint64_t runs0 = KS7_PointReadCounters().runReads;
    for (size_t step = 0; it->not_done(); ++step) {
        d_Ref_AnyC ref;
        it->get_element(ref);
        seen.push_back(ref.peekOid().getKey());
        if (step != 2) {
            it->advance();
            continue;
        }
        ASSERT_GT(KS7_PointReadCounters().runReads - runs0, 0u) << "records are waiting";
        ASSERT_EQ(0, KS7_SetFilterPoint(handle(), &onlyA));
        const uint64_t runs = KS7_PointReadCounters().runReads;
        it->advance();
        EXPECT_EQ(KS7_PointReadCounters().runReads, runs) << "the step took a record read ahead";
        KS7_POINTFILTER now{};
        ASSERT_EQ(0, KS7_GetFilterPoint(handle(), &now));
        EXPECT_STREQ(now.idPattern, "") << "the block is cleared";
    }
    EXPECT_EQ(model([](const PointT&) { return true; }, 0, 0), seen);
    t.commit();
}

// Points with large data blocks end a run early, in a plain walk and a class walk alike: the
// blocks of one run's records come to less than KS7_RUN_BLOCK_BYTES and one block more, and
// each walk still delivers its model's points.
TEST_F(TechPointExtentTest, RunsOfPointsWithLargeBlocksHoldBoundedBytes) {
    auto e = extent();
    d_TransactionC t;
    t.begin();
    constexpr uint16_t kBlock = 30000;   // a record holds at most 31,232 bytes
    std::vector<uint8_t> block(kBlock);
    for (const PointT& p : points) {
        KS7_POINTCOMBI r = recordOfId(p.id, p.key);
        KS7_FreeBlobPointCombi(handle(), &r);
        std::fill(block.begin(), block.end(), uint8_t(p.key));
        r.techPoint.dataBlock = block.data();
        r.techPoint.dataBlockLength = kBlock;
        ASSERT_EQ(KS7_UpdateTechPoint(handle(), &r.techPoint, nullptr, nullptr), 0) << p.key;
    }
    TechPointCoordinateClassFilterC classes(0xFE);
    struct CaseT {
        const char* what;
        const AnyFilterC* filter;
        uint32_t kind;
        PredicateT pass;
        uint64_t KS7_POINTREADSTATS::*fromRuns;
    } cases[] = {
        {"plain walk by key", nullptr, 0, [](const PointT&) { return true; }, &KS7_POINTREADSTATS::runReads},
        {"class walk by id", &classes, 1, [](const PointT& p) { return kLive(p) && p.coordClass != 50; },
         &KS7_POINTREADSTATS::classRunReads},
    };
    for (const CaseT& c : cases) {
        KS7_PointReadCounters().runBlockBytesMost = 0;
        const uint64_t fromRuns0 = KS7_PointReadCounters().*c.fromRuns;
        EXPECT_EQ(model(c.pass, c.kind, 0), select(*e, c.filter, c.kind, 0)) << c.what;
        EXPECT_GT(KS7_PointReadCounters().*c.fromRuns - fromRuns0, 0u) << c.what << ": runs were read";
        const uint64_t most = KS7_PointReadCounters().runBlockBytesMost;
        EXPECT_GE(most, KS7_RUN_BLOCK_BYTES) << c.what << ": a run reached the bound";
        EXPECT_LT(most, KS7_RUN_BLOCK_BYTES + kBlock) << c.what;
    }
    t.commit();
}

// Walks by key, forward and back, with changes between steps drawn from seeded draws: a point
// ahead or the next one moved or deleted, a point behind or the current one moved, a point
// added, the transaction checkpointed, or rolled back and begun again. Every step delivers what
// a read from the point the walk stands on delivers at that moment: the model's next point in
// key order, with its current x (a rollback puts the model back to the last checkpoint).
TEST_F(TechPointExtentTest, SeededChangesBetweenStepsOfAKeyWalkAgreeWithTheModel) {
    ClassMapperI* mapper = storage->createClassMapper(2);
    auto e = extent();
    std::map<uint32_t, double> x, kept;
    std::map<uint32_t, std::string> idOf;
    for (const PointT& p : points) {
        x[p.key] = p.x;
        idOf[p.key] = p.id;
    }
    int added = 0, steps = 0, changes = 0, rollbacks = 0;
    const uint64_t runReads0 = KS7_PointReadCounters().runReads;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const bool back = seed % 2 == 0;
        // The record layer's writes below run in the job's own transaction, begun, checkpointed,
        // rolled back and committed through the record store's transaction hooks.
        d_TransactionC t;
        t.begin();
        const auto begin = [&] { ASSERT_EQ(0, KS7_OnStartTransaction(handle())); };
        begin();
        kept = x;
        const std::unique_ptr<IteratorImplI> it = iterator(*e, nullptr, 0, back ? 1 : 0);
        // The model's point after key in the walk's direction, 0 at the end.
        const auto after = [&](uint32_t key) -> uint32_t {
            if (back) {
                auto i = x.lower_bound(key);
                return i == x.begin() ? 0u : std::prev(i)->first;
            }
            auto i = x.upper_bound(key);
            return i == x.end() ? 0u : i->first;
        };
        // A point of the model at random among those ahead of key (next: the next one) or
        // behind it, 0 when there is none.
        const auto pick = [&](uint32_t key, bool ahead, bool next) -> uint32_t {
            std::vector<uint32_t> keys;
            for (const auto& [k, v] : x)
                if (k != key && ((k > key) == (ahead != back))) keys.push_back(k);
            if (back) std::reverse(keys.begin(), keys.end());
            if (keys.empty()) return 0;
            if (next) return ahead ? keys.front() : keys.back();
            return keys[rng() % keys.size()];
        };
        uint32_t expected = back ? x.rbegin()->first : x.begin()->first;
        for (int step = 0; it->not_done(); ++step) {
            ASSERT_LT(step, 400) << "seed " << seed;
            d_Ref_AnyC ref;
            it->get_element(ref);
            const uint32_t key = ref.peekOid().getKey();
            ASSERT_EQ(key, expected) << "seed " << seed << ", step " << step;
            ASSERT_EQ(xOfPoint(mapper, ref), x.at(key)) << "seed " << seed << ", step " << step;
            ++steps;
            const uint32_t draw = rng() % 16;
            const double to = -1.0 - double(rng() % 1000);
            uint32_t other = 0;
            switch (draw) {
                case 0:
                case 1:
                case 2:
                case 5:  // a point ahead, the next one, or one behind, moved
                    other = pick(key, draw != 5, draw == 2);
                    if (other) movePoint(idOf.at(other), other, to, x);
                    break;
                case 3:
                case 4:  // a point ahead or the next one deleted
                    other = pick(key, true, draw == 4);
                    if (other) removePoint(idOf.at(other), other, x);
                    break;
                case 6:
                    movePoint(idOf.at(key), key, to, x);
                    other = key;
                    break;
                case 7: {
                    KS7_POINTCOMBI r{};
                    const std::string id = "N" + std::to_string(++added);
                    std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "%s", id.c_str());
                    r.techPoint.classA = 15;
                    r.techPoint.positionType = 1;
                    r.techPoint.coordY = to;
                    ASSERT_EQ(0u, KS7_AddPointCombi(handle(), &r, 0, 0)) << id;
                    KS7_POINTCOMBI found = recordOfId(id, 0);
                    other = found.techPoint.key;
                    KS7_FreeBlobPointCombi(handle(), &found);
                    ASSERT_NE(other, 0u);
                    idOf[other] = id;
                    x[other] = to;
                    break;
                }
                case 8:
                    ASSERT_EQ(0, KS7_OnCheckPointTransaction(handle()));
                    kept = x;
                    other = 1;
                    break;
                case 9:
                    if (!x.count(key) || !kept.count(key)) break;  // the current point stays
                    ASSERT_EQ(0, KS7_OnAbortTransaction(handle()));
                    begin();
                    x = kept;
                    other = 1;
                    ++rollbacks;
                    break;
                default: break;
            }
            if (other) ++changes;
            expected = after(key);
            it->advance();
        }
        EXPECT_EQ(expected, 0u) << "seed " << seed << ": the walk ended early";
        ASSERT_EQ(0, KS7_OnCommitTransaction(handle()));
        t.commit();
    }
    EXPECT_GT(changes, 100);
    EXPECT_GT(rollbacks, 3);
    EXPECT_GT(KS7_PointReadCounters().runReads - runReads0, uint64_t(steps) / 4) << "steps took records read ahead";
}

}  // namespace

namespace {

using extent_test::TryLockAtC;

// A job of many rejected points (class 15) with one match (class 25) at the end, written
// through the record layer, read through an object-layer database.
class LongScanTest : public extent_test::JobTest {
protected:
    static constexpr int kRejected = 10500;  // more than one call's allowance of 10,000
    void SetUp() override {
        openNewJob("Scan");
        const auto h = static_cast<uint16_t>(storage->getProjectHandle());
        KS7_APPLICATION app{};
        std::strcpy(app.applId, "survey");
        ASSERT_EQ(0, KS7_AddApplication(h, &app));
        application = app.key;
        ASSERT_EQ(0, KS7_SetSecurityLevel(h, 2));  // no flush after every insert
        for (int i = 0; i <= kRejected; ++i) {
            KS7_POINTCOMBI r{};
            std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "R%d", i);
            r.techPoint.classA = i == kRejected ? 25 : 15;
            r.techPoint.positionType = 1;
            r.techPoint.time = i;
            r.techPoint.applicationKey = i == kRejected || i % 2 == 0 ? application : 0;
            ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
            if (i == kRejected) matchKey = r.techPoint.key ? r.techPoint.key : r.abstractPoint.key;
        }
        t.begin();
    }
    void TearDown() override {
        t.abort();
        KS7StorageC::setMapperMaker(2, nullptr);
        db.reset();
    }
    std::vector<uint32_t> walkFiltered(const AnyFilterC& filter, StorageHookI* hook) {
        ClassMapperI* mapper = storage->createClassMapper(2);
        std::unique_ptr<ExtentImplI> e(mapper->createExtentImpl());
        IteratorImplI* raw = nullptr;
        e->select(&filter, nullptr, &raw, hook);
        std::unique_ptr<IteratorImplI> impl(raw);
        std::vector<uint32_t> keys;
        while (impl->not_done()) {
            d_Ref_AnyC ref;
            impl->get_element(ref);
            keys.push_back(ref.peekOid().getKey());
            impl->advance();
        }
        return keys;
    }
    d_TransactionC t;
    uint32_t application = 0, matchKey = 0;
};

// One job for every case (writing it takes the time).
TEST_F(LongScanTest, AScanPastTheAllowanceFindsTheMatchATryLockEndsItAndOnlyPassingPointsLoad) {
    TechPointCoordinateClassFilterC cls25(0x08);
    ASSERT_NE(0u, matchKey);
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, walkFiltered(cls25, nullptr));
    TryLockAtC never(0);
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, walkFiltered(cls25, &never));
    EXPECT_GT(never.calls, 0);  // asked between the calls of the long scan (3368 answered)
    TryLockAtC at1(1);
    EXPECT_TRUE(walkFiltered(cls25, &at1).empty());  // stopped, no error
    EXPECT_EQ(1, at1.calls);
    // Class 25 in the block, the application in the rest list: one point is loaded.
    EntityFilterListC<TechnicalPointC> list(true);
    TechPointApplicationFilterC app(codec::getRef<ApplicationC>(*storage, application));
    list.appendFilter(&cls25);
    list.appendFilter(&app);
    storage->deleteClassMappers();
    KS7StorageC::setMapperMaker(2, &extent_test::makeCountingMapper<2>);
    extent_test::g_finds = 0;
    EXPECT_EQ(std::vector<uint32_t>{matchKey}, walkFiltered(list, nullptr));
    EXPECT_EQ(1, extent_test::g_finds);
}

}  // namespace

namespace {

// Heap figures mean nothing under the sanitizers' allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainHeap = false;
#else
constexpr bool kPlainHeap = true;
#endif
#else
constexpr bool kPlainHeap = true;
#endif

// Walking a large job keeps the record cache at its eight entries and the heap flat:
// every record an iteration reaches is handed over and dropped again. Writing the job
// takes minutes on a busy disk, so the test runs only when DBS_LONG_POINTS names the
// number of points (100000 for the full size).
class LongWalkTest : public extent_test::JobTest {
protected:
    void TestBody() override {}
};

// The cache's record of the technical point key, checked against the model's id and x: the
// record, or none (a failure) where the cache holds no point of the key.
static const KS7_POINTCOMBI* CachedPoint(KS7StorageCacheC& cache, DbHandleC* db, uint32_t key, const std::string& id,
                                        double x) {
    const KS7StorageCacheEntryC* entry = cache.find(ObjectIdC(db, 2, key));
    if (!entry || entry->getSize() != sizeof(KS7_POINTCOMBI)) {
        ADD_FAILURE() << "the cache holds no point of the key";
        return nullptr;
    }
    const auto* r = static_cast<const KS7_POINTCOMBI*>(entry->getData());
    EXPECT_EQ(r->techPoint.key, key);
    EXPECT_EQ(r->techPoint.coordY, x);
    EXPECT_EQ(std::string(r->abstractPoint.pointId), id);
    return r;
}

// A walk's cache entries name the records it takes from its runs where they lie: they copy
// them before the next run is read into the room and before the walk is gone, so that the
// cache holds the last eight points it reached as stored, whatever came of the runs since
// (the sanitized build also reports a read of a freed room). Two walks in turn lend to the
// one cache, the second started later so that their runs end apart; a point with a data
// block is copied at once (its entry releases the block). The model: id and x of each key.
TEST(LentRecords, TheCacheHoldsTheLastPointsOfWalksAsStoredAcrossTheirRunsAndTheirEnd) {
    LongWalkTest job;
    job.openNewJob("Lent");
    const uint16_t h = job.handle();
    constexpr int n = 3 * int(KS7TechPointRowC::RUN_CAPACITY) + 40;
    struct ModelT {
        std::string id;
        double x;
        bool block;
    };
    std::map<uint32_t, ModelT> model;
    for (int i = 0; i < n; ++i) {
        KS7_POINTCOMBI r{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "Q%d", i);
        r.techPoint.classA = 15;
        r.techPoint.positionType = 1;
        r.techPoint.coordY = 0.5 * i;  // the position's x
        uint8_t block[3] = {7, 8, uint8_t(i)};
        const bool withBlock = i % 7 == 3;
        if (withBlock) {
            r.techPoint.dataBlock = block;
            r.techPoint.dataBlockLength = sizeof block;
        }
        ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
        model[r.techPoint.key ? r.techPoint.key : r.abstractPoint.key] = {r.abstractPoint.pointId, 0.5 * i, withBlock};
    }
    d_TransactionC t;
    t.begin();
    ClassMapperI* points = job.storage->createClassMapper(2);
    ClassMapperI* abstract = job.storage->createClassMapper(1);
    std::unique_ptr<ExtentImplI> e(points->createExtentImpl());
    KS7StorageCacheC& cache = job.storage->getCache();
    DbHandleC* dbHandle = job.db->peekDbHandle();
    std::vector<uint32_t> reached;  // by both walks, in turn
    // The entries of the last eight points reached (the cache's eight newest), and the newest as the mappers read it (one
    // without a data block).
    const auto check = [&](const char* when) {
        ASSERT_FALSE(reached.empty());
        const size_t last = std::min<size_t>(reached.size(), KS7StorageCacheC::CAPACITY);
        for (size_t i = reached.size() - last; i < reached.size(); ++i) {
            const uint32_t key = reached[i];
            SCOPED_TRACE(std::string(when) + ", key " + std::to_string(key));
            const ModelT& m = model.at(key);
            if (const KS7_POINTCOMBI* r = CachedPoint(cache, dbHandle, key, m.id, m.x))
                EXPECT_EQ(r->techPoint.dataBlock != nullptr, m.block);
        }
        const uint32_t key = reached.back();
        if (model.at(key).block) return;  // its bytes are no bag
        d_ObjectC* tp = points->Find(ObjectIdC(dbHandle, 2, key));
        d_ObjectC* ap = abstract->Find(ObjectIdC(dbHandle, 1, key));
        ASSERT_NE(tp, nullptr);
        ASSERT_NE(ap, nullptr);
        EXPECT_EQ(static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinatePoint().getX(), model.at(key).x);
        EXPECT_EQ(std::u16string(static_cast<AbstractPointC*>(ap)->getPointId()),
                  std::u16string(model.at(key).id.begin(), model.at(key).id.end()));
        d_ObjectC::destroy(ap);
        d_ObjectC::destroy(tp);
    };
    const auto walk = [&] {
        IteratorImplI* raw = nullptr;
        e->select(nullptr, nullptr, &raw, nullptr);
        return std::unique_ptr<IteratorImplI>(raw);
    };
    // The element a walk stands on: the cache's newest entry.
    const auto stand = [&](IteratorImplI& it, std::vector<uint32_t>& walked) {
        d_Ref_AnyC ref;
        it.get_element(ref);
        walked.push_back(ref.peekOid().getKey());
        reached.push_back(walked.back());
    };
    const auto step = [&](IteratorImplI& it, std::vector<uint32_t>& walked) {
        it.advance();
        if (it.not_done()) stand(it, walked);
    };
    const uint64_t copies0 = storageCacheCounts().loanCopies;
    std::vector<uint32_t> first, second;
    std::unique_ptr<IteratorImplI> a = walk();
    stand(*a, first);
    for (int i = 0; i < 60; ++i) {
        step(*a, first);
        check("the first walk alone");
    }
    std::unique_ptr<IteratorImplI> b = walk();
    stand(*b, second);
    check("the second walk's first");
    while (a->not_done()) {
        step(*a, first);
        check("the first walk");
        step(*b, second);
        check("the second walk");
    }
    // The first walk reached every point once, in key order; the second, stopped inside a
    // run, the points up to there.
    std::vector<uint32_t> keys;
    for (const auto& [key, m] : model) keys.push_back(key);
    EXPECT_EQ(first, keys);
    ASSERT_TRUE(b->not_done());
    EXPECT_EQ(second, std::vector<uint32_t>(keys.begin(), keys.begin() + std::ptrdiff_t(second.size())));
    const uint64_t copiesInWalks = storageCacheCounts().loanCopies - copies0;
    EXPECT_GT(copiesInWalks, 0u) << "entries named records of runs read anew";
    a.reset();
    check("the first walk gone");
    b.reset();
    check("both walks gone");
    EXPECT_GT(storageCacheCounts().loanCopies - copies0, copiesInWalks) << "the second walk's last entries were lent";
    t.commit();
}

// The same cache through what else can come between a walk's steps: a clone that walks on
// its own, a reset to the first point inside a run, a clear of the cache, an update of a
// point reached (its entry keeps the point as reached, as a copy would; a walk
// that reaches it again reads it as written) and an abort before the walks go. The model:
// id and x of each key as stored, and of each reached point as it was when reached.
TEST(LentRecords, TheCacheHoldsThePointsAsReachedAcrossClonesResetsClearsAndUpdates) {
    LongWalkTest job;
    job.openNewJob("LentMore");
    const uint16_t h = job.handle();
    constexpr int n = 2 * int(KS7TechPointRowC::RUN_CAPACITY) + 30;
    struct ModelT {
        std::string id;
        double x;
    };
    std::map<uint32_t, ModelT> stored;
    for (int i = 0; i < n; ++i) {
        KS7_POINTCOMBI r{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "R%d", i);
        r.techPoint.classA = 15;
        r.techPoint.positionType = 1;
        r.techPoint.coordY = 0.25 * i;
        ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
        stored[r.techPoint.key ? r.techPoint.key : r.abstractPoint.key] = {r.abstractPoint.pointId, 0.25 * i};
    }
    std::vector<uint32_t> keys;
    for (const auto& [key, m] : stored) keys.push_back(key);
    auto t = std::make_unique<d_TransactionC>();
    t->begin();
    ClassMapperI* points = job.storage->createClassMapper(2);
    std::unique_ptr<ExtentImplI> e(points->createExtentImpl());
    KS7StorageCacheC& cache = job.storage->getCache();
    DbHandleC* dbHandle = job.db->peekDbHandle();
    std::vector<std::pair<uint32_t, ModelT>> reached;  // since the cache was last cleared
    const auto check = [&](const std::string& when) {
        const size_t last = std::min<size_t>(reached.size(), KS7StorageCacheC::CAPACITY);
        ASSERT_EQ(cache.count(), last) << when;
        for (size_t i = reached.size() - last; i < reached.size(); ++i) {
            const auto& [key, m] = reached[i];
            SCOPED_TRACE(when + ", key " + std::to_string(key));
            CachedPoint(cache, dbHandle, key, m.id, m.x);
        }
        if (reached.empty()) return;
        d_ObjectC* tp = points->Find(ObjectIdC(dbHandle, 2, reached.back().first));
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinatePoint().getX(), reached.back().second.x)
            << when;
        d_ObjectC::destroy(tp);
    };
    // The walk's element, reached: the cache's newest entry; walked counts its steps.
    const auto stand = [&](IteratorImplI& it, std::vector<uint32_t>& walked) {
        ASSERT_TRUE(it.not_done());
        d_Ref_AnyC ref;
        it.get_element(ref);
        const uint32_t key = ref.peekOid().getKey();
        walked.push_back(key);
        reached.emplace_back(key, stored.at(key));
    };
    const auto steps = [&](IteratorImplI& it, std::vector<uint32_t>& walked, int count, const char* who) {
        for (int i = 0; i < count && !testing::Test::HasFatalFailure(); ++i) {
            it.advance();
            if (!it.not_done()) return;
            stand(it, walked);
            check(std::string(who) + " step " + std::to_string(walked.size()));
        }
    };
    // The keys a walk must have reached: from from, in key order.
    const auto inOrder = [&](const std::vector<uint32_t>& walked, size_t from = 0) {
        return walked == std::vector<uint32_t>(keys.begin() + std::ptrdiff_t(from),
                                               keys.begin() + std::ptrdiff_t(from + walked.size()));
    };
    IteratorImplI* raw = nullptr;
    e->select(nullptr, nullptr, &raw, nullptr);
    std::unique_ptr<IteratorImplI> a(raw);
    std::vector<uint32_t> first;
    stand(*a, first);
    steps(*a, first, 40, "first");
    // A clone inside the run: its own reads, the same points.
    std::unique_ptr<IteratorImplI> b(a->clone());
    std::vector<uint32_t> second(first);
    steps(*b, second, 30, "clone");
    steps(*a, first, 30, "first after the clone");
    EXPECT_TRUE(inOrder(first));
    EXPECT_TRUE(inOrder(second));
    // The clone back to the first point inside its run, then on across the run's end.
    b->reset(0);
    second.clear();
    stand(*b, second);
    check("the clone reset");
    steps(*b, second, int(KS7TechPointRowC::RUN_CAPACITY) + 10, "clone after its reset");
    EXPECT_TRUE(inOrder(second));
    // The cache cleared (as the storage's checkpoints, commits, aborts and close clear it);
    // the walks go on.
    cache.clear();
    reached.clear();
    check("after the checkpoint");
    steps(*a, first, 20, "first after the checkpoint");
    // An update of the point the first walk stands on: its entry keeps it as reached.
    const uint32_t moved = first.back();
    {
        const auto* entry = cache.find(ObjectIdC(dbHandle, 2, moved));
        ASSERT_NE(entry, nullptr);
        KS7_TECHPOINT part = static_cast<const KS7_POINTCOMBI*>(entry->getData())->techPoint;
        part.coordY = 1000.5;
        ASSERT_EQ(0, KS7_UpdateTechPoint(h, &part, nullptr, nullptr));
        stored[moved].x = 1000.5;
    }
    check("after the update");
    steps(*a, first, 20, "first after the update");
    steps(*b, second, 20, "clone after the update");
    EXPECT_TRUE(inOrder(first));
    EXPECT_TRUE(inOrder(second));
    // The clone, walked again from the first point, reaches the point as written.
    b->reset(0);
    second.clear();
    stand(*b, second);
    steps(*b, second, n, "clone walked again");
    EXPECT_EQ(second, keys);
    // The storage's abort clears the cache before the walks go.
    job.storage->abortTransaction();
    t->abort();
    reached.clear();
    b.reset();
    a.reset();
    EXPECT_EQ(cache.count(), 0);
}

// The room a walk reads its runs ahead into goes, when the walk ends, to the thread's next
// walk: walks in turn (by key, of one class in id order, by key again, each over more than
// two runs) allocate one room between them, and each reaches its points as stored, where
// the room held the records of another walk and another filter before; a walk that starts
// while another holds the room allocates one of its own. The model: id, x and class of each
// key; the points of a class in the order of their ids.
TEST(LentRecords, WalksInTurnShareOneRoomAndReachTheirPointsAsStored) {
    LongWalkTest job;
    job.openNewJob("Rooms");
    const uint16_t h = job.handle();
    constexpr int n = 3 * int(KS7TechPointRowC::RUN_CAPACITY) + 50;
    struct ModelT {
        std::string id;
        double x;
        uint8_t cls;
    };
    std::map<uint32_t, ModelT> model;
    for (int i = 0; i < n; ++i) {
        KS7_POINTCOMBI r{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "W%d", (i * 37) % n);
        r.techPoint.classA = i % 3 == 1 ? 25 : 15;
        r.techPoint.positionType = 1;
        r.techPoint.coordY = 0.5 * i;
        ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
        model[r.techPoint.key ? r.techPoint.key : r.abstractPoint.key] = {r.abstractPoint.pointId, 0.5 * i,
                                                                         r.techPoint.classA};
    }
    std::vector<uint32_t> byKey, ofClass;
    for (const auto& [key, m] : model) {
        byKey.push_back(key);
        if (m.cls == 25) ofClass.push_back(key);
    }
    std::sort(ofClass.begin(), ofClass.end(),
              [&](uint32_t a, uint32_t b) { return idLess(model.at(a).id, model.at(b).id); });
    d_TransactionC t;
    t.begin();
    ClassMapperI* points = job.storage->createClassMapper(2);
    ClassMapperI* abstract = job.storage->createClassMapper(1);
    std::unique_ptr<ExtentImplI> e(points->createExtentImpl());
    DbHandleC* dbHandle = job.db->peekDbHandle();
    TechPointCoordinateClassFilterC cls25(0x08);
    const CriterionC keyOrder(0, 0), idOrder(0, 1);
    const auto open = [&](const AnyFilterC* filter, const CriterionC& order) {
        IteratorImplI* raw = nullptr;
        e->select(filter, &order, &raw, nullptr);
        return std::unique_ptr<IteratorImplI>(raw);
    };
    // The keys of a walk to its end, each point checked as the mappers read it.
    const auto walk = [&](IteratorImplI& it, const char* what) {
        std::vector<uint32_t> keys;
        for (; it.not_done(); it.advance()) {
            d_Ref_AnyC ref;
            it.get_element(ref);
            const uint32_t key = ref.peekOid().getKey();
            keys.push_back(key);
            SCOPED_TRACE(std::string(what) + ", key " + std::to_string(key));
            d_ObjectC* tp = points->Find(ref.peekOid());
            d_ObjectC* ap = abstract->Find(ObjectIdC(dbHandle, 1, key));
            if (!tp || !ap) {
                ADD_FAILURE() << "a point reached is not found";
                break;
            }
            const ModelT& m = model.at(key);
            EXPECT_EQ(static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinatePoint().getX(), m.x);
            EXPECT_EQ(static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinateClass(), m.cls);
            EXPECT_EQ(std::u16string(static_cast<AbstractPointC*>(ap)->getPointId()),
                      std::u16string(m.id.begin(), m.id.end()));
            d_ObjectC::destroy(ap);
            d_ObjectC::destroy(tp);
        }
        return keys;
    };
    const uint64_t rooms0 = g_ullRunRoomsMade.load();
    {
        std::unique_ptr<IteratorImplI> a = open(nullptr, keyOrder);
        EXPECT_EQ(walk(*a, "by key"), byKey);
    }
    const uint64_t rooms1 = g_ullRunRoomsMade.load();
    EXPECT_LE(rooms1 - rooms0, 1u) << "the first walk takes a room kept before or allocates one";
    {
        // The first walk's last points stay in the cache as stored while the next walk reads
        // its runs into the room they were taken from (it reaches three points, which leave
        // five of them).
        std::unique_ptr<IteratorImplI> b = open(&cls25, idOrder);
        b->advance();
        b->advance();
        ASSERT_TRUE(b->not_done());
        KS7StorageCacheC& cache = job.storage->getCache();
        for (size_t i = byKey.size() - 5; i < byKey.size(); ++i) {
            const uint32_t key = byKey[i];
            SCOPED_TRACE("the first walk's key " + std::to_string(key));
            CachedPoint(cache, dbHandle, key, model.at(key).id, model.at(key).x);
        }
    }
    {
        std::unique_ptr<IteratorImplI> b = open(&cls25, idOrder);
        EXPECT_EQ(walk(*b, "of class 25"), ofClass);
    }
    {
        std::unique_ptr<IteratorImplI> c = open(nullptr, keyOrder);
        EXPECT_EQ(walk(*c, "by key again"), byKey);
    }
    EXPECT_EQ(g_ullRunRoomsMade.load(), rooms1) << "the walks after the first took its room";
    // Two walks at once: the second allocates a room; both rooms are kept no longer than one.
    {
        std::unique_ptr<IteratorImplI> a = open(nullptr, keyOrder);
        ASSERT_TRUE(a->not_done());
        a->advance();
        std::unique_ptr<IteratorImplI> b = open(nullptr, keyOrder);
        EXPECT_EQ(walk(*b, "beside another"), byKey);
        EXPECT_EQ(g_ullRunRoomsMade.load(), rooms1 + 1);
        std::vector<uint32_t> rest = walk(*a, "the other");
        rest.insert(rest.begin(), byKey.begin(), byKey.begin() + 1);
        EXPECT_EQ(rest, byKey);
    }
    {
        std::unique_ptr<IteratorImplI> c = open(&cls25, idOrder);
        EXPECT_EQ(walk(*c, "of class 25 again"), ofClass);
    }
    EXPECT_EQ(g_ullRunRoomsMade.load(), rooms1 + 1);
    t.commit();
}

// A room is kept for its own thread only: a walk on a thread of its own allocates a room
// beside the one this thread keeps, reaches its points as stored, and the room it keeps
// goes with its thread (the sanitized build reports a room left behind as a leak); this
// thread's next walk still takes the room it kept.
TEST(LentRecords, AThreadsKeptRoomIsItsOwnAndGoesWithTheThread) {
    LongWalkTest job;
    job.openNewJob("Threads");
    const uint16_t h = job.handle();
    constexpr int n = 2 * int(KS7TechPointRowC::RUN_CAPACITY) + 10;
    std::map<uint32_t, double> model;  // x of each key
    for (int i = 0; i < n; ++i) {
        KS7_POINTCOMBI r{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "T%d", i);
        r.techPoint.classA = 15;
        r.techPoint.positionType = 1;
        r.techPoint.coordY = 0.25 * i;
        ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
        model[r.techPoint.key ? r.techPoint.key : r.abstractPoint.key] = 0.25 * i;
    }
    ClassMapperI* points = job.storage->createClassMapper(2);
    std::unique_ptr<ExtentImplI> e(points->createExtentImpl());
    const CriterionC keyOrder(0, 0);
    // The keys and x of a walk by key to its end, each in its own transaction.
    const auto walk = [&] {
        std::map<uint32_t, double> reached;
        d_TransactionC t;
        t.begin();
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &keyOrder, &raw, nullptr);
        std::unique_ptr<IteratorImplI> it(raw);
        for (; it->not_done(); it->advance()) {
            d_Ref_AnyC ref;
            it->get_element(ref);
            d_ObjectC* tp = points->Find(ref.peekOid());
            if (!tp) break;
            reached[ref.peekOid().getKey()] = static_cast<TechnicalPointC*>(tp)->getPosition().getCoordinatePoint().getX();
            d_ObjectC::destroy(tp);
        }
        it.reset();
        t.commit();
        return reached;
    };
    EXPECT_EQ(walk(), model);  // this thread keeps a room
    const uint64_t rooms0 = g_ullRunRoomsMade.load();
    for (int round = 0; round < 2; ++round) {
        std::map<uint32_t, double> reached;
        std::thread([&] { reached = walk(); }).join();
        EXPECT_EQ(reached, model) << round;
        EXPECT_EQ(g_ullRunRoomsMade.load(), rooms0 + round + 1) << "each thread allocates a room of its own";
    }
    EXPECT_EQ(walk(), model);
    EXPECT_EQ(g_ullRunRoomsMade.load(), rooms0 + 2) << "this thread took the room it kept";
}

TEST(LongWalk, ALargeJobWalkedWithAndWithoutTheApplicationFilterKeepsCacheAndHeapFlat) {
    const char* env = std::getenv("DBS_LONG_POINTS");
    const int n = env ? std::atoi(env) : 0;
    if (n <= 0) GTEST_SKIP() << "set DBS_LONG_POINTS (e.g. 100000) to run";
    LongWalkTest job;
    job.openNewJob("Long");
    const uint16_t h = job.handle();
    KS7_APPLICATION app{};
    std::strcpy(app.applId, "survey");
    ASSERT_EQ(0, KS7_AddApplication(h, &app));
    ASSERT_EQ(0, KS7_SetSecurityLevel(h, 2));  // no flush after every insert
    for (int i = 0; i < n; ++i) {
        KS7_POINTCOMBI r{};
        std::snprintf(r.abstractPoint.pointId, sizeof r.abstractPoint.pointId, "L%d", i);
        r.techPoint.classA = 15;
        r.techPoint.positionType = 1;
        r.techPoint.time = i;
        r.techPoint.applicationKey = i % 3 == 0 ? app.key : 0;
        ASSERT_EQ(0, KS7_AddPointCombi(h, &r, 0, 0)) << i;
    }
    d_TransactionC t;
    t.begin();
    ClassMapperI* mapper = job.storage->createClassMapper(2);
    std::unique_ptr<ExtentImplI> e(mapper->createExtentImpl());
    TechPointApplicationFilterC byApp(codec::getRef<ApplicationC>(*job.storage, app.key));
    const auto walkAll = [&](const AnyFilterC* filter) {
        IteratorImplI* raw = nullptr;
        e->select(filter, nullptr, &raw, nullptr);
        std::unique_ptr<IteratorImplI> impl(raw);
        int seen = 0;
        uint16_t most = 0;
        for (; impl->not_done(); impl->advance(), ++seen) {
            d_Ref_AnyC ref;
            impl->get_element(ref);
            d_ObjectC::destroy(mapper->Find(ref.peekOid()));
            most = std::max(most, job.storage->getCache().count());
        }
        EXPECT_LE(most, 8u);
        return seen;
    };
    // A first walk of each kind warms what stays (mapper, record layer buffers).
    EXPECT_EQ(n, walkAll(nullptr));
    EXPECT_EQ((n + 2) / 3, walkAll(&byApp));
    const size_t before = mallinfo2().uordblks;
    EXPECT_EQ(n, walkAll(nullptr));
    EXPECT_EQ((n + 2) / 3, walkAll(&byApp));
    const size_t after = mallinfo2().uordblks;
    if (kPlainHeap) {
        EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20);
    }
    t.commit();
}

}  // namespace
