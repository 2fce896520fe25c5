// Format variables: the table against its published figures, the lookup and its
// conversions, validity, the text arrays, the record counter, the job context and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <map>
#include <string>

#include "TBX_BasisData.h"
#include "TBX_Controller.h"
#include "conversion/CVT_Converter.h"
#include "transformations/CVT_TransformationSet.h"

using namespace TBX;

namespace {

// Writers are checked at compile time: exact type, a real number, the right kind.
template <uint32_t N, class T>
concept CanPut = requires(BasisDataC& b, T v) { b.template put<N>(v); };
// The call inside the requires clause is formed but never run. A number that putText refuses makes
// the concept false instead of stopping the build, which is what lets the negated asserts below
// compile.
template <uint32_t N>
concept CanPutText = requires(BasisDataC& b) { b.template putText<N>(u"x"); };
static_assert(CanPut<1048, double>);
// A float or an int32_t would convert to double silently in an ordinary call. Refusing both forces
// the caller to pass the variable's own type.
static_assert(!CanPut<1048, float>);
static_assert(!CanPut<1048, int32_t>);
// Signedness counts as part of the type: 311 takes the signed 32-bit form and refuses the unsigned
// one.
static_assert(CanPut<311, int32_t> && !CanPut<311, uint32_t>);
static_assert(CanPut<706, uint16_t> && !CanPut<706, int32_t>);
// Numbers 1 and 6 lie in gaps of the table, and 2272 is one past the last number, so no type makes
// them writable.
static_assert(!CanPut<1, double> && !CanPut<6, int32_t> && !CanPut<2272, double>);
// Numeric and text writers exclude each other: 213 is a text, 1048 a number.
static_assert(!CanPut<213, double> && CanPutText<213> && !CanPutText<1048>);
// Number 0 has a table entry, yet it belongs to no variable and must stay without a writer.
static_assert(!CanPutText<0>);

uint16_t u16(uint32_t n) { return static_cast<uint16_t>(n); }

// A fresh process state for every test: no records, counters reset.
class Variables : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so bindings and validity bytes do not leak into the next
    // test. The fixture's block is still alive here and is destroyed after its records are gone.
    // Tests that read the record counter call resetCounters themselves.
    void TearDown() override {
        ControllerC::destroyValueRecord();
        ControllerC::destroyFlagRecord();
        ControllerC::destroyVariableTable();
    }
    // Returns the status alone, 0 for success or kVariableMissing. The fetched value is read
    // afterwards through the static getters of BasisDataC, before another fetch replaces it.
    uint32_t fetch(uint32_t number) {
        const uint16_t n = u16(number);
        return block.fetchVariable(&n);
    }
    BasisDataC block;
};

TEST_F(Variables, TableHasThePublishedFigures) {
    VariableIDC& table = VariableIDC::acquire();
    // The count includes entry 0, which leaves 1393 variables. The type counts below add up to
    // that: 12 + 12 + 81 + 70 + 731 + 487.
    ASSERT_EQ(table.getCount(), 1394u);
    const VariableEntryT* e = table.getEntries();
    EXPECT_EQ(e[0].number, 0u);
    EXPECT_EQ(e[0].type, 0u);
    EXPECT_EQ(e[0].value, nullptr);
    EXPECT_EQ(e[0].flag, nullptr);

    std::map<uint32_t, int> byType, textBySize;
    for (uint32_t i = 1; i < table.getCount(); ++i) {
        // Strictly ascending numbers rule out duplicates and are what a binary search of the
        // entries relies on.
        EXPECT_GT(e[i].number, e[i - 1].number) << "entry " << i;
        EXPECT_EQ(e[i].type, kVariableLayout.specs[i].type);
        ++byType[e[i].type];
        if (e[i].type == kTypeText) ++textBySize[kVariableLayout.specs[i].size];
    }
    EXPECT_EQ(e[1].number, 5u);
    EXPECT_EQ(e[1393].number, 2271u);
    EXPECT_EQ(byType, (std::map<uint32_t, int>{{kTypeU16, 12}, {kTypeI16, 12}, {kTypeU32, 81},
                                               {kTypeI32, 70}, {kTypeF64, 731}, {kTypeText, 487}}));
    // Sizes include the terminating zero, so a field of 17 keeps 16 characters. The four counts
    // add up to the 487 texts.
    EXPECT_EQ(textBySize, (std::map<uint32_t, int>{{17, 5}, {33, 473}, {129, 8}, {240, 1}}));
}

TEST_F(Variables, FieldsDoNotOverlapAndAreAligned) {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    // Starts at 1 because entry 0 has no field in the value record.
    for (uint32_t i = 1; i < kVariableEntryCount; ++i) {
        const VariableSpecT& s = kVariableLayout.specs[i];
        // Texts are bytes and may start anywhere; a number has to start at a multiple of its own
        // size, for example a double at a multiple of 8.
        if (s.type != kTypeText) {
            EXPECT_EQ(s.offset % s.size, 0u) << s.number;
        }
        spans.emplace_back(s.offset, s.offset + s.size);
    }
    // The unnumbered text has no table entry, so the loop above cannot reach it, but it shares the
    // same record.
    spans.emplace_back(kVariableLayout.unnumberedOffset,
                       kVariableLayout.unnumberedOffset + kUnnumberedTextSize);
    std::sort(spans.begin(), spans.end());
    // Spans are half-open and sorted by start, so comparing neighbours is enough. Equality is
    // allowed: one field may begin where the previous one ends. The last span then also has the
    // highest end, which makes the single size check below cover all fields.
    for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
    EXPECT_LE(spans.back().second, VariableValuesC::size());
}

TEST_F(Variables, AbsentNumbersAreMissingAndLeaveTheResult) {
    // Puts a known number into the shared fetch result, so that a failed fetch that overwrites it
    // is noticed.
    block.put<7>(12.5);
    ASSERT_EQ(fetch(7), 0u);
    for (uint32_t n : {0u, 1u, 6u, 2272u, 65535u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(fetch(n), kVariableMissing);
        EXPECT_EQ(BasisDataC::getFetchedNumber(), 12.5);
        // Number 0 is found in the table and still fetches as missing; finding an entry does not
        // mean that it has a value.
        EXPECT_EQ(findVariableEntry(n) != nullptr, n == 0);
    }
    EXPECT_EQ(block.fetchVariable(nullptr), kVariableMissing);
}

TEST_F(Variables, EveryNumberOfAFormatFileFetchesInBounds) {
    // Numbers come from format files: every 16-bit value, with every validity byte set.
    std::memset(VariableFlagsC::instance()->data(), 1, VariableFlagsC::size());
    // With all validity bytes set, a missing answer can come only from the number itself, not from
    // a value that was never written.
    uint32_t found = 0;
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        const uint32_t rc = fetch(n);
        ASSERT_EQ(rc == 0, isFormatVariable(n)) << n;
        found += rc == 0;
    }
    EXPECT_EQ(found, kVariableCount);
}

TEST_F(Variables, FetchConvertsByType) {
    block.put<436>(0xFFFFFFFFu);     // U32
    block.put<320>(int32_t{-1});     // I32 of the same bits
    block.put<708>(int16_t{-1});     // I16 0xFFFF
    block.put<706>(uint16_t{65535});  // U16 0xFFFF
    block.put<7>(-3.25);             // F64
    // Equal bits must give different numbers by type: 0xFFFFFFFF is 4294967295 unsigned and -1
    // signed. A double holds any 32-bit integer exactly, so the comparison needs no tolerance.
    struct {
        uint32_t number;
        double value;
    } const cases[] = {{436, 4294967295.0}, {320, -1.0}, {708, -1.0}, {706, 65535.0}, {7, -3.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_EQ(fetch(c.number), 0u);
        EXPECT_EQ(BasisDataC::getFetchedNumber(), c.value);
    }

    // A text fetches as the address of its field; a later write shows through it.
    block.putText<5>(u"first");
    ASSERT_EQ(fetch(5), 0u);
    const char* text = BasisDataC::getFetchedText();
    EXPECT_STREQ(text, "first");
    // The pointer taken before this write stays valid because the text is rewritten in place. A
    // caller that needs the old text has to copy it first.
    block.putText<5>(std::string_view("second"));
    EXPECT_STREQ(text, "second");
    EXPECT_EQ(text, block.getText<5>());
}

TEST_F(Variables, TypeCodesThatNoVariableHas) {
    // Codes 5, 6, 10 and 12 are served, 0, 7, 9 and 13 give 0.0 and missing.
    VariableEntryT* e = VariableIDC::acquire().getEntries() + variableIndex(436);
    // The test changes the type in the shared table entry, so the real code is kept and put back
    // after each case.
    const uint32_t saved = e->type;
    block.put<436>(0xFFFFFFFFu);
    struct {
        uint32_t code;
        uint32_t answer;
        double value;
    } const cases[] = {{5, 0, 4294967295.0}, {6, 0, -1.0}, {10, 0, 0.0},
                       {0, kVariableMissing, 0.0}, {7, kVariableMissing, 0.0},
                       {9, kVariableMissing, 0.0}, {13, kVariableMissing, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Leaves 99.0 as the fetched number, so the 0.0 expected for unserved codes must have been
        // written by the fetch. An absent number, in contrast, leaves the earlier result alone.
        block.put<7>(99.0);
        ASSERT_EQ(fetch(7), 0u);
        // Changed only after the ASSERT above, so a failure there leaves the entry's type intact.
        e->type = c.code;
        if (c.code == 10) {
            // Code 10 reads the field as a float. Copying the bytes places 2.5f in the four-byte
            // field of 436 without an integer conversion; the 0.0 in that row of the table is not
            // used.
            const float f = 2.5f;
            std::memcpy(e->value, &f, sizeof f);
        }
        EXPECT_EQ(fetch(436), c.answer);
        EXPECT_EQ(BasisDataC::getFetchedNumber(), c.code == 10 ? 2.5 : c.value);
        e->type = saved;
        // The float case overwrote the field, so the next code needs the original bits again.
        block.put<436>(0xFFFFFFFFu);
    }
    VariableEntryT* t = VariableIDC::acquire().getEntries() + variableIndex(5);
    block.putText<5>(u"abc");
    // The alias code must take the same path as an ordinary text and yield the field's address.
    t->type = kTypeTextAlias;
    EXPECT_EQ(fetch(5), 0u);
    EXPECT_STREQ(BasisDataC::getFetchedText(), "abc");
    t->type = kTypeText;
}

TEST_F(Variables, ClearingKeepsValuesButNotValidity) {
    block.put<1048>(1.5);
    block.putText<1224>(u"kept");
    ASSERT_TRUE(block.isValid<1048>());
    ASSERT_EQ(fetch(1048), 0u);
    // Resets validity bytes and nothing else. The typed getters below ignore validity and still
    // return the old values, while a fetch checks it first.
    block.clearFlags();
    EXPECT_FALSE(block.isValid<1048>());
    EXPECT_FALSE(block.isValid<1224>());
    EXPECT_EQ(fetch(1048), kVariableMissing);
    EXPECT_EQ(fetch(1224), kVariableMissing);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 1.5);  // result of the last successful fetch
    EXPECT_EQ(block.get<1048>(), 1.5);
    EXPECT_STREQ(block.getText<1224>(), "kept");
    const uint8_t* flags = VariableFlagsC::instance()->data();
    for (size_t i = 0; i < VariableFlagsC::size(); ++i) ASSERT_EQ(flags[i], 0) << i;

    // Writing makes the variable valid again; invalidate then withdraws this one number.
    block.put<1048>(2.0);
    block.invalidate<1048>();
    EXPECT_EQ(fetch(1048), kVariableMissing);
}

TEST_F(Variables, TextsAreCutToTheirCapacityAndNarrowed) {
    const std::u16string long300(300, u'x');
    struct {
        uint32_t number;
        size_t kept;
    } const cases[] = {{213, 16}, {5, 32}, {882, 128}, {1224, 239}};
    // The four calls also go through different argument forms: a UTF-16 string, a UTF-16 pointer
    // and an 8-bit string. Each kept length is the field size less the terminating zero, for
    // example 240 - 1 = 239.
    block.putText<213>(long300);
    block.putText<5>(long300.c_str());
    block.putText<882>(long300);
    block.putText<1224>(std::string(300, 'x'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_EQ(fetch(c.number), 0u);
        EXPECT_EQ(std::string(BasisDataC::getFetchedText()), std::string(c.kept, 'x'));
    }
    // U+0100 does not fit in one byte and becomes a space, while U+00E9 becomes the byte E9. The
    // expected literal is split because "\xe91" would be read as one longer hex escape.
    block.putText<214>(u"\u0100\u00e91");
    EXPECT_STREQ(block.getText<214>(), " \xe9" "1");
    // The cast selects the pointer overload; a null pointer writes an empty text.
    block.putText<214>(static_cast<const char16_t*>(nullptr));
    EXPECT_STREQ(block.getText<214>(), "");
}

TEST_F(Variables, ArrayElementsLandInTheirNumbers) {
    struct {
        TextArrayT array;
        uint32_t k;  // element, 1 to 20
        uint32_t number;
    } const cases[] = {{textArray<1648>(), 2, 1659},  {textArray<1648>(), 10, 1649},
                       {textArray<1648>(), 20, 1660}, {textArray<1668>(), 2, 1679},
                       {textArray<1668>(), 10, 1669}, {textArray<1668>(), 20, 1680},
                       {textArray<1001>(), 2, 1002},  {textArray<1191>(), 20, 1210},
                       {textArray<1875>(), 1, 1875}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Clears the flag of the previous case, so that the count of one below proves that this
        // write marked a single variable.
        block.clearFlags();
        const std::u16string text = u"element " + std::u16string(1, char16_t(u'A' + c.k));
        ASSERT_TRUE(block.putTextAt(c.array, c.k - 1, text));
        EXPECT_EQ(textArrayElementNumber(c.array.def(), c.k - 1), c.number);
        ASSERT_EQ(fetch(c.number), 0u);
        EXPECT_EQ(std::string(BasisDataC::getFetchedText()),
                  "element " + std::string(1, char('A' + c.k)));
        // Contiguous in element order: element k is k - 1 texts after element 1.
        const auto* base = static_cast<const char*>(findVariableEntry(c.array.def().first)->value);
        // Memory follows the element even where the number does not: element 2 of the array at
        // 1648 lies one text after the first, although its number is 11 higher.
        EXPECT_EQ(BasisDataC::getFetchedText(), base + (c.k - 1) * kArrayTextSize);
        const uint8_t* flags = VariableFlagsC::instance()->data();
        EXPECT_EQ(std::count(flags, flags + VariableFlagsC::size(), 1), 1);
    }
    ASSERT_TRUE(block.putTextAt<1051>(4, std::string_view("8-bit")));
    EXPECT_STREQ(block.getText<1055>(), "8-bit");
    // Indexes are zero-based, so 20 is the first one outside. UINT32_MAX catches a bounds check
    // that adds 1 first and wraps to 0.
    EXPECT_FALSE(block.putTextAt<1001>(20, u"beyond"));
    EXPECT_FALSE(block.putTextAt<1001>(UINT32_MAX, std::string_view("beyond")));
}

TEST_F(Variables, RecordNumberPrintedTwiceGivesNAndNPlusOne) {
    BasisDataC::resetCounters();
    EXPECT_EQ(BasisDataC::getRecordNumber(), 1u);
    // Record 1 prints 311 twice: 1 and 2.
    block.clearFlags();
    block.fillRecordNumber();
    ASSERT_EQ(fetch(311), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 1.0);
    // Advancing both raises the counter and publishes the new value in 311, so the second print
    // needs no further fill.
    block.advanceRecordCounter();
    ASSERT_EQ(fetch(311), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 2.0);
    block.advanceRecordCounter();
    // Record 2 starts at 3; a block that did not publish 311 still advances it.
    block.clearFlags();
    block.fillRecordNumber();
    ASSERT_EQ(fetch(311), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 3.0);
    block.clearFlags();
    EXPECT_EQ(fetch(311), kVariableMissing);
    // The advance does not depend on 311 being valid: the counter goes from 3 to 4 and 311 becomes
    // valid again.
    block.advanceRecordCounter();
    ASSERT_EQ(fetch(311), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 4.0);

    block.fillBlockCount(7);
    ASSERT_EQ(fetch(312), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 7.0);
}

TEST_F(Variables, TeardownUnbindsAndTheNextBlockGetsFreshRecords) {
    BasisDataC::resetCounters();
    block.put<7>(1.0);
    block.putText<5>(u"old");
    block.putUnnumberedText(u"gnss");
    EXPECT_STREQ(block.getUnnumberedText(), "gnss");
    EXPECT_TRUE(block.isUnnumberedTextValid());
    ControllerC::destroyValueRecord();
    ControllerC::destroyFlagRecord();
    ControllerC::destroyVariableTable();
    EXPECT_EQ(VariableValuesC::instance(), nullptr);
    EXPECT_EQ(VariableFlagsC::instance(), nullptr);
    EXPECT_EQ(VariableIDC::instance(), nullptr);
    // Between two conversions the entries hold no freed addresses.
    EXPECT_EQ(findVariableEntry(7)->value, nullptr);
    EXPECT_EQ(findVariableEntry(7)->flag, nullptr);
    // The old block has to answer missing here instead of reading through the null addresses.
    EXPECT_EQ(fetch(7), kVariableMissing);

    // Constructing a block creates the records anew and binds the entries to them.
    BasisDataC next;
    const unsigned char* values = VariableValuesC::instance()->data();
    for (size_t i = 0; i < VariableValuesC::size(); ++i) ASSERT_EQ(values[i], 0) << i;
    const uint8_t* flags = VariableFlagsC::instance()->data();
    for (size_t i = 0; i < VariableFlagsC::size(); ++i) ASSERT_EQ(flags[i], 0) << i;
    // The binding is the start of the new record plus the field's offset in the layout.
    EXPECT_EQ(findVariableEntry(7)->value, values + kVariableLayout.specs[variableIndex(7)].offset);
    const uint16_t n7 = 7;
    EXPECT_EQ(next.fetchVariable(&n7), kVariableMissing);
    next.put<7>(2.0);
    ASSERT_EQ(next.fetchVariable(&n7), 0u);
    EXPECT_EQ(BasisDataC::getFetchedNumber(), 2.0);
}

TEST_F(Variables, ComparatorSubtractsNumbers) {
    const VariableEntryT* e = VariableIDC::acquire().getEntries();
    const uint32_t key = 5;
    // A bare number serves as the key, so the comparator must find an entry's number at the
    // entry's very start.
    EXPECT_EQ(compareVariableNumbers(&key, &e[1]), 0);
    EXPECT_LT(compareVariableNumbers(&e[1], &e[2]), 0);
    EXPECT_EQ(compareVariableNumbers(&e[1393], &e[0]), 2271);
    EXPECT_EQ(compareVariableNumbers(&e[0], &e[1393]), -2271);
}

// The look-up by number against a binary search of the entry array with the comparator:
// every 16-bit number and a few beyond.
TEST_F(Variables, TheLookUpFindsWhatASearchOfTheEntriesFinds) {
    const VariableIDC& table = VariableIDC::acquire();
    auto search = [&](uint32_t n) {
        return static_cast<const VariableEntryT*>(std::bsearch(
            &n, table.getEntries(), table.getCount(), sizeof(VariableEntryT),
            [](const void* a, const void* b) { return static_cast<int>(compareVariableNumbers(a, b)); }));
    };
    uint32_t found = 0;
    // Goes one past the 16-bit range: 65536 cut to 16 bits would be 0, which has an entry, so a
    // look-up that truncates would fail here.
    for (uint32_t n = 0; n <= 0x10000; ++n) {
        ASSERT_EQ(findVariableEntry(n), search(n)) << n;
        found += findVariableEntry(n) != nullptr;
    }
    // Includes entry 0, unlike the count of successful fetches.
    EXPECT_EQ(found, table.getCount());
    // Checked without the search, since a difference cast to int no longer orders such numbers:
    // 0xFFFFFFFF - 5 becomes -6.
    for (const uint32_t n : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(findVariableEntry(n), nullptr) << n;
}

TEST(JobContext, SetJobInstallsASetAndNullKeepsTheConverter) {
    CVT::TransformationSetC set;
    set.SetKind(1);
    CVT::EllipsoidC bessel(u"Bessel 1841", 6377397.155, 1 / 299.1528128);
    set.SetEllipsoid(&bessel);
    // Serves purely as a distinct address; the object behind it is no database, so nothing may
    // read through the pointer.
    int db = 0;
    EXPECT_EQ(BasisDataC::setDatabase(reinterpret_cast<ODM::DbDatabaseC*>(&db)), 0);
    EXPECT_EQ(BasisDataC::setJob(&set), 0);
    EXPECT_EQ(BasisDataC::getJob(), &set);
    ASSERT_NE(BasisDataC::getConverter().GetEllipsoid(), nullptr);
    EXPECT_EQ(std::u16string(BasisDataC::getConverter().GetEllipsoid()->GetName()), u"Bessel 1841");

    // Drops the job and database pointers, both of which refer to locals of this test.
    BasisDataC::resetCounters();
    EXPECT_EQ(BasisDataC::getJob(), nullptr);
    EXPECT_EQ(BasisDataC::getDatabase(), nullptr);
    EXPECT_EQ(BasisDataC::getRecordNumber(), 1u);
    // A null job is accepted with 0 and leaves the converter as the earlier set configured it.
    EXPECT_EQ(BasisDataC::setJob(nullptr), 0);
    EXPECT_EQ(BasisDataC::getJob(), nullptr);
    ASSERT_NE(BasisDataC::getConverter().GetEllipsoid(), nullptr);
    EXPECT_EQ(std::u16string(BasisDataC::getConverter().GetEllipsoid()->GetName()), u"Bessel 1841");
}

}  // namespace
