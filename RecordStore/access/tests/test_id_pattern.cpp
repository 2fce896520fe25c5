// Id patterns against fnmatch(3) without escapes, on seeded random patterns over a small
// alphabet, and the cases the old last-occurrence rule missed.
#include "access/KS7_Access.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>
#include <string>

// Checks KS7_MatchIdPattern in two ways: against a table of pattern, id and expected outcome, then
// against fnmatch on 20000 generated pairs. Both tests look at whether the answer is 0, which
// means a match. A null pattern or id is checked apart, since it has its own answer 3351.
TEST(IdPattern, Cases) {
    struct C { const char* pattern; const char* id; bool match; };
    const C cases[] = {
        {"*a?a", "aba", true}, {"*?", "a", true}, {"P*", "P17", true}, {"P?", "P17", false},
        {"*", "", true}, {"", "", true}, {"", "a", false}, {"?", "", false}, {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false}, {"**a", "ba", true}, {"*1", "101", true}, {"1*0", "101", false},
        {"A*1", "A11", true}, {"A*1", "AB1", true}, {"A?", "AB", true}, {"A?", "A", false}, {"?B", "AB", true},
    };
    for (const C& c : cases) EXPECT_EQ(KS7_MatchIdPattern(c.pattern, c.id) == 0, c.match) << c.pattern << " " << c.id;
    EXPECT_EQ(KS7_MatchIdPattern(nullptr, "a"), 3351);
    EXPECT_EQ(KS7_MatchIdPattern("a", nullptr), 3351);
}

TEST(IdPattern, AgreesWithFnmatch) {
    std::mt19937 rng(4711);
    const char pat[] = "ab*?";
    const char txt[] = "ab";
    for (int i = 0; i < 20000; ++i) {
        std::string p, s;
        // Lengths run from 0 to 6 here and from 0 to 7 for the text, so empty patterns and empty
        // ids are drawn too.
        for (int k = int(rng() % 7); k > 0; --k) p += pat[rng() % 4];
        for (int k = int(rng() % 8); k > 0; --k) s += txt[rng() % 2];
        bool want = ::fnmatch(p.c_str(), s.c_str(), FNM_NOESCAPE) == 0;
        ASSERT_EQ(KS7_MatchIdPattern(p.c_str(), s.c_str()) == 0, want) << "'" << p << "' '" << s << "'";
    }
}
