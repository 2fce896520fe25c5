// The parameter area of projections and transformations: a parameter class's fields in the
// fixed area of its record, laid out by its type code. The doubles lie one after the other
// from the layout's first double offset, in the class's field order; every other field (an
// integer, a 0/1 flag or a reference as its key) sits at the offset and width of its slot,
// its slots again in field order. Integers go in as their low bytes and come back
// zero-extended. Bytes that no field names stay zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "ODM_DbError.h"
#include "ODM_KS7FieldCodec.h"

namespace ODM::codec {

enum class AreaSlotKindT : uint8_t { INTEGER, FLAG, REFERENCE };
struct AreaSlotT {
    uint8_t offset;
    uint8_t width;
    AreaSlotKindT kind = AreaSlotKindT::INTEGER;
};
struct AreaLayoutT {
    uint8_t firstDouble;
    AreaSlotT slot[3];
};

template <class V>
constexpr bool isReference = std::is_base_of_v<d_Ref_AnyC, V>;

template <class P>
void packArea(const P& param, uint8_t* area, const AreaLayoutT& layout) {
    size_t doubles = 0, others = 0;
    P::visitFields([&](const char*, auto get, auto) {
        const auto value = (param.*get)();
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_floating_point_v<V>) {
            const double d = value;
            std::memcpy(area + layout.firstDouble + 8 * doubles++, &d, sizeof d);
        } else {
            const AreaSlotT& s = layout.slot[others++];
            uint64_t bits = 0;
            if constexpr (isReference<V>) {
                uint32_t key = 0;
                putRef(key, value);
                bits = key;
            } else {
                bits = s.kind == AreaSlotKindT::FLAG ? (value != 0 ? 1u : 0u) : static_cast<uint64_t>(value);
            }
            std::memcpy(area + s.offset, &bits, s.width);  // the low bytes (little-endian)
        }
    });
}

// badFlag: the start of the 20006 text for a flag byte other than 0 or 1.
template <class P>
void unpackArea(KS7StorageC& storage, P& param, const uint8_t* area, const AreaLayoutT& layout,
                const char* badFlag, const char* source) {
    size_t doubles = 0, others = 0;
    P::visitFields([&](const char*, auto get, auto set) {
        using V = std::decay_t<decltype((param.*get)())>;
        if constexpr (std::is_floating_point_v<V>) {
            double d = 0;
            std::memcpy(&d, area + layout.firstDouble + 8 * doubles++, sizeof d);
            (param.*set)(static_cast<V>(d));
        } else {
            const AreaSlotT& s = layout.slot[others++];
            uint64_t bits = 0;
            std::memcpy(&bits, area + s.offset, s.width);
            if constexpr (isReference<V>) {
                (param.*set)(getRef<typename V::element_type>(storage, static_cast<uint32_t>(bits)));
            } else {
                if (s.kind == AreaSlotKindT::FLAG && bits > 1)
                    raiseError(20006, std::string(badFlag) + std::to_string(bits) + "\n", "", source, __LINE__);
                (param.*set)(static_cast<V>(bits));
            }
        }
    });
}

}  // namespace ODM::codec
