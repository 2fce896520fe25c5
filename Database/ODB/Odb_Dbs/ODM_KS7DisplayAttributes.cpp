/*
 * Packs display attributes into a 20-byte block and unpacks them again. Both directions must keep
 * the same offsets and widths, because the record templates in the header cut the block at those
 * places.
 */
#include "ODM_KS7DisplayAttributes.h"

#include <cstring>

namespace ODM {

namespace {
// Host order, as the record layer moves every field of a record.
template <class V>
void put(uint8_t* at, V value) {
    // Copied bytewise because a byte array need not be aligned for V. The width comes from the
    // getter's return type, so a wider getter would run into the next field.
    std::memcpy(at, &value, sizeof value);
}
template <class V>
V get(const uint8_t* at) {
    V value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
}  // namespace

void writeDisplayAttributes(const DisplayAttributesC& a, uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE]) {
    put(block + 0, a.getLineColor());
    put(block + 4, a.getAttribute1());
    put(block + 6, a.getAttribute2());
    put(block + 8, a.getAttribute3());
    put(block + 10, a.getLineWidth());
    put(block + 12, a.getLineStyle());
    put(block + 14, a.getFillPattern());
    put(block + 16, a.getFillColor());
}

void readDisplayAttributes(const uint8_t (&block)[DISPLAY_ATTRIBUTES_SIZE], DisplayAttributesC& a) {
    a.setLineColor(get<uint32_t>(block + 0));
    a.setAttribute1(get<uint16_t>(block + 4));
    a.setAttribute2(get<uint16_t>(block + 6));
    a.setAttribute3(get<uint16_t>(block + 8));
    a.setLineWidth(get<uint16_t>(block + 10));
    a.setLineStyle(get<uint16_t>(block + 12));
    a.setFillPattern(get<uint16_t>(block + 14));
    a.setFillColor(get<uint32_t>(block + 16));
}

}  // namespace ODM
