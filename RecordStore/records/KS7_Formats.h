// Record store, record layer: the record structures and stored formats of points, results,
// applications, instruments, measurements, road, images, scans, attachments and the
// project information record.
//
// Each format is one constant row array in descriptor order (see KS7_Records.h). Where a
// record buffer keeps members after the structure that callers exchange, the buffer is a
// standard-layout struct whose first member `rec` is that structure; copies to and from
// callers assign `rec`. Blob members are a u16 length followed by a pointer; a 'B' row
// names both members, and binding leaves its value pointer null (the operations that write
// or read a block set it).
#pragma once

#include "records/KS7_FormatRows.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

// =======================================================================================
// Points (table 1, tag 0).

// The point record buffer (record type 28): both halves of a point.
struct KS7_POINTBUFFER {
    // The first three members repeat the types and order of KS7_ABSTRACTPOINT: 4 + 54 + 2 = 60
    // bytes, so techPointKey starts at offset 60. The rest does not follow KS7_TECHPOINT's order,
    // so the technical half has to be moved member by member. No format row names this key, so
    // decoding a stored point cannot fill it; it must be set separately.
    uint32_t key = 0;                 // record number, not stored
    // The row takes its length from sizeof, so the 54 here is part of the stored format as well as
    // the memory layout. It has to stay equal to the size of pointId in KS7_ABSTRACTPOINT.
    char pointKeyText[54] = {};
    uint16_t flags = 0;
    // Corresponds to the key of KS7_TECHPOINT. Like the record number above, it has no row and is
    // untouched by decoding, whereas abstractPointKey below is stored as field 2.
    uint32_t techPointKey = 0;        // not stored
    uint32_t abstractPointKey = 0;
    uint32_t applicationKey = 0;
    // Names a project information record by that record's 16-bit key. KS7_PROJECTINFOBUF counts
    // the technical points that refer to it in field5, so a change of this value also concerns
    // that count.
    uint16_t word5 = 0;
    uint16_t word6 = 0;
    // Field 7 and the value of key 3, which admits duplicates: several points may carry the same
    // time.
    double time = 0;
    uint32_t status = 0;
    uint8_t flags9 = 0;
    uint8_t classA = 0;
    // Declared among the early bytes but stored as field 30, with byte31 as field 31. The row
    // order decides the stored position, and the member order only the offset in memory.
    uint8_t byte30 = 0;
    // One byte here but two in KS7_TECHPOINT, so the move narrows the value: 300 (0x012C) ends up
    // as 44 (0x2C).
    uint8_t byte11 = 0;
    uint8_t byte12 = 0;
    uint8_t byte13 = 0;
    uint8_t byte31 = 0;
    uint8_t classB = 0;
    uint8_t positionType = 0;
    uint8_t heightFlag = 0;
    // Y comes before X here, in KS7_TECHPOINT and in the rows (fields 17, 18, 19). Code that
    // addresses the three by position must keep this order, or it exchanges the two plane
    // coordinates.
    double coordY = 0, coordX = 0, coordZ = 0;
    float float20 = 0;
    uint8_t byte21 = 0;
    uint8_t byte22 = 0;
    float quality1 = 0, quality2 = 0, quality3 = 0, quality4 = 0, quality5 = 0, quality6 = 0,
          quality7 = 0;
    uint32_t value32 = 0;
    // Five bytes against four in KS7_TECHPOINT: the fifth leaves room for a terminating NUL. A
    // copy between the two must be limited to four characters, since a string copy from the
    // four-byte member would run past its end. The row stores all five bytes' worth of length.
    char code33[5] = {};
    uint8_t byte34 = 0;
    double value35 = 0, value36 = 0, value37 = 0;
    // KS7_BLOB finds the length by appending "Length" to the pointer's name, so the two names must
    // change together. Being 16 bits wide, the length limits a block to 65535 bytes.
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
    // Stored as field 3 although neither caller structure has a member for it. Its row holds the
    // place, so that applicationKey stays field 4 and the later fields keep their numbers.
    uint16_t reserved3 = 0;
    // Has no counterpart in KS7_ABSTRACTPOINT or KS7_TECHPOINT, so a point handed over through
    // those structures cannot carry it. Stored as field 38, ahead of the composite key row and
    // dataBlock.
    uint16_t extraBlockLength = 0;    // kept by the point update only
    uint8_t* extraBlock = nullptr;
};
// The three constants occupy separate bits of a 16-bit word and can be combined: both halves give
// 0x4000 | 0x8000 = 0xC000, and with the deleted bit 0xC001. Test them with a mask, not by
// equality.
constexpr uint16_t KS7_POINT_ABSTRACT = 0x4000;
constexpr uint16_t KS7_POINT_TECHNICAL = 0x8000;
constexpr uint16_t KS7_POINT_DELETED = 0x0001;

// Record structure of type 6 (no pointers: its size is part of the interface).
struct KS7_ABSTRACTPOINT {
    // The members pack without gaps: the key at 0, the text at 4 and the flags at 58, for a total
    // of 60, which is already a multiple of the 4-byte alignment.
    uint32_t key = 0;
    char pointId[54] = {};
    uint16_t flags = 0;
};
// Stops the build when a member changes the size. With 55 bytes of text, for example, the flags
// would move to offset 60 and the structure would grow to 64.
static_assert(sizeof(KS7_ABSTRACTPOINT) == 60, "abstract point is 60 bytes");

// Record structure of type 7.
struct KS7_TECHPOINT {
    // The order of the members differs from both the buffer and the stored fields, so this
    // structure cannot be copied as raw bytes into KS7_POINTBUFFER. The format rows are taken in
    // the buffer and never in this structure.
    uint32_t key = 0;                 // techPointKey of the buffer
    uint32_t abstractPointKey = 0;
    uint32_t applicationKey = 0;
    uint16_t word5 = 0;
    uint32_t value32 = 0;
    // Must not be passed to functions that expect a terminated string: the bytes of status follow
    // directly in memory.
    char code33[4] = {};              // four characters, no NUL
    uint32_t status = 0;
    uint8_t flags9 = 0;
    uint8_t classA = 0;
    uint8_t byte30 = 0;
    uint16_t byte11 = 0;              // only the low byte is stored
    uint8_t byte13 = 0;
    uint8_t byte31 = 0;
    uint8_t byte12 = 0;
    uint8_t classB = 0;
    uint8_t positionType = 0;
    uint8_t heightFlag = 0;
    uint16_t word6 = 0;
    double time = 0;
    double coordY = 0, coordX = 0, coordZ = 0;
    float float20 = 0;
    uint8_t byte21 = 0;
    uint8_t byte34 = 0;
    double value35 = 0, value36 = 0, value37 = 0;
    uint8_t byte22 = 0;
    float quality1 = 0, quality2 = 0, quality3 = 0, quality4 = 0, quality5 = 0, quality6 = 0,
          quality7 = 0;
    // Keeps its place between quality7 and dataBlockLength. Removing it would shift the offset of
    // the length for code that shares this layout.
    uint32_t spare = 0;               // never moved, never stored
    uint16_t dataBlockLength = 0;
    // A plain pointer: assigning the structure copies the address and not the bytes, so both
    // copies then refer to the same block and it may be released through one of them only.
    uint8_t* dataBlock = nullptr;
};

// Record structure of type 28.
struct KS7_POINTCOMBI {
    // The halves keep their own keys: abstractPoint.key numbers the abstract point, and
    // techPoint.abstractPointKey is the member that refers to it. Where a double is aligned to 8
    // bytes, the 60 bytes of the first half are followed by 4 bytes of padding, so techPoint
    // starts at 64.
    KS7_ABSTRACTPOINT abstractPoint;
    KS7_TECHPOINT techPoint;
};

// The position of a row is its field number, and the numbers in member names follow it: word5 is
// row 5, byte21 row 21, value37 row 37. Inserting or moving a row renumbers all fields behind it.
// The first letter is the value type (P 32-bit, U 16-bit, N one byte, D double, F float), while an
// N in the two key columns marks a row that is no key. The text feeds key 1, the time key 3, and
// row 39 is the composite key 4 with no member of its own.
inline constexpr KS7_FORMATROW KS7_FORMAT_POINT[] = {
    KS7_STRKEY(KS7_POINTBUFFER, pointKeyText, 'D', 1),
    KS7_FLD(KS7_POINTBUFFER, 'U', flags),
    KS7_FLD(KS7_POINTBUFFER, 'P', abstractPointKey),
    KS7_FLD(KS7_POINTBUFFER, 'U', reserved3),
    KS7_FLD(KS7_POINTBUFFER, 'P', applicationKey),
    KS7_FLD(KS7_POINTBUFFER, 'U', word5),
    KS7_FLD(KS7_POINTBUFFER, 'U', word6),
    KS7_KEY(KS7_POINTBUFFER, 'D', time, 7, 'D', 3),
    KS7_FLD(KS7_POINTBUFFER, 'P', status),
    KS7_FLD(KS7_POINTBUFFER, 'N', flags9),
    KS7_FLD(KS7_POINTBUFFER, 'N', classA),           // 10
    KS7_FLD(KS7_POINTBUFFER, 'N', byte11),
    KS7_FLD(KS7_POINTBUFFER, 'N', byte12),
    KS7_FLD(KS7_POINTBUFFER, 'N', byte13),
    KS7_FLD(KS7_POINTBUFFER, 'N', classB),
    KS7_FLD(KS7_POINTBUFFER, 'N', positionType),
    KS7_FLD(KS7_POINTBUFFER, 'N', heightFlag),
    KS7_FLD(KS7_POINTBUFFER, 'D', coordY),
    KS7_FLD(KS7_POINTBUFFER, 'D', coordX),
    KS7_FLD(KS7_POINTBUFFER, 'D', coordZ),
    KS7_FLD(KS7_POINTBUFFER, 'F', float20),          // 20
    KS7_FLD(KS7_POINTBUFFER, 'N', byte21),
    KS7_FLD(KS7_POINTBUFFER, 'N', byte22),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality1),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality2),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality3),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality4),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality5),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality6),
    KS7_FLD(KS7_POINTBUFFER, 'F', quality7),
    KS7_FLD(KS7_POINTBUFFER, 'N', byte30),           // 30
    KS7_FLD(KS7_POINTBUFFER, 'N', byte31),
    KS7_FLD(KS7_POINTBUFFER, 'P', value32),
    KS7_STR(KS7_POINTBUFFER, code33),
    KS7_FLD(KS7_POINTBUFFER, 'N', byte34),
    KS7_FLD(KS7_POINTBUFFER, 'D', value35),
    KS7_FLD(KS7_POINTBUFFER, 'D', value36),
    KS7_FLD(KS7_POINTBUFFER, 'D', value37),
    KS7_BLOB(KS7_POINTBUFFER, extraBlock),
    KS7_CMP(4),
    KS7_BLOB(KS7_POINTBUFFER, dataBlock),            // 40
};
// Catches a row that was added or lost, but not two rows that changed places, since the count
// stays at 41. The numbers in the member names help to check the order.
static_assert(std::size(KS7_FORMAT_POINT) == 41);

// =======================================================================================
// Results (table 10).

struct KS7_POINTRESULT {
    // The structure order is not the stored order: time is declared before roleName here but
    // stored after it, as field 6 against field 4.
    uint32_t key = 0;
    uint32_t applicationKey = 0;
    // The owner of the result. It feeds key 1, which admits duplicates, so one point can have
    // several results.
    uint32_t pointKey = 0;
    uint32_t kind = 0;
    uint16_t status = 0;
    double time = 0;
    // Has the same 17 bytes as roleName in KS7_RESULTFILTER; the row stores that length too, so
    // the sizes belong together.
    char roleName[17] = {};
    uint16_t resultsLength = 0;
    uint8_t* results = nullptr;
};
struct KS7_POINTRESULTBUF {
    // Has to stay first. Rows built with offsets in KS7_POINTRESULT are applied to the whole
    // buffer, which is right only while rec lies at offset 0.
    KS7_POINTRESULT rec;
    // The second block stays behind when rec is assigned to or from a caller: the assignment
    // neither transfers it nor resets it, so after such a copy it still holds what the buffer held
    // before.
    uint16_t results2Length = 0;
    uint8_t* results2 = nullptr;
};
// Checks at compile time what the rows depend on: standard layout, rec at offset 0 and rec of the
// expected type. A virtual method or a member placed ahead of rec would fail here instead of
// shifting offsets silently.
KS7_BUFFER_OF(KS7_POINTRESULTBUF, KS7_POINTRESULT);

// Has the same member types in the same order as KS7_POINTRESULT; the owner key differs in name
// alone. That is why one row macro, with the owner's member name as its argument, serves both
// types.
struct KS7_FEATURERESULT {
    uint32_t key = 0;
    uint32_t applicationKey = 0;
    uint32_t featureKey = 0;
    uint32_t kind = 0;
    uint16_t status = 0;
    double time = 0;
    char roleName[17] = {};
    uint16_t resultsLength = 0;
    uint8_t* results = nullptr;
};

// Fields 0..8 of both result types (key 1 fed by the point or feature key).
#define KS7_RESULT_ROWS(S, ownerKey)                                                     \
    KS7_FLD(S, 'P', applicationKey), KS7_KEY(S, 'P', ownerKey, 5, 'D', 1),               \
        KS7_FLD(S, 'P', kind), KS7_FLD(S, 'U', status), KS7_STR(S, roleName), KS7_CMP(2), \
        KS7_FLD(S, 'D', time), KS7_CMP(3), KS7_BLOB(S, results)
// The shared macro supplies fields 0 to 8, with the composite keys 2 and 3 at positions 5 and 7,
// so results2 becomes field 9. A row added to the macro would change the numbers in both result
// formats.
inline constexpr KS7_FORMATROW KS7_FORMAT_POINTRESULT[] = {
    KS7_RESULT_ROWS(KS7_POINTRESULT, pointKey),
    KS7_BLOB(KS7_POINTRESULTBUF, results2),
};
// Ends with field 8, the results block. The type has no second block and therefore needs no
// separate buffer structure.
inline constexpr KS7_FORMATROW KS7_FORMAT_FEATURERESULT[] = {
    KS7_RESULT_ROWS(KS7_FEATURERESULT, featureKey),
};
#undef KS7_RESULT_ROWS

// =======================================================================================
// Applications, instruments and measurements.

struct KS7_APPLICATION {
    // The three keys lead the structure, but the record number is not stored at all and the other
    // two come late in the record, as fields 8 and 9.
    uint32_t key = 0;
    uint32_t instrumentInfoKey = 0;
    uint32_t setupKey = 0;
    char applId[97] = {};
    uint32_t applType = 0;
    // The value that the kinds list of KS7_APPLICATIONFILTER refers to; that list has room for six
    // entries.
    uint8_t domainKind = 0;
    // Feeds key 1 and is the value that the keys list of the application filter refers to, with
    // room for 64 entries.
    uint32_t applKind = 0;
    uint32_t field4 = 0;
    uint32_t field5 = 0;
    double time = 0;
    double field7 = 0;
    // Two of the record's three blocks belong to the caller's structure, so assigning it copies
    // both addresses along with the plain members.
    uint16_t resultsLength = 0;
    uint8_t* results = nullptr;
    uint16_t results2Length = 0;
    uint8_t* results2 = nullptr;
};
struct KS7_APPLICATIONBUF {
    KS7_APPLICATION rec;
    // The third block lies outside rec and is not part of what callers exchange.
    uint16_t results3Length = 0;
    uint8_t* results3 = nullptr;
};
KS7_BUFFER_OF(KS7_APPLICATIONBUF, KS7_APPLICATION);
// Thirteen rows: the plain members are fields 0 to 9 and the three blocks fields 10 to 12. Rows
// taken in KS7_APPLICATION and the last one, taken in KS7_APPLICATIONBUF, can stand in one table
// because rec begins the buffer.
inline constexpr KS7_FORMATROW KS7_FORMAT_APPLICATION[] = {
    KS7_STR(KS7_APPLICATION, applId),
    KS7_FLD(KS7_APPLICATION, 'P', applType),
    KS7_FLD(KS7_APPLICATION, 'N', domainKind),
    KS7_KEY(KS7_APPLICATION, 'P', applKind, 5, 'D', 1),
    KS7_FLD(KS7_APPLICATION, 'P', field4),
    KS7_FLD(KS7_APPLICATION, 'P', field5),
    KS7_KEY(KS7_APPLICATION, 'D', time, 7, 'D', 2),
    KS7_FLD(KS7_APPLICATION, 'D', field7),
    KS7_FLD(KS7_APPLICATION, 'P', instrumentInfoKey),
    KS7_FLD(KS7_APPLICATION, 'P', setupKey),
    KS7_BLOB(KS7_APPLICATION, results),
    KS7_BLOB(KS7_APPLICATION, results2),
    KS7_BLOB(KS7_APPLICATIONBUF, results3),
};

// Contains no pointer, so a plain assignment yields an independent copy and nothing has to be
// released.
struct KS7_VECTOR {
    uint32_t key = 0;
    char vectorId[49] = {};
    uint8_t field1 = 0;
    double field2 = 0;
    uint32_t field3 = 0;
    uint8_t field4 = 0;
    uint32_t field5 = 0;
    uint8_t field6 = 0;
    double field7 = 0;
    uint8_t field8 = 0;
    double field9 = 0;
    uint8_t field10 = 0;
    float field11 = 0;
    double field12 = 0;
    float field13 = 0;
    float field14 = 0;
    float field15 = 0;
    double field16 = 0;
};
// Fields 0 to 16, each in the position its name states. The identifier feeds key 1, which admits
// duplicates, so a search by it may find more than one vector.
inline constexpr KS7_FORMATROW KS7_FORMAT_VECTOR[] = {
    KS7_STRKEY(KS7_VECTOR, vectorId, 'D', 1),
    KS7_FLD(KS7_VECTOR, 'N', field1),  KS7_FLD(KS7_VECTOR, 'D', field2),
    KS7_FLD(KS7_VECTOR, 'P', field3),  KS7_FLD(KS7_VECTOR, 'N', field4),
    KS7_FLD(KS7_VECTOR, 'P', field5),  KS7_FLD(KS7_VECTOR, 'N', field6),
    KS7_FLD(KS7_VECTOR, 'D', field7),  KS7_FLD(KS7_VECTOR, 'N', field8),
    KS7_FLD(KS7_VECTOR, 'D', field9),  KS7_FLD(KS7_VECTOR, 'N', field10),
    KS7_FLD(KS7_VECTOR, 'F', field11), KS7_FLD(KS7_VECTOR, 'D', field12),
    KS7_FLD(KS7_VECTOR, 'F', field13), KS7_FLD(KS7_VECTOR, 'F', field14),
    KS7_FLD(KS7_VECTOR, 'F', field15), KS7_FLD(KS7_VECTOR, 'D', field16),
};

struct KS7_OTSCORRECTION {
    uint32_t key = 0;
    uint16_t field0 = 0;
    double field1 = 0, field2 = 0, field3 = 0, field4 = 0, field5 = 0, field6 = 0, field7 = 0,
           field8 = 0, field9 = 0;
    float field10 = 0, field11 = 0, field12 = 0, field13 = 0;
};
// The block is kept out of the caller's structure here, unlike in KS7_OTSCALIBRATION. A caller
// that receives rec gets the fourteen plain values and no pointer.
struct KS7_OTSCORRECTIONBUF {
    KS7_OTSCORRECTION rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_OTSCORRECTIONBUF, KS7_OTSCORRECTION);
// No row has a key number, so the format declares no index over its fields. The block is field 14,
// directly after the plain values.
inline constexpr KS7_FORMATROW KS7_FORMAT_OTSCORRECTION[] = {
    KS7_FLD(KS7_OTSCORRECTION, 'U', field0),  KS7_FLD(KS7_OTSCORRECTION, 'D', field1),
    KS7_FLD(KS7_OTSCORRECTION, 'D', field2),  KS7_FLD(KS7_OTSCORRECTION, 'D', field3),
    KS7_FLD(KS7_OTSCORRECTION, 'D', field4),  KS7_FLD(KS7_OTSCORRECTION, 'D', field5),
    KS7_FLD(KS7_OTSCORRECTION, 'D', field6),  KS7_FLD(KS7_OTSCORRECTION, 'D', field7),
    KS7_FLD(KS7_OTSCORRECTION, 'D', field8),  KS7_FLD(KS7_OTSCORRECTION, 'D', field9),
    KS7_FLD(KS7_OTSCORRECTION, 'F', field10), KS7_FLD(KS7_OTSCORRECTION, 'F', field11),
    KS7_FLD(KS7_OTSCORRECTION, 'F', field12), KS7_FLD(KS7_OTSCORRECTION, 'F', field13),
    KS7_BLOB(KS7_OTSCORRECTIONBUF, dataBlock),
};

struct KS7_INSTRUMENTINFO {
    uint32_t key = 0;
    uint32_t field0 = 0;
    // Must stay directly ahead of field2 with nothing between them. For kindByte 3 and the name
    // "ABC" the four bytes stored as field 1 are 03 41 42 43.
    uint8_t kindByte = 0;             // stored as a 4-byte field with field2's first bytes
    char field2[49] = {};
    char field3[17] = {};
    char field4[17] = {};
    char field5[17] = {};
    uint32_t field6 = 0;
    char field7[17] = {};
    float field8 = 0;
    uint32_t field9 = 0, field10 = 0, field11 = 0;
};
// Field 1 is a 'P' field over kindByte and the first three bytes of the name; the name
// (field 2) is decoded after it and so restored.
static_assert(offsetof(KS7_INSTRUMENTINFO, field2) == offsetof(KS7_INSTRUMENTINFO, kindByte) + 1);
// The static assertion above guards the overlap of field 1 with the name; the one below guards the
// place of rec. Both must hold for the rows to reach the right bytes.
struct KS7_INSTRUMENTINFOBUF {
    KS7_INSTRUMENTINFO rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_INSTRUMENTINFOBUF, KS7_INSTRUMENTINFO);
// The order of rows 1 and 2 matters: decoding field 1 writes four bytes and so also the first
// three characters of the name, which field 2 then writes again. Decoding field 1 alone would
// replace those characters in a buffer already filled. Changing the P to N would alter the stored
// width from four bytes to one.
inline constexpr KS7_FORMATROW KS7_FORMAT_INSTRUMENTINFO[] = {
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', field0),
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', kindByte),
    KS7_STR(KS7_INSTRUMENTINFO, field2),
    KS7_STR(KS7_INSTRUMENTINFO, field3),
    KS7_STR(KS7_INSTRUMENTINFO, field4),
    KS7_STR(KS7_INSTRUMENTINFO, field5),
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', field6),
    KS7_STR(KS7_INSTRUMENTINFO, field7),
    KS7_FLD(KS7_INSTRUMENTINFO, 'F', field8),
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', field9),
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', field10),
    KS7_FLD(KS7_INSTRUMENTINFO, 'P', field11),
    KS7_BLOB(KS7_INSTRUMENTINFOBUF, dataBlock),
};

// The members stand in an order of their own, for example field12 to field14 between field1 and
// field2. The numbers give the stored position, so look to the rows when matching a stored record.
struct KS7_OTSINSTRUMENTSETUP {
    uint32_t key = 0;
    int32_t field0 = 0;
    int32_t field1 = 0;
    int32_t field12 = 0;
    int32_t field13 = 0;
    uint8_t field14 = 0;
    uint8_t field2 = 0;
    double field3 = 0, field4 = 0, field5 = 0;
    uint8_t field6 = 0;
    double field15 = 0;
    uint8_t field17 = 0;
    double field16 = 0;
    double field7 = 0;
    float field8 = 0;
    uint8_t field9 = 0;
    float field10 = 0;
    float field11 = 0;
};
struct KS7_OTSINSTRUMENTSETUPBUF {
    KS7_OTSINSTRUMENTSETUP rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_OTSINSTRUMENTSETUPBUF, KS7_OTSINSTRUMENTSETUP);
// Uses the letter L for the signed 32-bit members, where P stands for the unsigned ones. Fields 0
// to 17 follow their numbers, the block is field 18, and no row takes part in a key.
inline constexpr KS7_FORMATROW KS7_FORMAT_OTSINSTRUMENTSETUP[] = {
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'L', field0),  KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'L', field1),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'N', field2),  KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field3),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field4),  KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field5),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'N', field6),  KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field7),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'F', field8),  KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'N', field9),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'F', field10), KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'F', field11),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'L', field12), KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'L', field13),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'N', field14), KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field15),
    KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'D', field16), KS7_FLD(KS7_OTSINSTRUMENTSETUP, 'N', field17),
    KS7_BLOB(KS7_OTSINSTRUMENTSETUPBUF, dataBlock),
};

// The block belongs to the structure itself, so record buffer and caller structure are the same
// type. A copy given out therefore shares the block's address with the buffer.
struct KS7_OTSCALIBRATION {
    uint32_t key = 0;
    int32_t field0 = 0;
    double field1 = 0, field2 = 0, field3 = 0, field4 = 0, field5 = 0, field6 = 0, field7 = 0,
           field8 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// Fields 0 to 8 and the block as field 9, without any key row.
inline constexpr KS7_FORMATROW KS7_FORMAT_OTSCALIBRATION[] = {
    KS7_FLD(KS7_OTSCALIBRATION, 'L', field0), KS7_FLD(KS7_OTSCALIBRATION, 'D', field1),
    KS7_FLD(KS7_OTSCALIBRATION, 'D', field2), KS7_FLD(KS7_OTSCALIBRATION, 'D', field3),
    KS7_FLD(KS7_OTSCALIBRATION, 'D', field4), KS7_FLD(KS7_OTSCALIBRATION, 'D', field5),
    KS7_FLD(KS7_OTSCALIBRATION, 'D', field6), KS7_FLD(KS7_OTSCALIBRATION, 'D', field7),
    KS7_FLD(KS7_OTSCALIBRATION, 'D', field8), KS7_BLOB(KS7_OTSCALIBRATION, dataBlock),
};

// There is no field7: position 7 of the record is the composite key 2, which has no member. The
// gap in the numbering is needed to keep the other names equal to their positions.
struct KS7_OTSMEASUREMENT {
    uint32_t key = 0;
    // Of these, field4 feeds key 1. Members named field0 and field4 of the same width also stand
    // in KS7_OTSMEASUREMENTFILTER.
    uint32_t field0 = 0, field1 = 0, field2 = 0, field3 = 0, field4 = 0, field5 = 0;
    double field6 = 0;
    double field8 = 0;
    double field9 = 0;
    uint8_t field32 = 0;
    double field10 = 0;
    uint8_t field11 = 0;
    double field29 = 0;
    uint8_t field31 = 0;
    double field30 = 0;
    float field12 = 0;
    uint8_t field13 = 0;
    float field14 = 0;
    double field15 = 0, field16 = 0, field17 = 0;
    uint8_t field18 = 0;
    double field19 = 0, field20 = 0;
    float field35 = 0, field36 = 0, field21 = 0, field22 = 0;
    uint8_t field23 = 0;
    char field24[49] = {};
    uint8_t field25 = 0, field26 = 0, field27 = 0, field28 = 0;
    uint16_t field33 = 0;
    float field34 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// The record has two blocks: dataBlock travels with rec, while dataBlock2 remains in the buffer
// and is not reached by an assignment of rec.
struct KS7_OTSMEASUREMENTBUF {
    KS7_OTSMEASUREMENT rec;
    uint16_t dataBlock2Length = 0;
    uint8_t* dataBlock2 = nullptr;
};
KS7_BUFFER_OF(KS7_OTSMEASUREMENTBUF, KS7_OTSMEASUREMENT);
// Row 7 is the composite key. The members declared out of sequence, such as field29 to field32,
// are put back in numeric order here, and the two blocks close the record as fields 37 and 38.
inline constexpr KS7_FORMATROW KS7_FORMAT_OTSMEASUREMENT[] = {
    KS7_FLD(KS7_OTSMEASUREMENT, 'P', field0),
    KS7_FLD(KS7_OTSMEASUREMENT, 'P', field1),
    KS7_FLD(KS7_OTSMEASUREMENT, 'P', field2),
    KS7_FLD(KS7_OTSMEASUREMENT, 'P', field3),
    KS7_KEY(KS7_OTSMEASUREMENT, 'P', field4, 5, 'D', 1),
    KS7_FLD(KS7_OTSMEASUREMENT, 'P', field5),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field6),
    KS7_CMP(2),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field8),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field9),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field10),   // 10
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field11),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field12),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field13),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field14),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field15),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field16),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field17),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field18),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field19),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field20),   // 20
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field21),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field22),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field23),
    KS7_STR(KS7_OTSMEASUREMENT, field24),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field25),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field26),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field27),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field28),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field29),
    KS7_FLD(KS7_OTSMEASUREMENT, 'D', field30),   // 30
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field31),
    KS7_FLD(KS7_OTSMEASUREMENT, 'N', field32),
    KS7_FLD(KS7_OTSMEASUREMENT, 'U', field33),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field34),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field35),
    KS7_FLD(KS7_OTSMEASUREMENT, 'F', field36),
    KS7_BLOB(KS7_OTSMEASUREMENT, dataBlock),
    KS7_BLOB(KS7_OTSMEASUREMENTBUF, dataBlock2),
};
// 37 positions for fields 0 to 36, the composite key among them, plus two blocks make 39.
static_assert(std::size(KS7_FORMAT_OTSMEASUREMENT) == 39);

// Members are again declared out of stored order: field14 is the second value in memory but the
// fifteenth in the record.
struct KS7_GPSREFERENCESTATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint16_t field14 = 0;
    uint8_t field1 = 0;
    uint16_t field2 = 0;
    uint8_t field3 = 0, field4 = 0, field5 = 0;
    double field7 = 0, field8 = 0, field9 = 0;
    uint8_t field10 = 0;
    float field6 = 0;
    float field15 = 0;
    char antennaName[91] = {};
    uint8_t field12 = 0, field13 = 0;
};
struct KS7_GPSREFERENCESTATIONBUF {
    KS7_GPSREFERENCESTATION rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_GPSREFERENCESTATIONBUF, KS7_GPSREFERENCESTATION);
// Key 1 is built on a 16-bit member and therefore uses key type 10, where the 32-bit members
// elsewhere use 5. The antenna name takes position 11, which is why the structure has no field11.
inline constexpr KS7_FORMATROW KS7_FORMAT_GPSREFERENCESTATION[] = {
    KS7_FLD(KS7_GPSREFERENCESTATION, 'P', field0),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field1),
    KS7_KEY(KS7_GPSREFERENCESTATION, 'U', field2, 10, 'D', 1),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field3),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field4),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field5),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'F', field6),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'D', field7),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'D', field8),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'D', field9),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field10),
    KS7_STR(KS7_GPSREFERENCESTATION, antennaName),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field12),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'N', field13),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'U', field14),
    KS7_FLD(KS7_GPSREFERENCESTATION, 'F', field15),
    KS7_BLOB(KS7_GPSREFERENCESTATIONBUF, dataBlock),
};

// =======================================================================================
// Road.

struct KS7_ROADSTATIONING {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint32_t field1 = 0;
    // Only the low half counts for the key: 1 and 65537 (0x10001) give the same segment. The
    // stored field itself keeps all 32 bits.
    uint32_t field2 = 0;              // key 2 takes its low 16 bits
    uint16_t field3 = 0;
    int32_t field4 = 0;
    int32_t field7 = 0;
    uint16_t dataBlockLength = 0;     // neither written nor read
    uint8_t* dataBlock = nullptr;
};
// Positions 5 and 6 are the composite keys 1 and 2, which explains the missing field5 and field6.
// The block's row remains as field 8, so the format still describes nine fields.
inline constexpr KS7_FORMATROW KS7_FORMAT_ROADSTATIONING[] = {
    KS7_FLD(KS7_ROADSTATIONING, 'P', field0), KS7_FLD(KS7_ROADSTATIONING, 'P', field1),
    KS7_FLD(KS7_ROADSTATIONING, 'P', field2), KS7_FLD(KS7_ROADSTATIONING, 'U', field3),
    KS7_FLD(KS7_ROADSTATIONING, 'L', field4), KS7_CMP(1),
    KS7_CMP(2),                               KS7_FLD(KS7_ROADSTATIONING, 'L', field7),
    KS7_BLOB(KS7_ROADSTATIONING, dataBlock),
};

struct KS7_ROADSTATIONEQUATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint16_t field1 = 0;
    int32_t field2 = 0;
    int32_t field3 = 0;
};
// The key on field0 has number 3, while road stationing uses 1 and 2, so the numbers of the two
// types do not collide. It admits duplicates: several equations may share one field0.
inline constexpr KS7_FORMATROW KS7_FORMAT_ROADSTATIONEQUATION[] = {
    KS7_KEY(KS7_ROADSTATIONEQUATION, 'P', field0, 5, 'D', 3),
    KS7_FLD(KS7_ROADSTATIONEQUATION, 'U', field1),
    KS7_FLD(KS7_ROADSTATIONEQUATION, 'L', field2),
    KS7_FLD(KS7_ROADSTATIONEQUATION, 'L', field3),
};

struct KS7_ROADSUPERELEVATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    double field1 = 0, field3 = 0, field4 = 0, field5 = 0;
};
// The block is held by the buffer alone; callers exchange just the key and the plain values.
struct KS7_ROADSUPERELEVATIONBUF {
    KS7_ROADSUPERELEVATION rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_ROADSUPERELEVATIONBUF, KS7_ROADSUPERELEVATION);
// Position 2 is the composite key 1, hence no field2 in the structure; the block is field 6.
inline constexpr KS7_FORMATROW KS7_FORMAT_ROADSUPERELEVATION[] = {
    KS7_FLD(KS7_ROADSUPERELEVATION, 'P', field0), KS7_FLD(KS7_ROADSUPERELEVATION, 'D', field1),
    KS7_CMP(1),                                   KS7_FLD(KS7_ROADSUPERELEVATION, 'D', field3),
    KS7_FLD(KS7_ROADSUPERELEVATION, 'D', field4), KS7_FLD(KS7_ROADSUPERELEVATION, 'D', field5),
    KS7_BLOB(KS7_ROADSUPERELEVATIONBUF, dataBlock),
};

struct KS7_ROADPATHSTATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint32_t field1 = 0;
    double field3 = 0, field4 = 0;
};
struct KS7_ROADPATHSTATIONBUF {
    KS7_ROADPATHSTATION rec;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
KS7_BUFFER_OF(KS7_ROADPATHSTATIONBUF, KS7_ROADPATHSTATION);
// The composite key at position 2 has number 8 and not the next free number within this format.
// Key numbers are part of the stored definition and must not be renumbered to look consecutive.
inline constexpr KS7_FORMATROW KS7_FORMAT_ROADPATHSTATION[] = {
    KS7_FLD(KS7_ROADPATHSTATION, 'P', field0), KS7_FLD(KS7_ROADPATHSTATION, 'P', field1),
    KS7_CMP(8),                                KS7_FLD(KS7_ROADPATHSTATION, 'D', field3),
    KS7_FLD(KS7_ROADPATHSTATION, 'D', field4), KS7_BLOB(KS7_ROADPATHSTATIONBUF, dataBlock),
};

// =======================================================================================
// Images (tables 4 and 5).

struct KS7_IMGPANORAMA {
    uint32_t key = 0;
    char panoramaId[193] = {};
    uint16_t field1 = 0;
    uint16_t field2 = 0;
};
// The identifier is a key that admits duplicates, so it alone does not determine one panorama. Its
// 193 bytes are taken from the member's size.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGPANORAMA[] = {
    KS7_STRKEY(KS7_IMGPANORAMA, panoramaId, 'D', 1),
    KS7_FLD(KS7_IMGPANORAMA, 'U', field1),
    KS7_FLD(KS7_IMGPANORAMA, 'U', field2),
};

struct KS7_IMGCHIPWINDOW {
    uint32_t key = 0;
    double field0 = 0, field1 = 0, field2 = 0, field3 = 0;
};
// Four doubles and no key row, so no search by their values is declared here.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGCHIPWINDOW[] = {
    KS7_FLD(KS7_IMGCHIPWINDOW, 'D', field0), KS7_FLD(KS7_IMGCHIPWINDOW, 'D', field1),
    KS7_FLD(KS7_IMGCHIPWINDOW, 'D', field2), KS7_FLD(KS7_IMGCHIPWINDOW, 'D', field3),
};

struct KS7_IMGINTERIORORIENTATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    double field1 = 0, field2 = 0, field3 = 0, field4 = 0;
};
// field0 feeds key 2 and may repeat; the four doubles after it are plain values.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGINTERIORORIENTATION[] = {
    KS7_KEY(KS7_IMGINTERIORORIENTATION, 'P', field0, 5, 'D', 2),
    KS7_FLD(KS7_IMGINTERIORORIENTATION, 'D', field1),
    KS7_FLD(KS7_IMGINTERIORORIENTATION, 'D', field2),
    KS7_FLD(KS7_IMGINTERIORORIENTATION, 'D', field3),
    KS7_FLD(KS7_IMGINTERIORORIENTATION, 'D', field4),
};

struct KS7_IMGCAMERACALIBRATION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint32_t field1 = 0;
    double field2 = 0;                // key 3 takes its first two (lowest-order) bytes
    uint32_t field3 = 0;
    double field4 = 0, field5 = 0, field6 = 0, field7 = 0, field8 = 0, field9 = 0, field10 = 0,
           field11 = 0, field12 = 0, field13 = 0;
    uint32_t field14 = 0;
    uint32_t field15 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// field2 is stored as a full double, but its key row has type 10, the 16-bit type that the
// reference station uses for a uint16_t. Value type and key type are separate columns and need not
// agree in width. The block is field 16.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGCAMERACALIBRATION[] = {
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'P', field0),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'P', field1),
    KS7_KEY(KS7_IMGCAMERACALIBRATION, 'D', field2, 10, 'D', 3),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'P', field3),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field4),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field5),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field6),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field7),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field8),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field9),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field10),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field11),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field12),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'D', field13),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'P', field14),
    KS7_FLD(KS7_IMGCAMERACALIBRATION, 'P', field15),
    KS7_BLOB(KS7_IMGCAMERACALIBRATION, dataBlock),
};

struct KS7_IMGIMAGE {
    uint32_t key = 0;
    uint32_t field0 = 0, field1 = 0, field2 = 0, field3 = 0;
    // KS7_IMAGEFILTER has lists of 16-bit values under these two names, with room for three
    // entries of field4 and five of field5.
    uint16_t field4 = 0, field5 = 0;
    uint32_t field6 = 0, field7 = 0, field8 = 0;
    double field9 = 0, field10 = 0, field11 = 0;
    uint32_t field12 = 0;
    uint16_t field13 = 0, field14 = 0;
    // The three texts are fields 15, 16 and 17, which is why the numbered names go from field14 to
    // field18.
    char fileName[193] = {};
    char fileExtension[31] = {};
    char description[193] = {};
    double field18 = 0, field19 = 0;
    uint32_t field20 = 0, field21 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// Two members feed keys: the file name key 5 and field18 key 4, both admitting duplicates. Several
// rows share a line, so count rows and not lines when looking for a field number; the block is
// field 22.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGIMAGE[] = {
    KS7_FLD(KS7_IMGIMAGE, 'P', field0),  KS7_FLD(KS7_IMGIMAGE, 'P', field1),
    KS7_FLD(KS7_IMGIMAGE, 'P', field2),  KS7_FLD(KS7_IMGIMAGE, 'P', field3),
    KS7_FLD(KS7_IMGIMAGE, 'U', field4),  KS7_FLD(KS7_IMGIMAGE, 'U', field5),
    KS7_FLD(KS7_IMGIMAGE, 'P', field6),  KS7_FLD(KS7_IMGIMAGE, 'P', field7),
    KS7_FLD(KS7_IMGIMAGE, 'P', field8),  KS7_FLD(KS7_IMGIMAGE, 'D', field9),
    KS7_FLD(KS7_IMGIMAGE, 'D', field10), KS7_FLD(KS7_IMGIMAGE, 'D', field11),
    KS7_FLD(KS7_IMGIMAGE, 'P', field12), KS7_FLD(KS7_IMGIMAGE, 'U', field13),
    KS7_FLD(KS7_IMGIMAGE, 'U', field14), KS7_STRKEY(KS7_IMGIMAGE, fileName, 'D', 5),
    KS7_STR(KS7_IMGIMAGE, fileExtension), KS7_STR(KS7_IMGIMAGE, description),
    KS7_KEY(KS7_IMGIMAGE, 'D', field18, 7, 'D', 4), KS7_FLD(KS7_IMGIMAGE, 'D', field19),
    KS7_FLD(KS7_IMGIMAGE, 'P', field20), KS7_FLD(KS7_IMGIMAGE, 'P', field21),
    KS7_BLOB(KS7_IMGIMAGE, dataBlock),
};

// Links values by number alone: there is no text and no block. field3 is absent because position 3
// holds the composite key 1.
struct KS7_IMGIMAGEINSTANCE {
    uint32_t key = 0;
    uint8_t field0 = 0;               // a one-byte segment (key type 22) of key 1
    uint32_t field1 = 0;
    uint32_t field2 = 0;
    uint32_t field4 = 0;
};
// The N in the first row is the one-byte value type, not a missing key. Beside the composite key,
// field4 has its own key 2.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGIMAGEINSTANCE[] = {
    KS7_FLD(KS7_IMGIMAGEINSTANCE, 'N', field0), KS7_FLD(KS7_IMGIMAGEINSTANCE, 'P', field1),
    KS7_FLD(KS7_IMGIMAGEINSTANCE, 'P', field2), KS7_CMP(1),
    KS7_KEY(KS7_IMGIMAGEINSTANCE, 'P', field4, 5, 'D', 2),
};

struct KS7_IMGPANORAMAINSTANCE {
    uint32_t key = 0;
    uint32_t field0 = 0, field1 = 0, field2 = 0, field3 = 0, field4 = 0;
};
// All five values are plain 32-bit fields; the sole index is the composite key 3, placed last, so
// the numbering of the members has no gap.
inline constexpr KS7_FORMATROW KS7_FORMAT_IMGPANORAMAINSTANCE[] = {
    KS7_FLD(KS7_IMGPANORAMAINSTANCE, 'P', field0), KS7_FLD(KS7_IMGPANORAMAINSTANCE, 'P', field1),
    KS7_FLD(KS7_IMGPANORAMAINSTANCE, 'P', field2), KS7_FLD(KS7_IMGPANORAMAINSTANCE, 'P', field3),
    KS7_FLD(KS7_IMGPANORAMAINSTANCE, 'P', field4), KS7_CMP(3),
};

// =======================================================================================
// Scans (table 7).

struct KS7_SCAN {
    uint32_t key = 0;
    // Each of the four feeds a key of its own, and the key numbers run against the field numbers:
    // field0 feeds key 6 and field3 key 3.
    uint32_t field0 = 0, field1 = 0, field2 = 0, field3 = 0;
    // The three texts take positions 4, 5 and 6. Of them the scan name alone is indexed, as key 1.
    char scanName[97] = {};
    char fileName[193] = {};
    char description[193] = {};
    double field7 = 0, field8 = 0, field9 = 0, field10 = 0;
    uint32_t field11 = 0, field12 = 0, field13 = 0, field14 = 0, field15 = 0, field16 = 0;
    double field17 = 0, field18 = 0, field19 = 0, field20 = 0, field21 = 0, field22 = 0,
           field23 = 0, field24 = 0;
    uint32_t field25 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// Uses the key numbers 1 to 6, each on a single member and each admitting duplicates. Among them
// are field0, field1 and field11, the names for which KS7_SCANFILTER has criteria. The block is
// field 26.
inline constexpr KS7_FORMATROW KS7_FORMAT_SCAN[] = {
    KS7_KEY(KS7_SCAN, 'P', field0, 5, 'D', 6),
    KS7_KEY(KS7_SCAN, 'P', field1, 5, 'D', 5),
    KS7_KEY(KS7_SCAN, 'P', field2, 5, 'D', 4),
    KS7_KEY(KS7_SCAN, 'P', field3, 5, 'D', 3),
    KS7_STRKEY(KS7_SCAN, scanName, 'D', 1),
    KS7_STR(KS7_SCAN, fileName),
    KS7_STR(KS7_SCAN, description),
    KS7_FLD(KS7_SCAN, 'D', field7),
    KS7_FLD(KS7_SCAN, 'D', field8),
    KS7_FLD(KS7_SCAN, 'D', field9),
    KS7_FLD(KS7_SCAN, 'D', field10),
    KS7_KEY(KS7_SCAN, 'P', field11, 5, 'D', 2),
    KS7_FLD(KS7_SCAN, 'P', field12),
    KS7_FLD(KS7_SCAN, 'P', field13),
    KS7_FLD(KS7_SCAN, 'P', field14),
    KS7_FLD(KS7_SCAN, 'P', field15),
    KS7_FLD(KS7_SCAN, 'P', field16),
    KS7_FLD(KS7_SCAN, 'D', field17),
    KS7_FLD(KS7_SCAN, 'D', field18),
    KS7_FLD(KS7_SCAN, 'D', field19),
    KS7_FLD(KS7_SCAN, 'D', field20),
    KS7_FLD(KS7_SCAN, 'D', field21),
    KS7_FLD(KS7_SCAN, 'D', field22),
    KS7_FLD(KS7_SCAN, 'D', field23),
    KS7_FLD(KS7_SCAN, 'D', field24),
    KS7_FLD(KS7_SCAN, 'P', field25),
    KS7_BLOB(KS7_SCAN, dataBlock),
};

// Shares the table with KS7_SCAN but has its own fields. Its block is part of the structure that
// callers receive, so a copy shares the address.
struct KS7_SCANDEFINITION {
    uint32_t key = 0;
    uint32_t field0 = 0;
    uint32_t field1 = 0;
    double field2 = 0, field3 = 0, field4 = 0;
    uint32_t field5 = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// The key has number 7 because the scan format of the same table uses 1 to 6. A new key for either
// type needs a number that the other does not use.
inline constexpr KS7_FORMATROW KS7_FORMAT_SCANDEFINITION[] = {
    KS7_KEY(KS7_SCANDEFINITION, 'P', field0, 5, 'D', 7),
    KS7_FLD(KS7_SCANDEFINITION, 'P', field1),
    KS7_FLD(KS7_SCANDEFINITION, 'D', field2),
    KS7_FLD(KS7_SCANDEFINITION, 'D', field3),
    KS7_FLD(KS7_SCANDEFINITION, 'D', field4),
    KS7_FLD(KS7_SCANDEFINITION, 'P', field5),
    KS7_BLOB(KS7_SCANDEFINITION, dataBlock),
};

// =======================================================================================
// Job attachments (table 2) and the project information record (table 0).

struct KS7_JOBATTACHMENT {
    uint32_t key = 0;
    char fileName[241] = {};
    char name[49] = {};
    uint8_t kind = 0;
    uint16_t dataBlockLength = 0;
    uint8_t* dataBlock = nullptr;
};
// Stored order is name, kind, file name, block. The name feeds key 1 and may repeat, so two
// attachments can have the same name.
inline constexpr KS7_FORMATROW KS7_FORMAT_JOBATTACHMENT[] = {
    KS7_STRKEY(KS7_JOBATTACHMENT, name, 'D', 1),
    KS7_FLD(KS7_JOBATTACHMENT, 'N', kind),
    KS7_STR(KS7_JOBATTACHMENT, fileName),
    KS7_BLOB(KS7_JOBATTACHMENT, dataBlock),
};

struct KS7_PROJECTINFO {
    // Code that treats the start of a record as a 32-bit key must make an exception here: the two
    // bytes after this member are padding with no defined value. The width matches word5 of the
    // points, which names such a record.
    uint16_t key = 0;                 // the primary key is 16 bits here
    double value3 = 0;
    float value4 = 0;
    char name[97] = {};               // the only unique index (key 1)
    // The digits in text0 and text2 are stored positions; name lies between them as field 1.
    char text0[97] = {};
    char text2[97] = {};
};
// The count and field6 are kept by the buffer and are stored, but are not visible to callers.
// Assigning a caller's rec leaves both as they were, so an update has to start from a buffer
// holding the record's current values or it stores other ones.
struct KS7_PROJECTINFOBUF {
    KS7_PROJECTINFO rec;
    uint32_t field5 = 0;              // technical points whose word5 names the record
    uint16_t field6 = 0;
};
KS7_BUFFER_OF(KS7_PROJECTINFOBUF, KS7_PROJECTINFO);
// The U in the name's key row stands in the duplicates column and makes the index unique, where
// the other formats have D. The U of the last row is in the value column and means a 16-bit field.
// Storing a second record with an existing name therefore conflicts with key 1.
inline constexpr KS7_FORMATROW KS7_FORMAT_PROJECTINFO[] = {
    KS7_STR(KS7_PROJECTINFO, text0),
    KS7_STRKEY(KS7_PROJECTINFO, name, 'U', 1),
    KS7_STR(KS7_PROJECTINFO, text2),
    KS7_FLD(KS7_PROJECTINFO, 'D', value3),
    KS7_FLD(KS7_PROJECTINFO, 'F', value4),
    KS7_FLD(KS7_PROJECTINFOBUF, 'P', field5),
    KS7_FLD(KS7_PROJECTINFOBUF, 'U', field6),
};

// ---------------------------------------------------------------------------------------
// The record buffers of these formats: X(type, buffer struct, context member, format).
// Types 6 and 7 use the point buffer and list of type 28.
#define KS7_RECORD_BUFFERS_POINTS_RESULTS(X)                                  \
    X(5, KS7_PROJECTINFOBUF, projectInfo, KS7_FORMAT_PROJECTINFO)             \
    X(12, KS7_FEATURERESULT, featureResult, KS7_FORMAT_FEATURERESULT)         \
    X(28, KS7_POINTBUFFER, point, KS7_FORMAT_POINT)                           \
    X(41, KS7_POINTRESULTBUF, pointResult, KS7_FORMAT_POINTRESULT)            \
    X(42, KS7_APPLICATIONBUF, application, KS7_FORMAT_APPLICATION)            \
    X(43, KS7_VECTOR, vector, KS7_FORMAT_VECTOR)                              \
    X(44, KS7_OTSCORRECTIONBUF, otsCorrection, KS7_FORMAT_OTSCORRECTION)      \
    X(45, KS7_INSTRUMENTINFOBUF, instrumentInfo, KS7_FORMAT_INSTRUMENTINFO)   \
    X(46, KS7_OTSINSTRUMENTSETUPBUF, otsSetup, KS7_FORMAT_OTSINSTRUMENTSETUP) \
    X(47, KS7_OTSCALIBRATION, otsCalibration, KS7_FORMAT_OTSCALIBRATION)      \
    X(48, KS7_OTSMEASUREMENTBUF, otsMeasurement, KS7_FORMAT_OTSMEASUREMENT)   \
    X(52, KS7_ROADSTATIONING, roadStationing, KS7_FORMAT_ROADSTATIONING)      \
    X(53, KS7_ROADSTATIONEQUATION, roadStationEquation, KS7_FORMAT_ROADSTATIONEQUATION) \
    X(54, KS7_GPSREFERENCESTATIONBUF, gpsReferenceStation, KS7_FORMAT_GPSREFERENCESTATION) \
    X(55, KS7_JOBATTACHMENT, jobAttachment, KS7_FORMAT_JOBATTACHMENT)         \
    X(56, KS7_ROADSUPERELEVATIONBUF, roadSuperElevation, KS7_FORMAT_ROADSUPERELEVATION) \
    X(57, KS7_ROADPATHSTATIONBUF, roadPathStation, KS7_FORMAT_ROADPATHSTATION) \
    X(60, KS7_IMGPANORAMA, imgPanorama, KS7_FORMAT_IMGPANORAMA)               \
    X(61, KS7_IMGCHIPWINDOW, imgChipWindow, KS7_FORMAT_IMGCHIPWINDOW)         \
    X(62, KS7_IMGINTERIORORIENTATION, imgInteriorOrientation, KS7_FORMAT_IMGINTERIORORIENTATION) \
    X(63, KS7_IMGCAMERACALIBRATION, imgCameraCalibration, KS7_FORMAT_IMGCAMERACALIBRATION) \
    X(64, KS7_IMGIMAGE, imgImage, KS7_FORMAT_IMGIMAGE)                        \
    X(65, KS7_IMGIMAGEINSTANCE, imgImageInstance, KS7_FORMAT_IMGIMAGEINSTANCE) \
    X(66, KS7_IMGPANORAMAINSTANCE, imgPanoramaInstance, KS7_FORMAT_IMGPANORAMAINSTANCE) \
    X(67, KS7_SCAN, scan, KS7_FORMAT_SCAN)                                    \
    X(68, KS7_SCANDEFINITION, scanDefinition, KS7_FORMAT_SCANDEFINITION)
