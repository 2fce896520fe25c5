// Field by field writing of a field file through the write step: each field encoded
// little-endian and, with a running CRC, folded into it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Bss_Uti/BSS_UTI_Codec.h"
#include "conversion/CVT_Error.h"
#include "grids/CVT_FieldFile.h"

namespace CVT {

// Nearest-node count of spacings from 'to' up to 'from'; false when not finite, negative or
// beyond 32 bits.
inline bool NodeSpacings(double from, double to, double spacing, uint64_t& n) {
    const double q = (from - to) / spacing + 0.5;
    if (!(q >= 0 && q < 4294967296.0)) return false;
    n = static_cast<uint64_t>(q);
    return true;
}

// How a grid grows to take a block: rows and columns added before and after, new bounds.
struct GrowthT {
    uint64_t rowsBefore = 0, columnsBefore = 0, rowsAfter = 0, columnsAfter = 0;
    double min1 = 0, min2 = 0, max1 = 0, max2 = 0;

    // File bounds (f...) and block bounds (b...) with the spacings; false when a count does
    // not fit 32 bits.
    bool Plan(double fmin1, double fmin2, double fmax1, double fmax2, double bmin1, double bmin2, double bmax1,
              double bmax2, double sp1, double sp2) {
        min1 = fmin1, min2 = fmin2, max1 = fmax1, max2 = fmax2;
        if (fmin1 > bmin1) {
            if (!NodeSpacings(fmin1, bmin1, sp1, rowsBefore)) return false;
            min1 = bmin1;
        }
        if (fmin2 > bmin2) {
            if (!NodeSpacings(fmin2, bmin2, sp2, columnsBefore)) return false;
            min2 = bmin2;
        }
        if (bmax1 > fmax1) {
            if (!NodeSpacings(bmax1, fmax1, sp1, rowsAfter)) return false;
            max1 = bmax1;
        }
        if (bmax2 > fmax2) {
            if (!NodeSpacings(bmax2, fmax2, sp2, columnsAfter)) return false;
            max2 = bmax2;
        }
        return true;
    }
};

struct FieldWriterT {
    FILE* file;
    uint32_t* crc;  // null: nothing folded
    uint32_t errorId;

    void Bytes(const void* p, size_t n) {
        if (n) WriteStep(p, n, 1, file, crc, errorId);
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) { Put<2>(v, BSS::UTI::EncodeU16); }
    void U32(uint32_t v) { Put<4>(v, BSS::UTI::EncodeU32); }
    void I32(int32_t v) { Put<4>(v, BSS::UTI::EncodeI32); }
    void F32(float v) { Put<4>(v, BSS::UTI::EncodeF32); }
    void F64(double v) { Put<8>(v, BSS::UTI::EncodeF64); }
    // The preamble of a kind, field by field.
    void Preamble(uint16_t kind) {
        const std::string p = FieldFilePreamble(kind);
        U16(static_cast<uint16_t>(p.size()));
        U16(kind);
        U16(1);
        U16(1);
        U8(static_cast<uint8_t>(p.size() - 9));
        Bytes(p.data() + 9, p.size() - 9);
    }
    // Marker and trailer are plain writes, not folded.
    void Marker(uint16_t marker) { Plain<2>(marker, BSS::UTI::EncodeU16); }
    void Trailer() { Plain<4>(crc ? *crc : 0u, BSS::UTI::EncodeU32); }

private:
    template <size_t N, class V, class E>
    void Put(V v, E encode) {
        uint8_t b[N];
        encode(b, v);
        Bytes(b, N);
    }
    template <size_t N, class V, class E>
    void Plain(V v, E encode) {
        uint8_t b[N];
        encode(b, v);
        if (std::fwrite(b, 1, N, file) != N) ThrowError(errorId, "Error in Write to file", 0);
    }
};

}  // namespace CVT
