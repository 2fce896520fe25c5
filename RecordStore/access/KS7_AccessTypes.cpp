// The access table: per record type its lookup kind, the members its reads hand out and
// the record buffer with the copies to and from the caller's structure.
#include "access/KS7_Access.h"
#include "records/KS7_Feature.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace {

template <class B>
concept HasRec = requires(B b) { b.rec; };
template <class B>
struct CallerOf {
    using type = B;
};
template <HasRec B>
struct CallerOf<B> {
    using type = decltype(B::rec);
};
template <class B>
using CallerT = typename CallerOf<B>::type;

template <class B>
void ToCaller(const void* buffer, void* record) {
    const B& b = *static_cast<const B*>(buffer);
    if constexpr (HasRec<B>)
        *static_cast<CallerT<B>*>(record) = b.rec;
    else
        *static_cast<B*>(record) = b;
}
template <class B>
void FromCaller(const void* record, void* buffer) {
    B& b = *static_cast<B*>(buffer);
    if constexpr (HasRec<B>)
        b.rec = *static_cast<const CallerT<B>*>(record);
    else
        b = *static_cast<const B*>(record);
}
template <class B>
void SetKey(void* buffer, uint32_t key) {
    B& b = *static_cast<B*>(buffer);
    if constexpr (HasRec<B>)
        b.rec.key = decltype(b.rec.key)(key);
    else
        b.key = decltype(b.key)(key);
}
template <class B>
uint32_t GetKey(const void* record) {
    return uint32_t(static_cast<const CallerT<B>*>(record)->key);
}
template <class B>
constexpr size_t CallerSize() {
    if constexpr (std::is_same_v<B, KS7_POINTBUFFER>)
        return offsetof(KS7_POINTBUFFER, reserved3);   // the technical point's block
    else
        return sizeof(CallerT<B>);
}

// The feature's members before its own block and holder.
constexpr size_t kFeaturePlainSize = offsetof(KS7_FEATURE, dataBlockLength);

// type, lookup kind, lookup compares the tag, reads hand out members, reads register.
struct FlagsT {
    uint8_t type;
    KS7_LOOKUP lookup;
    bool tag, members, registers;
};
using L = KS7_LOOKUP;
constexpr FlagsT kFlags[] = {
    {5, L::FIELDS, false, false, false},
    {9, L::MEMBERS, true, true, false},
    {11, L::MEMBERS, true, true, false},
    {12, L::MEMBERS, false, true, false},
    {33, L::FIELDS, false, false, false},
    {49, L::FIELDS, true, false, false},
    {50, L::MEMBERS, true, true, false},
    {28, L::POINT, false, true, true},
    {41, L::MEMBERS, false, true, true},
    {42, L::MEMBERS, false, true, true},
    {43, L::FIELDS, false, false, false},
    {44, L::FIELDS, false, false, true},
    {45, L::FIELDS, true, false, true},
    {46, L::FIELDS, true, false, true},
    {47, L::MEMBERS, true, true, true},
    {48, L::MEMBERS, false, true, true},
    {52, L::FIELDS, true, false, true},
    {53, L::FIELDS, true, false, false},
    {54, L::FIELDS, true, false, true},
    {55, L::MEMBERS, true, true, false},
    {56, L::FIELDS, true, true, true},
    {57, L::FIELDS, true, true, true},
    {60, L::FIELDS, true, false, false},
    {61, L::FIELDS, true, false, false},
    {62, L::FIELDS, true, false, false},
    {63, L::FIELDS, true, true, true},
    {64, L::FIELDS, true, true, true},
    {65, L::FIELDS, true, false, false},
    {66, L::FIELDS, true, false, false},
    {67, L::MEMBERS, true, true, true},
    {68, L::MEMBERS, true, true, true},
    {14, L::FIELDS, true, false, true},
    {15, L::FIELDS, true, false, true},
    {17, L::MEMBERS, true, true, true},
    {20, L::FIELDS, true, false, true},
    {21, L::FIELDS, true, false, false},
    {22, L::FIELDS, true, false, false},
    {23, L::FIELDS, true, false, false},
    {32, L::FIELDS, true, false, false},
    {36, L::FIELDS, true, false, true},
    {40, L::FIELDS, true, false, false},
};

// The code-list buffer of each code-list type: the one its list is bound to.
#define KS7_X_CODELIST_BUFFER(code, Buf, member, format)                                  \
    [](KS7_PROJECT* c) -> void* {                                                          \
        int i = code == 14 ? 0 : code == 15 ? 1 : 2;                                       \
        return c->codeListBuffers[i] ? c->codeListBuffers[i] : static_cast<void*>(&c->member); \
    },
void* (*const kCodeListBuffer[3])(KS7_PROJECT*) = {KS7_CODELIST_BUFFERS(KS7_X_CODELIST_BUFFER)};
#undef KS7_X_CODELIST_BUFFER

struct TableT {
    std::array<KS7_ACCESSTYPE, KS7_TYPE_COUNT> rows{};
    std::array<bool, KS7_TYPE_COUNT> present{};
    TableT() {
#define KS7_X_ROW(code, Buf, member, format)                                              \
    add(KS7_ACCESSTYPE{code, L::NONE, false, false, false, format,                        \
                       int32_t(std::size(format)),                                        \
                       [](KS7_PROJECT* c) -> void* { return &c->member; }, CallerSize<Buf>(), \
                       &ToCaller<Buf>, &FromCaller<Buf>, &SetKey<Buf>, &GetKey<Buf>});
        KS7_RECORD_BUFFERS_POINTS_RESULTS(KS7_X_ROW)
        // Feature relations, free codes and code instances (plain structures of the code
        // formats).
        KS7_X_ROW(11, KS7_FEATURERELATION, featureRelationRow, KS7_FORMAT_FEATURERELATION)
        KS7_X_ROW(33, KS7_FREECODE, freeCodeRow, KS7_FORMAT_FREECODE)
        KS7_X_ROW(49, KS7_CODEINSTANCE, codeInstanceRow, KS7_FORMAT_CODEINSTANCE)
        KS7_X_ROW(50, KS7_CODEATTRIBUTEINSTANCE, codeAttributeInstanceRow, KS7_FORMAT_CODEATTRIBUTEINSTANCE)
        // The coordinate-system types of tables 18 and 19.
        KS7_COORDSYS_BUFFERS(KS7_X_ROW)
#undef KS7_X_ROW
        // The feature: its plain fields move like every record's (the restore and the key
        // values place them in the buffer); it reaches the caller by assignment, which
        // duplicates the block and the geometry buffer and shares the holder's references.
        add(KS7_ACCESSTYPE{9, L::NONE, false, false, false, KS7_FORMAT_FEATURE,
                           int32_t(std::size(KS7_FORMAT_FEATURE)),
                           [](KS7_PROJECT* c) -> void* { return &c->feature; }, kFeaturePlainSize,
                           [](const void* b, void* r) {
                               *static_cast<KS7_FEATURE*>(r) = *static_cast<const KS7_FEATURE*>(b);
                           },
                           [](const void* r, void* b) { std::memcpy(b, r, kFeaturePlainSize); },
                           &SetKey<KS7_FEATURE>, &GetKey<KS7_FEATURE>});
        // The code-list types read into the buffers their lists are bound to.
        int slot = 0;
#define KS7_X_CODELIST_ROW(code, Buf, member, format)                                          \
    add(KS7_ACCESSTYPE{code, L::NONE, false, false, false, format, int32_t(std::size(format)),    \
                       kCodeListBuffer[slot++], CallerSize<Buf>(), &ToCaller<Buf>, &FromCaller<Buf>, \
                       &SetKey<Buf>, &GetKey<Buf>});
        KS7_CODELIST_BUFFERS(KS7_X_CODELIST_ROW)
#undef KS7_X_CODELIST_ROW
        // Abstract and technical points share the point buffer; their structures move
        // through the point transfers, not by assignment.
        for (uint8_t t : {uint8_t(6), uint8_t(7)}) {
            KS7_ACCESSTYPE r = rows[28];
            r.type = t;
            add(r);
        }
        for (int t : {6, 7, 28}) {
            rows[size_t(t)].toCaller = nullptr;
            rows[size_t(t)].fromCaller = nullptr;
            rows[size_t(t)].getKey = nullptr;
        }
        for (const FlagsT& f : kFlags)
            for (int t : f.type == 28 ? std::array<int, 3>{6, 7, 28} : std::array<int, 3>{f.type, f.type, f.type}) {
                rows[size_t(t)].lookup = f.lookup;
                rows[size_t(t)].lookupTag = f.tag;
                rows[size_t(t)].readMembers = f.members;
                rows[size_t(t)].registers = f.registers;
            }
    }
    void add(const KS7_ACCESSTYPE& r) {
        rows[r.type] = r;
        present[r.type] = true;
    }
};
const TableT& Table() {
    static const TableT table;
    return table;
}

}  // namespace

const KS7_ACCESSTYPE* KS7_AccessType(int32_t type) {
    if (type < 0 || type >= KS7_TYPE_COUNT || !Table().present[size_t(type)]) return nullptr;
    return &Table().rows[size_t(type)];
}

int32_t KS7_TableOfTypeInContext(int32_t type) {
    return KS7_TableOfType(type, int32_t(KS7_CurrentContext()->coordTable));
}

KS7_TABLE* KS7_TableOfTypeHandle(int32_t type) {
    int32_t n = KS7_TableOfTypeInContext(type);
    if (n < 0 || n >= 24) return nullptr;
    return &KS7_CurrentContext()->tables[n];
}
