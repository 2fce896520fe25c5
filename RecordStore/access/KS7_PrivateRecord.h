// Record store, record layer: a record read through a copy of a type's list bound to a
// private buffer, so that reads leave the context's record buffer alone. Used by the
// update and delete workers.
#pragma once

#include "records/KS7_Formats.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace ks7detail {

inline bool KS7_IsBlockRow(const KS7_FORMATROW& r) { return r.letter == 'B' && r.offset != KS7_NO_MEMBER; }

// A copy of a type's list bound to a private buffer: reads into it leave the context's
// record buffer alone. Blocks are measured first and then read into their own storage.
struct PrivateRecordT {
    const KS7_FORMATROW* rows;
    int32_t n;
    std::vector<uint8_t> bytes;
    std::vector<KS7_FIELD> list;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;

    PrivateRecordT(const KS7_FORMATROW* r, int32_t count) : rows(r), n(count), list(size_t(count) + 1) {}

    // Reads the current record of t; only the fields `keep` accepts get storage (all when
    // keep is null). 0 or the read's failure.
    template <class Keep>
    int32_t Read(KS7_TABLE* t, size_t bufferSize, Keep keep) {
        bytes.assign(bufferSize, 0);
        KS7_BuildFieldList(rows, n, bytes.data(), list.data());
        for (int32_t i = 0; i < n; ++i) {
            if (!keep(i)) list[size_t(i)].value = nullptr;
            if (KS7_IsBlockRow(rows[i])) {
                list[size_t(i)].value = nullptr;
                list[size_t(i)].length = 0;
            }
        }
        int32_t r = KS7_TblReadCurrent(t, list.data());
        if (r != 0) return r;
        bool again = false;
        for (int32_t i = 0; i < n; ++i) {
            KS7_FIELD& f = list[size_t(i)];
            if (!KS7_IsBlockRow(rows[i]) || !keep(i) || f.length == 0) continue;
            blocks.emplace_back(new uint8_t[f.length]);
            f.value = blocks.back().get();
            again = true;
        }
        return again ? KS7_TblReadCurrent(t, list.data()) : 0;
    }
};

inline size_t BufferSizeOf(const KS7_FORMATROW* rows, int32_t n, size_t callerSize) {
    size_t end = callerSize;
    for (int32_t i = 0; i < n; ++i)
        if (rows[i].offset != KS7_NO_MEMBER) {
            size_t tail = rows[i].offset + (KS7_IsBlockRow(rows[i]) ? sizeof(void*) : rows[i].length);
            if (rows[i].lengthOffset != KS7_NO_MEMBER) tail = std::max(tail, size_t(rows[i].lengthOffset) + 2);
            end = std::max(end, tail);
        }
    return end + 16;
}


}  // namespace ks7detail
