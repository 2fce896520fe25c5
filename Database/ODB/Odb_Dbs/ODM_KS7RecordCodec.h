// Record codecs beyond the single fields: a generic result serialised into a record's
// variable-length member, the calibration extension, the application sort key of the job
// record and the job's rectangle block.
// Stored records are outside input: every read stays inside its member.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "ODM_GenericResult.h"
#include "ODM_KS7FieldCodec.h"
#include "ODM_Position.h"
#include "ODM_Stream.h"

namespace ODM::codec {

// The bag's stream form into the member (length 0 and no buffer for no bag); 20020 for a
// form longer than a u16 length describes, before anything is allocated.
inline void putResult(uint16_t& length, uint8_t*& buffer, const GenericResultC* bag, const TextNameT& where) {
    length = 0;
    buffer = nullptr;
    if (!bag) return;
    OutStreamC out;
    bag->writeBlob(out);
    putBlob(length, buffer, out.getBuffer(), static_cast<size_t>(out.getPosition()), where);
}

// A new bag read from the member (owned by the caller), or null for an empty member. The
// bag is made as the entities make their own (no type, the default maximum size) and knows
// the storage's database; a damaged form fails with the stream reader's errors.
inline GenericResultC* getResult(KS7StorageC& storage, uint16_t length, const uint8_t* buffer) {
    if (length == 0 || !buffer) return nullptr;
    auto bag = std::make_unique<GenericResultC>(nullptr, GenericResultC::DEFAULT_MAX_SIZE);
    DbHandleC* handle = storage.getDbHandle();
    bag->setDbHandle(handle);
    if (handle) handle->release();
    InStreamC in(buffer, length);
    bag->readBlob(in);
    return bag.release();
}

// The calibration extension: u16 version 2, then values 9 and 10 as little-endian f64.
constexpr uint16_t CALIBRATION_EXTENSION_SIZE = 18;
constexpr uint16_t CALIBRATION_EXTENSION_VERSION = 2;

namespace detail {
inline void putLe(uint8_t* out, uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline uint64_t getLe(const uint8_t* in, int bytes) {
    uint64_t bits = 0;
    for (int i = 0; i < bytes; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return bits;
}
inline uint64_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
inline double doubleOf(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
}  // namespace detail

// Writes the extension when the offered length holds it (length becomes 18), otherwise
// writes nothing and sets the length to 0.
inline void writeCalibrationExtension(double value9, double value10, uint16_t* length, uint8_t* buffer) {
    if (!buffer || *length < CALIBRATION_EXTENSION_SIZE) {
        *length = 0;
        return;
    }
    detail::putLe(buffer, CALIBRATION_EXTENSION_VERSION, 2);
    detail::putLe(buffer + 2, detail::bitsOf(value9), 8);
    detail::putLe(buffer + 10, detail::bitsOf(value10), 8);
    *length = CALIBRATION_EXTENSION_SIZE;
}

// Values 9 and 10 of an extension; both 0 for a missing or short one or a version below 2.
inline void readCalibrationExtension(uint16_t length, const uint8_t* buffer, double* value9, double* value10) {
    *value9 = 0;
    *value10 = 0;
    if (!buffer || length < CALIBRATION_EXTENSION_SIZE) return;
    if (detail::getLe(buffer, 2) < CALIBRATION_EXTENSION_VERSION) return;
    *value9 = detail::doubleOf(detail::getLe(buffer + 2, 8));
    *value10 = detail::doubleOf(detail::getLe(buffer + 10, 8));
}

// The key number of an application sort order (1-4 -> 23-26, 5 -> 110, else 22) and back
// (anything but those numbers -> 0).
inline uint32_t selectIndex(uint32_t sortOrder) {
    switch (sortOrder) {
    case 1: return 23;
    case 2: return 24;
    case 3: return 25;
    case 4: return 26;
    case 5: return 110;
    default: return 22;
    }
}
inline uint32_t sortOrderOfIndex(uint32_t index) {
    switch (index) {
    case 23: return 1;
    case 24: return 2;
    case 25: return 3;
    case 26: return 4;
    case 110: return 5;
    default: return 0;
    }
}

// The CRS as three bytes: datum kind, system kind, height kind (low bytes).
inline void packCrs(uint8_t (&out)[3], const CoordinateReferenceSystemC& crs) {
    putCrs(out[0], out[1], out[2], crs);
}

// The 72-byte rectangle block: the CRS at its start (zero up to byte 8) and the two corners
// as coordinate sub-blocks at bytes 8 and 40 (x, y, z; the undulation fields stay zero).
constexpr size_t RECTANGLE_BLOCK_SIZE = 72;
inline void writeRectangleBlock(uint8_t* block, const RectangleC& rectangle) {
    std::memset(block, 0, RECTANGLE_BLOCK_SIZE);
    uint8_t crs[3];
    packCrs(crs, rectangle.getCRS());
    std::memcpy(block, crs, sizeof crs);
    const CoordinatePointC* corners[2] = {&rectangle.getFirstCorner(), &rectangle.getSecondCorner()};
    for (int i = 0; i < 2; ++i) {
        const double xyz[3] = {corners[i]->getX(), corners[i]->getY(), corners[i]->getZ()};
        std::memcpy(block + 8 + 32 * i, xyz, sizeof xyz);
    }
}
inline RectangleC readRectangleBlock(const uint8_t* block) {
    CoordinatePointC corners[2];
    for (int i = 0; i < 2; ++i) {
        double xyz[3];
        std::memcpy(xyz, block + 8 + 32 * i, sizeof xyz);
        corners[i] = readCoordinateBlock(xyz[0], xyz[1], xyz[2]);
    }
    return RectangleC(getCrs(block[0], block[1], block[2]), corners[0], corners[1]);
}

}  // namespace ODM::codec
