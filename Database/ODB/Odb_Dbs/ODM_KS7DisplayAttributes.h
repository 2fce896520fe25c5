// The 20-byte display-attribute block of code descriptors and features: line colour (u32),
// three further 16-bit values, line width, line style and fill pattern (u16 each), fill
// colour (u32), in this order and bit for bit. Nothing is checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SDI_DisplayAttributes.h"

namespace ODM {

constexpr size_t DISPLAY_ATTRIBUTES_SIZE = 20;

void writeDisplayAttributes(const DisplayAttributesC& attributes, uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE]);
void readDisplayAttributes(const uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE], DisplayAttributesC& attributes);

}  // namespace ODM
