// Scan and scan-definition extents on real job files: the scan and scan-definition blocks
// against a model predicate in every sort order and both directions, the blocks' fields and
// value maps, finds (null arguments, the definition-type key), plain and filtered iterators
// used in turn, and clones of a filtered iterator sharing one block.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ODM_Database.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_KS7RoadScanRows.h"
#include "ODM_Images.h"
#include "ODM_OTS.h"
#include "ODM_Points.h"
#include "ODM_Scans.h"
#include "ODM_SortCriterion.h"
#include "ODM_Transaction.h"
#include "ODM_d_Extent_EXP.h"
#include "dbs_fixture.h"
#include "extent_support.h"

using namespace ODM;
using extent_test::KindC;
using extent_test::walk;

namespace {

// Expected row for one scan, kept beside the stored object so that filters and sort orders can be
// computed without the store. A reference left at 0 means that the scan has none, which is why
// "not the definition" also passes scans without a definition.
struct ScanT {
    uint32_t key = 0;
    std::string name;
    uint32_t state = 0;  // the stored code 0-2
    uint32_t definition = 0, setup = 0, image = 0, panorama = 0;
};
// Expected row for one definition. The type is the code as the object stores it (here 1 to 4), not
// the bit value that the definition-type filter takes.
struct DefinitionT {
    uint32_t key = 0;
    uint32_t type = 0;
};

using extent_test::listOf;

// Builds one job with twelve scans and five definitions. The remainders in SetUp spread the
// references unevenly, so that each filter passes some scans and drops others. Every test body
// runs inside the member transaction, begun at the end of SetUp and committed in TearDown.
class ScanExtentTest : public extent_test::JobTest {
protected:
    static constexpr int kScans = 12;
    void SetUp() override {
        openNewJob("Scans");
        d_TransactionC t;
        t.begin();
        std::vector<ScanDefinitionC*> defs;
        // Type 1 appears twice, so that sorting by type has a tie to resolve. Types 0 and 5 have
        // no definition at all, which later gives the filter values 0 and 32 an empty result.
        // Scans refer just to the first two definitions.
        for (uint32_t type : {2u, 1u, 4u, 3u, 1u}) {
            auto* d = new (db.get()) ScanDefinitionC();
            d->setDefinitionType(type);
            defs.push_back(d);
        }
        // A set-up needs its station point and instrument.
        auto* ap = new (db.get()) AbstractPointC(u"ST");
        auto* tp = new (db.get()) TechnicalPointC();
        // The references form a chain: abstract point, technical point, then set-up. Both set-ups
        // share one station and one instrument, so they differ for these tests by key alone.
        tp->setAbstractPoint(d_RefC<AbstractPointC>(ap));
        auto* info = new (db.get()) InstrumentInfoC();
        std::vector<OTSInstrumentSetupC*> setups;
        for (int i = 0; i < 2; ++i) {
            auto* setup = new (db.get()) OTSInstrumentSetupC();
            setup->setStationPoint(d_RefC<TechnicalPointC>(tp));
            setup->setInstrumentInfo(d_RefC<InstrumentInfoC>(info));
            setups.push_back(setup);
        }
        std::vector<ImgImageC*> pictures;
        std::vector<ImgPanoramaC*> panoramas;
        for (int i = 0; i < 2; ++i) {
            auto* image = new (db.get()) ImgImageC();
            SDI::ImgImageC v;
            v.SetAttr14(i ? u"b.jpg" : u"a.jpg");
            image->setImage(v);
            pictures.push_back(image);
            auto* panorama = new (db.get()) ImgPanoramaC();
            panorama->setImgPanoramaId(i ? u"p1" : u"p0");
            panoramas.push_back(panorama);
        }
        std::vector<ScanC*> scans;
        for (int i = 0; i < kScans; ++i) {
            ScanT m;
            // 5 and 12 have no common factor, so the twelve letters are all different, yet not in
            // creation order: i = 0, 1, 2, 3 give a, f, k, d. Name order therefore cannot pass for
            // creation order, and a find by name has exactly one match.
            m.name = "scan" + std::string(1, char('a' + (i * 5) % kScans));
            m.state = uint32_t(i % 3);
            auto* s = new (db.get()) ScanC();
            SDI::ScanC v;
            // The name is plain ASCII, so copying it character by character into a UTF-16 string
            // is a correct conversion.
            v.SetScanName(std::u16string(m.name.begin(), m.name.end()).c_str());
            v.SetCodeB1(m.state);
            s->setScan(v);
            // Every third scan without a definition, every fourth without a set-up.
            if (i % 3 != 2) s->setScanDefinition(d_RefC<ScanDefinitionC>(defs[i % 2]));
            if (i % 4 != 3) s->setOTSInstrumentSetup(d_RefC<OTSInstrumentSetupC>(setups[i % 2]));
            // Leaves out scans 1, 4, 7 and 10. The others take their picture in groups of three: 0
            // and 2 the first, 3 and 5 the second, 6 and 8 the first again. Shared pictures
            // produce ties in the sort by image.
            if (i % 3 != 1) s->setImage(d_RefC<ImgImageC>(pictures[(i / 3) % 2]));
            if (i % 5 != 0) s->setImgPanorama(d_RefC<ImgPanoramaC>(panoramas[(i * 3) % 2]));
            scans.push_back(s);
            scanModel.push_back(m);
        }
        // The object keys are read after this checkpoint, not before. That is why the model is
        // filled in two passes: name and state while the scans are created, keys and references
        // from here on.
        t.checkpoint();
        for (auto* d : defs) defModel.push_back({d->peekOid().getKey(), d->getDefinitionType()});
        for (auto* s : setups) setupKeys.push_back(s->peekOid().getKey());
        for (int i = 0; i < kScans; ++i) {
            scanModel[i].key = scans[i]->peekOid().getKey();
            // These four conditions and indexes repeat those used when the references were set.
            // Change one side and the other must follow, or the model no longer describes the
            // stored scans.
            if (i % 3 != 2) scanModel[i].definition = defModel[i % 2].key;
            if (i % 4 != 3) scanModel[i].setup = setupKeys[i % 2];
            if (i % 3 != 1) scanModel[i].image = pictures[(i / 3) % 2]->peekOid().getKey();
            if (i % 5 != 0) scanModel[i].panorama = panoramas[(i * 3) % 2]->peekOid().getKey();
        }
        t.commit();
        // Opened after the local transaction has committed, so the tests read committed data.
        transaction.begin();
    }
    void TearDown() override {
        // The commit comes before the database is released, since the transaction runs on that
        // database.
        transaction.commit();
        db.reset();
    }
    // The store's order of a scan sort kind (ties by key).
    std::vector<uint32_t> scanOrder(const std::function<bool(const ScanT&)>& pass, uint32_t kind,
                                    uint32_t direction) const {
        // Works on a filtered copy, so the model keeps its creation order, and tests can go on
        // addressing scans by index.
        std::vector<ScanT> s;
        for (const auto& m : scanModel)
            if (pass(m)) s.push_back(m);
        // Every branch returns the same tuple type, as a lambda with a deduced return type
        // requires; the branches without a name fill that place with an empty string. The key
        // stands last and settles ties. A missing image, panorama or set-up counts as 0 and so
        // sorts before all real keys.
        auto sortKey = [kind](const ScanT& m) {
            switch (kind) {
                case 1: return std::make_tuple(0u, m.name, m.key);
                case 2: return std::make_tuple(m.state, std::string(), m.key);
                case 3: return std::make_tuple(m.image, std::string(), m.key);
                case 4: return std::make_tuple(m.panorama, std::string(), m.key);
                case 5: return std::make_tuple(m.setup, std::string(), m.key);
                default: return std::make_tuple(0u, std::string(), m.key);
            }
        };
        std::sort(s.begin(), s.end(), [&](const ScanT& a, const ScanT& b) { return sortKey(a) < sortKey(b); });
        std::vector<uint32_t> keys;
        for (const auto& m : s) keys.push_back(m.key);
        // The whole list is turned round, ties included: two scans with the same state come out
        // with the higher key first when the direction is 1.
        if (direction) std::reverse(keys.begin(), keys.end());
        return keys;
    }
    std::vector<ScanT> scanModel;
    std::vector<DefinitionT> defModel;
    std::vector<uint32_t> setupKeys;
    d_TransactionC transaction;
};

TEST_F(ScanExtentTest, ScanFiltersAgreeWithTheModelInEveryOrder) {
    // In this file 33 is the class number for scans and 34 the one for scan definitions.
    auto e = extent(33);
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(kScans), e->cardinality());
    const uint32_t d0 = defModel[0].key, s1 = setupKeys[1];
    // The second argument negates the test when it is 1. A key of 0 switches the criterion off
    // instead of asking for scans without a definition, so noDef passes all twelve.
    ScanDefinitionFilterC byDef(d0, 0), notDef(d0, 1), noDef(0, 0);
    InstrumentSetupFilterC bySetup(s1, 0), notSetup(s1, 1);
    // The state filter takes 0, 2 or 4, while the scan stores 0, 1 or 2. Filter value 2 therefore
    // matches stored code 1, and value 4 matches stored code 2; the predicates below use the
    // stored codes.
    ScanStateFilterC state0(0, 0), state2(2, 0), not4(4, 1);
    // Each case pairs a function that makes a fresh filter with the predicate the model applies
    // for it. The lambdas capture the filters above by reference, so those must outlive the call
    // that runs the cases.
    const std::vector<extent_test::FilterCaseT<ScanT>> cases = {
        {"none", [] { return nullptr; }, [](const ScanT&) { return true; }},
        {"definition", [&] { return byDef.clone(); }, [&](const ScanT& m) { return m.definition == d0; }},
        {"not the definition", [&] { return notDef.clone(); }, [&](const ScanT& m) { return m.definition != d0; }},
        {"definition key 0 tests nothing", [&] { return noDef.clone(); }, [](const ScanT&) { return true; }},
        {"set-up", [&] { return bySetup.clone(); }, [&](const ScanT& m) { return m.setup == s1; }},
        {"not the set-up", [&] { return notSetup.clone(); }, [&](const ScanT& m) { return m.setup != s1; }},
        {"state 0", [&] { return state0.clone(); }, [](const ScanT& m) { return m.state == 0; }},
        {"state 2", [&] { return state2.clone(); }, [](const ScanT& m) { return m.state == 1; }},
        {"not state 4", [&] { return not4.clone(); }, [](const ScanT& m) { return m.state != 2; }},
        {"all three", [&] { return listOf<ScanC, 1600>({&byDef, &bySetup, &not4}); },
         [&](const ScanT& m) { return m.definition == d0 && m.setup == s1 && m.state != 2; }},
        {"definition key 0 and state", [&] { return listOf<ScanC, 1600>({&noDef, &state2}); },
         [](const ScanT& m) { return m.state == 1; }},
        {"empty list", [] { return listOf<ScanC, 1600>({}); }, [](const ScanT&) { return true; }},
    };
    // Kinds 9 and 0xFFFFFFFF name no sort order. They are expected to fall back to key order,
    // which the last lambda expresses by passing kind 0 to the model.
    extent_test::expectCases(*e, cases, {0u, 1u, 2u, 3u, 4u, 5u, 9u, 0xFFFFFFFFu},
                             [this](auto pass, uint32_t kind, uint32_t d) { return scanOrder(pass, kind > 5 ? 0 : kind, d); });
}

TEST_F(ScanExtentTest, ScanBlockFieldsAndValueMaps) {
    std::unique_ptr<KS7ScanFilterWrapperC> w;
    std::unique_ptr<AnyFilterC> rest;
    // State 0 is a criterion of its own: code 0 in mode 1.
    ScanStateFilterC state0(0, 0);
    KS7ScanFilterMapperC::mapFilter(&state0, w, rest);
    ASSERT_TRUE(w);
    EXPECT_EQ(0u, w->block().field11);
    EXPECT_EQ(1u, w->block().field11Mode);
    // The code 0 looks the same as an unset field; the mode of 1 is what marks the block as
    // carrying a criterion.
    EXPECT_FALSE(w->isZero());
    // A list of all three fills all six words.
    ScanDefinitionFilterC def(7, 1);
    InstrumentSetupFilterC setup(9, 0);
    ScanStateFilterC state4(4, 1);
    std::unique_ptr<AnyFilterC> all(listOf<ScanC, 1600>({&def, &setup, &state4}));
    KS7ScanFilterMapperC::mapFilter(all.get(), w, rest);
    ASSERT_TRUE(w);
    EXPECT_FALSE(rest);
    const KS7_SCANFILTER& b = w->block();
    // The mode is the filter's negation flag plus one: definition 7 with flag 1 gives 7 and 2,
    // set-up 9 with flag 0 gives 9 and 1. State 4 with flag 1 gives code 2 and mode 2.
    EXPECT_EQ(std::make_tuple(7u, 2u, 9u, 1u, 2u, 2u),
              std::make_tuple(b.field0, b.field0Mode, b.field1, b.field1Mode, b.field11, b.field11Mode));
    // Keys of 0 write nothing: no wrapper.
    ScanDefinitionFilterC noDef(0, 1);
    InstrumentSetupFilterC noSetup(0, 0);
    std::unique_ptr<AnyFilterC> zeros(listOf<ScanC, 1600>({&noDef, &noSetup}));
    // The wrapper from the step before is still in w and has to be gone afterwards. The reference
    // b points into that wrapper, so it must not be used from here on.
    KS7ScanFilterMapperC::mapFilter(zeros.get(), w, rest);
    EXPECT_FALSE(w);
    EXPECT_FALSE(rest);
    // States other than 0, 2, 4: 20006, and nothing is left.
    for (uint32_t bad : {1u, 3u, 5u, 8u, 0xFFFFFFFFu}) {
        ScanStateFilterC f(bad, 0);
        // A valid definition filter stands ahead of the bad state, so the error occurs with a
        // usable criterion beside it. Both outputs must be empty all the same.
        std::unique_ptr<AnyFilterC> list(listOf<ScanC, 1600>({&def, &f}));
        EXPECT_DB_ERROR(20006, KS7ScanFilterMapperC::mapFilter(list.get(), w, rest)) << bad;
        EXPECT_FALSE(w);
        EXPECT_FALSE(rest);
    }
    // Definition types: 0 and the single bits 2 to 32; 1 and 3 are invalid.
    const std::pair<uint32_t, uint32_t> types[] = {{0, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}};
    // The code is the position of the single bit: 8 is bit 3 and gives 3, 32 is bit 5 and gives 5.
    // Type 0 maps to 0. Only type 32 is run with the negation flag, to see mode 2 as well.
    for (auto [type, code] : types) {
        EXPECT_EQ(code, KS7ScanDefinitionFilterMapperC::mapScanDefinitionType(type));
        std::unique_ptr<KS7ScanDefinitionFilterWrapperC> dw;
        ScanDefinitionTypeFilterC f(type, type == 32 ? 1 : 0);
        KS7ScanDefinitionFilterMapperC::mapFilter(&f, dw, rest);
        ASSERT_TRUE(dw);
        EXPECT_EQ(code, dw->block().field0);
        EXPECT_EQ(type == 32 ? 2u : 1u, dw->block().mode);
    }
    // Covers the lowest bit alone, two bits at once (3 and 6), and single bits above the accepted
    // range.
    for (uint32_t bad : {1u, 3u, 6u, 64u, 0x80000000u}) {
        std::unique_ptr<KS7ScanDefinitionFilterWrapperC> dw;
        ScanDefinitionTypeFilterC f(bad, 0);
        EXPECT_DB_ERROR(20006, KS7ScanDefinitionFilterMapperC::mapFilter(&f, dw, rest)) << bad;
        EXPECT_FALSE(dw);
    }
    // A filter neither block expresses is refused before any iterator exists.
    ScanDefinitionTypeFilterC foreign(2, 0);
    EXPECT_DB_ERROR(20001, KS7ScanFilterMapperC::mapFilter(&foreign, w, rest));
    auto e = extent(33);
    // Starts as null so that the check after the failed select shows that no iterator was handed
    // out.
    IteratorImplI* impl = nullptr;
    KindC criterion(0, 0);
    EXPECT_DB_ERROR(20001, e->select(&foreign, &criterion, &impl, nullptr));
    EXPECT_EQ(nullptr, impl);
}

TEST_F(ScanExtentTest, DefinitionsByTypeAndTheirFilter) {
    // No object-layer extent: the mapper's.
    auto e = extent(34);
    ASSERT_TRUE(e);
    EXPECT_EQ(uint32_t(defModel.size()), e->cardinality());
    for (uint32_t type : {0u, 2u, 4u, 8u, 16u, 32u}) {
        for (uint8_t flag : {0, 1}) {
            ScanDefinitionTypeFilterC f(type, flag);
            // The filter takes the bit value and the model holds the code, so the type is mapped
            // before the two are compared.
            const uint32_t code = KS7ScanDefinitionFilterMapperC::mapScanDefinitionType(type);
            for (uint32_t kind : {0u, 1u}) {
                for (uint32_t direction : {0u, 1u}) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " flag " << int(flag) << " kind " << kind
                                                    << " direction " << direction);
                    std::vector<DefinitionT> s;
                    // With flag 0 a definition stays when its type equals the code, with flag 1
                    // when it differs. Type 2 maps to code 1 and so keeps two of the five, or the
                    // other three when negated; type 32 keeps none, or all five.
                    for (const auto& d : defModel)
                        if ((d.type == code) != (flag == 1)) s.push_back(d);
                    // A stable sort leaves the two definitions of type 1 in creation order when
                    // sorting by type, and that is the order expected from the store for the tie.
                    std::stable_sort(s.begin(), s.end(), [kind](const DefinitionT& a, const DefinitionT& b) {
                        return kind == 1 ? a.type < b.type : a.key < b.key;
                    });
                    std::vector<uint32_t> keys;
                    for (const auto& d : s) keys.push_back(d.key);
                    if (direction) std::reverse(keys.begin(), keys.end());
                    EXPECT_EQ(keys, extent_test::select(*e, &f, kind, direction));
                }
            }
        }
    }
    // A find in mode 1 on the type key stands on the first definition of the probe's type.
    KindC byType(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byType, &raw, nullptr);
    // select hands the iterator out through a raw pointer; the unique_ptr takes it over at once,
    // so that it is deleted however the test ends.
    std::unique_ptr<IteratorImplI> impl(raw);
    // The probe lives on the stack and belongs to no database. Only its type matters to a find on
    // the type key, and it is set as the stored code: 4, which the third definition alone has.
    ScanDefinitionC probe;
    probe.setDefinitionType(4);
    ASSERT_TRUE(e->find(impl.get(), &probe, &byType, 1));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(defModel[2].key, at.peekOid().getKey());
    probe.setDefinitionType(0);  // no definition has type 0
    EXPECT_FALSE(e->find(impl.get(), &probe, &byType, 1));
}

TEST_F(ScanExtentTest, FindAnswersFalseForNullArgumentsAndFindsByName) {
    auto e = extent(33);
    KindC byName(0, 1);
    IteratorImplI* raw = nullptr;
    e->select(nullptr, &byName, &raw, nullptr);
    std::unique_ptr<IteratorImplI> impl(raw);
    d_RefC<ScanC> scan(ref(33, scanModel[4].key));
    ASSERT_NE(nullptr, scan.ptr());
    EXPECT_FALSE(e->find(impl.get(), scan.ptr(), nullptr, 1));
    EXPECT_FALSE(e->find(impl.get(), nullptr, &byName, 1));
    EXPECT_FALSE(e->find(nullptr, scan.ptr(), &byName, 1));
    // Names are unique, so both modes must stop on the very scan that was passed in, "scani" for
    // index 4.
    for (int mode : {1, 6}) {
        ASSERT_TRUE(e->find(impl.get(), scan.ptr(), &byName, mode)) << mode;
        d_Ref_AnyC at;
        impl->get_element(at);
        EXPECT_EQ(scanModel[4].key, at.peekOid().getKey());
    }
    // A kind no key names is the primary key (no row without a spatial kind refuses one).
    KindC unknown(0, 0xFFFFFFFFu);
    // The iterator was selected by name, yet the find with an unknown kind goes by key and still
    // lands on the same scan.
    ASSERT_TRUE(e->find(impl.get(), scan.ptr(), &unknown, 1));
    d_Ref_AnyC at;
    impl->get_element(at);
    EXPECT_EQ(scanModel[4].key, at.peekOid().getKey());
}

TEST_F(ScanExtentTest, PlainAndFilteredIteratorsInTurnEachSeeTheirOwn) {
    auto e = extent(33);
    ScanStateFilterC state2(2, 0);
    KindC byKey(0, 0), byName(0, 1);
    IteratorImplI* rawF = nullptr;
    IteratorImplI* rawP = nullptr;
    // Both iterators come from one extent and are open before either is read, so a filter kept in
    // shared state would show up in the plain iterator's keys.
    e->select(&state2, &byKey, &rawF, nullptr);
    e->select(nullptr, &byKey, &rawP, nullptr);
    std::unique_ptr<IteratorImplI> filtered(rawF), plain(rawP);
    auto [seenF, seenP] = extent_test::inTurn(*filtered, *plain);
    EXPECT_EQ(scanOrder([](const ScanT& m) { return m.state == 1; }, 0, 0), seenF);
    EXPECT_EQ(scanOrder([](const ScanT&) { return true; }, 0, 0), seenP);
    // Finds too: a plain find of a scan the filtered iterator would not pass, after the
    // filtered iterator read last; and the filtered find refuses it.
    IteratorImplI* rawF2 = nullptr;
    e->select(&state2, &byName, &rawF2, nullptr);
    std::unique_ptr<IteratorImplI> filteredByName(rawF2);
    const ScanT& other = scanModel[0];  // state 0
    d_RefC<ScanC> scan(ref(33, other.key));
    ASSERT_NE(nullptr, scan.ptr());
    // Moves the filtered iterator, so that it is the last one to have read when the plain iterator
    // is created.
    filteredByName->advance();
    IteratorImplI* rawP2 = nullptr;
    e->select(nullptr, &byName, &rawP2, nullptr);
    std::unique_ptr<IteratorImplI> plainByName(rawP2);
    EXPECT_FALSE(e->find(filteredByName.get(), scan.ptr(), &byName, 1));
    EXPECT_TRUE(e->find(plainByName.get(), scan.ptr(), &byName, 1));
    // Asked again after the plain find succeeded: that success must not let the filtered iterator
    // accept a scan of state 0.
    EXPECT_FALSE(e->find(filteredByName.get(), scan.ptr(), &byName, 1));
    EXPECT_TRUE(e->find(plainByName.get(), scan.ptr(), &byName, 6));
}

TEST_F(ScanExtentTest, ClonesOfAFilteredIteratorShareOneBlock) {
    auto e = extent(33);
    ScanStateFilterC state4(4, 0);
    KindC byKey(0, 0);
    IteratorImplI* raw = nullptr;
    e->select(&state4, &byKey, &raw, nullptr);
    std::unique_ptr<IteratorImplI> first(raw);
    // The cast to a reference throws if the iterator is of another class, while the pointer cast
    // gives null, which the next line checks.
    auto* records = dynamic_cast<KS7FilteredScanIteratorC*>(dynamic_cast<KS7IteratorBaseImplC&>(*first).getRecordIterator());
    ASSERT_NE(nullptr, records);
    std::unique_ptr<IteratorImplI> second(first->clone());
    EXPECT_EQ(2u, records->getFilterWrapper().shareCount());
    // Deletes the iterator that records belongs to, so that pointer is dead from here on and the
    // surviving clone's record iterator is fetched anew.
    first.reset();
    auto* kept = dynamic_cast<KS7FilteredScanIteratorC*>(dynamic_cast<KS7IteratorBaseImplC&>(*second).getRecordIterator());
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(1u, kept->getFilterWrapper().shareCount());
    // A plain walk in between does not disturb it.
    EXPECT_EQ(size_t(kScans), extent_test::select(*e, nullptr, 0, 0).size());
    // Goes back to the start, so that the walk covers the whole filtered result. The walk then
    // takes ownership of the iterator through release().
    second->reset(0);
    EXPECT_EQ(scanOrder([](const ScanT& m) { return m.state == 2; }, 0, 0), walk(second.release()));
}

// Through the object layer's extent: a filter list of scans, its iterator and count.
TEST_F(ScanExtentTest, TheObjectLayersExtentFiltersInTheStore) {
    d_ExtentC<ScanC> scans(db.get(), false);
    // The first argument is the direction and the second the kind, the other way round from
    // scanOrder. Here both are 1: by name, descending.
    SortCriterionC<ScanC> byName(1, 1);
    ScanStateFilterC state2(2, 0);
    // Negated, so scans without any set-up pass too. Of the state filter's scans 1, 4, 7 and 10,
    // scans 4 and 10 have this set-up and drop out. That leaves 7 ("scanl") ahead of 1 ("scanf")
    // in descending name order.
    InstrumentSetupFilterC setup(setupKeys[0], 1);
    FilterListC<ScanC, 1600> list(true);
    list.appendFilter(&state2);
    list.appendFilter(&setup);
    d_IteratorC<d_RefC<ScanC>> it;
    scans.select(&list, &byName, it);
    std::vector<uint32_t> seen;
    for (; it.not_done(); it.advance()) {
        d_RefC<ScanC> scan = it.get_element();
        ASSERT_NE(nullptr, scan.ptr());
        EXPECT_EQ(1u, scan.ptr()->getScan().GetCodeB1());
        seen.push_back(scan.peekOid().getKey());
    }
    const auto expected =
        scanOrder([&](const ScanT& m) { return m.state == 1 && m.setup != setupKeys[0]; }, 1, 1);
    // Two empty lists would compare as equal, so the model's answer has to hold something first.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(expected.size(), scans.count(&list, &byName));
}

}  // namespace
