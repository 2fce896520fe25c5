// The 20-byte display-attribute block of code descriptors and features: line colour (u32),
// three further 16-bit values, line width, line style and fill pattern (u16 each), fill
// colour (u32), in this order and bit for bit. Nothing is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SDI_DisplayAttributes.h"

namespace ODM {

constexpr size_t DISPLAY_ATTRIBUTES_SIZE = 20;

void writeDisplayAttributes(const DisplayAttributesC& attributes, uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE]);
void readDisplayAttributes(const uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE], DisplayAttributesC& attributes);

// The block over a record's fields field8 (u32), field9 to field14 (u16) and field15 (u32),
// the layout of the code-descriptor and feature records.
template <class Record>
void writeDisplayFields(const DisplayAttributesC& attributes, Record& record) {
    static_assert(sizeof record.field8 + 6 * sizeof record.field9 + sizeof record.field15 == DISPLAY_ATTRIBUTES_SIZE);
    uint8_t block[DISPLAY_ATTRIBUTES_SIZE];
    writeDisplayAttributes(attributes, block);
    std::memcpy(&record.field8, block, 4);
    std::memcpy(&record.field9, block + 4, 2);
    std::memcpy(&record.field10, block + 6, 2);
    std::memcpy(&record.field11, block + 8, 2);
    std::memcpy(&record.field12, block + 10, 2);
    std::memcpy(&record.field13, block + 12, 2);
    std::memcpy(&record.field14, block + 14, 2);
    std::memcpy(&record.field15, block + 16, 4);
}
template <class Record>
DisplayAttributesC readDisplayFields(const Record& record) {
    uint8_t block[DISPLAY_ATTRIBUTES_SIZE];
    std::memcpy(block, &record.field8, 4);
    std::memcpy(block + 4, &record.field9, 2);
    std::memcpy(block + 6, &record.field10, 2);
    std::memcpy(block + 8, &record.field11, 2);
    std::memcpy(block + 10, &record.field12, 2);
    std::memcpy(block + 12, &record.field13, 2);
    std::memcpy(block + 14, &record.field14, 2);
    std::memcpy(block + 16, &record.field15, 4);
    DisplayAttributesC attributes;
    readDisplayAttributes(block, attributes);
    return attributes;
}

}  // namespace ODM
