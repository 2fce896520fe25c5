// The extents of the road records, chip windows, interior orientations, camera
// calibrations, panorama instances, GNSS reference stations and job attachments on real
// job files: every sort kind in both directions against a model of the store keys (count,
// first element, existence; a filter changes nothing), finds in modes 1 and 6 standing on
// the first record of the key or on the object itself, and an empty job. Then what only
// some rows do: super-elevations by feature and first value (a NaN probe never matches),
// the attachment find (the writer's variable part is released before the search), the
// message texts of the store errors.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_Features.h"
#include "ODM_GenericResult.h"
#include "ODM_Images.h"
#include "ODM_KS7RoadScanRows.h"
#include "ODM_Roads.h"
#include "ODM_Scans.h"
#include "ODM_Stations.h"
#include "ODM_Transaction.h"
#include "dbs_fixture.h"
#include "project/KS7_Projects.h"
#include "extent_support.h"

using namespace ODM;
using extent_test::KindC;
using extent_test::walk;

namespace {

// The store-key fields of one object for one sort kind; all zero: primary-key order.
using SortKeyT = std::tuple<double, double, double, std::string>;

// Objects the rows refer to, committed first.
struct PrereqT {
    // Primary keys of the committed prerequisites, in making order. A row's make and key both
    // index these lists, so position 2 means the same object to both.
    std::vector<uint32_t> features, calibrations, panoramas, images;
};

// One parameter of the suite: how to build the objects of one class, and a model of how the store
// orders them. The tests stay generic; what differs between classes is kept here.
struct RowT {
    const char* name;
    uint32_t classId;
    // Puts each new object in the list for its sort. The store method later turns the four lists
    // into the PrereqT lists, so an object pushed into the wrong one is missing where make looks
    // it up.
    std::function<void(d_DatabaseC*, std::vector<d_ObjectC*>& features, std::vector<d_ObjectC*>& calibrations,
                       std::vector<d_ObjectC*>& panoramas, std::vector<d_ObjectC*>& images)>
        prepare;
    // Builds object number i from formulas in i alone, so that key can work out the same field
    // values later without reading the object back.
    std::function<d_ObjectC*(d_DatabaseC*, d_DatabaseC*, const PrereqT&, int)> make;
    // Must repeat the formulas of make for the fields that the sort kind compares, cut to the
    // width the store's key keeps. If one side changes alone, the model and the store disagree.
    std::function<SortKeyT(const PrereqT&, int, uint32_t kind)> key;
    uint32_t keyedKinds;  // bit k: sort kind k orders by a key other than the primary key
};

// Large enough that formulas with small moduli repeat and give equal keys. The name table and the
// (i * 7) % 9 of the super-elevations are sized to it: with more objects those would repeat too,
// and the tests that expect one particular object would need another look.
constexpr int kCount = 9;

// Builds a reference from class id and key alone. The rows need this because the prerequisites
// were committed in an earlier transaction and only their keys were kept.
d_Ref_AnyC refOf(d_DatabaseC* db, uint32_t classId, uint32_t key) {
    return d_Ref_AnyC(ObjectIdC(db->peekDbHandle(), classId, key));
}
// Makes three features, enough for the % 2 and % 3 choices in the road rows.
void features(d_DatabaseC* db, std::vector<d_ObjectC*>& out) {
    for (const char16_t* id : {u"A", u"B", u"C"}) {
        auto* f = new (db) FeatureC();
        f->setId(id);
        out.push_back(f);
    }
}
void noPrereq(d_DatabaseC*, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>&,
              std::vector<d_ObjectC*>&) {}
void featurePrereq(d_DatabaseC* db, std::vector<d_ObjectC*>& f, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>&,
                   std::vector<d_ObjectC*>&) {
    features(db, f);
}
// The names mix upper and lower case, a one-letter name, a two-byte UTF-8 character and a
// duplicate: "mike" is both object 0 and object 6, so a sort by name has a tie to settle.
std::string name(int i) {
    static const char* names[] = {"mike", "Alpha", "zulu", "bravo", "Echo", "a", "mike", "b", "\xc3\x84rger"};
    return names[i % 9];
}
// Turns the UTF-8 test names into UTF-16 for setName. It handles one-byte and two-byte sequences
// only, which covers the table above; a name with a character from U+0800 up would come out wrong.
std::u16string wide(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else {
            // Five bits come from the lead byte and six from the next. For C3 84 that is (3 << 6)
            // | 4 = 0xC4, the single unit for the capital A with diaeresis.
            out.push_back(char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return out;
}
// Equal for all objects, so a comparison that starts with it is decided by the primary key that
// follows.
SortKeyT none() { return {0, 0, 0, {}}; }

// Order matters: the two tests at the end of the file take the super-elevations as index 2 and the
// job attachments as index 9. The numbers after the names are class ids.
const RowT kRows[] = {
    {"stationings", 22, &featurePrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* s = new (db) RoadStationingC();
         s->setFirstFeature(d_RefC<FeatureC>(refOf(db, 19, p.features[i % 2])));
         s->setSecondFeature(d_RefC<FeatureC>(refOf(db, 19, p.features[(i * 2) % 3])));
         // The high part is there to show that it does not count. Objects 3 and 6 share their
         // second feature; object 3 stores 65537 and object 6 stores 2, yet object 3 comes first
         // because its low 16 bits are 1.
         s->setFirstAttribute((i * 37) % 5 + 65536 * (i % 2));  // key 136 takes the low 16 bits
         s->setSecondAttribute(uint16_t((i * 3) % 4));
         s->setThirdAttribute((i * 5) % 7);
         s->setFourthAttribute(i);
         return s;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         // Both keyed kinds start with the second feature. The first feature and the fourth
         // attribute vary as well but take no part in the model.
         const double second = p.features[(i * 2) % 3];
         if (kind == 1) return {second, double((i * 37) % 5), 0, {}};
         if (kind == 2) return {second, double((i * 3) % 4), double((i * 5) % 7), {}};
         return none();
     }, 0x6},
    {"station equations", 23, &featurePrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* e = new (db) RoadStationEquationC();
         // The feature is the whole key here, so the nine objects form three groups of three with
         // equal keys, and the order within a group rests on the primary key.
         e->setFeature(d_RefC<FeatureC>(refOf(db, 19, p.features[(i * 2) % 3])));
         e->setFirstAttribute(uint16_t(i));
         return e;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double(p.features[(i * 2) % 3]), 0, 0, {}} : none();
     }, 0x2},
    {"super-elevations", 24, &featurePrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* e = new (db) RoadSuperElevationC();
         e->setFeature(d_RefC<FeatureC>(refOf(db, 19, p.features[i % 3])));
         // Multiplying by 7 modulo 9 visits 0 to 8 once each, so the nine values differ and are
         // out of making order. They run from 10 down to -2, with object 1 at -0.5, so negative
         // values are sorted too.
         e->setFirstValue(10.0 - 1.5 * ((i * 7) % 9));
         e->setSecondValue(i);
         return e;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double(p.features[i % 3]), 10.0 - 1.5 * ((i * 7) % 9), 0, {}} : none();
     }, 0x2},
    {"path stations", 25, &featurePrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* s = new (db) RoadPathStationC();
         s->setFeature(d_RefC<FeatureC>(refOf(db, 19, p.features[(i * 2) % 3])));
         s->setAttribute((i * 3) % 5);
         // Falls while the object number rises and is absent from the model, so a sort that used
         // it would show up.
         s->setFirstValue(-i);
         return s;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double(p.features[(i * 2) % 3]), double((i * 3) % 5), 0, {}} : none();
     }, 0x2},
    {"chip windows", 27, &noPrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT&, int i) -> d_ObjectC* {
         auto* c = new (db) ImgChipWindowC();
         SDI::ImgChipWindowInfoImplC info;
         // Widths fall from 9 to 1 in making order. The model has no key of its own for this
         // class, so sorting by width would break the expected primary-key order.
         info.SetWidth(9.0 - i);
         c->setChipWindowInfo(info);
         return c;
     },
     [](const PrereqT&, int, uint32_t) { return none(); }, 0x0},
    {"interior orientations", 28,
     [](d_DatabaseC* db, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>& calibrations, std::vector<d_ObjectC*>&,
        std::vector<d_ObjectC*>&) {
         for (int i = 0; i < 3; ++i) calibrations.push_back(new (db) ImgCameraCalibrationC());
     },
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* o = new (db) ImgInteriorOrientationC();
         o->setCameraCalibration(d_RefC<ImgCameraCalibrationC>(refOf(db, 29, p.calibrations[(i * 2) % 3])));
         return o;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double(p.calibrations[(i * 2) % 3]), 0, 0, {}} : none();
     }, 0x2},
    {"camera calibrations", 29, &noPrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT&, int i) -> d_ObjectC* {
         auto* c = new (db) ImgCameraCalibrationC();
         SDI::ImgCameraInfoImplC info;
         // Objects 0, 4 and 8 carry the codes 0, 65536 and 131072. All three have 0 in the low 16
         // bits, so they tie and the primary key orders them.
         info.SetCameraCode(uint32_t((i * 5) % 4) + 65536u * uint32_t(i % 3));  // the key keeps 16 bits
         c->setCameraInfo(info);
         return c;
     },
     [](const PrereqT&, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double((i * 5) % 4), 0, 0, {}} : none();
     }, 0x2},
    {"panorama instances", 32,
     [](d_DatabaseC* db, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>&, std::vector<d_ObjectC*>& panoramas,
        std::vector<d_ObjectC*>& images) {
         for (const char16_t* id : {u"p1", u"p2"}) {
             auto* p = new (db) ImgPanoramaC();
             p->setImgPanoramaId(id);
             panoramas.push_back(p);
         }
         auto* image = new (db) ImgImageC();
         SDI::ImgImageC v;
         v.SetAttr14(u"i.jpg");
         image->setImage(v);
         images.push_back(image);
     },
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT& p, int i) -> d_ObjectC* {
         auto* in = new (db) ImgPanoramaInstanceC();
         in->setImgPanorama(d_RefC<ImgPanoramaC>(refOf(db, 26, p.panoramas[i % 2])));
         in->setImage(d_RefC<ImgImageC>(refOf(db, 30, p.images[0])));
         // Counts down and is left out of the model key, which uses the panorama and the second
         // and third values. Those three together do not repeat within nine objects.
         in->setFirstValue(uint32_t(100 - i));
         in->setSecondValue(uint32_t((i * 2) % 3));
         in->setThirdValue(uint32_t((i * 5) % 4));
         return in;
     },
     [](const PrereqT& p, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double(p.panoramas[i % 2]), double((i * 2) % 3), double((i * 5) % 4), {}}
                          : none();
     }, 0x2},
    {"reference stations", 41, &noPrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT&, int i) -> d_ObjectC* {
         auto* s = new (db) GpsReferenceStationC();
         // Objects 0 and 5 get 65535, the largest 16-bit value. The model puts them last, which
         // holds only if the store compares the field as unsigned; read as signed it would be -1
         // and come first.
         s->setFirstValue(uint16_t((i * 4) % 5 == 0 ? 65535 : (i * 4) % 5));
         s->setSecondValue(uint32_t(i));
         return s;
     },
     [](const PrereqT&, int i, uint32_t kind) -> SortKeyT {
         return kind == 1 ? SortKeyT{double((i * 4) % 5 == 0 ? 65535 : (i * 4) % 5), 0, 0, {}} : none();
     }, 0x2},
    {"job attachments", 42, &noPrereq,
     [](d_DatabaseC* db, d_DatabaseC*, const PrereqT&, int i) -> d_ObjectC* {
         auto* a = new (db) JobAttachmentC();
         a->setName(wide(name(i)).c_str());
         a->setText("file.txt");
         // A property bag: the record carries a variable-length part.
         a->getGenericResult("attachment")->setVariant("n", VariantC(VariantC::VT_DOUBLE, double(i), 0));
         return a;
     },
     [](const PrereqT&, int i, uint32_t kind) -> SortKeyT {
         // The model compares UTF-8 bytes, so capitals come before small letters and the non-ASCII
         // name comes last: Alpha, Echo, a, b, bravo, mike twice, zulu, then object 8.
         return kind == 1 ? SortKeyT{0, 0, 0, name(i)} : none();
     }, 0x2},
};

// Holds one new job per test. A test calls store first if it needs objects, then begin for the
// transaction it reads in; order, fullKey, sameKey and keysOf work on the keys that store
// collected.
class RecordRowsTest : public extent_test::JobTest, public ::testing::WithParamInterface<RowT> {
protected:
    void SetUp() override { openNewJob("Rows"); }
    void TearDown() override {
        // The transaction was begun on this database, so it goes before the database does.
        transaction.reset();
        db.reset();
    }
    // Commits the row's objects (after what they refer to); answers their keys in making order.
    void store(const RowT& row) {
        {
            d_TransactionC t;
            t.begin();
            std::vector<d_ObjectC*> f, c, p, i;
            // The prerequisites get a transaction of their own, because make refers to them by key
            // and the keys are known only after the checkpoint below.
            row.prepare(db.get(), f, c, p, i);
            t.checkpoint();
            for (auto* o : f) prereq.features.push_back(o->peekOid().getKey());
            for (auto* o : c) prereq.calibrations.push_back(o->peekOid().getKey());
            for (auto* o : p) prereq.panoramas.push_back(o->peekOid().getKey());
            for (auto* o : i) prereq.images.push_back(o->peekOid().getKey());
            t.commit();
        }
        d_TransactionC t;
        t.begin();
        std::vector<d_ObjectC*> made;
        for (int i = 0; i < kCount; ++i) made.push_back(row.make(db.get(), db.get(), prereq, i));
        t.checkpoint();
        // Read between checkpoint and commit, while the raw pointers are still in use; after the
        // commit only the keys are needed. Position i of the list belongs to object number i.
        for (auto* o : made) keys.push_back(o->peekOid().getKey());
        t.commit();
    }
    // Kept in a member, unlike the local transactions of store, so that it stays open for the
    // whole test body.
    void begin() {
        transaction = std::make_unique<d_TransactionC>();
        transaction->begin();
    }
    // Indexes of the objects in the store's order of a kind (ties by primary key).
    std::vector<int> order(const RowT& row, uint32_t kind) const {
        std::vector<int> idx(kCount);
        for (int i = 0; i < kCount; ++i) idx[i] = i;
        // std::sort does not keep equal elements in order, but no two full keys are equal because
        // each ends in a unique primary key, so the result is fixed.
        std::sort(idx.begin(), idx.end(), [&](int a, int b) {
            return fullKey(row, a, kind) < fullKey(row, b, kind);
        });
        return idx;
    }
    // The key fields of a kind with the primary key as the tie; for a kind in primary-key
    // order the primary key alone (unique).
    std::pair<SortKeyT, uint32_t> fullKey(const RowT& row, int i, uint32_t kind) const {
        // The range check comes first because shifting a 32-bit value by 32 or more is undefined.
        if (kind < 32 && (row.keyedKinds >> kind) & 1) return {row.key(prereq, i, kind), keys[i]};
        return {none(), keys[i]};
    }
    // For a kind in primary-key order the key fields are all zero for every object, so the first
    // test alone would call any two objects equal; there only the object itself counts. The kind
    // must be below 32, as the shift has no check of its own.
    bool sameKey(const RowT& row, int a, int b, uint32_t kind) const {
        return fullKey(row, a, kind).first == fullKey(row, b, kind).first &&
               (((row.keyedKinds >> kind) & 1) || a == b);
    }
    std::vector<uint32_t> keysOf(const std::vector<int>& idx, uint32_t direction) const {
        std::vector<uint32_t> out;
        for (int i : idx) out.push_back(keys[i]);
        // Reverses the whole list, ties included: three objects with equal keys that come in
        // rising primary-key order forwards come in falling order backwards.
        if (direction) std::reverse(out.begin(), out.end());
        return out;
    }
    PrereqT prereq;
    // Appended to by store, so store may run only once per test: the model looks at the first
    // kCount entries.
    std::vector<uint32_t> keys;
    std::unique_ptr<d_TransactionC> transaction;
};

TEST_P(RecordRowsTest, EverySortKindInBothDirectionsLikeTheModel) {
    const RowT& row = GetParam();
    store(row);
    begin();
    auto e = extent(row.classId);
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(kCount), e->cardinality());
    EXPECT_FALSE(e->is_empty());
    ScanStateFilterC anyFilter(2, 0);  // not one of these entities' filters: no effect
    for (uint32_t kind : {0u, 1u, 2u, 3u, 7u, 0xFFFFFFFFu}) {
        // Kinds above 2 have no order of their own in the model and are expected to behave like
        // kind 0. This also keeps the largest value, 0xFFFFFFFF, away from the shifts.
        const uint32_t modelKind = kind <= 2 ? kind : 0;
        for (uint32_t direction : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << row.name << ", kind " << kind << ", direction " << direction);
            const auto expected = keysOf(order(row, modelKind), direction);
            EXPECT_EQ(expected, extent_test::select(*e, nullptr, kind, direction));
            EXPECT_EQ(expected, extent_test::select(*e, &anyFilter, kind, direction));
            KindC c(direction, kind);
            EXPECT_EQ(uint32_t(kCount), e->count(nullptr, &c, nullptr));
            // Taken from the reversed list when the direction is 1, so this then checks that the
            // last object of the forward order is answered.
            EXPECT_EQ(expected.front(), e->select_element(nullptr, &c, nullptr).peekOid().getKey());
            EXPECT_TRUE(e->exists_element(nullptr, &c, nullptr));
        }
    }
}

TEST_P(RecordRowsTest, FindStandsOnTheKeyOrOnTheObject) {
    const RowT& row = GetParam();
    store(row);
    begin();
    auto e = extent(row.classId);
    for (uint32_t kind : {0u, 1u, 2u}) {
        const auto idx = order(row, kind);
        for (int mode : {1, 6}) {
            // The first, middle and last position of the order, so that both ends are tried as
            // well as a place with neighbours on each side.
            for (int at : {0, 4, kCount - 1}) {
                SCOPED_TRACE(testing::Message() << row.name << ", kind " << kind << ", mode " << mode << ", at " << at);
                KindC c(0, kind);
                IteratorImplI* raw = nullptr;
                e->select(nullptr, &c, &raw, nullptr);
                // The caller owns the iterator that select hands out; unique_ptr frees it if an
                // assertion leaves the test early.
                std::unique_ptr<IteratorImplI> impl(raw);
                d_Ref_AnyC ref = this->ref(row.classId, keys[idx[at]]);
                d_ObjectC* object = ref.ptr();
                ASSERT_NE(nullptr, object);
                ASSERT_TRUE(e->find(impl.get(), object, &c, mode));
                // Mode 1 stands on the first record with the object's key fields.
                int from = at;
                // Reference stations in kind 1 sort as 1, 2, 2, 3, 3, 4, 4, 65535, 65535. From
                // position 4 this steps back to 3, so six records remain in mode 1, while mode 6
                // starts at the object itself and leaves five.
                if (mode == 1)
                    while (from > 0 && sameKey(row, idx[from - 1], idx[at], kind)) --from;
                std::vector<int> rest(idx.begin() + from, idx.end());
                // Walking on to the end checks the position and also that the iterator continues
                // in the right order from there. Ownership passes to walk.
                EXPECT_EQ(keysOf(rest, 0), walk(impl.release()));
            }
        }
    }
}

TEST_P(RecordRowsTest, AnEmptyJobCountsZero) {
    const RowT& row = GetParam();
    begin();
    auto e = extent(row.classId);
    ASSERT_TRUE(e);
    EXPECT_EQ(0u, e->cardinality());
    EXPECT_TRUE(e->is_empty());
    for (uint32_t kind : {0u, 1u, 2u})
        for (uint32_t direction : {0u, 1u}) EXPECT_TRUE(extent_test::select(*e, nullptr, kind, direction).empty());
}

// The operation texts of the store errors (the attachment's have none of their own).
struct TextsT {
    std::string selectIndex, move;
};
// An id that is not listed, such as 42, gives two empty strings. Searching for an empty string
// succeeds in any message, so the caller has to treat that class separately.
TextsT textsOf(uint32_t classId) {
    static const std::pair<uint32_t, const char*> middles[] = {
        {22, "RoadStationing"}, {23, "RoadStationEquation"}, {24, "RoadSuperElevation"},
        {25, "RoadPathStation"}, {27, "ImgChipWindow"}, {28, "ImgInteriorOrientation"},
        {29, "ImgCameraCalibration"}, {32, "ImgPanoramaInstance"}};
    // Kept out of the table because its move text lacks the "(SequenceEnumT)" that the others
    // carry.
    if (classId == 41)
        return {"KS7GpsReferenceStationExtentImplC::selectIndex\n", "KS7GpsReferenceStationIteratorImplC::moveIterator\n"};
    for (auto [id, middle] : middles)
        if (id == classId)
            return {std::string("KS7") + middle + "ExtentImplC::selectIndex\n",
                    std::string("KS7") + middle + "IteratorImplC::moveIterator(SequenceEnumT)\n"};
    return {};
}

TEST_P(RecordRowsTest, StoreErrorsCarryTheRowsTexts) {
    const RowT& row = GetParam();
    store(row);
    begin();
    auto e = extent(row.classId);
    KindC c(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &c, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    // Makes sure the iterator stands on a record before the project is closed, so the error of the
    // later advance comes from the store and not from an iterator already at its end.
    ASSERT_TRUE(impl->not_done());
    // The cache releases variable parts through the open project: empty it first.
    storage->getCache().clear();
    ASSERT_EQ(0, KS7_Close(handle()));  // closed under the storage
    const TextsT texts = textsOf(row.classId);
    const std::string card = dbs_test::errorOf([&] { e->cardinality(); }).what();
    EXPECT_NE(std::string::npos, card.find(": Call to KS7_GetNumRec() failed!")) << card;
    const std::string move = dbs_test::errorOf([&] { impl->advance(); }).what();
    IteratorImplI* none = nullptr;
    const std::string open = dbs_test::errorOf([&] { e->select(nullptr, &c, &none, nullptr); }).what();
    // A failed select must leave the output pointer alone; there is then no iterator to free.
    EXPECT_EQ(nullptr, none);
    if (row.classId == 42) {
        // Only the frame's fixed sentences.
        EXPECT_EQ(std::string::npos, move.find("KS7JobAttachment")) << move;
        EXPECT_EQ(std::string::npos, open.find("KS7JobAttachment")) << open;
        EXPECT_NE(std::string::npos, move.find("An attempt to acces database for reading data failed\n")) << move;
    } else {
        EXPECT_NE(std::string::npos, move.find(texts.move)) << move;
        EXPECT_NE(std::string::npos, open.find(texts.selectIndex)) << open;
    }
    transaction->abort();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordRowsTest, ::testing::ValuesIn(kRows), [](const auto& info) {
    // Test names may not contain spaces or hyphens, so "super-elevations" becomes
    // "superelevations". Row names must still differ once these are dropped.
    std::string n;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n.push_back(*p);
    return n;
});

// Super-elevations by feature and first value: a probe of a stored pair finds it, a NaN
// first value never matches (also in mode 6 on the object's own key).
TEST_F(RecordRowsTest, SuperElevationProbeWithNaNNeverMatches) {
    // The row is picked by its position in the table, as a TEST_F has no parameter to ask for.
    store(kRows[2]);
    begin();
    auto e = extent(24);
    KindC byFeature(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byFeature, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    const auto f = d_RefC<FeatureC>(refOf(db.get(), 19, prereq.features[1]));
    RoadSuperElevationC probe;
    probe.setFeature(f);
    probe.setFirstValue(10.0 - 1.5 * 7);  // object 1: feature 1, (1 * 7) % 9 = 7
    ASSERT_TRUE(e->find(impl.get(), &probe, &byFeature, 1));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(keys[1], at.peekOid().getKey());
    probe.setFirstValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(e->find(impl.get(), &probe, &byFeature, 1));
    // Carries the identity of stored object 1 but a NaN as first value, which shows that mode 6
    // compares the key fields too and does not settle for the matching object id.
    RoadSuperElevationC own(ObjectIdC(db->peekDbHandle(), 24, keys[1]), f, std::numeric_limits<double>::quiet_NaN(),
                            0, 0, 0);
    EXPECT_FALSE(e->find(impl.get(), &own, &byFeature, 6));
    // Gives -0.25. Feature 1 has the stored values -0.5, 4 and 8.5, so the find must refuse rather
    // than settle on the nearest record.
    probe.setFirstValue(10.0 - 1.5 * 7 + 0.25);  // between stored values
    EXPECT_FALSE(e->find(impl.get(), &probe, &byFeature, 1));
}

// The attachment find under the leak checker: the search record's variable part is its
// writer's, released before the store replaces the record with the found one.
TEST_F(RecordRowsTest, AttachmentFindsByNameReleaseEveryVariablePart) {
    store(kRows[9]);
    begin();
    auto e = extent(42);
    KindC byName(0, 1);
    // Each round runs one find that succeeds and one that fails with the same probe, so a variable
    // part left behind on either path would add up.
    for (int round = 0; round < 3; ++round) {
        IteratorImplI* raw = nullptr;
        e->select(nullptr, &byName, &raw, nullptr);
        std::unique_ptr<IteratorImplI> impl(raw);
        JobAttachmentC probe;
        probe.setName(u"bravo");
        // Gives the probe a bag whose entry differs from the stored "n". The find still has to
        // succeed, since only the name is compared.
        probe.getGenericResult("probe")->setVariant("big", VariantC(VariantC::VT_DOUBLE, 1.0, 0));
        ASSERT_TRUE(e->find(impl.get(), &probe, &byName, 1));
        d_RefC<JobAttachmentC> found;
        d_Ref_AnyC at;
        impl->get_element(at);
        EXPECT_EQ(keys[3], at.peekOid().getKey());
        // The found record's bag reached the object.
        d_RefC<JobAttachmentC> a(at);
        ASSERT_NE(nullptr, a.ptr());
        VariantC v;
        ASSERT_TRUE(a.ptr()->peekGenericResult() && a.ptr()->peekGenericResult()->getVariant("n", v));
        // Object 3 was stored with 3.0 under "n", so this value shows that the bag is the one from
        // the found record and not the probe's.
        EXPECT_EQ(VariantC(VariantC::VT_DOUBLE, 3.0, 0), v);
        probe.setName(u"nobody");
        EXPECT_FALSE(e->find(impl.get(), &probe, &byName, 1));
    }
}

}  // namespace
