// Record store, low layer: shortcuts of the tree's searches, reachable for their tests.
#pragma once

#include <cstdint>

// The order of key type 24 that the searches take from the first eight bytes of texts a and
// b (b has no NUL among them; a's buffer holds eight bytes, read behind its NUL): -1 or 1,
// else 0 where the texts are compared in full.
int32_t KS7_NaturalOrderOfWords(const char* a, const char* b);
