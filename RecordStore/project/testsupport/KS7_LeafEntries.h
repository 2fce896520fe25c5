// The index entries in the leaves of a table file, read off its bytes for tests that change
// them one at a time: 1,024-byte blocks after the header block, a node's level, count and free
// bytes at 12, 14 and 16, its entries from byte 18 on (length byte, key number, part, record
// number, key).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KS7_LeafEntryT {
    size_t at;     // file offset of the entry's length byte
    size_t size;   // bytes from there that the entry (or its head) holds
};

// Every entry of a caller's key in the leaves; with recordHeads also the head and empty key
// of each record's own key-19 entry (the record's image behind them is the checksum's).
inline std::vector<KS7_LeafEntryT> KS7_LeafEntries(const std::string& table, bool recordHeads) {
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(table[i]); };
    std::vector<KS7_LeafEntryT> out;
    for (size_t b = 1024; b + 1024 <= table.size(); b += 1024) {
        const int level = u8(b + 12) | u8(b + 13) << 8;
        const int count = static_cast<int16_t>(u8(b + 14) | u8(b + 15) << 8);
        const int freeBytes = static_cast<int16_t>(u8(b + 16) | u8(b + 17) << 8);
        if (level != 0 || count <= 0 || freeBytes < 0 || freeBytes > 1006) continue;
        const size_t end = b + 18 + static_cast<size_t>(1006 - freeBytes);
        size_t o = b + 18;
        for (int i = 0; i < count && o < end; ++i) {
            const size_t length = u8(o);
            if (u8(o + 1) == 19) {
                if (recordHeads && length > 7) out.push_back({o, 8});
            } else if (length > 6) {
                out.push_back({o, 1 + length});
            }
            o += 1 + length;
        }
    }
    return out;
}
