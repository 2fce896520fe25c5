// The body of the generic-result fuzz target: outside bytes read as a stored generic-result
// block, then walked and asked for every point annotation. A database error is an answer;
// anything else (a crash, a write past the 17-byte key or 129-unit buffers) is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ODM_DbGenericResult.h"
#include "ODM_Stream.h"

namespace ODM {

inline void consumeGenericResultInput(const uint8_t* data, size_t size) {
    DbGenericResultC result("TPGenRes", GenericResultC::DEFAULT_MAX_SIZE);
    try {
        InStreamC in(data, static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
        result.readFromStream(in);
    } catch (const DbErrorC&) {
        return;
    }
    try {
        char key[GenericResultC::MAX_KEY_NAME_SIZE + 1];
        DbVariantC value;
        for (bool more = result.getFirstVariant(key, value); more; more = result.getNextVariant(key, value))
            (void)std::strlen(key);
        DbTechnicalPointGenResultAccessorC notes(&result);
        char16_t text[DbTechnicalPointGenResultAccessorC::MAX_ANNOTATION_SIZE + 1];
        uint32_t number = 0;
        for (uint32_t i = 0; i < DbTechnicalPointGenResultAccessorC::ANNOTATION_COUNT; ++i)
            notes.GetPointAnnotation(i, text, &number);
        notes.GetPointAnnotationCount(&number);
    } catch (const DbErrorC&) {
    }
}

}  // namespace ODM
