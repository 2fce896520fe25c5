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

// KS7_TblAddKey (unique: KS7_TblAddUniqueKey) of a new value of a record's key just after
// KS7_TblDeleteKey took its old one: the place where the delete left off is tried first (a
// value that changed little goes where the old one was); a place that does not hold it
// costs the search, never a wrong place.
int32_t KS7_TblAddKeyWhereDeleted(KS7_TABLE* t, bool unique);
