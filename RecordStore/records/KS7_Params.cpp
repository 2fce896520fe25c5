// Parameter blobs, point key texts, code-list names and the point transfers.
#include "records/KS7_Params.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A packed field: its offset in the parameter area and its width.
struct FieldT {
    uint8_t offset;
    uint8_t width;
};
struct LayoutT {
    int8_t kind;
    uint8_t n;
    FieldT f[24];
};

#define R(off, w) FieldT{off, w}
// Transformation kinds (natural alignment of the record's fields).
constexpr LayoutT kTransformation[] = {
    {1, 14, {R(0, 2), R(2, 1), R(8, 8), R(16, 8), R(24, 8), R(32, 8), R(40, 8), R(48, 8), R(56, 8), R(64, 8),
             R(72, 8), R(80, 4), R(84, 4), R(88, 1)}},
    {2, 10, {R(0, 2), R(8, 8), R(16, 8), R(24, 8), R(32, 8), R(40, 4), R(44, 4), R(48, 4), R(52, 4), R(56, 1)}},
    {3, 8, {R(0, 8), R(8, 8), R(16, 8), R(24, 8), R(32, 8), R(40, 8), R(48, 8), R(56, 8)}},
    {4, 10, {R(0, 2), R(2, 1), R(8, 8), R(16, 8), R(24, 4), R(28, 4), R(32, 4), R(36, 4), R(40, 4), R(44, 4)}},
    {5, 3, {R(0, 4), R(4, 4), R(8, 1)}},
    {6, 22, {R(0, 1), R(8, 8), R(16, 8), R(24, 8), R(32, 8), R(40, 8), R(48, 8), R(56, 8), R(64, 8), R(72, 8),
             R(80, 4), R(84, 4), R(88, 4), R(92, 4), R(96, 4), R(100, 4), R(104, 4), R(108, 4), R(112, 4),
             R(116, 4), R(120, 4), R(124, 4)}},
};
// Projection kinds; kind 12 packs its ten values in the order 1..6, 9, 7, 8, 10.
constexpr LayoutT kProjection[] = {
    {1, 1, {R(0, 48)}},  {3, 1, {R(0, 48)}},  {8, 1, {R(0, 48)}},  {2, 2, {R(0, 2), R(2, 1)}},
    {4, 1, {R(0, 2)}},   {5, 2, {R(0, 48), R(48, 1)}},             {6, 1, {R(0, 32)}},
    {7, 1, {R(0, 24)}},  {9, 1, {R(0, 40)}},  {11, 1, {R(0, 40)}},
    {10, 3, {R(0, 48), R(48, 1), R(49, 1)}},
    {12, 10, {R(0, 8), R(8, 8), R(16, 8), R(24, 8), R(32, 8), R(40, 8), R(64, 8), R(48, 8), R(56, 8), R(72, 8)}},
};
#undef R

template <size_t N>
const LayoutT* Find(const LayoutT (&t)[N], int32_t kind) {
    for (const LayoutT& l : t)
        if (l.kind == kind) return &l;
    return nullptr;
}
int32_t Size(const LayoutT* l) {
    if (!l) return -1;
    int32_t s = 0;
    for (int i = 0; i < l->n; ++i) s += l->f[i].width;
    return s;
}

// The area and the blob are both little-endian byte images (the host is little-endian,
// which the codec of the store assumes throughout), so a field moves as its bytes.
uint16_t Encode(const LayoutT* l, const void* params, uint8_t** blob, uint16_t* length) {
    if (!l) return KS7_RC_BAD_PARAM;
    if (!params || !blob || !length) return KS7_RC_NULL;
    int32_t size = Size(l);
    auto* out = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!out) return KS7_RC_NO_MEMORY;
    const auto* in = static_cast<const uint8_t*>(params);
    int32_t o = 0;
    for (int i = 0; i < l->n; ++i) {
        std::memcpy(out + o, in + l->f[i].offset, l->f[i].width);
        o += l->f[i].width;
    }
    *blob = out;
    *length = uint16_t(size);
    return 0;
}
uint16_t Decode(const LayoutT* l, void* params, const uint8_t* blob, uint16_t length) {
    if (!l) return KS7_RC_BAD_PARAM;
    if (!params || (!blob && length)) return KS7_RC_NULL;
    if (length < Size(l)) return KS7_RC_INVALID;
    auto* out = static_cast<uint8_t*>(params);
    int32_t o = 0;
    for (int i = 0; i < l->n; ++i) {
        std::memcpy(out + l->f[i].offset, blob + o, l->f[i].width);
        o += l->f[i].width;
    }
    return 0;
}

}  // namespace

int32_t KS7_TransformationParamsSize(int32_t kind) { return Size(Find(kTransformation, kind)); }
int32_t KS7_ProjectionParamsSize(int32_t kind) { return Size(Find(kProjection, kind)); }
uint16_t KS7_EncodeTransformationParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind) {
    return Encode(Find(kTransformation, kind), params, blob, length);
}
uint16_t KS7_EncodeProjectionParams(const void* params, uint8_t** blob, uint16_t* length, int32_t kind) {
    return Encode(Find(kProjection, kind), params, blob, length);
}
uint16_t KS7_DecodeTransformationParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind) {
    return Decode(Find(kTransformation, kind), params, blob, length);
}
uint16_t KS7_DecodeProjectionParams(void* params, const uint8_t* blob, uint16_t length, int32_t kind) {
    return Decode(Find(kProjection, kind), params, blob, length);
}

// ---------------------------------------------------------------------------------------
namespace {
thread_local uint64_t g_pointKeyBuilds = 0;
}  // namespace

uint64_t KS7_PointKeyBuilds() { return g_pointKeyBuilds; }

uint16_t KS7_MakePointKey(char* out, const char* id, uint8_t classB, uint8_t classA) {
    // The id up to its first line feed (a short loop: ids are short).
    size_t n = 0;
    if (out && id)
        while (id[n] != 0 && id[n] != '\n') ++n;
    return KS7_MakePointKeyOfId(out, id, n, classB, classA);
}

uint16_t KS7_MakePointKeyOfId(char* out, const char* id, size_t n, uint8_t classB, uint8_t classA) {
    ++g_pointKeyBuilds;
    if (!out) return KS7_RC_NULL;
    out[0] = 0;
    if (!id) return KS7_RC_NULL;
    // "\n<class A>\n<class B>" in decimal (the texts of every point record's key).
    char tail[16];
    int t = 0;
    auto put = [&](unsigned v) {
        tail[t++] = '\n';
        if (v >= 100) tail[t++] = char('0' + v / 100);
        if (v >= 10) tail[t++] = char('0' + v / 10 % 10);
        tail[t++] = char('0' + v % 10);
    };
    put(classA);
    put(classB);
    tail[t] = 0;
    if (n + size_t(t) + 1 > size_t(KS7_POINT_KEY_SIZE)) return KS7_RC_INVALID;
    std::memcpy(out, id, n);
    std::memcpy(out + n, tail, size_t(t) + 1);
    return 0;
}

void KS7_SplitPointKey(char* key, uint8_t* classB, uint8_t* classA) {
    if (classB) *classB = 0;
    if (classA) *classA = 0;
    if (!key) return;
    // The line feeds are found by the C library's search (a few wide compares, not a
    // byte loop: every point read splits its key text).
    char* lf = key + std::strcspn(key, "\n");
    if (*lf == 0) return;
    char* mid = lf + 1;
    char* end = mid + std::strcspn(mid, "\n");
    char* lf2 = *end == '\n' ? end : nullptr;
    size_t midLen = size_t(end - mid);
    if (midLen > KS7_POINT_CLASS_CHARS) return;   // not a key text of this store: left whole
    *lf = 0;
    unsigned a = 0;
    for (size_t i = 0; i < midLen; ++i)
        if (mid[i] >= '0' && mid[i] <= '9') a = a * 10 + unsigned(mid[i] - '0');
    if (classA) *classA = uint8_t(a);
    if (lf2 && classB && lf2[1] >= '0' && lf2[1] <= '9') *classB = uint8_t(lf2[1] - '0');
}

uint16_t KS7_MakeCodeListName(char* out, int32_t size, int32_t kind, const char* name, uint32_t groupKey,
                              uint8_t codeKind) {
    if (!out || !name || size <= 0) return KS7_RC_NULL;
    int n;
    if (kind == 4 && codeKind > 9) {
        // The code kind is kept as the key text's one last digit and nowhere else.
        out[0] = 0;
        return KS7_RC_INVALID;
    }
    if (kind == 4)
        n = std::snprintf(out, size_t(size), "%d%s\n%u%c", kind, name, unsigned(groupKey), char('0' + codeKind));
    else if (kind == 3 || kind == 5)
        n = std::snprintf(out, size_t(size), "%d%s", kind, name);
    else
        return KS7_RC_BAD_PARAM;
    if (n < 0 || n >= size) {
        out[0] = 0;
        return KS7_RC_INVALID;
    }
    return 0;
}

uint16_t KS7_SplitCodeListName(const char* stored, char* name, int32_t size, int32_t* kind, uint8_t* codeKind) {
    if (!stored || !name || size <= 0) return KS7_RC_NULL;
    name[0] = 0;
    if (stored[0] < '0' || stored[0] > '9') return KS7_RC_INVALID;
    int32_t k = stored[0] - '0';
    const char* body = stored + 1;
    size_t n = std::strlen(body);
    if (k == 4) {
        const char* lf = std::strchr(body, '\n');
        if (codeKind) *codeKind = n ? uint8_t(body[n - 1] - '0') : 0;
        if (lf) n = size_t(lf - body);
    }
    if (n >= size_t(size)) n = size_t(size) - 1;
    std::memcpy(name, body, n);
    name[n] = 0;
    if (kind) *kind = k;
    return 0;
}

void KS7_TransferAbstractPointPart(KS7_ABSTRACTPOINT* r, KS7_POINTBUFFER* b, int32_t direction) {
    if (!r || !b) return;
    if (direction == 1) {
        b->key = r->key;
        b->flags = r->flags;
        std::memcpy(b->pointKeyText, r->pointId, sizeof b->pointKeyText);
        b->pointKeyText[sizeof b->pointKeyText - 1] = 0;
    } else {
        KS7_TransferAbstractPointOut(r, b);
    }
}

// The technical point's members and the buffer's, moved one by one (the members both structures share).
#define KS7_TECH_MEMBERS(X)                                                                  \
    X(abstractPointKey) X(applicationKey) X(word5) X(value32) X(status) X(flags9) X(classA)  \
    X(byte30) X(byte13) X(byte31) X(byte12) X(classB) X(positionType) X(heightFlag) X(word6) \
    X(time) X(coordY) X(coordX) X(coordZ) X(float20) X(byte21) X(byte34) X(value35)         \
    X(value36) X(value37) X(byte22) X(quality1) X(quality2) X(quality3) X(quality4)          \
    X(quality5) X(quality6) X(quality7) X(dataBlockLength) X(dataBlock)

void KS7_TransferTechPointMembers(const KS7_TECHPOINT* r, KS7_POINTBUFFER* b) {
#define KS7_X_IN(m) b->m = r->m;
    KS7_TECH_MEMBERS(KS7_X_IN)
#undef KS7_X_IN
    b->techPointKey = r->key;
    b->byte11 = uint8_t(r->byte11);   // only the low byte is stored
    std::memset(b->code33, 0, sizeof b->code33);
    std::memcpy(b->code33, r->code33, sizeof r->code33);
}

uint16_t KS7_TransferTechPointPart(KS7_TECHPOINT* r, KS7_POINTBUFFER* b, int32_t direction) {
    if (!r || !b) return KS7_RC_NULL;
    if (direction == 1) {
        KS7_TransferTechPointMembers(r, b);
        // The key text is rebuilt from its id part and the classes.
        char id[KS7_POINT_KEY_SIZE];
        std::memcpy(id, b->pointKeyText, sizeof id);
        id[sizeof id - 1] = 0;
        uint8_t cb, ca;
        KS7_SplitPointKey(id, &cb, &ca);
        return KS7_MakePointKey(b->pointKeyText, id, b->classB, b->classA);
    }
    KS7_TransferTechPointOut(r, b);
    return 0;
}
#undef KS7_TECH_MEMBERS
