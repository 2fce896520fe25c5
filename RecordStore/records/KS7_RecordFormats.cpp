// Stored formats of the coordinate-system, code and feature record types, one row per
// stored field in field order: {letter, key type, index kind, length, key number, member}.
#include "records/KS7_CodeRecords.h"
#include "records/KS7_CoordSysRecords.h"
#include "records/KS7_FormatRows.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The reserved one-byte block: no member, bound to the process-wide zero byte.
#define KS7_RESERVED() KS7_FORMATROW{'B', 'N', 'N', 1, 0, KS7_NO_MEMBER}
// A block that this system gives no member.
#define KS7_NOBLOB() KS7_FORMATROW{'B', 'N', 'N', 0, 0, KS7_NO_MEMBER}

// ---- Coordinate systems -------------------------------------------------------------
#define TS KS7_TRANSFORMATIONSET_BUFFER
// Rows follow the stored field order, not the numbers in the member names: refKey6 is field 3, and
// refKey4, refKey7 and refKey5 are fields 9 to 11. The record signature does not cover the member
// offset, so exchanging two of these 'P' rows would put stored keys into the wrong members without
// changing the signature.
const KS7_FORMATROW KS7_FORMAT_TRANSFORMATIONSET[15] = {
    KS7_FLD(TS, 'P', rec.refKey1), KS7_FLD(TS, 'P', rec.refKey2), KS7_FLD(TS, 'P', rec.refKey3),
    KS7_FLD(TS, 'P', rec.refKey6), KS7_FLD(TS, 'D', rec.stamp),   KS7_FLD(TS, 'N', rec.byte5),
    KS7_FLD(TS, 'N', rec.byte6),   KS7_FLD(TS, 'N', rec.byte7),
    KS7_STRKEY(TS, rec.name, 'D', 1),
    KS7_FLD(TS, 'P', rec.refKey4), KS7_FLD(TS, 'P', rec.refKey7), KS7_FLD(TS, 'P', rec.refKey5),
    KS7_RESERVED(),
    KS7_FLD(TS, 'N', rec.byte13),
    KS7_BLOB(TS, dataBlock),
};
#undef TS

// Field 3, the parameters coded by kind, has no member.
const KS7_FORMATROW KS7_FORMAT_TRANSFORMATION[5] = {
    KS7_FLD(KS7_TRANSFORMATION, 'D', stamp),
    KS7_FLD(KS7_TRANSFORMATION, 'N', kind),
    KS7_STRKEY(KS7_TRANSFORMATION, name, 'D', 1),
    KS7_NOBLOB(),
    KS7_FLD(KS7_TRANSFORMATION, 'N', byte4),
};

const KS7_FORMATROW KS7_FORMAT_ELLIPSOID[5] = {
    KS7_FLD(KS7_ELLIPSOID, 'D', semiMajorAxis),
    KS7_STRKEY(KS7_ELLIPSOID, name, 'D', 1),
    KS7_FLD(KS7_ELLIPSOID, 'D', flattening),
    KS7_FLD(KS7_ELLIPSOID, 'D', stamp),
    KS7_FLD(KS7_ELLIPSOID, 'N', flag),
};

// kind2 is stored ahead of kind1. Both are plain 'N' rows, so sorting them by name would exchange
// the two values with no change in the signature.
const KS7_FORMATROW KS7_FORMAT_GEOIDMODEL[7] = {
    KS7_FLD(KS7_GEOIDMODEL, 'N', kind2),
    KS7_FLD(KS7_GEOIDMODEL, 'N', kind1),
    KS7_FLD(KS7_GEOIDMODEL, 'N', byte2),
    KS7_STRKEY(KS7_GEOIDMODEL, name, 'D', 1),
    KS7_STR(KS7_GEOIDMODEL, fileName),
    KS7_FLD(KS7_GEOIDMODEL, 'D', stamp),
    KS7_RESERVED(),
};

#define CP KS7_CONTROLPOINTPAIR_BUFFER
#define KS7_POINT_HEAD(p)                                                                     \
    KS7_STR(CP, rec.p.id), KS7_FLD(CP, 'N', rec.p.byte1), KS7_FLD(CP, 'N', rec.p.byte2),          \
        KS7_FLD(CP, 'N', rec.p.byte3), KS7_FLD(CP, 'N', rec.p.byte4), KS7_FLD(CP, 'D', rec.p.coord1), \
        KS7_FLD(CP, 'D', rec.p.coord2), KS7_FLD(CP, 'D', rec.p.coord3), KS7_FLD(CP, 'F', rec.p.value), \
        KS7_FLD(CP, 'N', rec.p.byte5)
// These eight rows stand apart from the ten of the point's head because the record stores them
// only after both heads, the three doubles and the reserved block.
#define KS7_POINT_QUALITY(p)                                                                  \
    KS7_FLD(CP, 'N', rec.p.byte6), KS7_FLD(CP, 'F', rec.p.quality[0]),                           \
        KS7_FLD(CP, 'F', rec.p.quality[1]), KS7_FLD(CP, 'F', rec.p.quality[2]),                  \
        KS7_FLD(CP, 'F', rec.p.quality[3]), KS7_FLD(CP, 'F', rec.p.quality[4]),                  \
        KS7_FLD(CP, 'F', rec.p.quality[5]), KS7_FLD(CP, 'F', rec.p.quality[6])
// The rows add up as 1 + 1 + 10 + 10 + 3 + 1 + 8 + 8 + 1 = 43, which puts value22 at field 22 and
// the first quality rows at field 26. A row too few would still compile and leave a zero-filled
// row at the end.
const KS7_FORMATROW KS7_FORMAT_CONTROLPOINTPAIR[43] = {
    KS7_STRKEY(CP, keyText, 'D', 1),
    KS7_FLD(CP, 'N', rec.status),
    KS7_POINT_HEAD(point1),
    KS7_POINT_HEAD(point2),
    KS7_FLD(CP, 'D', rec.value22), KS7_FLD(CP, 'D', rec.value23), KS7_FLD(CP, 'D', rec.value24),
    KS7_RESERVED(),
    KS7_POINT_QUALITY(point1),
    KS7_POINT_QUALITY(point2),
    KS7_BLOB(CP, dataBlock),
};
#undef KS7_POINT_HEAD
#undef KS7_POINT_QUALITY
#undef CP

const KS7_FORMATROW KS7_FORMAT_LGRMMODEL[6] = {
    KS7_STRKEY(KS7_LGRMMODEL, name, 'D', 1),
    KS7_STR(KS7_LGRMMODEL, fileName),
    KS7_FLD(KS7_LGRMMODEL, 'D', stamp),
    KS7_FLD(KS7_LGRMMODEL, 'N', byte3),
    KS7_STR(KS7_LGRMMODEL, sourceFileName),
    KS7_RESERVED(),
};

// ---- Codes ------------------------------------------------------------------------------
const KS7_FORMATROW KS7_FORMAT_CODEGROUP[3] = {
    KS7_STRKEY(KS7_CODEGROUP_BUFFER, keyText, 'D', 1),
    KS7_FLD(KS7_CODEGROUP_BUFFER, 'N', rec.byte1),
    KS7_NOBLOB(),
};

#define CD KS7_CODEDESCRIPTOR_BUFFER
// The rows feed keys 1, 2, 4, 5 and 6 with the types test_catalogue.cpp expects of table 6, which
// has no key 3 either. field0, byte6 and keyText lie in the buffer beside rec, not inside it.
const KS7_FORMATROW KS7_FORMAT_CODEDESCRIPTOR[18] = {
    KS7_FLD(CD, 'P', field0),
    KS7_KEY(CD, 'P', rec.groupKey, 5, 'D', 6),
    KS7_KEY(CD, 'P', rec.useKind, 5, 'D', 2),
    KS7_FLD(CD, 'D', rec.value3),
    KS7_KEY(CD, 'D', rec.value4, 7, 'D', 5),
    KS7_STRKEY(CD, rec.text5, 'D', 4),
    KS7_FLD(CD, 'N', byte6),
    KS7_STRKEY(CD, keyText, 'D', 1),
    KS7_FLD(CD, 'P', rec.field8),
    KS7_FLD(CD, 'U', rec.field9),  KS7_FLD(CD, 'U', rec.field10), KS7_FLD(CD, 'U', rec.field11),
    KS7_FLD(CD, 'U', rec.field12), KS7_FLD(CD, 'U', rec.field13), KS7_FLD(CD, 'U', rec.field14),
    KS7_FLD(CD, 'P', rec.field15),
    KS7_FLD(CD, 'U', rec.word16),
    KS7_NOBLOB(),
};
#undef CD

#define CA KS7_CODEATTRIBUTEDESCRIPTOR_BUFFER
const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEDESCRIPTOR[5] = {
    KS7_KEY(CA, 'P', rec.descriptorKey, 5, 'D', 2),
    KS7_STRKEY(CA, keyText, 'D', 1),
    KS7_FLD(CA, 'U', rec.flags),
    KS7_BLOB(CA, rec.dataBlock),
    KS7_NOBLOB(),
};
#undef CA

// The last row stands for composite key 2, which the index definition of table 3 builds from
// fields 0 and 1. Moving field0 or time would therefore change that key as well as the record.
const KS7_FORMATROW KS7_FORMAT_FREECODE[4] = {
    KS7_FLD(KS7_FREECODE, 'P', field0),
    KS7_KEY(KS7_FREECODE, 'D', time, 7, 'D', 3),
    KS7_RESERVED(),
    KS7_CMP(2),
};

// Composite key 2 fits the definition expected for table 14, built from fields 0 and 2, so
// parentKind and parentKey together lead to the codes of one parent. byte1, stored between them,
// is not part of the key.
const KS7_FORMATROW KS7_FORMAT_CODEINSTANCE[6] = {
    KS7_FLD(KS7_CODEINSTANCE, 'N', parentKind),
    KS7_FLD(KS7_CODEINSTANCE, 'N', byte1),
    KS7_FLD(KS7_CODEINSTANCE, 'P', parentKey),
    KS7_KEY(KS7_CODEINSTANCE, 'P', field3, 5, 'D', 1),
    KS7_KEY(KS7_CODEINSTANCE, 'D', value4, 7, 'D', 3),
    KS7_CMP(2),
};

const KS7_FORMATROW KS7_FORMAT_CODEATTRIBUTEINSTANCE[3] = {
    KS7_KEY(KS7_CODEATTRIBUTEINSTANCE, 'P', field0, 5, 'D', 1),
    KS7_FLD(KS7_CODEATTRIBUTEINSTANCE, 'P', field1),
    KS7_BLOB(KS7_CODEATTRIBUTEINSTANCE, dataBlock),
};

// ---- Features ---------------------------------------------------------------------------
// Field 19, the geometry buffer, has no member: the feature writes point it at the
// holder's buffer.
const KS7_FORMATROW KS7_FORMAT_FEATURE[20] = {
    KS7_STRKEY(KS7_FEATURE, id, 'D', 1),
    KS7_FLD(KS7_FEATURE, 'P', flags),
    KS7_FLD(KS7_FEATURE, 'P', applicationKey),
    KS7_KEY(KS7_FEATURE, 'D', value1, 7, 'D', 2),
    KS7_KEY(KS7_FEATURE, 'D', value2, 7, 'D', 3),
    KS7_CMP(4),
    KS7_FLD(KS7_FEATURE, 'N', byteAttribute),
    KS7_FLD(KS7_FEATURE, 'N', kind),
    KS7_FLD(KS7_FEATURE, 'P', field8),
    KS7_FLD(KS7_FEATURE, 'U', field9),  KS7_FLD(KS7_FEATURE, 'U', field10),
    KS7_FLD(KS7_FEATURE, 'U', field11), KS7_FLD(KS7_FEATURE, 'U', field12),
    KS7_FLD(KS7_FEATURE, 'U', field13), KS7_FLD(KS7_FEATURE, 'U', field14),
    KS7_FLD(KS7_FEATURE, 'P', field15),
    KS7_FLD(KS7_FEATURE, 'P', geometryType),
    KS7_CMP(7),
    KS7_BLOB(KS7_FEATURE, dataBlock),
    KS7_NOBLOB(),
};

// Relations share table 16 with the features but feed other keys: field1 feeds key 5, and
// composite key 6 joins fields 0 and 2. The feature rows use keys 1 to 4 and 7.
const KS7_FORMATROW KS7_FORMAT_FEATURERELATION[6] = {
    KS7_FLD(KS7_FEATURERELATION, 'P', field0),
    KS7_KEY(KS7_FEATURERELATION, 'P', field1, 5, 'D', 5),
    KS7_FLD(KS7_FEATURERELATION, 'P', field2),
    KS7_CMP(6),
    KS7_FLD(KS7_FEATURERELATION, 'P', field4),
    KS7_BLOB(KS7_FEATURERELATION, dataBlock),
};
#undef KS7_RESERVED
#undef KS7_NOBLOB

// ---------------------------------------------------------------------------------------
void KS7_OwnerKeyToText(uint32_t ownerKey, char (&keyText)[KS7_KEYTEXT_SIZE]) {
    // The key is printed as a signed number, so 0xFFFFFFFF becomes "-1", the form
    // KS7_OwnerKeyFromText turns back into the same key.
    std::snprintf(keyText, sizeof keyText, "%d", int32_t(ownerKey));
}

// Returns 0 for a text that is no key, so a caller cannot tell that from the text "0".
uint32_t KS7_OwnerKeyFromText(const char* keyText) {
    if (!keyText) return 0;
    char* end = nullptr;
    long long v = std::strtoll(keyText, &end, 10);
    // The whole text must be one number in the signed 32-bit range: "12x" and "4294967295" both
    // give 0. A number too big even for strtoll comes back as its limit and fails the range test
    // too.
    if (end == keyText || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
    return uint32_t(int32_t(v));
}

// Tests a key text whose head ends at a line feed and whose last character is the digit of its
// code kind. With "ROAD\n2", the search "ROAD" and kind 2 match, while "ROA" or kind 3 do not.
uint16_t KS7_MatchCodeKeyText(const char* search, uint8_t codeKind, const char* keyText) {
    if (!keyText) return KS7_RC_RECORD_NOT_FOUND;
    const size_t len = std::strlen(keyText);
    const bool kindMatches = len > 0 && int32_t(uint8_t(keyText[len - 1])) - '0' == int32_t(codeKind);
    // Without a search text the kind alone decides, and kind 0 then finds nothing. With a search
    // text, kind 0 means that any kind will do.
    if (!search) return codeKind != 0 && kindMatches ? 0 : KS7_RC_RECORD_NOT_FOUND;
    const char* lf = std::strchr(keyText, '\n');
    const size_t head = lf ? size_t(lf - keyText) : len;
    if (std::strncmp(search, keyText, head) != 0) return KS7_RC_RECORD_NOT_FOUND;
    return codeKind == 0 || kindMatches ? 0 : KS7_RC_RECORD_NOT_FOUND;
}

namespace {

// The reserved descriptors of a list as one walk found them, kept until the list is bound
// again; a list with more than fit is walked every time.
struct ReservedRowsT {
    // A null list marks an unused row. A row with n of 0 and a list is valid: it records that the
    // list has no reserved block, which saves the walk as well.
    const KS7_FIELD* list = nullptr;
    uint8_t n = 0;
    uint16_t at[8] = {};
};
ReservedRowsT g_reservedRows[4];
uint32_t g_reservedNext = 0;
uint64_t g_reservedWalks = 0;

}  // namespace

void KS7_ResetReservedBlocks(KS7_FIELD* list) {
    if (!list) return;
    // Every reserved descriptor points at this one byte, so it is cleared on each call, even when
    // the positions are already known.
    uint8_t* zero = KS7_ReservedByte();
    *zero = 0;
    // A row is recognised by the list's address alone, so a list that is bound anew must first go
    // through KS7_ForgetReservedRows, or old positions would be written.
    for (const ReservedRowsT& kept : g_reservedRows) {
        if (kept.list != list) continue;
        for (uint8_t k = 0; k < kept.n; ++k) list[kept.at[k]].length = 1;
        return;
    }
    ++g_reservedWalks;
    ReservedRowsT found;
    found.list = list;
    bool fits = true;
    // The limit keeps each index within the 16 bits of at, should no end marker come first.
    for (int32_t i = 0; i < 0xFFFF && list[i].type != 'E'; ++i) {
        // The top bit of the type is ignored here, and the pointer comparison leaves out blocks
        // that have a buffer of their own or none.
        if ((list[i].type & 0x7F) != 'B' || list[i].value != zero) continue;
        list[i].length = 1;
        // A ninth reserved block still gets its length; only keeping the row is given up.
        if (found.n < std::size(found.at))
            found.at[found.n++] = uint16_t(i);
        else
            fits = false;
    }
    // Rows are replaced in turn, so a fifth list takes the place of the first.
    if (fits) g_reservedRows[g_reservedNext++ % std::size(g_reservedRows)] = found;
}

// An unchanged count across a reset shows that the kept positions were used.
uint64_t KS7_ReservedBlockWalks() { return g_reservedWalks; }

void KS7_ForgetReservedRows(const KS7_FIELD* list) {
    for (ReservedRowsT& kept : g_reservedRows)
        if (kept.list == list) kept = ReservedRowsT{};
}
