// Record store, low layer: shortcuts of the tree's searches, for the table layer and their tests.
#pragma once

#include <cstdint>

struct KS7_TABLE;

// The order of key type 24 that the searches take from the first eight bytes of texts a and
// b (b has no NUL among them; a's buffer holds eight bytes, read behind its NUL): -1 or 1,
// else 0 where the texts are compared in full.
int32_t KS7_NaturalOrderOfWords(const char* a, const char* b);

// KS7_TblKeyFind (listed: KS7_TblKeyFindListed) for a caller that validated the table and
// holds a read bracket: the same answer and handle, without a bracket of its own.
int32_t KS7_TblKeyFindHeld(KS7_TABLE* t, bool listed);
