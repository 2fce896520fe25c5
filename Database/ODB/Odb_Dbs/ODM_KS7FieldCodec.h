// The field codecs that every class mapper's writeRecord and readRecord are lists of:
// integers, bool bytes, wide and narrow texts in fixed byte fields, references as keys, the
// position sub-blocks (coordinate reference system, coordinates, quality, undulation) and the
// u16-length variable-length member.
// Stored records are outside input: every read stays inside its field.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "Bss_Uti/BSS_UTI_FixedWString.h"
#include "ODM_DbError.h"
#include "ODM_KS7Storage.h"
#include "ODM_Position.h"
#include "ODM_Stream.h"
#include "ODM_Variant_EXP.h"
#include "ODM_d_Ref.h"

namespace ODM::codec {

// Narrowed on write (the low bits), widened on read (zero-extended for unsigned fields).
template <class F, class V>
void putInt(F& field, V value) {
    static_assert(std::is_integral_v<F> && std::is_integral_v<V>);
    field = static_cast<F>(value);
}
template <class V, class F>
V getInt(F field) {
    static_assert(std::is_integral_v<F> && std::is_integral_v<V>);
    return static_cast<V>(field);
}

inline void putBool(uint8_t& field, bool value) { field = value ? 1 : 0; }
inline bool getBool(uint8_t field) { return field != 0; }

// The attribute's name in conversion errors: "<Class>::<m_member>".
struct TextNameT {
    const char* source;  // source file of the mapper, for the error's location
    const char* name;
};

// UTF-8 with its NUL into the S-byte field; 20027 with the extra text that message()
// makes (may be empty) when the UTF-8 form needs S bytes or more (nothing of the field is
// written then).
template <size_t S, class MessageF>
void putWTextOr(char (&field)[S], const char16_t* text, uint32_t capacity, const char* source, MessageF message) {
    BSS::FixedWStringC<255> scratch;
    if (text) {
        size_t n = 0;
        char16_t units = 0;  // every unit's bits: ASCII while below 0x80
        for (; text[n] && n <= 255; ++n) units |= text[n];
        const bool ascii = units < 0x80;
        if (n > capacity || n > 255) raiseError(20027, message(), "", source, __LINE__);
        // ASCII is its own UTF-8: copied as it is, without the conversion.
        if (ascii) {
            if (n >= S) raiseError(20027, message(), "", source, __LINE__);
            for (size_t i = 0; i < n; ++i) field[i] = static_cast<char>(text[i]);
            field[n] = 0;
            return;
        }
        scratch = BSS::FixedWStringC<255>(text);
    }
    char buffer[256];
    const uint32_t length = scratch.toUtf8(buffer, sizeof buffer);
    if (length >= S) raiseError(20027, message(), "", source, __LINE__);
    std::memcpy(field, buffer, length + 1);
}
// The same with the text "Cannot convert '<Class>::<m_member>' to buffer of size S \n".
template <size_t S>
void putWText(char (&field)[S], const char16_t* text, uint32_t capacity, const TextNameT& where) {
    putWTextOr(field, text, capacity, where.source, [&] {
        return std::string("Cannot convert '") + where.name + "' to buffer of size " + std::to_string(S) + " \n";
    });
}

// The field's UTF-8 as a string of at most N characters into out, reading at most 3N bytes
// (never past the field): 20027 for more than N characters, 30009 for a cut or invalid
// sequence.
template <uint32_t N, size_t S>
void readWTextCopied(BSS::FixedWStringC<N>& out, const char (&field)[S], const TextNameT& where);
template <uint32_t N, size_t S>
void readWText(BSS::FixedWStringC<N>& out, const char (&field)[S], const TextNameT& where) {
    // Plain ASCII of at most N bytes (the usual id) decodes unit for unit in one pass, where
    // it lies when its NUL is inside the field.
    if (!out.assignAscii(field, S)) readWTextCopied(out, field, where);
}
// readWText of any other field.
template <uint32_t N, size_t S>
void readWTextCopied(BSS::FixedWStringC<N>& out, const char (&field)[S], const TextNameT& where) {
    // A copy one byte longer than the field, so that an unterminated field still ends.
    char bounded[S + 1];
    std::memcpy(bounded, field, S);
    bounded[S] = 0;
    if (out.assignAscii(bounded, S + 1)) return;
    int32_t limit = static_cast<int32_t>(3 * N < S ? 3 * N : S);
    const int32_t rc = out.fromUtf8(bounded, &limit);
    if (rc == -1) {
        raiseError(20027, std::string("Cannot convert buffer to '") + where.name + "' of " + std::to_string(N) +
                              " characters\n", "", where.source, __LINE__);
    }
    if (rc != 0) raiseError(30009, std::string(where.name) + "\n", "", where.source, __LINE__);
}
// The same as a string of its own.
template <uint32_t N, size_t S>
BSS::FixedWStringC<N> getWText(const char (&field)[S], const TextNameT& where) {
    BSS::FixedWStringC<N> out;
    readWText(out, field, where);
    return out;
}

// Narrow text: at most S - 1 bytes and the NUL; the read stops at the field's end.
template <size_t S>
void putNText(char (&field)[S], const char* text) {
    const size_t n = text ? strnlen(text, S - 1) : 0;
    std::memcpy(field, text ? text : "", n);
    field[n] = 0;
}
template <size_t S>
std::string getNText(const char (&field)[S]) {
    return std::string(field, strnlen(field, S));
}

// Narrow text that must fit: 20027 when it needs S bytes or more with its NUL (nothing of
// the field is written then); stored byte for byte.
template <size_t S>
void putNTextChecked(char (&field)[S], const char* text, const TextNameT& where) {
    const size_t n = text ? strnlen(text, S) : 0;
    if (n >= S) {
        raiseError(20027, std::string("Cannot convert '") + where.name + "' to buffer of size " +
                              std::to_string(S) + " \n", "", where.source, __LINE__);
    }
    std::memcpy(field, text ? text : "", n);
    field[n] = 0;
}
// The field's narrow text; 20027 when it holds more than S - 1 bytes (no NUL in the field).
template <size_t S>
std::string getNTextChecked(const char (&field)[S], const TextNameT& where) {
    const size_t n = strnlen(field, S);
    if (n >= S) raiseError(20027, std::string(where.name) + "\n", "", where.source, __LINE__);
    return std::string(field, n);
}

// A reference as the referenced object's key (0 for a null reference).
inline void putRef(uint32_t& field, const d_Ref_AnyC& ref) { field = ref.peekOid().getKey(); }

// The object id of a class and key in the storage's open database.
inline ObjectIdC objectIdOf(KS7StorageC& storage, uint32_t classId, uint32_t key) {
    return ObjectIdC(storage.peekDbHandle(), classId, key);
}
template <class T>
d_RefC<T> getRef(KS7StorageC& storage, uint32_t key) {
    if (key == 0) return d_RefC<T>();
    return d_RefC<T>(d_Ref_AnyC(objectIdOf(storage, d_RefC<T>::CLASS_ID, key)));
}

// The coordinate-reference-system block: datum kind, system kind, height kind, a byte each.
inline void putCrs(uint8_t& datum, uint8_t& system, uint8_t& height, const CoordinateReferenceSystemC& crs) {
    putInt(datum, crs.getDatumKind());
    putInt(system, crs.getSystemKind());
    putInt(height, crs.getHeightKind());
}
inline CoordinateReferenceSystemC getCrs(uint8_t datum, uint8_t system, uint8_t height) {
    return CoordinateReferenceSystemC(system, datum, height);
}

// The coordinates block of a position: x, y, z, the undulation value and the low byte of
// its datum word. The fields are the record's own, so one writer serves every record that
// holds a position (points, jobs, control-point pairs).
struct CoordinateFieldsT {
    double& x;
    double& y;
    double& z;
    float& undulation;
    uint8_t& undulationDatum;
};
inline void writeCoordinateBlock(const CoordinateFieldsT& f, const PositionC& position) {
    const CoordinatePointC& point = position.getCoordinatePoint();
    f.x = point.getX();
    f.y = point.getY();
    f.z = point.getZ();
    f.undulation = position.getUndulationMemento().getUndulation();
    putInt(f.undulationDatum, position.getUndulationMemento().getDatumKind());
}
inline CoordinatePointC readCoordinateBlock(double x, double y, double z) { return CoordinatePointC(x, y, z); }

// The undulation memento: value, datum byte zero-extended, valid from bit 1 of the flags.
constexpr uint8_t UNDULATION_VALID = 0x2;
inline uint8_t undulationFlag(const PositionC& position) {
    return position.getUndulationMemento().getValid() == 1 ? UNDULATION_VALID : 0;
}
inline UndulationMementoC readUndulationMemento(float value, uint8_t datum, uint8_t flags) {
    return UndulationMementoC(value, datum, (flags & UNDULATION_VALID) ? 1 : 0);
}

// The quality block: component mask (bit 0 x, bit 1 y, bit 2 z), scale factor and the six
// values xx, xy, xz, yy, yz, zz of the matrix.
struct QualityFieldsT {
    uint8_t& mask;
    float& scale;
    float& xx;
    float& xy;
    float& xz;
    float& yy;
    float& yz;
    float& zz;
};
inline void writeQualityBlock(const QualityFieldsT& f, const CoordinateQualityC& quality) {
    const QMatrixC& q = quality.getQMatrix();
    f.mask = quality.getComponentMask();
    f.scale = quality.getScaleFactor();
    f.xx = q.getQxx();
    f.xy = q.getQxy();
    f.xz = q.getQxz();
    f.yy = q.getQyy();
    f.yz = q.getQyz();
    f.zz = q.getQzz();
}
inline CoordinateQualityC readQualityBlock(uint8_t mask, float scale, float xx, float xy, float xz, float yy,
                                           float yz, float zz) {
    QMatrixC q;
    q.set(xx, xy, xz, yy, yz, zz);
    return CoordinateQualityC(scale, q, mask);
}

// The variable-length member: a u16 length and a malloc buffer, owned by the record until
// the mapper releases it. 20020 for data that a u16 length cannot describe (before any
// store call), 10001 when the buffer cannot be had.
inline void putBlob(uint16_t& length, uint8_t*& buffer, const void* data, size_t size, const TextNameT& where) {
    length = 0;
    buffer = nullptr;
    if (!data || size == 0) return;
    if (size > 0xFFFF) {
        raiseError(20020, std::string("'") + where.name + "' holds " + std::to_string(size) +
                              " bytes, more than 65535\n", "", where.source, __LINE__);
    }
    buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!buffer) raiseError(10001, "", "", where.source, __LINE__);
    std::memcpy(buffer, data, size);
    length = static_cast<uint16_t>(size);
}
inline void freeBlob(uint16_t& length, uint8_t*& buffer) {
    std::free(buffer);
    buffer = nullptr;
    length = 0;
}

// Gives a bag or variant the storage's database handle, so that the reference values read
// into it resolve in the storage's database.
template <class T>
void giveDbHandle(KS7StorageC& storage, T& target) {
    DbHandleC* handle = storage.getDbHandle();
    target.setDbHandle(handle);
    if (handle) handle->release();
}

// One variant value as the variable-length member (type code 0: none).
inline void putVariant(uint16_t& length, uint8_t*& buffer, const VariantC& value, const TextNameT& where) {
    length = 0;
    buffer = nullptr;
    if (value.getType() == 0) return;
    OutStreamC out;
    value.write(out);
    putBlob(length, buffer, out.getBuffer(), static_cast<size_t>(out.getPosition()), where);
}
// The stored variant (empty for length 0); a reference value gets the storage's handle.
inline VariantC getVariant(KS7StorageC& storage, uint16_t length, const uint8_t* buffer) {
    VariantC value;
    if (length == 0) return value;
    InStreamC in(buffer, length);
    value.read(in);
    if (value.isReference()) giveDbHandle(storage, value);
    return value;
}

}  // namespace ODM::codec
