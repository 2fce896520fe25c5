// The technical-point and feature filter kinds against the oracle on a job of real
// record-store files. Points are read with a status filter (0, 0) so that hidden ones count;
// a selection without a status kind hides status bit 1. Each kind alone, in a list with a
// partner kind, through every selecting operation; the selection-time refusals; the
// converter's two lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FilterOracle.h"
#include "ODM_DbFeatureFilters.h"
#include "ODM_DbTechPointFilters.h"

namespace ODM::TEST {
namespace {

using PointOracleTest = JobFileFixture;

// Class bits 1 to 128 stand for the codes 50, 15, 20, 25, 30, 35, 40, 45.
constexpr uint32_t kClassOfBit[] = {50, 15, 20, 25, 30, 35, 40, 45};
// Turns a coordinate class into its mask bit by its place in the table: class 20 stands at index 2
// and gives 4, class 50 at index 0 gives 1. A class outside the table gives 0 and therefore passes
// no mask.
uint32_t classBit(uint32_t cls) {
    for (uint32_t i = 0; i < 8; ++i)
        if (kClassOfBit[i] == cls) return 1u << i;
    return 0;
}

// The points' system: grid, local datum (a position's default datum kind), no height.
const ODM::CoordinateReferenceSystemC kGrid(3, 1, 0);

// The corners carry heights -1 and 1, so the points of this test, all written with height 0, lie
// between them. Only x and y decide in the expectations.
SDI::RectangleC rectangle(double x0, double y0, double x1, double y1) {
    return SDI::RectangleC(ODM::RectangleC(kGrid, ODM::CoordinatePointC(x0, y0, -1.0), ODM::CoordinatePointC(x1, y1, 1.0)));
}

// The rows below are written as technical points, then each filter is compared with a predicate
// that reads the stored objects back. Two points, P10 and Q1, have status bit 1 set and are hidden
// from selections without a status filter, which is why several counts are smaller than the table
// suggests.
TEST_F(PointOracleTest, TechnicalPoints) {
    const struct {
        const char16_t* id;
        uint32_t cls, status;
        double time, x, y;
        bool ofApplication;
    } rows[] = {
        {u"P1", 20, 0x0, 1.0, 5.0, 5.0, true},      {u"P1", 40, 0x0, 2.0, 50.0, 50.0, false},  // two determinations
        {u"P10", 15, 0x1, -1.0, 5.0, 5.0, false},   {u"P2", 25, 0x200, 2.0, 10.0, 10.0, true},  // on a bound
        {u"Q1", 30, 0x23F, 3.0, 5.0, 5.0, false},   {u"Q2", 35, 0x0, 0.0, 100.0, 100.0, false},
        {u"R1", 45, 0x0, 2.0, 25.0, 25.0, false},   {u"S1", 50, 0x0, 4.0, 5.0, 5.0, true},      // class 50 inside
    };
    // Codes of the abstract points: D1 and D3 in group G1, D2 in G2.
    const std::map<std::u16string, std::vector<int>> codesOf = {
        {u"P1", {0}}, {u"P2", {1}}, {u"Q1", {1, 2}}, {u"R1", {2}}};
    // Keys are the only link between the writing lambda and the filters, which fetch the
    // application, groups and descriptors again by key.
    uint32_t appKey = 0, groupKeys[2] = {}, descrKeys[3] = {};
    writeJob([&](d_TransactionC& t) {
        DbApplicationC* app = DbApplicationC::create(*database);
        app->setApplId(u"Survey");
        DbCodeGroupC* groups[2];
        for (int g = 0; g < 2; ++g) {
            groups[g] = DbCodeGroupC::create(*database);
            groups[g]->setName(g == 0 ? u"G1" : u"G2");
        }
        t.checkpoint();
        appKey = app->getObjectKey();
        DbCodeDescriptorC* descr[3];
        for (int d = 0; d < 3; ++d) {
            descr[d] = DbCodeDescriptorC::create(*database);
            descr[d]->setCodeId(d == 0 ? u"D1" : d == 1 ? u"D2" : u"D3");
            descr[d]->setCodeGroup(DbCodeGroupRefC(groups[d == 1 ? 1 : 0]));
        }
        std::map<std::u16string, DbAbstractPointC*> byId;
        for (const auto& r : rows) {
            // The reference points into the map, where a new id starts as null. The first row of
            // an id creates the abstract point and the second P1 row finds it there, so eight
            // technical points share seven abstract points.
            DbAbstractPointC*& a = byId[r.id];
            if (!a) {
                a = DbAbstractPointC::create(*database);
                a->setPointId(r.id);
            }
            DbTechnicalPointC* p = DbTechnicalPointC::create(*database);
            p->setAbstractPoint(DbAbstractPointRefC(a));
            // The class is written twice, here on the point and below on its position, with the
            // same value. The predicates read the point's own.
            p->setCoordinateClass(r.cls);
            // The integer attribute holds the status word and the double attribute the time; the
            // predicates for status and time read these two back.
            p->setIntAttr(r.status, 0);
            p->setDoubleAttr(r.time);
            SDI::PositionC position;
            // The system kind has to be 3 here, since the rectangle predicate rejects other
            // systems. The datum kind is left at its default.
            position.GetCRS().SetSystemKind(3);
            position.GetCoordinatePoint().SetX(r.x);
            position.GetCoordinatePoint().SetY(r.y);
            position.GetCoordinatePoint().SetZ(0.0);
            position.GetImpl()->setCoordinateClass(r.cls);
            p->setPosition(position);
            if (r.ofApplication) p->setApplication(DbApplicationRefC(app));
        }
        t.checkpoint();
        // Codes hang on the abstract point, not on the technical point, so both determinations of
        // P1 carry D1. Q1 has two codes, and P10, Q2 and S1 have none.
        for (const auto& [pointId, codes] : codesOf)
            for (int d : codes) {
                DbCodeInstanceC* code = DbCodeInstanceC::create(*database);
                code->setCodeDescriptor(DbCodeDescriptorRefC(descr[d]));
                code->setParent(DbAbstractPointRefC(byId.at(pointId)));
            }
        for (int i = 0; i < 3; ++i) descrKeys[i] = descr[i]->getObjectKey();
        for (int i = 0; i < 2; ++i) groupKeys[i] = groups[i]->getObjectKey();
    });

    const DbTechPointStatusFilterC everything(0, 0);
    using RefT = DbTechnicalPointRefC;
    // The status filter makes the oracle read hidden points too, and the predicate describes what
    // a selection without a status filter may see: P10 (0x1) and Q1 (0x23F) fail it. The filter
    // type tells the oracle which kind lifts this restriction.
    ODM_TEST_ORACLE(TechnicalPoint, TechnicalPoint, TechnicalPoint)
    oracle(*database, &everything, [](const RefT& r) { return (r->getIntAttr() & 1u) == 0; }, DbTechPointStatusFilterC::FILTER_TYPE);
    // All eight rows must be read, the two hidden ones included; a smaller number would mean that
    // the basis of the later comparisons is incomplete.
    ASSERT_EQ(oracle.all().size(), std::size(rows));

    const auto id = [](const RefT& r) { return std::u16string(r->getAbstractPoint()->getPointId()); };
    // Every bit of the first mask has to be set and none of the second. For 0x201 only Q1 passes,
    // since 0x23F contains both bits, while P2 with 0x200 lacks the lower one.
    const auto status = [](uint32_t first, uint32_t second) {
        return [=](const RefT& r) { return (r->getIntAttr() & first) == first && (r->getIntAttr() & second) == 0; };
    };
    const auto classIn = [](uint32_t mask) { return [=](const RefT& r) { return (classBit(r->getCoordinateClass()) & mask) != 0; }; };
    // Bounds are inclusive, so P2 at (10, 10) passes the rectangle from 0 to 10. Class 50 is
    // rejected before the coordinates are looked at, which keeps S1 out although it lies at (5,
    // 5). A position in another system or datum never passes.
    const auto inside = [](double x0, double y0, double x1, double y1) {
        return [=](const RefT& r) {
            const SDI::PositionC position = r->getPosition();
            const SDI::CoordinateReferenceSystemC& crs = position.GetCRS();
            if (r->getCoordinateClass() == 50 || crs.GetSystemKind() != 3 || crs.GetDatumKind() != 1) return false;
            const double x = position.GetCoordinatePoint().GetX(), y = position.GetCoordinatePoint().GetY();
            return x0 <= x && x <= x1 && y0 <= y && y <= y1;
        };
    };
    // Per point id, the determination of the highest class.
    std::map<std::u16string, uint32_t> mainClass;
    // A new map entry starts at 0, so the maximum works from the first point on. P1 ends with 40,
    // which leaves its class-20 determination as the only point that is not a main point. The map
    // must be complete before a predicate reads it, because looking up a missing id would insert
    // 0.
    for (const RefT& r : oracle.all()) mainClass[id(r)] = std::max(mainClass[id(r)], r->getCoordinateClass());

    // The flag marks the text as a pattern. The exact filter takes the two P1 determinations and
    // must leave out P10, whereas the pattern also covers P10 and P2.
    DbTechPointIdFilterC p1(u"P1", false), pStar(u"P*", true);
    DbTechPointStatusFilterC flagged(0x1, 0), both(0x201, 0), notFlagged(0, 0x1);
    // Mask 3 means classes 50 and 15, which are S1 and the hidden P10. Mask 0xC0 means classes 40
    // and 45, which are the second P1 and R1.
    DbTechPointCoordinateClassFilterC c3(3), c0xC0(0xC0), cAll(0xFF);
    DbTechPointMainPointFilterC main;
    // Ids compare as text, not as numbers, so P10 sorts between P1 and P2 and belongs to the
    // range.
    DbTechPointIdRangeFilterC range(u"P1", u"P2");
    // The range 0 to 2 includes Q2 at 0.0 and the three points at 2.0. The default range has its
    // lower end at 0.0 and so drops P10, whose time is -1.0.
    DbTechPointTimeRangeFilterC times(0.0, 2.0), allTimes;
    const DbApplicationRefC app = DbApplicationExtentC(*database, true).at(appKey);
    DbTechPointApplicationFilterC ofApp(app);
    // Codes read through the abstract point's code-instance set.
    const auto hasCode = [](std::function<bool(const DbCodeDescriptorRefC&)> pass) {
        return [pass](const RefT& r) {
            DbCodeInstanceSetC* codes = r->getAbstractPoint()->getCodeInstanceSet();
            // An abstract point without a code set counts as having no code and fails, whatever
            // the descriptor test would say.
            if (!codes) return false;
            DbCodeInstanceIteratorC it;
            codes->select(nullptr, it);
            for (DbCodeInstanceRefC c; it.next(c);)
                if (pass(c->getCodeDescriptor())) return true;
            return false;
        };
    };
    // The key list is copied into the returned predicate, since the temporary vector passed by the
    // caller is gone by the time checkAll runs it. Several keys are alternatives: one match is
    // enough.
    const auto inGroups = [&](std::vector<uint32_t> keys) {
        return hasCode([=](const DbCodeDescriptorRefC& d) {
            return std::find(keys.begin(), keys.end(), d->getCodeGroup().getObjectKey()) != keys.end();
        });
    };
    const auto ofDescriptors = [&](std::vector<uint32_t> keys) {
        return hasCode([=](const DbCodeDescriptorRefC& d) {
            return std::find(keys.begin(), keys.end(), d.getObjectKey()) != keys.end();
        });
    };
    DbCodeGroupExtentC groupExtent(*database, true);
    DbCodeDescriptorExtentC descrExtent(*database, true);
    // One filter gets its group from the constructor and the other a second group through
    // addCodeGroup, so both ways of filling the list are tried. The filter without a group should
    // restrict nothing.
    DbTechPointCodeGroupFilterC inG1(groupExtent.at(groupKeys[0])), inG2G1(groupExtent.at(groupKeys[1])), noGroups;
    inG2G1.addCodeGroup(groupExtent.at(groupKeys[0]));
    // The same three forms for descriptors: one, two and none. D2 or D3 is found on P2, Q1 and R1.
    DbTechPointCodeDescriptorFilterC withD1(descrExtent.at(descrKeys[0])), withD2D3(descrExtent.at(descrKeys[1])),
        noDescriptors;
    withD2D3.addCodeDescriptor(descrExtent.at(descrKeys[2]));
    // The first rectangle of the second filter lies from 1000 to 1001, far from the largest
    // coordinate, 100. A match can therefore come only from the two rectangles added next, and the
    // row's expectation names just those.
    DbTechPointRectangleFilterC first(rectangle(0.0, 0.0, 10.0, 10.0)), two(rectangle(1000.0, 1000.0, 1001.0, 1001.0));
    // A return value of 0 is required from both calls; a rectangle that was not added would make
    // the row fail for a misleading reason.
    ASSERT_EQ(two.addRectangle(rectangle(0.0, 0.0, 10.0, 10.0)), 0u);
    ASSERT_EQ(two.addRectangle(rectangle(20.0, 20.0, 30.0, 30.0)), 0u);
    // The partner drops P10 at -1.0 and Q2 at 0.0 and passes the other six points, so it changes
    // the result of a list without emptying it.
    const DbTechPointTimeRangeFilterC partnerFilter(1.0, 1.7e308);
    const ODM_TEST_ORACLE(TechnicalPoint, TechnicalPoint, TechnicalPoint)::RowT partner{
        "times from 1", &partnerFilter, [](const RefT& r) { return r->getDoubleAttr() >= 1.0; }};
    // The expectations in the table speak only of the filter itself. The hiding of status bit 1 is
    // not written into them; it comes from the predicate given to the oracle's constructor.
    oracle.checkAll(
        {{"no filter", nullptr, [](const RefT&) { return true; }},
         {"id P1", &p1, [&](const RefT& r) { return id(r) == u"P1"; }},
         {"id pattern P*", &pStar, [&](const RefT& r) { return id(r).rfind(u"P", 0) == 0; }},
         {"status (0, 0)", &everything, status(0, 0)},
         {"status bit 1", &flagged, status(0x1, 0)},
         {"status 0x201", &both, status(0x201, 0)},
         {"status without bit 1", &notFlagged, status(0, 0x1)},
         {"classes 50, 15", &c3, classIn(3)},
         {"classes 40, 45", &c0xC0, classIn(0xC0)},
         {"every class", &cAll, classIn(0xFF)},
         {"main point", &main, [&](const RefT& r) { return r->getCoordinateClass() == mainClass[id(r)]; }},
         {"ids P1 to P2", &range, [&](const RefT& r) { return u"P1" <= id(r) && id(r) <= u"P2"; }},
         {"times 0 to 2", &times, [](const RefT& r) { return 0.0 <= r->getDoubleAttr() && r->getDoubleAttr() <= 2.0; }},
         {"default times", &allTimes, [](const RefT& r) { return r->getDoubleAttr() >= 0.0; }},
         {"application", &ofApp, [&](const RefT& r) { return r->getApplication().getObjectKey() == appKey; }},
         {"code group G1", &inG1, inGroups({groupKeys[0]})},
         {"code groups G2, G1", &inG2G1, inGroups({groupKeys[1], groupKeys[0]})},
         {"no code groups", &noGroups, [](const RefT&) { return true; }},
         {"descriptor D1", &withD1, ofDescriptors({descrKeys[0]})},
         {"descriptors D2, D3", &withD2D3, ofDescriptors({descrKeys[1], descrKeys[2]})},
         {"no code descriptors", &noDescriptors, [](const RefT&) { return true; }},
         {"rectangle", &first, inside(0.0, 0.0, 10.0, 10.0)},
         {"two added rectangles", &two,
          [&](const RefT& r) { return inside(0.0, 0.0, 10.0, 10.0)(r) || inside(20.0, 20.0, 30.0, 30.0)(r); }}},
        &partner);

    EXPECT_EQ(oracle.selected(&inG1).size(), 3u);   // both P1 and R1 (Q1 is hidden by its status)
    // Descriptors and groups in one list: the descriptors decide.
    {
        // The list is built with false because its filters are local objects that it must not
        // delete. The two groups would admit P2 and R1 as well; only the two P1 determinations
        // carry D1 and may remain.
        DbTechnicalPointFilterListC list(false);
        list.appendFilter(&inG2G1);
        list.appendFilter(&withD1);
        oracle.check({"group G2, G1 and descriptor D1", &list, ofDescriptors({descrKeys[0]})});
    }

    // Reference systems: each kind compared unless declared any.
    {
        // The stored points have datum kind 1. Asking for kind 0 therefore finds none, until the
        // second of the three flags declares the datum irrelevant and all points match again.
        DbTechPointCoordinateSystemFilterC same(SDI::CoordinateReferenceSystemC(3, 1, 0), false, false, false),
            global(SDI::CoordinateReferenceSystemC(3, 0, 0), false, false, false),
            anyDatum(SDI::CoordinateReferenceSystemC(3, 0, 0), false, true, false);
        oracle.checkAll({{"grid, local datum", &same, [](const RefT&) { return true; }},
                         {"grid, global datum", &global, [](const RefT&) { return false; }},
                         {"grid, any datum", &anyDatum, [](const RefT&) { return true; }}});
    }
    // The spatial order needs a spatial kind, and walks forward only.
    {
        // The first argument gives the direction, 0 for forward and 1 for backward, and the second
        // names the spatial order. Each selection breaks exactly one rule: the first has only a
        // status filter, the second has a rectangle but runs backward, hence two different codes.
        const DbTechnicalPointSortCriterionC spatial(0u, 4), backwards(1u, 4);
        DbTechnicalPointIteratorC it;
        EXPECT_EQ(codeOf([&] { oracle.extent().select(&everything, &spatial, it); }), 20030);
        EXPECT_EQ(codeOf([&] { oracle.extent().select(&first, &backwards, it); }), 20001);
    }

    // The converter's list: main points of classes 50 and 15 (from /k), non-owning.
    {
        DbTechPointMainPointFilterC mainPoints;
        DbTechPointCoordinateClassFilterC classes(3);
        DbTechnicalPointFilterListC list(false);
        list.appendFilter(&mainPoints);
        list.appendFilter(&classes);
        // Both conditions must hold. Classes 50 and 15 occur on S1 and P10, each the main point of
        // its id, but the list has no status filter, so P10 stays hidden and S1 alone is left.
        const auto want = oracle.expected(
            [&](const RefT& r) { return r->getCoordinateClass() == mainClass[id(r)] && classIn(3)(r); }, true);
        EXPECT_EQ(oracle.selected(&list), want);
    }

    // Refused when the selection runs.
    DbTechPointStatusFilterC badStatus(0x400, 0);
    DbTechPointCoordinateClassFilterC badClass(0x100);
    DbTechPointRectangleFilterC defaultRectangle;
    DbTechPointInstrumentGroupFilterC groups;
    // The groups are added without a check, as the refusal of the eighth is expected only when the
    // selection runs.
    for (uint32_t g = 1; g <= 8; ++g) groups.addInstrumentGroup(g);
    oracle.checkErrors({{"status bit 0x400", &badStatus, 20006},
                        {"class bit 256", &badClass, 20006},
                        {"default rectangle", &defaultRectangle, 20024},
                        {"eight instrument groups", &groups, 20012}});
}

// Five features vary in type, geometry, status, application and codes. They are read without a
// status filter, and unlike the points they have no hidden ones, so the oracle needs only the
// database.
TEST_F(PointOracleTest, Features) {
    // The first and last rows share type and geometry and differ in status, 0 and 6. Type 1 occurs
    // three times and type 2 twice, and each type occurs with both geometries, so neither property
    // can stand in for the other.
    const struct {
        uint8_t type;
        int geometry;  // 0 2D polyline, 1 3D polyline (the store keeps no lone arc or point)
        uint32_t status;
        bool ofApplication;
    } rows[] = {{1, 0, 0x0, true}, {1, 1, 0x2, false}, {2, 0, 0x4, false}, {2, 1, 0x0, true}, {1, 0, 0x6, false}};
    uint32_t appKey = 0, groupKeys[2] = {}, descrKeys[2] = {};
    writeJob([&](d_TransactionC& t) {
        DbApplicationC* app = DbApplicationC::create(*database);
        app->setApplId(u"Survey");
        // Codes: descriptor D1 in group G1, D2 in G2; features 0 (D1), 2 (D2) and 3 (both).
        DbCodeGroupC* groups[2];
        DbCodeDescriptorC* descr[2];
        for (int g = 0; g < 2; ++g) {
            groups[g] = DbCodeGroupC::create(*database);
            groups[g]->setName(g == 0 ? u"G1" : u"G2");
        }
        t.checkpoint();
        for (int d = 0; d < 2; ++d) {
            descr[d] = DbCodeDescriptorC::create(*database);
            descr[d]->setCodeId(d == 0 ? u"D1" : u"D2");
            descr[d]->setCodeGroup(DbCodeGroupRefC(groups[d]));
        }
        DbAbstractPointC* a = DbAbstractPointC::create(*database);
        a->setPointId(u"V");
        DbTechnicalPointC* ends[3];
        for (DbTechnicalPointC*& p : ends) {
            // The loop variable refers to the array slot, so this fills the array with points that
            // all belong to the abstract point V.
            p = DbTechnicalPointC::create(*database);
            p->setAbstractPoint(DbAbstractPointRefC(a));
        }
        // The checkpoint has to come before the geometries are built, because their vertices carry
        // the object keys of the technical points.
        t.checkpoint();
        appKey = app->getObjectKey();
        const GMP::RefPtrC<GMP::SpatialReferenceC> projected =
            GMP::GetSharedSpatialReference(GMP::SpatialReferenceC::PROJECTED);
        int n = 0;
        for (const auto& r : rows) {
            GMP::RefPtrC<GMP::GeometryC> geometry;
            if (r.geometry == 0) {
                geometry = lineBetween(*ends[0], *ends[1], 0.0, 0.0, 1.0, 0.0);
            } else {
                // The 3D line is assembled by hand: both end points get coordinates and the keys
                // of their technical points first, then they are handed to the segment, and the
                // segment to the polyline.
                GMP::RefPtrC<GMP::Polyline3DC> line(new GMP::Polyline3DC());
                GMP::RefPtrC<GMP::LineC> segment(new GMP::LineC());
                GMP::Point3DC a0, a1;
                a0.SetXYZ(0.0, 0.0, 1.0);
                a0.SetId(ends[0]->getObjectKey());
                a1.SetXYZ(2.0, 0.0, 1.0);
                a1.SetId(ends[1]->getObjectKey());
                segment->SetPoints(a0, a1);
                line->AppendSegment(segment.Get());
                geometry = line;
            }
            DbFeatureC* f = DbFeatureC::create(*database);
            // The counter is raised while the id is built, so from here on n is one more than the
            // index of the current feature.
            const std::u16string fid = u"F" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
            f->setId(fid.c_str());
            f->setFeatureType(r.type);
            f->setStatus(r.status, 0);
            // The type is taken from the geometry itself, so the stored code cannot disagree with
            // the stored shape.
            f->setGeometryType(geometry->GetType());
            f->setGeometry(geometry.Get());
            if (r.ofApplication) f->setApplication(DbApplicationRefC(app));
            // The feature is checkpointed before code instances refer to it as their parent.
            t.checkpoint();
            // Undoes the increment above and gives the index of the feature just written, 0 to 4.
            const int coded = n - 1;
            for (int d = 0; d < 2; ++d) {
                // Feature 0 gets D1, feature 2 gets D2 and feature 3 gets both; features 1 and 4
                // go without. Each descriptor is therefore found on two features.
                if (!((coded == 0 && d == 0) || (coded == 2 && d == 1) || coded == 3)) continue;
                DbCodeInstanceC* code = DbCodeInstanceC::create(*database);
                code->setCodeDescriptor(DbCodeDescriptorRefC(descr[d]));
                code->setParent(DbFeatureRefC(f));
            }
        }
        for (int i = 0; i < 2; ++i) {
            groupKeys[i] = groups[i]->getObjectKey();
            descrKeys[i] = descr[i]->getObjectKey();
        }
    });

    using RefT = DbFeatureRefC;
    ODM_TEST_ORACLE(Feature, Feature, Feature) oracle(*database);
    ASSERT_EQ(oracle.all().size(), std::size(rows));
    // Geometry bit of a code: n up to 12, 14-17 from 8192, 19 at 131072.
    const auto bitOf = [](uint32_t code) -> uint32_t {
        if (code <= 12) return 1u << code;
        if (code >= 14 && code <= 17) return 1u << (code - 1);
        return code == 19 ? 1u << 17 : 0;
    };
    const auto geometryIn = [&](uint32_t mask) { return [=](const RefT& r) { return (bitOf(r->getGeometryType()) & mask) != 0; }; };
    const auto status = [](uint32_t first, uint32_t second) {
        return [=](const RefT& r) { return (r->getStatus() & first) == first && (r->getStatus() & second) == 0; };
    };
    const auto type = [](uint32_t t) { return [=](const RefT& r) { return r->getFeatureType() == t; }; };
    // The geometry codes are read back from the store instead of being written into the test, then
    // sorted and reduced to distinct values. Two must remain, or the rows for one geometry and its
    // exclusion would not divide the features.
    std::vector<uint32_t> geometries;
    for (const RefT& r : oracle.all()) geometries.push_back(r->getGeometryType());
    std::sort(geometries.begin(), geometries.end());
    geometries.erase(std::unique(geometries.begin(), geometries.end()), geometries.end());
    EXPECT_EQ(geometries.size(), 2u);  // both polyline codes

    // Feature status bits are those of 0xEE86.
    DbFeatureStatusFilterC s00(0, 0), s20(2, 0), s60(6, 0), s02(0, 2);
    const uint32_t lineMask = bitOf(geometries[0]);
    // The mask holds the bit of the smaller stored code, used once as a selection and once as an
    // exclusion. 0x30 has bits 4 and 5 and so means geometry codes 4 and 5.
    DbFeatureGeometryTypeFilterC g(lineMask, false), gx(lineMask, true), g30(0x30, false);
    DbFeatureTypeFilterC t1(1, false), t1x(1, true);
    const DbApplicationRefC app = DbApplicationExtentC(*database, true).at(appKey);
    // The features' codes read through their code-instance sets.
    const auto hasCode = [](std::function<bool(const DbCodeDescriptorRefC&)> pass) {
        return [pass](const RefT& r) {
            DbCodeInstanceIteratorC it;
            r->getCodeInstanceSet()->select(nullptr, it);
            for (DbCodeInstanceRefC c; it.next(c);)
                if (pass(c->getCodeDescriptor())) return true;
            return false;
        };
    };
    const DbCodeGroupRefC g2 = DbCodeGroupExtentC(*database, true).at(groupKeys[1]);
    const DbCodeDescriptorRefC d1 = DbCodeDescriptorExtentC(*database, true).at(descrKeys[0]);
    // G2 contains only D2, so the group filter should find features 2 and 3. The filter without a
    // group must pass all five.
    DbFeatureCodeGroupFilterC inG2(g2), noGroups;
    DbFeatureCodeDescriptorFilterC withD1(d1);
    // The partner is an excluding filter: it drops features 2 and 3 and leaves the three of type
    // 1.
    const DbFeatureTypeFilterC partnerFilter(2, true);
    const ODM_TEST_ORACLE(Feature, Feature, Feature)::RowT partner{"not type 2", &partnerFilter,
                                                                  [&](const RefT& r) { return !type(2)(r); }};
    oracle.checkAll({{"status (0, 0)", &s00, status(0, 0)},
                     {"status bit 2", &s20, status(2, 0)},
                     {"status 6 (both bits)", &s60, status(6, 0)},
                     {"without bit 2", &s02, status(0, 2)},
                     {"geometry " + std::to_string(geometries[0]), &g, geometryIn(lineMask)},
                     {"not geometry " + std::to_string(geometries[0]), &gx, [&](const RefT& r) { return !geometryIn(lineMask)(r); }},
                     {"geometry 0x30", &g30, geometryIn(0x30)},
                     {"type 1", &t1, type(1)},
                     {"not type 1", &t1x, [&](const RefT& r) { return !type(1)(r); }},
                     {"code group G2", &inG2,
                      hasCode([&](const DbCodeDescriptorRefC& d) { return d->getCodeGroup().getObjectKey() == groupKeys[1]; })},
                     {"no code groups", &noGroups, [](const RefT&) { return true; }},
                     {"descriptor D1", &withD1,
                      hasCode([&](const DbCodeDescriptorRefC& d) { return d.getObjectKey() == descrKeys[0]; })}},
                    &partner);
    // The fixed number backs up the predicate, which reads the same code sets that were written
    // above; if both sides came back empty, the table alone would not notice.
    EXPECT_EQ(oracle.selected(&inG2).size(), 2u);

    // The converter's list: type 1 and geometry 0x30 (type-1 lines and areas only).
    {
        DbFeatureTypeFilterC lines(1, false);
        DbFeatureGeometryTypeFilterC shapes(0x30, false);
        DbFeatureFilterListC list(false);
        list.appendFilter(&lines);
        list.appendFilter(&shapes);
        // A feature has to satisfy both filters, so type 2 is out whatever its shape. The order of
        // the results is the one the oracle's two helpers agree on.
        EXPECT_EQ(oracle.selected(&list), oracle.expected([&](const RefT& r) { return type(1)(r) && geometryIn(0x30)(r); }, false));
    }
    // The application kind tests each feature read.
    {
        DbFeatureApplicationFilterC ofApp(app);
        // Checked as a single row without the partner. Features 0 and 3 belong to the application.
        oracle.check({"application", &ofApp, [&](const RefT& r) { return r->getApplication().getObjectKey() == appKey; }});
    }

    // Bit 1 is a valid status bit for points but not for features, and 0x10000 lies above the
    // 16-bit range of feature status bits. One bad bit is tried in each mask.
    DbFeatureStatusFilterC badStatus(0x1, 0), badSecond(0, 0x10000);
    // 0x40000 is bit 18, the first one above the bit of geometry code 19.
    DbFeatureGeometryTypeFilterC badGeometry(0x40000, false);
    DbFeatureTypeFilterC manyTypes;
    // Seventeen types are added without complaint, and the selection is expected to refuse them
    // with the code that also marks the other lists that are too long.
    for (uint32_t t = 0; t < 17; ++t) manyTypes.addFeatureType(t);
    oracle.checkErrors({{"status bit 1", &badStatus, 20006},
                        {"second mask bit 0x10000", &badSecond, 20006},
                        {"geometry bit 0x40000", &badGeometry, 20006},
                        {"17 feature types", &manyTypes, 20012}});
}

}  // namespace
}  // namespace ODM::TEST
