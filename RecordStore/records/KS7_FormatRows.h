// Record store, record layer: builders of format rows (see KS7_FORMATROW), so that a
// format reads as the table of its fields. S is the structure the member offsets are
// taken in; a string row takes its length from the member's array size.
#pragma once

#include "records/KS7_Records.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#define KS7_ROW_(S, L, kt, dup, len, kno, m) \
    KS7_FORMATROW { uint8_t(L), uint8_t(kt), uint8_t(dup), uint16_t(len), uint8_t(kno), uint32_t(offsetof(S, m)) }
#define KS7_FLD(S, L, m) KS7_ROW_(S, L, 'N', 'N', 0, 0, m)
#define KS7_KEY(S, L, m, kt, dup, kno) KS7_ROW_(S, L, kt, dup, 0, kno, m)
#define KS7_STR(S, m) KS7_ROW_(S, 'S', 'N', 'N', sizeof(S::m), 0, m)
#define KS7_STRKEY(S, m, dup, kno) KS7_ROW_(S, 'S', 0, dup, sizeof(S::m), kno, m)
#define KS7_CMP(kno) KS7_FORMATROW { 'X', 8, 'D', 242, uint8_t(kno), KS7_NO_MEMBER }
#define KS7_BLOB(S, m) \
    KS7_FORMATROW { 'B', 'N', 'N', 0, 0, uint32_t(offsetof(S, m)), uint32_t(offsetof(S, m##Length)) }

// A buffer whose first member is the caller's structure.
#define KS7_BUFFER_OF(Buf, Rec) \
    static_assert(std::is_standard_layout_v<Buf> && offsetof(Buf, rec) == 0 && \
                  std::is_same_v<decltype(Buf::rec), Rec>, #Buf " begins with " #Rec)

