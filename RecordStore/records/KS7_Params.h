// Record store, record layer: the packed parameter blobs of transformation and projection
// records, the point key text, the code-list names and the point transfers.
#pragma once

#include "records/KS7_Formats.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------------------
// Parameter blobs. The parameter area of a record holds the kind's fields at their natural
// alignment (a u16 at 0, a u8 at 2, f64 from 8 ...); the blob packs them little-endian
// without gaps. The rows of a kind give encode, decode and size.
constexpr int32_t KS7_TRANSFORMATION_PARAMS_SIZE = 128;   // bytes of the parameter area
constexpr int32_t KS7_PROJECTION_PARAMS_SIZE = 80;

// Packed size of a kind, or -1 for a kind without a layout.
int32_t KS7_TransformationParamsSize(int32_t kind);
int32_t KS7_ProjectionParamsSize(int32_t kind);
// Allocates (malloc) and fills *blob, *length; 0, 3353 (kind), 3354 (memory), 3351.
uint16_t KS7_EncodeTransformationParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind);
uint16_t KS7_EncodeProjectionParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind);
// Unpacks a stored blob of length bytes into the parameter area: 0; 3334 when the blob is
// shorter than the kind's size (params untouched); 3353 for a kind without a layout.
uint16_t KS7_DecodeTransformationParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind);
uint16_t KS7_DecodeProjectionParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind);

// ---------------------------------------------------------------------------------------
// Point key text: id (cut at its first line feed), LF, classA, LF, classB.
constexpr int32_t KS7_POINT_KEY_SIZE = 54;
// Bit 7 of each byte of the little-endian word w that is a line feed or a zero: the lowest
// flagged byte is the first of them (flags above it may be false).
[[gnu::always_inline]] inline uint64_t KS7_LineFeedOrZeroFlags(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = ones << 7, feeds = ones * '\n';
    const uint64_t x = w ^ feeds;
    return ((x - ones) & ~x & highs) | ((w - ones) & ~w & highs);
}
// Builds into out (KS7_POINT_KEY_SIZE bytes): 0, or 3334 when the text would not fit
// (out is then empty; nothing is cut).
uint16_t KS7_MakePointKey(char* out, const char* id, uint8_t classB, uint8_t classA);
// The same of an id whose length up to its first line feed or NUL, n, is known (a search
// text of it gave it).
uint16_t KS7_MakePointKeyOfId(char* out, const char* id, size_t n, uint8_t classB, uint8_t classA);
// Key texts made by KS7_MakePointKey on this thread so far (a count for the cost tests).
uint64_t KS7_PointKeyBuilds();
// Cuts key at its first line feed in place and gives the classes; a key without line
// feeds, or a middle part of more than four characters, leaves both at 0.
void KS7_SplitPointKey(char* key, uint8_t* classB, uint8_t* classA);

// Code-list names: "3name" (group), "5name" (attribute descriptor), "4name\n<group><kind>"
// (descriptor). 0, or 3334 when the name does not fit size bytes.
uint16_t KS7_MakeCodeListName(char* out, int32_t size, int32_t kind, const char* name, uint32_t groupKey,
                              uint8_t codeKind);
// Strips the kind digit; a descriptor name is cut at its line feed and its last character
// gives the code kind. 0, or 3334 for a name without the digit.
uint16_t KS7_SplitCodeListName(const char* stored, char* name, int32_t size, int32_t* kind, uint8_t* codeKind);

// ---------------------------------------------------------------------------------------
// Point transfers (direction 1: structure to buffer, 2: buffer to structure). The technical
// part rebuilds the key text: 3334 when the id and classes do not fit it (the write then
// refuses the record).
uint16_t KS7_TransferTechPointPart(KS7_TECHPOINT* record, KS7_POINTBUFFER* buffer, int32_t direction);
// Direction 1 without the key text's rebuild: for a buffer whose key text was made from
// the same id and classes (KS7_MakePointKey with record's classB and classA), which the
// rebuild would give again byte for byte.
void KS7_TransferTechPointMembers(const KS7_TECHPOINT* record, KS7_POINTBUFFER* buffer);
void KS7_TransferAbstractPointPart(KS7_ABSTRACTPOINT* record, KS7_POINTBUFFER* buffer, int32_t direction);

// Whether members a and b follow each other without a gap, alike in the technical point and
// the buffer, a of one type in both: then a run of such members is one block in each, of
// the members' own bytes.
#define KS7_SIDE_BY_SIDE(a, b)                                                                             \
    (offsetof(KS7_TECHPOINT, b) - offsetof(KS7_TECHPOINT, a) == sizeof(KS7_TECHPOINT::a) &&                 \
     offsetof(KS7_POINTBUFFER, b) - offsetof(KS7_POINTBUFFER, a) == sizeof(KS7_POINTBUFFER::a) &&           \
     std::is_same_v<decltype(KS7_TECHPOINT::a), decltype(KS7_POINTBUFFER::a)> &&                           \
     std::is_same_v<decltype(KS7_TECHPOINT::b), decltype(KS7_POINTBUFFER::b)>)
static_assert(KS7_SIDE_BY_SIDE(abstractPointKey, applicationKey) && KS7_SIDE_BY_SIDE(applicationKey, word5));
static_assert(KS7_SIDE_BY_SIDE(status, flags9) && KS7_SIDE_BY_SIDE(flags9, classA) && KS7_SIDE_BY_SIDE(classA, byte30));
static_assert(KS7_SIDE_BY_SIDE(byte13, byte31));
static_assert(KS7_SIDE_BY_SIDE(classB, positionType) && KS7_SIDE_BY_SIDE(positionType, heightFlag));
static_assert(KS7_SIDE_BY_SIDE(coordY, coordX) && KS7_SIDE_BY_SIDE(coordX, coordZ) && KS7_SIDE_BY_SIDE(coordZ, float20) &&
              KS7_SIDE_BY_SIDE(float20, byte21));
static_assert(KS7_SIDE_BY_SIDE(value35, value36) && KS7_SIDE_BY_SIDE(value36, value37));
static_assert(KS7_SIDE_BY_SIDE(quality1, quality2) && KS7_SIDE_BY_SIDE(quality2, quality3) &&
              KS7_SIDE_BY_SIDE(quality3, quality4) && KS7_SIDE_BY_SIDE(quality4, quality5) &&
              KS7_SIDE_BY_SIDE(quality5, quality6) && KS7_SIDE_BY_SIDE(quality6, quality7));
#undef KS7_SIDE_BY_SIDE

// A key text of this store has a class part of at most this many characters behind the
// point id's line feed; a longer part is no class, and the text is an id whole.
constexpr size_t KS7_POINT_CLASS_CHARS = 4;

// The first position from `from` on of the KS7_POINT_KEY_SIZE bytes of text that holds a
// line feed or a zero, the last position when none before it does: sixteen bytes at a time
// where they lie in the text.
inline size_t KS7_EndOfKeyPart(const char* text, size_t from) {
#if defined(__SSE2__)
    for (; from + 16 <= size_t(KS7_POINT_KEY_SIZE); from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i ends =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
        if (const unsigned hit = unsigned(_mm_movemask_epi8(ends))) return from + size_t(std::countr_zero(hit));
    }
#endif
    while (from < size_t(KS7_POINT_KEY_SIZE - 1) && text[from] != 0 && text[from] != '\n') ++from;
    return from;
}

// Direction 2 of KS7_TransferAbstractPointPart (both not null), declared inline so that a
// walk's take of each record moves the part without a call. The point id is the key text as
// KS7_SplitPointKey leaves it in a copy of the text with its last byte zero: the text cut at
// its first line feed when the class behind it has at most four characters, every byte
// behind kept. (The parts are looked for in the text, not in the id just written.)
static_assert(sizeof(KS7_ABSTRACTPOINT::pointId) == KS7_POINT_KEY_SIZE &&
              sizeof(KS7_POINTBUFFER::pointKeyText) == KS7_POINT_KEY_SIZE);
inline void KS7_TransferAbstractPointOut(KS7_ABSTRACTPOINT* r, const KS7_POINTBUFFER* b) {
    r->key = b->key;
    r->flags = b->flags;
    char* const id = r->pointId;
    const char* const text = b->pointKeyText;
    std::memcpy(id, text, KS7_POINT_KEY_SIZE);
    id[KS7_POINT_KEY_SIZE - 1] = 0;
    const size_t lf = KS7_EndOfKeyPart(text, 0);
    if (lf == size_t(KS7_POINT_KEY_SIZE - 1) || text[lf] != '\n') return;   // the id's last byte is zero
    if (KS7_EndOfKeyPart(text, lf + 1) - lf - 1 > KS7_POINT_CLASS_CHARS) return;   // no class: left whole
    id[lf] = 0;
}

// Direction 2 of KS7_TransferTechPointPart (both not null), declared inline so that a walk's
// take of each record moves the members without a call. The runs of members that lie side
// by side alike in both structures (checked above) are each moved as one block (in a few wide
// words), the rest one by one: the same bytes as moving every member by itself, in about half
// the moves.
inline void KS7_TransferTechPointOut(KS7_TECHPOINT* r, const KS7_POINTBUFFER* b) {
#define KS7_TECH_RUN(first, last)                                                                           \
    std::memcpy(&r->first, &b->first,                                                                       \
                offsetof(KS7_TECHPOINT, last) + sizeof(KS7_TECHPOINT::last) - offsetof(KS7_TECHPOINT, first))
    KS7_TECH_RUN(abstractPointKey, word5);
    KS7_TECH_RUN(status, byte30);
    KS7_TECH_RUN(byte13, byte31);
    KS7_TECH_RUN(classB, heightFlag);
    KS7_TECH_RUN(coordY, byte21);
    KS7_TECH_RUN(value35, value37);
    KS7_TECH_RUN(quality1, quality7);
#undef KS7_TECH_RUN
    r->value32 = b->value32;
    r->byte12 = b->byte12;
    r->word6 = b->word6;
    r->time = b->time;
    r->byte34 = b->byte34;
    r->byte22 = b->byte22;
    r->dataBlockLength = b->dataBlockLength;
    r->dataBlock = b->dataBlock;
    r->key = b->techPointKey;
    r->byte11 = b->byte11;
    std::memcpy(r->code33, b->code33, sizeof r->code33);
}
