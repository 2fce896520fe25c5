// Id patterns of the read filters: '*' matches any run of characters (also none), '?'
// exactly one, every other character itself; there is no escape.
#include "access/KS7_Access.h"

uint16_t KS7_MatchIdPattern(const char* pattern, const char* id) {
    if (!pattern || !id) return KS7_RC_NULL;
    // Greedy match with one backtrack point, the last '*' seen: linear for patterns without
    // '*', at most length(pattern) x length(id) steps otherwise.
    const char* p = pattern;
    const char* s = id;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '?' || (*p && *p != '*' && *p == *s)) {
            ++p;
            ++s;
        } else if (*p == '*') {
            star = p++;
            resume = s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return KS7_RC_RECORD_NOT_FOUND;
        }
    }
    while (*p == '*') ++p;
    return *p == 0 ? 0 : KS7_RC_RECORD_NOT_FOUND;
}
