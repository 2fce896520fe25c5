// Stored formats of the coordinate-system, code and feature record types, one row per
// stored field in field order: {letter, key type, index kind, length, key number, member}.
#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kCompositeLength = 242;

// A fixed-size field that feeds no key.
constexpr KS7_FORMATROW Fix(uint8_t letter, size_t member) { return {letter, 'N', 'N', 0, 0, uint32_t(member)}; }
// A fixed-size field feeding key keyNo of type keyType (duplicates allowed).
constexpr KS7_FORMATROW Key(uint8_t letter, uint8_t keyNo, uint8_t keyType, size_t member) {
    return {letter, keyType, 'D', 0, keyNo, uint32_t(member)};
}
constexpr KS7_FORMATROW Str(uint16_t size, size_t member) { return {'S', 'N', 'N', size, 0, uint32_t(member)}; }
// A string key carries key type 0.
constexpr KS7_FORMATROW KeyStr(uint8_t keyNo, uint16_t size, size_t member) {
    return {'S', 0, 'D', size, keyNo, uint32_t(member)};
}
// A block that the reads and writes point at their own bytes.
constexpr KS7_FORMATROW Blob() { return {'B', 'N', 'N', 0, 0, KS7_NO_MEMBER}; }
// The reserved one-byte block, bound to the process-wide zero byte.
constexpr KS7_FORMATROW Reserved() { return {'B', 'N', 'N', 1, 0, KS7_NO_MEMBER}; }
constexpr KS7_FORMATROW Composite(uint8_t keyNo) { return {'X', 8, 'D', kCompositeLength, keyNo, KS7_NO_MEMBER}; }

}  // namespace

#define KS7_AT(Struct, member) offsetof(Struct, member)

// ---- Coordinate systems -------------------------------------------------------------
#define TS(m) KS7_AT(KS7_TRANSFORMATIONSET_BUFFER, rec.m)
const KS7_FORMATROW KS7_FORMAT_TRANSFORMATIONSET[15] = {
    Fix('P', TS(refKey1)), Fix('P', TS(refKey2)), Fix('P', TS(refKey3)), Fix('P', TS(refKey6)),
    Fix('D', TS(stamp)),   Fix('N', TS(byte5)),   Fix('N', TS(byte6)),   Fix('N', TS(byte7)),
    KeyStr(1, KS7_NAME_SIZE, TS(name)),
    Fix('P', TS(refKey4)), Fix('P', TS(refKey7)), Fix('P', TS(refKey5)),
    Reserved(),            Fix('N', TS(byte13)),  Blob(),
};
#undef TS

const KS7_FORMATROW KS7_FORMAT_TRANSFORMATION[5] = {
    Fix('D', KS7_AT(KS7_TRANSFORMATION, stamp)),
    Fix('N', KS7_AT(KS7_TRANSFORMATION, kind)),
    KeyStr(1, KS7_NAME_SIZE, KS7_AT(KS7_TRANSFORMATION, name)),
    Blob(),   // the parameters, coded by kind
    Fix('N', KS7_AT(KS7_TRANSFORMATION, byte4)),
};

const KS7_FORMATROW KS7_FORMAT_ELLIPSOID[5] = {
    Fix('D', KS7_AT(KS7_ELLIPSOID, semiMajorAxis)),
    KeyStr(1, KS7_NAME_SIZE, KS7_AT(KS7_ELLIPSOID, name)),
    Fix('D', KS7_AT(KS7_ELLIPSOID, flattening)),
    Fix('D', KS7_AT(KS7_ELLIPSOID, stamp)),
    Fix('N', KS7_AT(KS7_ELLIPSOID, flag)),
};

const KS7_FORMATROW KS7_FORMAT_GEOIDMODEL[7] = {
    Fix('N', KS7_AT(KS7_GEOIDMODEL, kind2)),
    Fix('N', KS7_AT(KS7_GEOIDMODEL, kind1)),
    Fix('N', KS7_AT(KS7_GEOIDMODEL, byte2)),
    KeyStr(1, KS7_NAME_SIZE, KS7_AT(KS7_GEOIDMODEL, name)),
    Str(KS7_FILENAME_SIZE, KS7_AT(KS7_GEOIDMODEL, fileName)),
    Fix('D', KS7_AT(KS7_GEOIDMODEL, stamp)),
    Reserved(),
};

#define CP(m) KS7_AT(KS7_CONTROLPOINTPAIR_BUFFER, rec.m)
#define KS7_POINT_HEAD(p)                                                                  \
    Str(49, CP(p.id)), Fix('N', CP(p.byte1)), Fix('N', CP(p.byte2)), Fix('N', CP(p.byte3)), \
        Fix('N', CP(p.byte4)), Fix('D', CP(p.coord1)), Fix('D', CP(p.coord2)),              \
        Fix('D', CP(p.coord3)), Fix('F', CP(p.value)), Fix('N', CP(p.byte5))
#define KS7_POINT_QUALITY(p)                                                                  \
    Fix('N', CP(p.byte6)), Fix('F', CP(p.quality[0])), Fix('F', CP(p.quality[1])),             \
        Fix('F', CP(p.quality[2])), Fix('F', CP(p.quality[3])), Fix('F', CP(p.quality[4])),    \
        Fix('F', CP(p.quality[5])), Fix('F', CP(p.quality[6]))
const KS7_FORMATROW KS7_FORMAT_CONTROLPOINTPAIR[43] = {
    KeyStr(1, KS7_KEYTEXT_SIZE, KS7_AT(KS7_CONTROLPOINTPAIR_BUFFER, keyText)),
    Fix('N', CP(status)),
    KS7_POINT_HEAD(point1),
    KS7_POINT_HEAD(point2),
    Fix('D', CP(value22)), Fix('D', CP(value23)), Fix('D', CP(value24)),
    Reserved(),
    KS7_POINT_QUALITY(point1),
    KS7_POINT_QUALITY(point2),
    Blob(),
};
#undef KS7_POINT_HEAD
#undef KS7_POINT_QUALITY
#undef CP

const KS7_FORMATROW KS7_FORMAT_LGRMMODEL[6] = {
    KeyStr(1, KS7_NAME_SIZE, KS7_AT(KS7_LGRMMODEL, name)),
    Str(KS7_FILENAME_SIZE, KS7_AT(KS7_LGRMMODEL, fileName)),
    Fix('D', KS7_AT(KS7_LGRMMODEL, stamp)),
    Fix('N', KS7_AT(KS7_LGRMMODEL, byte3)),
    Str(KS7_FILENAME_SIZE, KS7_AT(KS7_LGRMMODEL, sourceFileName)),
    Reserved(),
};

// ---- Codes ------------------------------------------------------------------------------
const KS7_FORMATROW KS7_FORMAT_CODEGROUP[3] = {
    KeyStr(1, KS7_KEYTEXT_SIZE, KS7_AT(KS7_CODEGROUP_BUFFER, keyText)),
    Fix('N', KS7_AT(KS7_CODEGROUP_BUFFER, rec.byte1)),
    Blob(),
};

#define CD(m) KS7_AT(KS7_CODEDESCRIPTOR_BUFFER, m)
const KS7_FORMATROW KS7_FORMAT_CODEDESCRIPTOR[18] = {
    Fix('P', CD(field0)),
    Key('P', 6, 5, CD(rec.groupKey)),
    Key('P', 2, 5, CD(rec.useKind)),
    Fix('D', CD(rec.value3)),
    Key('D', 5, 7, CD(rec.value4)),
    KeyStr(4, KS7_NAME_SIZE, CD(rec.text5)),
    Fix('N', CD(byte6)),
    KeyStr(1, KS7_KEYTEXT_SIZE, CD(keyText)),
    Fix('P', CD(rec.field8)),
    Fix('U', CD(rec.field9)),  Fix('U', CD(rec.field10)), Fix('U', CD(rec.field11)),
    Fix('U', CD(rec.field12)), Fix('U', CD(rec.field13)), Fix('U', CD(rec.field14)),
    Fix('P', CD(rec.field15)),
    Fix('U', CD(rec.word16)),
    Blob(),
};
#undef CD

const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEDESCRIPTOR[5] = {
    Key('P', 2, 5, KS7_AT(KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, rec.descriptorKey)),
    KeyStr(1, KS7_KEYTEXT_SIZE, KS7_AT(KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, keyText)),
    Fix('U', KS7_AT(KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER, rec.flags)),
    Blob(),
    Blob(),
};

const KS7_FORMATROW KS7_FORMAT_FREECODE[4] = {
    Fix('P', KS7_AT(KS7_FREECODE, field0)),
    Key('D', 3, 7, KS7_AT(KS7_FREECODE, time)),
    Reserved(),
    Composite(2),
};

const KS7_FORMATROW KS7_FORMAT_CODEINSTANCE[6] = {
    Fix('N', KS7_AT(KS7_CODEINSTANCE, parentKind)),
    Fix('N', KS7_AT(KS7_CODEINSTANCE, byte1)),
    Fix('P', KS7_AT(KS7_CODEINSTANCE, parentKey)),
    Key('P', 1, 5, KS7_AT(KS7_CODEINSTANCE, field3)),
    Key('D', 3, 7, KS7_AT(KS7_CODEINSTANCE, value4)),
    Composite(2),
};

const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEINSTANCE[3] = {
    Key('P', 1, 5, KS7_AT(KS7_CODEATTRIBUTEINSTANCE, field0)),
    Fix('P', KS7_AT(KS7_CODEATTRIBUTEINSTANCE, field1)),
    Blob(),
};

// ---- Features ---------------------------------------------------------------------------
#define FE(m) KS7_AT(KS7_FEATURE, m)
const KS7_FORMATROW KS7_FORMAT_FEATURE[20] = {
    KeyStr(1, 49, FE(id)),
    Fix('P', FE(flags)),
    Fix('P', FE(applicationKey)),
    Key('D', 2, 7, FE(value1)),
    Key('D', 3, 7, FE(value2)),
    Composite(4),
    Fix('N', FE(byteAttribute)),
    Fix('N', FE(kind)),
    Fix('P', FE(field8)),
    Fix('U', FE(field9)),  Fix('U', FE(field10)), Fix('U', FE(field11)),
    Fix('U', FE(field12)), Fix('U', FE(field13)), Fix('U', FE(field14)),
    Fix('P', FE(field15)),
    Fix('P', FE(geometryType)),
    Composite(7),
    Blob(),   // the feature's result blob
    Blob(),   // the geometry buffer
};
#undef FE

const KS7_FORMATROW KS7_FORMAT_FEATURERELATION[6] = {
    Fix('P', KS7_AT(KS7_FEATURERELATION, field0)),
    Key('P', 5, 5, KS7_AT(KS7_FEATURERELATION, field1)),
    Fix('P', KS7_AT(KS7_FEATURERELATION, field2)),
    Composite(6),
    Fix('P', KS7_AT(KS7_FEATURERELATION, field4)),
    Blob(),
};
#undef KS7_AT

// ---------------------------------------------------------------------------------------
void KS7_OwnerKeyToText(uint32_t ownerKey, char (&keyText)[KS7_KEYTEXT_SIZE]) {
    std::snprintf(keyText, sizeof keyText, "%d", int32_t(ownerKey));
}

uint32_t KS7_OwnerKeyFromText(const char* keyText) {
    if (!keyText) return 0;
    char* end = nullptr;
    long long v = std::strtoll(keyText, &end, 10);
    if (end == keyText || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
    return uint32_t(int32_t(v));
}

uint16_t KS7_MatchCodeKeyText(const char* search, uint8_t codeKind, const char* keyText) {
    if (!keyText) return KS7_RC_RECORD_NOT_FOUND;
    const size_t len = std::strlen(keyText);
    const bool kindMatches = len > 0 && int32_t(uint8_t(keyText[len - 1])) - '0' == int32_t(codeKind);
    if (!search) return codeKind != 0 && kindMatches ? 0 : KS7_RC_RECORD_NOT_FOUND;
    const char* lf = std::strchr(keyText, '\n');
    const size_t head = lf ? size_t(lf - keyText) : len;
    if (std::strncmp(search, keyText, head) != 0) return KS7_RC_RECORD_NOT_FOUND;
    return codeKind == 0 || kindMatches ? 0 : KS7_RC_RECORD_NOT_FOUND;
}

void KS7_ResetReservedBlocks(KS7_FIELD* list) {
    if (!list) return;
    uint8_t* zero = KS7_ReservedByte();
    *zero = 0;
    for (int32_t i = 0; i < 0xFFFF && list[i].type != 'E'; ++i)
        if ((list[i].type & 0x7F) == 'B' && list[i].value == zero) list[i].length = 1;
}
