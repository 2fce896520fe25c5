// One fuzz input for the attribute descriptor's storage constructor: the first byte is the
// descriptor's flags, the rest a generic-result block as the storage hands it over. The
// outcome is an object or a DbErrorC; anything else (a crash, a hang, a leak) is a fault.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace ODM
