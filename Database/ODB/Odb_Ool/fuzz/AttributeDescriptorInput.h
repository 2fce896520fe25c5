// One fuzz input for the attribute descriptor's storage constructor: the first byte is the
// descriptor's flags, the rest a generic-result block as the storage hands it over. The
// outcome is an object or a DbErrorC; anything else (a crash, a hang, a leak) is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ODM_Codes.h"
#include "ODM_DbError.h"
#include "ODM_GenericResult.h"
#include "ODM_Stream.h"

namespace ODM {

inline bool consumeAttributeDescriptorInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return false;
    const uint32_t flags = data[0];
    auto* container = new GenericResultC();
    try {
        InStreamC in(data + 1, static_cast<uint32_t>(size - 1));
        container->readBlob(in);
    } catch (const DbErrorC&) {
        delete container;
        return false;
    }
    try {
        CodeAttributeDescriptorC d(ObjectIdC(), u"Fuzz", flags, container, d_RefC<CodeDescriptorC>());
        GenericResultC* again = d.peekValueContainer();
        delete again;
        return true;
    } catch (const DbErrorC&) {
        return false;
    }
}

// The seeds: the stored forms of a range, a choice list and a default with a fourth value,
// each after its flags byte.
inline std::vector<std::vector<uint8_t>> attributeDescriptorSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](uint8_t flags, const CodeAttributeDescriptorC& d) {
        std::unique_ptr<GenericResultC> c(d.peekValueContainer());
        std::vector<uint8_t> bytes{flags};
        if (c) {
            OutStreamC s;
            c->writeBlob(s);
            bytes.insert(bytes.end(), s.getBuffer(), s.getBuffer() + s.getPosition());
        }
        seeds.push_back(bytes);
    };
    CodeAttributeDescriptorC range;
    range.setRangeFrom(VariantC(VariantC::VT_LONG, int32_t(1), 2));
    range.setRangeTo(VariantC(VariantC::VT_LONG, int32_t(9), 2));
    add(0x2, range);
    CodeAttributeDescriptorC choices;
    for (int32_t i = 0; i < 12; ++i) choices.addChoiceListItem(VariantC(VariantC::VT_LONG, i));
    add(0x1, choices);
    CodeAttributeDescriptorC texts;
    texts.setDefault(VariantC(VariantC::VT_WSTRING, u"default", -1));
    texts.setFourthValue(VariantC(VariantC::VT_WSTRING, u"x", -1));
    add(0xC0, texts);
    return seeds;
}

}  // namespace ODM
