// The record layout shared by the table seeds and the table fuzzer: the seeder writes its
// tables through it, and the fuzzer reads records back through it, so that the seeds hold
// records the fuzzer's reads decode.
#pragma once

#include "table/KS7_Table.h"

#include <cstdint>

namespace ks7fuzz {

// Key 1 natural string (duplicates), 2 integer (unique), 3 compound of both, 4 double,
// 5 unsigned short; 19 holds the records, 20 the record locks.
enum : uint8_t { kName = 1, kCode = 2, kCompound = 3, kValue = 4, kTag = 5 };

inline const KS7_SEGMENT* CompoundSegments() {
    static const KS7_SEGMENT seg[3] = {{24, {}, 0, 0, 0, {}}, {3, {}, 1, 0, 1, {}},
                                       {31, {}, 0, 0, 0, {}}};
    return seg;
}

inline const KS7_INDEXDEF* IndexDefs() {
    static const KS7_INDEXDEF defs[] = {{kName, 24, nullptr},
                                        {kCode, 3, nullptr},
                                        {kCompound, 8, CompoundSegments()},
                                        {kValue, 7, nullptr},
                                        {kTag, 10, nullptr},
                                        {0, 0, nullptr}};
    return defs;
}

constexpr uint16_t kBlobMax = 6000;   // a blob this long needs several parts

struct RecordT {
    char name[32] = {};
    int32_t code = 0;
    double value = 0.0;
    uint16_t tag = 0;
    uint8_t flag = 0;
    uint8_t blob[kBlobMax] = {};
};

// The descriptor of a record; blobLen is the blob's byte count (its capacity when reading).
struct FieldsT {
    KS7_FIELD f[8];
    FieldsT(RecordT& r, uint16_t blobLen) {
        f[0] = {'S', 24, 'D', 0, sizeof r.name, kName, 0, r.name};
        f[1] = {'I', 3, 'U', 0, 4, kCode, 0, &r.code};
        f[2] = {'X', 8, 'D', 0, 0, kCompound, 0, nullptr};
        f[3] = {'D', 7, 'D', 0, 8, kValue, 0, &r.value};
        f[4] = {'U', 10, 'D', 0, 2, kTag, 0, &r.tag};
        f[5] = {'C', 'N', 'N', 0, 1, 0, 0, &r.flag};
        f[6] = {'B', 'N', 'N', 0, blobLen, 0, 0, r.blob};
        f[7] = {'E', 'N', 'N', 0, 0, 0, 0, nullptr};
    }
};

}  // namespace ks7fuzz
