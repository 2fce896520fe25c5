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
