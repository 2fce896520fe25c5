// The message table of the database errors (its shape), errors raised by real operations, and
// the raiser.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ODM_Database.h"
#include "ODM_DbError.h"
#include "ODM_JobFileEnumerator.h"
#include "ODM_Transaction.h"
#include "ODM_Variant_EXP.h"
#include "testsupport/ODM_TestErrors.h"

using namespace ODM;

namespace {

// The kind a raised error has by its code's range.
int kindOf(const DbErrorC& e) {
    // The pointer form of the cast gives null when the kind does not match, so a plain DbErrorC
    // falls through to -1. The error must come in as caught, by reference, because a copy into a
    // DbErrorC loses its kind.
    if (dynamic_cast<const SystemErrorC*>(&e)) return 0;
    if (dynamic_cast<const LogicalErrorC*>(&e)) return 1;
    if (dynamic_cast<const RuntimeErrorC*>(&e)) return 2;
    if (dynamic_cast<const ConstraintErrorC*>(&e)) return 3;
    return -1;
}

}  // namespace

// The shape of the table: its count, the end mark, and each range's closing entry with the base entry's text.
TEST(DbErrorTable, RangesOpenAndCloseWithTheSameText) {
    // The end mark sits at index 98, just after the counted entries, so a walk may stop at either
    // the count or the mark.
    ASSERT_EQ(ERROR_TABLE_ENTRIES, 98u);
    EXPECT_EQ(g_aErrorTable[ERROR_TABLE_ENTRIES].code, ERROR_TABLE_END);
    EXPECT_EQ(g_aErrorTable[ERROR_TABLE_ENTRIES].text, nullptr);
    // The text check in this loop compares addresses, not characters: the lookup must return this
    // very entry's text, so a second entry of the same code with another text would fail.
    for (uint32_t i = 0; i < ERROR_TABLE_ENTRIES; ++i) {
        ASSERT_NE(g_aErrorTable[i].text, nullptr) << i;
        // The first entry of a code wins: no code stands twice.
        EXPECT_EQ(getErrorText(g_aErrorTable[i].code), g_aErrorTable[i].text) << g_aErrorTable[i].code;
    }
    EXPECT_STREQ(getErrorText(0), "No Error has occured");
    // Pairs 10000 with 19999, 20000 with 29999 and 30000 with 39999.
    for (int32_t base : {10000, 20000, 30000}) EXPECT_STREQ(getErrorText(base), getErrorText(base + 9999)) << base;
    // The constraint base entry keeps its trailing blank; its closing entry has none.
    EXPECT_STREQ(getErrorText(40000), "A database constraint was violated. ");
    EXPECT_STREQ(getErrorText(49999), "A database constraint was violated.");
}

// Errors raised by real operations of the layer: code, kind, text (table text, then the
// site's extra text) and source.
TEST(DbError, RealOperationsRaiseTheirCodeTextAndSource) {
    // The objects stand before the table because its lambdas capture them by reference and run
    // only in the loop.
    d_TransactionC idle;
    d_TransactionC active;
    d_DatabaseC unconnected;
    ConnectionC noFactory;
    VariantC text;
    text.setWString(u"w");
    JobFileEnumeratorC files;
    JobFileEnumeratorC::FileInfoC info;
    const struct {
        const char* what;
        std::function<void()> raise;
        int32_t code;
        int kind;
        std::string text;
        const char* source;
    } cases[] = {
        {"commit of an idle transaction", [&] { idle.commit(); }, 20047, 1, "The transaction is not active.",
         "ODM_d_Transaction"},
        {"checkpoint of an idle transaction", [&] { idle.checkpoint(); }, 20047, 1,
         "The transaction is not active.\nd_TransactionC::checkpoint()\n", "ODM_d_Transaction"},
        {"a second begin", [&] { active.begin(); }, 20048, 1, "A transaction is already active.", "ODM_d_Transaction"},
        {"open without a connection", [&] { unconnected.open("J", 1); }, 20038, 1,
         "There is no connection to a physical storage.\nThe database has no valid connection.\n", "ODM_d_Database"},
        {"connect without a storage factory", [&] { noFactory.connect("folder"); }, 20032, 1,
         "The physical storage was not initialized.\nThe pointer to the specific storage factory is NULL\n",
         "ODM_Connection"},
        {"a variant read as another type", [&] { text.getLong(); }, 20021, 1,
         "The variant object hosts value of another type than the requested.\n"
         "Variant object holds a value not of the requested type",
         "ODM_Variant"},
        {"next file before a walk", [&] { files.next(&info); }, 20011, 1,
         "Cannot read because iterator was not initialized.\nThe JobFileEnumerator is not active.\n",
         "ODM_JobFileEnumerator"},
    };
    // Must come before the loop, so that the begin in the table is the second one and raises
    // 20048.
    active.begin();
    for (const auto& c : cases) {
        // The result is a plain DbErrorC, which keeps code and text but not the kind. That is why
        // the operation is raised again below and caught by reference, and why each case must fail
        // the same way twice.
        const DbErrorC e = TEST::errorOf(c.raise);
        EXPECT_EQ(e.getCode(), c.code) << c.what;
        EXPECT_EQ(TEST::textBeforeSource(e), c.text) << c.what;
        EXPECT_EQ(TEST::sourceOf(e), c.source) << c.what;
        try {
            c.raise();
            ADD_FAILURE() << c.what << ": raised nothing the second time";
        } catch (const DbErrorC& thrown) {
            EXPECT_EQ(kindOf(thrown), c.kind) << c.what;
        }
    }
    // Ends the transaction begun before the loop; the refused begins left it active.
    active.abort();
}

TEST(DbErrorTable, CodesWithoutEntryHaveNoText) {
    // 20053 lies inside the logical range but has no entry; the others lie outside the ranges of
    // the table. The lookup returns null for them, while what() gives an empty string.
    for (int32_t code : {20053, 50000, 60000, -1}) {
        EXPECT_EQ(getErrorText(code), nullptr) << code;
        DbErrorC e(code);
        EXPECT_EQ(e.getCode(), code);
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(DbError, RaiseChoosesKindByUnsignedRange) {
    struct CaseT {
        // Below 20000 is system, below 30000 logical, below 40000 runtime, and the rest
        // constraint. Read as unsigned, -5 becomes 4294967291 and so lands in the last group.
        int32_t code;
        int kind;  // 0 system, 1 logical, 2 runtime, 3 constraint
    } cases[] = {{0, 0}, {9999, 0}, {19999, 0}, {20000, 1}, {29999, 1}, {30000, 2},
                 {39999, 2}, {40007, 3}, {60000, 3}, {-5, 3}};
    for (const auto& c : cases) {
        try {
            // Null is accepted for the extra text, the function and the file, since the code alone
            // decides the kind.
            raiseError(c.code, nullptr, nullptr, nullptr, 0);
            FAIL();
        } catch (const SystemErrorC&) {
            EXPECT_EQ(c.kind, 0) << c.code;
        } catch (const LogicalErrorC&) {
            EXPECT_EQ(c.kind, 1) << c.code;
        } catch (const RuntimeErrorC&) {
            EXPECT_EQ(c.kind, 2) << c.code;
        } catch (const ConstraintErrorC&) {
            EXPECT_EQ(c.kind, 3) << c.code;
        }
    }
}

TEST(DbError, ContextLayout) {
    struct CaseT {
        int32_t code;
        // Follows the function line and is added as it is. A newline at its end therefore leaves a
        // blank line before the source, as in the 20038 case.
        const char* extra;
        // An empty name and "<unknown function>" both leave the function line out.
        const char* function;
        // Without a file, null or empty, the whole source line is dropped, and the line number
        // with it.
        const char* file;
        // Printed as unsigned: the largest value appears as 4294967295, not as -1.
        uint32_t line;
        // The table text comes first, then function, extra text and source. With no table text, as
        // for 20053, the message starts with the newline that would have followed it.
        const char* expected;
    } cases[] = {
        {20047, "", "", "f.cpp", 120, "The transaction is not active.\nSource: f.cpp, line 120"},
        {20038, "The connection has no valid storage.\n", "", "f.cpp", 7,
         "There is no connection to a physical storage.\nThe connection has no valid storage.\n"
         "\nSource: f.cpp, line 7"},
        {30015, "x", "<unknown function>", "", 9, "Database not found\nx"},
        {30015, "", "open", nullptr, 9, "Database not found\nFunction: open"},
        {20053, "extra", "fn", "a.cpp", 4294967295u, "\nFunction: fn\nextra\nSource: a.cpp, line 4294967295"},
    };
    for (const auto& c : cases) {
        try {
            raiseError(c.code, c.extra, c.function, c.file, c.line);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
    // The std::string form forwards.
    try {
        raiseError(20003, std::string("s\n"), "", "", 0);
    } catch (const DbErrorC& e) {
        EXPECT_STREQ(e.what(), "Got an unexpected null pointer.\ns\n");
    }
}

TEST(DbError, DefaultSetCodeCopyAndAppends) {
    DbErrorC e;
    EXPECT_EQ(e.getCode(), 0);
    EXPECT_STREQ(e.what(), "No Error has occured");
    // Setting a code replaces the text with that code's table text; what is appended later goes
    // after it.
    e.setCode(30015);
    EXPECT_STREQ(e.what(), "Database not found");
    // The casts pick the overload for each width and sign, and the values sit where a wrong one
    // would show: 65535 and 4000000000 would turn negative as signed numbers of the same width.
    // Large doubles get a capital E in the exponent.
    e << ": " << 0.5f << ' ' << static_cast<uint16_t>(65535) << ' ' << static_cast<int16_t>(-1) << ' '
      << static_cast<int32_t>(-7) << ' ' << static_cast<uint32_t>(4000000000u) << ' ' << 1.5e20
      << std::string("!");
    EXPECT_STREQ(e.what(), "Database not found: 0.5 65535 -1 -7 4000000000 1.5E+20!");
    DbErrorC copy(e);
    EXPECT_EQ(copy.getCode(), 30015);
    // The copy carries the appended text too, not just the table text of its code.
    EXPECT_STREQ(copy.what(), e.what());
    // A kind passed on as a plain error keeps code and text but not the kind.
    try {
        // Two levels are needed because an error thrown from a handler is not caught by the same
        // try; the outer one receives the plain error.
        try {
            raiseError(40001, "", "", "", 0);
        } catch (const DbErrorC& k) {
            rethrowAsDbError(k);
        }
    } catch (const DbErrorC& p) {
        EXPECT_EQ(p.getCode(), 40001);
        // Code 40001 was raised as a constraint error, so a null cast here shows that the kind was
        // dropped on the way.
        EXPECT_EQ(dynamic_cast<const ConstraintErrorC*>(&p), nullptr);
        EXPECT_STREQ(p.what(), "Cannot create persistent object in database");
    }
}
