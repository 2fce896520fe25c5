// Stored formats of points, results, applications, instruments, measurements, road,
// images, scans, attachments and the project information record, against the test's own
// transcription of each field table: golden images through the bound list, round trips,
// the all-zero images, keys taken from other widths, and shared-table record numbers.
#include "records/KS7_Formats.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The largest size_t cannot be the offset of a real member. It marks a composite, which has no
// member of its own, and a field that has no separate length member.
constexpr size_t NONE = ~size_t(0);

// One stored field as the test reads the record format: letter, key-type byte, index kind, length,
// key number, offset of the member (for a block: of its pointer, and of its length).
struct Field {
    // The letter decides how the value is laid out in the image: N, U, P, L, F and D have a fixed
    // width given by Width(), S ends at its null byte, B carries its own length, and X has no
    // value bytes at all.
    char letter;
    // The character 'N' here means that the field feeds no key. A string key has type 0, so code
    // that asks whether a field is keyed has to compare with 'N' and not with zero.
    uint8_t keyType;
    char dup;
    // For a string this is the capacity with the terminating null included, so 17 leaves room for
    // 16 characters. Fixed fields and blocks keep 0 here, because their size comes from the letter
    // or from the record.
    uint16_t length;
    // Zero where the field belongs to no key.
    uint8_t keyNo;
    size_t off;
    // Filled in by the block macro alone. Compare() checks it against the row's lengthOffset for
    // blocks and ignores it for the other letters.
    size_t lenOff = NONE;
};

// The member may be a nested one such as rec.kind, which is how buffers that wrap their record in
// rec are addressed from the start of the whole buffer.
#define M(S, m) offsetof(S, m)
// Fixed field without key, keyed fixed field, string, keyed string, composite, block.
#define F(L, S, m) Field{L, 'N', 'N', 0, 0, M(S, m)}
// The width of a keyed number still follows from its letter, not from the key type. The two may
// differ, as in K('D', CC, field2, 10, 'D', 3), where an eight-byte member feeds a key of type 10.
#define K(L, S, m, kt, d, k) Field{L, kt, d, 0, k, M(S, m)}
// n counts the terminating null, as the length in the production rows does.
#define T(n, S, m) Field{'S', 'N', 'N', n, 0, M(S, m)}
// Gives key type 0, which still counts as a key because it is not 'N'.
#define TK(n, S, m, d, k) Field{'S', 0, d, n, k, M(S, m)}
// A composite key takes up a position in the field list like a stored field, so it shifts the
// index of the fields after it. Type 8, index kind 'D' and length 242 are the same for each
// composite, and only the key number varies.
#define X(k) Field{'X', 8, 'D', 242, k, NONE}
// A block is described by two members, the pointer and the length. The descriptor length stays 0
// because the real length is known only once a record is bound.
#define B(S, m, l) Field{'B', 'N', 'N', 0, 0, M(S, m), M(S, l)}

// Pairs the production rows of one record type with the independent transcription of the same
// fields. The position of an entry in fields is the field index written into the stored image, so
// the order of the list is part of what is tested.
struct Case {
    int type;
    uint8_t tag;
    const KS7_FORMATROW* rows;
    int32_t n;
    std::vector<Field> fields;
    std::function<std::shared_ptr<void>()> make;   // a cleared record buffer
};

// Buf occurs in no parameter and has to be named by the caller, while N is deduced from the array,
// so the row count cannot drift from the table. The buffer is handed out as shared_ptr<void>. Its
// deleter casts back to Buf, so the right destructor runs although the tests handle the record as
// plain bytes.
template <class Buf, size_t N>
Case Make(int type, uint8_t tag, const KS7_FORMATROW (&rows)[N], std::vector<Field> fields) {
    return Case{type, tag, rows, int32_t(N), std::move(fields),
                [] { return std::shared_ptr<void>(new Buf{}, [](void* p) { delete static_cast<Buf*>(p); }); }};
}

using PB = KS7_POINTBUFFER;
using PR = KS7_POINTRESULTBUF;
using FR = KS7_FEATURERESULT;
using AP = KS7_APPLICATIONBUF;
using VE = KS7_VECTOR;
using OC = KS7_OTSCORRECTIONBUF;
using II = KS7_INSTRUMENTINFOBUF;
using SU = KS7_OTSINSTRUMENTSETUPBUF;
using CA = KS7_OTSCALIBRATION;
using ME = KS7_OTSMEASUREMENTBUF;
using GR = KS7_GPSREFERENCESTATIONBUF;
using RS = KS7_ROADSTATIONING;
using RE = KS7_ROADSTATIONEQUATION;
using SE = KS7_ROADSUPERELEVATIONBUF;
using PS = KS7_ROADPATHSTATIONBUF;
using IP = KS7_IMGPANORAMA;
using IC = KS7_IMGCHIPWINDOW;
using IO = KS7_IMGINTERIORORIENTATION;
using CC = KS7_IMGCAMERACALIBRATION;
using IM = KS7_IMGIMAGE;
using IN = KS7_IMGIMAGEINSTANCE;
using PI = KS7_IMGPANORAMAINSTANCE;
using SC = KS7_SCAN;
using SD = KS7_SCANDEFINITION;
using JA = KS7_JOBATTACHMENT;
using PJ = KS7_PROJECTINFOBUF;

// Built once, on the first call, and shared by the tests, which must not change it. The order of
// the entries matters in one place: the test of wrong rows takes the entry at index 3 and expects
// type 42 there.
const std::vector<Case>& Cases() {
    // Composites are entered at the position they hold in the record format. In type 41, for
    // example, X(2) and X(3) sit at indexes 5 and 7, so roleName is field 4, time is field 6 and
    // results is field 8.
    static const std::vector<Case> cases = {
        Make<PB>(28, 0, KS7_FORMAT_POINT,
                 {TK(54, PB, pointKeyText, 'D', 1), F('U', PB, flags), F('P', PB, abstractPointKey),
                  F('U', PB, reserved3), F('P', PB, applicationKey), F('U', PB, word5),
                  F('U', PB, word6), K('D', PB, time, 7, 'D', 3), F('P', PB, status),
                  F('N', PB, flags9), F('N', PB, classA), F('N', PB, byte11), F('N', PB, byte12),
                  F('N', PB, byte13), F('N', PB, classB), F('N', PB, positionType),
                  F('N', PB, heightFlag), F('D', PB, coordY), F('D', PB, coordX),
                  F('D', PB, coordZ), F('F', PB, float20), F('N', PB, byte21), F('N', PB, byte22),
                  F('F', PB, quality1), F('F', PB, quality2), F('F', PB, quality3),
                  F('F', PB, quality4), F('F', PB, quality5), F('F', PB, quality6),
                  F('F', PB, quality7), F('N', PB, byte30), F('N', PB, byte31),
                  F('P', PB, value32), T(5, PB, code33), F('N', PB, byte34), F('D', PB, value35),
                  F('D', PB, value36), F('D', PB, value37), B(PB, extraBlock, extraBlockLength),
                  X(4), B(PB, dataBlock, dataBlockLength)}),
        Make<PR>(41, 40, KS7_FORMAT_POINTRESULT,
                 {F('P', PR, rec.applicationKey), K('P', PR, rec.pointKey, 5, 'D', 1),
                  F('P', PR, rec.kind), F('U', PR, rec.status), T(17, PR, rec.roleName), X(2),
                  F('D', PR, rec.time), X(3), B(PR, rec.results, rec.resultsLength),
                  B(PR, results2, results2Length)}),
        Make<FR>(12, 52, KS7_FORMAT_FEATURERESULT,
                 {F('P', FR, applicationKey), K('P', FR, featureKey, 5, 'D', 1), F('P', FR, kind),
                  F('U', FR, status), T(17, FR, roleName), X(2), F('D', FR, time), X(3),
                  B(FR, results, resultsLength)}),
        Make<AP>(42, 0, KS7_FORMAT_APPLICATION,
                 {T(97, AP, rec.applId), F('P', AP, rec.applType), F('N', AP, rec.domainKind),
                  K('P', AP, rec.applKind, 5, 'D', 1), F('P', AP, rec.field4),
                  F('P', AP, rec.field5), K('D', AP, rec.time, 7, 'D', 2), F('D', AP, rec.field7),
                  F('P', AP, rec.instrumentInfoKey), F('P', AP, rec.setupKey),
                  B(AP, rec.results, rec.resultsLength), B(AP, rec.results2, rec.results2Length),
                  B(AP, results3, results3Length)}),
        Make<VE>(43, 39, KS7_FORMAT_VECTOR,
                 {TK(49, VE, vectorId, 'D', 1), F('N', VE, field1), F('D', VE, field2),
                  F('P', VE, field3), F('N', VE, field4), F('P', VE, field5), F('N', VE, field6),
                  F('D', VE, field7), F('N', VE, field8), F('D', VE, field9), F('N', VE, field10),
                  F('F', VE, field11), F('D', VE, field12), F('F', VE, field13),
                  F('F', VE, field14), F('F', VE, field15), F('D', VE, field16)}),
        Make<OC>(44, 41, KS7_FORMAT_OTSCORRECTION,
                 {F('U', OC, rec.field0), F('D', OC, rec.field1), F('D', OC, rec.field2),
                  F('D', OC, rec.field3), F('D', OC, rec.field4), F('D', OC, rec.field5),
                  F('D', OC, rec.field6), F('D', OC, rec.field7), F('D', OC, rec.field8),
                  F('D', OC, rec.field9), F('F', OC, rec.field10), F('F', OC, rec.field11),
                  F('F', OC, rec.field12), F('F', OC, rec.field13),
                  B(OC, dataBlock, dataBlockLength)}),
        Make<II>(45, 42, KS7_FORMAT_INSTRUMENTINFO,
                 {F('P', II, rec.field0), F('P', II, rec.kindByte), T(49, II, rec.field2),
                  T(17, II, rec.field3), T(17, II, rec.field4), T(17, II, rec.field5),
                  F('P', II, rec.field6), T(17, II, rec.field7), F('F', II, rec.field8),
                  F('P', II, rec.field9), F('P', II, rec.field10), F('P', II, rec.field11),
                  B(II, dataBlock, dataBlockLength)}),
        Make<SU>(46, 43, KS7_FORMAT_OTSINSTRUMENTSETUP,
                 {F('L', SU, rec.field0), F('L', SU, rec.field1), F('N', SU, rec.field2),
                  F('D', SU, rec.field3), F('D', SU, rec.field4), F('D', SU, rec.field5),
                  F('N', SU, rec.field6), F('D', SU, rec.field7), F('F', SU, rec.field8),
                  F('N', SU, rec.field9), F('F', SU, rec.field10), F('F', SU, rec.field11),
                  F('L', SU, rec.field12), F('L', SU, rec.field13), F('N', SU, rec.field14),
                  F('D', SU, rec.field15), F('D', SU, rec.field16), F('N', SU, rec.field17),
                  B(SU, dataBlock, dataBlockLength)}),
        Make<CA>(47, 44, KS7_FORMAT_OTSCALIBRATION,
                 {F('L', CA, field0), F('D', CA, field1), F('D', CA, field2), F('D', CA, field3),
                  F('D', CA, field4), F('D', CA, field5), F('D', CA, field6), F('D', CA, field7),
                  F('D', CA, field8), B(CA, dataBlock, dataBlockLength)}),
        Make<ME>(48, 0, KS7_FORMAT_OTSMEASUREMENT,
                 {F('P', ME, rec.field0), F('P', ME, rec.field1), F('P', ME, rec.field2),
                  F('P', ME, rec.field3), K('P', ME, rec.field4, 5, 'D', 1), F('P', ME, rec.field5),
                  F('D', ME, rec.field6), X(2), F('D', ME, rec.field8), F('D', ME, rec.field9),
                  F('D', ME, rec.field10), F('N', ME, rec.field11), F('F', ME, rec.field12),
                  F('N', ME, rec.field13), F('F', ME, rec.field14), F('D', ME, rec.field15),
                  F('D', ME, rec.field16), F('D', ME, rec.field17), F('N', ME, rec.field18),
                  F('D', ME, rec.field19), F('D', ME, rec.field20), F('F', ME, rec.field21),
                  F('F', ME, rec.field22), F('N', ME, rec.field23), T(49, ME, rec.field24),
                  F('N', ME, rec.field25), F('N', ME, rec.field26), F('N', ME, rec.field27),
                  F('N', ME, rec.field28), F('D', ME, rec.field29), F('D', ME, rec.field30),
                  F('N', ME, rec.field31), F('N', ME, rec.field32), F('U', ME, rec.field33),
                  F('F', ME, rec.field34), F('F', ME, rec.field35), F('F', ME, rec.field36),
                  B(ME, rec.dataBlock, rec.dataBlockLength), B(ME, dataBlock2, dataBlock2Length)}),
        Make<GR>(54, 53, KS7_FORMAT_GPSREFERENCESTATION,
                 {F('P', GR, rec.field0), F('N', GR, rec.field1), K('U', GR, rec.field2, 10, 'D', 1),
                  F('N', GR, rec.field3), F('N', GR, rec.field4), F('N', GR, rec.field5),
                  F('F', GR, rec.field6), F('D', GR, rec.field7), F('D', GR, rec.field8),
                  F('D', GR, rec.field9), F('N', GR, rec.field10), T(91, GR, rec.antennaName),
                  F('N', GR, rec.field12), F('N', GR, rec.field13), F('U', GR, rec.field14),
                  F('F', GR, rec.field15), B(GR, dataBlock, dataBlockLength)}),
        Make<RS>(52, 48, KS7_FORMAT_ROADSTATIONING,
                 {F('P', RS, field0), F('P', RS, field1), F('P', RS, field2), F('U', RS, field3),
                  F('L', RS, field4), X(1), X(2), F('L', RS, field7),
                  B(RS, dataBlock, dataBlockLength)}),
        Make<RE>(53, 49, KS7_FORMAT_ROADSTATIONEQUATION,
                 {K('P', RE, field0, 5, 'D', 3), F('U', RE, field1), F('L', RE, field2),
                  F('L', RE, field3)}),
        Make<SE>(56, 54, KS7_FORMAT_ROADSUPERELEVATION,
                 {F('P', SE, rec.field0), F('D', SE, rec.field1), X(1), F('D', SE, rec.field3),
                  F('D', SE, rec.field4), F('D', SE, rec.field5), B(SE, dataBlock, dataBlockLength)}),
        Make<PS>(57, 55, KS7_FORMAT_ROADPATHSTATION,
                 {F('P', PS, rec.field0), F('P', PS, rec.field1), X(8), F('D', PS, rec.field3),
                  F('D', PS, rec.field4), B(PS, dataBlock, dataBlockLength)}),
        Make<IP>(60, 56, KS7_FORMAT_IMGPANORAMA,
                 {TK(193, IP, panoramaId, 'D', 1), F('U', IP, field1), F('U', IP, field2)}),
        Make<IC>(61, 57, KS7_FORMAT_IMGCHIPWINDOW,
                 {F('D', IC, field0), F('D', IC, field1), F('D', IC, field2), F('D', IC, field3)}),
        Make<IO>(62, 58, KS7_FORMAT_IMGINTERIORORIENTATION,
                 {K('P', IO, field0, 5, 'D', 2), F('D', IO, field1), F('D', IO, field2),
                  F('D', IO, field3), F('D', IO, field4)}),
        Make<CC>(63, 59, KS7_FORMAT_IMGCAMERACALIBRATION,
                 {F('P', CC, field0), F('P', CC, field1), K('D', CC, field2, 10, 'D', 3),
                  F('P', CC, field3), F('D', CC, field4), F('D', CC, field5), F('D', CC, field6),
                  F('D', CC, field7), F('D', CC, field8), F('D', CC, field9), F('D', CC, field10),
                  F('D', CC, field11), F('D', CC, field12), F('D', CC, field13),
                  F('P', CC, field14), F('P', CC, field15), B(CC, dataBlock, dataBlockLength)}),
        Make<IM>(64, 60, KS7_FORMAT_IMGIMAGE,
                 {F('P', IM, field0), F('P', IM, field1), F('P', IM, field2), F('P', IM, field3),
                  F('U', IM, field4), F('U', IM, field5), F('P', IM, field6), F('P', IM, field7),
                  F('P', IM, field8), F('D', IM, field9), F('D', IM, field10), F('D', IM, field11),
                  F('P', IM, field12), F('U', IM, field13), F('U', IM, field14),
                  TK(193, IM, fileName, 'D', 5), T(31, IM, fileExtension), T(193, IM, description),
                  K('D', IM, field18, 7, 'D', 4), F('D', IM, field19), F('P', IM, field20),
                  F('P', IM, field21), B(IM, dataBlock, dataBlockLength)}),
        Make<IN>(65, 61, KS7_FORMAT_IMGIMAGEINSTANCE,
                 {F('N', IN, field0), F('P', IN, field1), F('P', IN, field2), X(1),
                  K('P', IN, field4, 5, 'D', 2)}),
        Make<PI>(66, 62, KS7_FORMAT_IMGPANORAMAINSTANCE,
                 {F('P', PI, field0), F('P', PI, field1), F('P', PI, field2), F('P', PI, field3),
                  F('P', PI, field4), X(3)}),
        Make<SC>(67, 63, KS7_FORMAT_SCAN,
                 {K('P', SC, field0, 5, 'D', 6), K('P', SC, field1, 5, 'D', 5),
                  K('P', SC, field2, 5, 'D', 4), K('P', SC, field3, 5, 'D', 3),
                  TK(97, SC, scanName, 'D', 1), T(193, SC, fileName), T(193, SC, description),
                  F('D', SC, field7), F('D', SC, field8), F('D', SC, field9), F('D', SC, field10),
                  K('P', SC, field11, 5, 'D', 2), F('P', SC, field12), F('P', SC, field13),
                  F('P', SC, field14), F('P', SC, field15), F('P', SC, field16),
                  F('D', SC, field17), F('D', SC, field18), F('D', SC, field19),
                  F('D', SC, field20), F('D', SC, field21), F('D', SC, field22),
                  F('D', SC, field23), F('D', SC, field24), F('P', SC, field25),
                  B(SC, dataBlock, dataBlockLength)}),
        Make<SD>(68, 64, KS7_FORMAT_SCANDEFINITION,
                 {K('P', SD, field0, 5, 'D', 7), F('P', SD, field1), F('D', SD, field2),
                  F('D', SD, field3), F('D', SD, field4), F('P', SD, field5),
                  B(SD, dataBlock, dataBlockLength)}),
        Make<JA>(55, 29, KS7_FORMAT_JOBATTACHMENT,
                 {TK(49, JA, name, 'D', 1), F('N', JA, kind), T(241, JA, fileName),
                  B(JA, dataBlock, dataBlockLength)}),
        Make<PJ>(5, 20, KS7_FORMAT_PROJECTINFO,
                 {T(97, PJ, rec.text0), TK(97, PJ, rec.name, 'U', 1), T(97, PJ, rec.text2),
                  F('D', PJ, rec.value3), F('F', PJ, rec.value4), F('P', PJ, field5),
                  F('U', PJ, field6)}),
    };
    return cases;
}
#undef M
#undef F
#undef K
#undef T
#undef TK
#undef X
#undef B

// Returns 0 for S, B and X, whose size is not fixed by the letter. For X the 0 is also the right
// number of value bytes, and StoredFields() relies on that to step over a composite.
int Width(char l) {
    switch (l) {
    case 'N': return 1;
    case 'U': return 2;
    case 'P': case 'L': case 'F': return 4;
    case 'D': return 8;
    default: return 0;
    }
}

// The test's own descriptor list of a case (value pointers unset).
std::vector<KS7_FIELD> OwnList(const std::vector<Field>& fs) {
    // Holds the descriptors as the transcription gives them, for the signature in Golden() and for
    // the comparison in Compare(). No record is bound, so the list must not be used to encode or
    // decode.
    std::vector<KS7_FIELD> d;
    for (const auto& f : fs)
        d.push_back(KS7_FIELD{uint8_t(f.letter), f.keyType, uint8_t(f.dup), 0, f.length, f.keyNo, 0, nullptr});
    // The list carries no count, so it is closed by an 'E' descriptor. It therefore has one entry
    // more than there are fields, and Compare() checks that last entry as well.
    d.push_back(KS7_FIELD{'E', 'N', 'N', 0, 0, 0, 0, nullptr});
    return d;
}

// Blocks of a filled record: field i gets 3 (i + 1) bytes of its own pattern.
std::vector<std::vector<uint8_t>> Blocks(const std::vector<Field>& fs) {
    // One entry for each field, empty where the field is not a block, so the result can be indexed
    // by field number. Lengths differ as well as contents: the application's blocks, fields 10, 11
    // and 12, get 33, 36 and 39 bytes, and a mixed-up pair shows in both.
    std::vector<std::vector<uint8_t>> b(fs.size());
    for (size_t i = 0; i < fs.size(); ++i)
        if (fs[i].letter == 'B')
            for (size_t k = 0; k < 3 * (i + 1); ++k) b[i].push_back(uint8_t(0x40 + i + 7 * k));
    return b;
}

// Fills every stored member with a value of its own, in field order (a later field
// overwrites what an earlier wider one covered, as a write would see it), and the key.
void Fill(uint8_t* base, const std::vector<Field>& fs) {
    std::memset(base, 0xA5, 2);   // the primary key, never stored
    for (size_t i = 0; i < fs.size(); ++i) {
        const Field& f = fs[i];
        // Composites have the offset NONE, and adding that to base would give an address outside
        // the record.
        if (f.off == NONE) continue;  // a key of no member
        uint8_t* p = base + f.off;
        switch (f.letter) {
        case 'S': {
            // Every character the array holds: a full-length string round-trips whole.
            for (int k = 0; k + 1 < f.length; ++k) p[k] = uint8_t('A' + (i + k) % 26);
            // The pattern starts at a letter that depends on the field index, 'E' for field 4, so
            // two strings of equal capacity still differ. With the null in the last byte the
            // string is exactly length - 1 characters long.
            p[f.length - 1] = 0;
            break;
        }
        // The value must not be zero, since a zero field without a key is left out of the image.
        // Adding the index makes fields of the same letter differ, so an offset taken from the
        // wrong member changes the image. Both 1000.25 + i and the float 10.5 + i are represented
        // exactly.
        case 'D': { double v = 1000.25 + double(i); std::memcpy(p, &v, 8); break; }
        case 'F': { float v = 10.5f + float(i); std::memcpy(p, &v, 4); break; }
        case 'N': case 'U': case 'P': case 'L':
            // The bytes of one value differ from each other, so a wrong width or byte order shows
            // up. A P at field 3 gets 0x14, 0x25, 0x36, 0x47, which reads as 0x47362514 in
            // little-endian order.
            for (int k = 0; k < Width(f.letter); ++k) p[k] = uint8_t(0x11 * (k + 1) + i);
            break;
        // Blocks end up here and their members stay untouched. The bytes from Blocks() travel
        // beside the record and are put into the list by Encoded(), which expects the bound
        // pointer to be null.
        default: break;
        }
    }
}

// Low byte first, the order in which StoredFields() reads the indexes back with DecodeU16.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// The stored image the record format gives for a record (little-endian values read from the
// members at the transcribed offsets).
std::vector<uint8_t> Golden(const uint8_t* base, const std::vector<Field>& fs, uint8_t tag,
                            const std::vector<std::vector<uint8_t>>& blocks) {
    // Room for the head: signature in bytes 0 and 1, checksum in 2 and 3, tag in 4. It is filled
    // in at the end, because the checksum needs the finished body.
    std::vector<uint8_t> img(5, 0);
    for (size_t i = 0; i < fs.size(); ++i) {
        const Field& f = fs[i];
        // A field that feeds a key is stored even when it is zero or empty. A field without a key
        // is dropped in that case, and the cleared buffer supplies the zero on reading.
        bool key = f.keyType != 'N';
        switch (f.letter) {
        // A composite contributes its index and no bytes, since its parts are stored by the fields
        // they come from.
        case 'X': Put16(img, uint16_t(i)); break;
        case 'B':
            if (blocks[i].empty() && !key) break;
            // A block is its index, a 16-bit length and then the bytes. The block at field 2 of a
            // record would have 9 bytes and begin 02 00 09 00.
            Put16(img, uint16_t(i));
            Put16(img, uint16_t(blocks[i].size()));
            img.insert(img.end(), blocks[i].begin(), blocks[i].end());
            break;
        case 'S': {
            const char* s = reinterpret_cast<const char*>(base + f.off);
            // The search stops at the capacity less one, so a member with no terminator would be
            // cut there and not read past its end.
            size_t n = strnlen(s, f.length - 1);
            if (n == 0 && !key) break;
            Put16(img, uint16_t(i));
            img.insert(img.end(), s, s + n);
            // No length is written for a string, so this null is the one thing that tells a reader
            // where it ends. An empty keyed string is stored as its index and this single byte.
            img.push_back(0);
            break;
        }
        default: {
            int w = Width(f.letter);
            uint64_t v = 0;
            // The value is gathered as raw bits, whatever the letter, so the test for zero below
            // looks at the bit pattern and not at the number. A double of -0.0 has its sign bit
            // set and would be stored.
            for (int k = 0; k < w; ++k) v |= uint64_t(base[f.off + k]) << (8 * k);
            if (v == 0 && !key) break;
            Put16(img, uint16_t(i));
            for (int k = 0; k < w; ++k) img.push_back(uint8_t(v >> (8 * k)));
        }
        }
    }
    // The end mark stands where the next field index would be. No field can have this index, as
    // the lists hold at most a few dozen entries.
    Put16(img, 0xFFFF);
    auto own = OwnList(fs);
    // The signature is taken from the transcribed descriptors and not from the production rows, so
    // an error in the rows cannot be copied into the expected image.
    BSS::UTI::EncodeU16(img.data(), KS7_DescriptorSignature(own.data()));
    img[4] = tag;
    // Must come last. The checksum is computed over the image with signature, tag and end mark in
    // place and with its own two bytes still zero.
    BSS::UTI::EncodeU16(img.data() + 2, KS7_ImageChecksum(img.data(), int32_t(img.size()), true));
    return img;
}

// The image the production rows give for the same record.
std::vector<uint8_t> Encoded(const KS7_FORMATROW* rows, int32_t n, uint8_t* base, uint8_t tag,
                             const std::vector<std::vector<uint8_t>>& blocks) {
    // One entry more than the rows, for the end descriptor that KS7_BuildFieldList adds.
    std::vector<KS7_FIELD> list(size_t(n) + 1);
    KS7_BuildFieldList(rows, n, base, list.data());
    for (int32_t i = 0; i < n; ++i) {
        if (rows[i].letter != 'B') continue;
        // Neither a cleared nor a filled record has a block pointer set, so a bound value other
        // than null means that the row points at some other member.
        EXPECT_EQ(list[size_t(i)].value, nullptr) << "bound block " << i;
        if (i < int32_t(blocks.size()) && !blocks[size_t(i)].empty()) {
            // The descriptor's value pointer is not const, because the same list type is used for
            // decoding, where it is the destination.
            list[size_t(i)].value = const_cast<uint8_t*>(blocks[size_t(i)].data());
            list[size_t(i)].length = uint16_t(blocks[size_t(i)].size());
        }
    }
    std::vector<uint8_t> img(KS7_MAX_RECORD);
    // A result that is not positive becomes an empty image. Golden() gives at least 7 bytes, head
    // and end mark, so Compare() then reports a difference at byte 0 and the failure does not pass
    // unnoticed.
    int32_t len = KS7_RecordEncode(nullptr, img.data(), list.data(), tag, uint32_t(img.size()));
    img.resize(len > 0 ? size_t(len) : 0);
    return img;
}

// Golden comparison of rows against a transcription: "" when equal.
std::string Compare(const KS7_FORMATROW* rows, int32_t n, const Case& c, bool zero) {
    // The count has to be compared first, because the loops below index the transcription by row
    // number.
    if (n != int32_t(c.fields.size())) return "field count";
    // Encoded() replaces the bound pointer and length of a filled block with the test's own, so an
    // image cannot show that a row names the wrong block member. The offsets are therefore
    // compared directly.
    for (int32_t i = 0; i < n; ++i)
        if (rows[i].letter == 'B' && (rows[i].offset != c.fields[size_t(i)].off ||
                                      rows[i].lengthOffset != c.fields[size_t(i)].lenOff))
            return "block members of field " + std::to_string(i);
    // The table layer's signature keeps only the last few descriptors, so the descriptors
    // are compared themselves as well.
    auto own = OwnList(c.fields);
    std::vector<KS7_FIELD> built(size_t(n) + 1);
    // No record is needed here, as the loop looks at the letters, key data and lengths and never
    // follows a value pointer.
    KS7_BuildFieldList(rows, n, nullptr, built.data());
    for (int32_t i = 0; i <= n; ++i) {
        const KS7_FIELD &a = own[size_t(i)], &b = built[size_t(i)];
        if (a.type != b.type || a.keyType != b.keyType || a.dup != b.dup || a.length != b.length ||
            a.keyNo != b.keyNo)
            return "descriptor " + std::to_string(i);
    }
    auto buf = c.make();
    auto* base = static_cast<uint8_t*>(buf.get());
    // For the zero image these stay empty, which leaves the blocks out on both sides.
    std::vector<std::vector<uint8_t>> blocks(c.fields.size());
    if (!zero) {
        Fill(base, c.fields);
        blocks = Blocks(c.fields);
    }
    // Both images come from the same record bytes, but this one finds the members by the
    // transcribed offsets and the next one by the offsets in the rows. Since Fill() gives the
    // fields different values, a wrong offset makes the two differ.
    auto want = Golden(base, c.fields, c.tag, blocks);
    auto got = Encoded(rows, n, base, c.tag, blocks);
    if (want == got) return "";
    size_t k = 0;
    while (k < want.size() && k < got.size() && want[k] == got[k]) ++k;
    // When one image is the start of the other, this is the length of the shorter one. A
    // difference in the body can show up first at byte 2, where the checksum sits, so the position
    // is not always that of the field at fault.
    return "images differ at byte " + std::to_string(k);
}

// Field indexes a stored image holds (walks the image by the transcription).
std::vector<int> StoredFields(const std::vector<uint8_t>& img, const std::vector<Field>& fs) {
    // Lets a test see which fields an encoder chose to store without trusting the decoder. The
    // letters needed to find the length of each value come from the transcription, so the image
    // has to match the given list.
    std::vector<int> out;
    // Skips the head of signature, checksum and tag.
    size_t o = 5;
    while (o + 2 <= img.size()) {
        uint16_t i = BSS::UTI::DecodeU16(img.data() + o);
        o += 2;
        // Stops at the end mark. An index beyond the list stops the walk too, because the length
        // of such a field is unknown and nothing after it could be located.
        if (i == 0xFFFF || i >= fs.size()) break;
        out.push_back(i);
        const Field& f = fs[i];
        // Steps over the two length bytes and the data of a block. A string is passed by its
        // terminator and the rest by Width(), which adds nothing for a composite.
        if (f.letter == 'B') o += 2 + BSS::UTI::DecodeU16(img.data() + o);
        else if (f.letter == 'S') o += std::strlen(reinterpret_cast<const char*>(img.data() + o)) + 1;
        else o += size_t(Width(f.letter));
    }
    return out;
}

}  // namespace

TEST(Formats, GoldenImagesOfEveryType) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The filled record shows that the offsets, order and widths agree. The zero record in the
        // next line shows which fields are left out and which are kept for their keys.
        EXPECT_EQ(Compare(c.rows, c.n, c, false), "");
        EXPECT_EQ(Compare(c.rows, c.n, c, true), "");
        // The catalogue's tag is the one the images carry.
        ASSERT_NE(KS7_RecordType(c.type), nullptr);
        int16_t tag = KS7_RecordType(c.type)->tag;
        // The image has a plain byte for the tag, and the transcription uses 0 for a type without
        // one, as for types 28, 42 and 48. The catalogue's KS7_NO_TAG is turned into that 0 before
        // the two are compared.
        EXPECT_EQ(tag == KS7_NO_TAG ? 0 : tag, c.tag);
    }
}

// Proves that Compare() can fail, since a comparison that returned "" for everything would let the
// golden test pass with wrong rows. Each change breaks one property of otherwise correct rows.
TEST(Formats, TheComparisonCatchesAWrongLetterOrderWidthOrMember) {
    const Case& c = Cases()[3];   // the application
    // Guards the index above: if an entry is inserted earlier in Cases(), the row numbers used
    // below would no longer mean the same fields.
    ASSERT_EQ(c.type, 42);
    auto mutate = [&](auto change) {
        // The change is made in a copy, so the production table stays as it is for the other
        // mutations and tests.
        std::vector<KS7_FORMATROW> rows(c.rows, c.rows + c.n);
        change(rows);
        return Compare(rows.data(), int32_t(rows.size()), c, false);
    };
    // P and L are both four bytes wide, so the stored value would be the same. The descriptor
    // comparison is what notices the change.
    EXPECT_NE(mutate([](auto& r) { r[1].letter = 'L'; }), "");            // letter
    // Fields 4 and 5 are both P without a key, so their descriptors are equal and the swap
    // exchanges nothing but the offsets. It is found through the differing values that Fill() puts
    // into the two members. The same holds for the changed offset of row 4 below.
    EXPECT_NE(mutate([](auto& r) { std::swap(r[4], r[5]); }), "");        // order
    EXPECT_NE(mutate([](auto& r) { r[2].letter = 'U'; }), "");            // width
    EXPECT_NE(mutate([](auto& r) { r[4].offset = r[5].offset; }), "");    // member
    EXPECT_NE(mutate([](auto& r) { r[0].length = 96; }), "");             // string capacity
    EXPECT_NE(mutate([](auto& r) { r[3].keyNo = 2; }), "");               // key number
    // Caught by the comparison of the block offsets, before an image is built.
    EXPECT_NE(mutate([](auto& r) { std::swap(r[10].offset, r[11].offset); }), "");  // blocks
}

TEST(Formats, AllZeroRecordsStoreOnlyFieldsThatFeedKeys) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        auto buf = c.make();
        // With no block bytes given, each block keeps its null pointer and must not appear in the
        // image.
        std::vector<std::vector<uint8_t>> none(c.fields.size());
        auto img = Encoded(c.rows, c.n, static_cast<uint8_t*>(buf.get()), c.tag, none);
        std::vector<int> want;
        // Composites count as keyed here, since their key type is 8. They are expected in the
        // image even though they have no value.
        for (size_t i = 0; i < c.fields.size(); ++i)
            if (c.fields[i].keyType != 'N') want.push_back(int(i));
        EXPECT_EQ(StoredFields(img, c.fields), want);
        if (c.type == 42) {
            // Written out by hand, as a check on the derived list: applKind is field 3 and time is
            // field 6. For type 41 below, 1 is pointKey and 5 and 7 are the two composites.
            EXPECT_EQ(want, (std::vector<int>{3, 6}));
        }
        if (c.type == 41) {
            EXPECT_EQ(want, (std::vector<int>{1, 5, 7}));
        }
    }
}

TEST(Formats, GoldenImagesDecodeIntoAClearedBufferWithTheirValues) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        auto src = c.make();
        auto* s = static_cast<uint8_t*>(src.get());
        Fill(s, c.fields);
        auto blocks = Blocks(c.fields);
        // The decoder is fed the image built by the test and not one from the encoder, so an error
        // shared by encoder and decoder cannot cancel itself out.
        auto img = Golden(s, c.fields, c.tag, blocks);

        auto dst = c.make();
        auto* d = static_cast<uint8_t*>(dst.get());
        std::vector<KS7_FIELD> list(size_t(c.n) + 1);
        KS7_BuildFieldList(c.rows, c.n, d, list.data());
        std::vector<std::vector<uint8_t>> got(c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i)
            if (c.fields[i].letter == 'B') {
                // Decoding needs a destination for each block. The length goes in as the capacity
                // and comes back as the stored length. The largest block in the table, field 40 of
                // the point, has 123 bytes, so 1024 is ample.
                got[i].assign(1024, 0);
                list[i].value = got[i].data();
                list[i].length = 1024;
            }
        KS7_TABLE t;
        ASSERT_EQ(KS7_RecordDecode(img.data(), list.data(), &t, int32_t(img.size())), 0);
        // The tag in the image's head is delivered through the table's recKind.
        EXPECT_EQ(t.recKind, c.tag);
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const Field& f = c.fields[i];
            if (f.letter == 'X') continue;
            if (f.letter == 'B') {
                // Cuts the buffer to the length the decoder reported, so the comparison covers the
                // length as well as the bytes.
                got[i].resize(list[i].length);
                EXPECT_EQ(got[i], blocks[i]) << "field " << i;
            } else if (f.letter == 'S') {
                EXPECT_STREQ(reinterpret_cast<char*>(d + f.off), reinterpret_cast<char*>(s + f.off)) << "field " << i;
                // Two equally shortened strings would compare equal, so the full length is checked
                // separately.
                EXPECT_EQ(std::strlen(reinterpret_cast<char*>(d + f.off)), size_t(f.length - 1));
            } else {
                EXPECT_EQ(std::memcmp(d + f.off, s + f.off, size_t(Width(f.letter))), 0) << "field " << i;
            }
        }
        // The source record had 0xA5 in this byte and the destination was cleared. The zero shows
        // that the key neither reached the image nor was written by the decoder.
        EXPECT_EQ(d[0], 0);   // the primary key is not stored
    }
}

TEST(Formats, LongerStoredStringsComeBackCutAndTheInstrumentNameIsRestored) {
    // A vector id of 50 characters written by a list of a wider capacity (the signature
    // does not cover lengths) reads back cut to 48.
    KS7_VECTOR wide;
    // Fifty characters and the terminator, two more characters than the 48 the vector's member can
    // hold.
    char id[51];
    std::memset(id, 'V', 50);
    id[50] = 0;
    KS7_FIELD list[std::size(KS7_FORMAT_VECTOR) + 1];
    KS7_BuildFieldList(KS7_FORMAT_VECTOR, int32_t(std::size(KS7_FORMAT_VECTOR)), &wide, list);
    // Value and length are replaced after the list is built, because building it again would set
    // them from the rows. The other descriptors still point into wide.
    list[0].value = id;
    list[0].length = 51;
    uint8_t img[512];
    int32_t len = KS7_RecordEncode(nullptr, img, list, 39, sizeof img);
    ASSERT_GT(len, 0);
    KS7_VECTOR back;
    // Building the list again puts back the capacity of 49 and points it at the second record. The
    // decoder then has room for 48 characters and the null.
    KS7_BuildFieldList(KS7_FORMAT_VECTOR, int32_t(std::size(KS7_FORMAT_VECTOR)), &back, list);
    ASSERT_EQ(KS7_RecordDecode(img, list, nullptr, len), 0);
    EXPECT_EQ(std::string(back.vectorId), std::string(48, 'V'));

    // Instrument information: kindByte with a name reads back whole; kindByte 0 with an
    // empty name stores neither field 1 nor field 2.
    KS7_INSTRUMENTINFOBUF in;
    in.rec.kindByte = 7;
    std::strcpy(in.rec.field2, "TS16");
    KS7_FIELD il[std::size(KS7_FORMAT_INSTRUMENTINFO) + 1];
    KS7_BuildFieldList(KS7_FORMAT_INSTRUMENTINFO, int32_t(std::size(KS7_FORMAT_INSTRUMENTINFO)), &in, il);
    // The descriptor holds the address of the member itself, so the later change or decode of the
    // record goes through the list with no copy in between.
    EXPECT_EQ(il[1].value, &in.rec.kindByte);
    len = KS7_RecordEncode(nullptr, img, il, 42, sizeof img);
    KS7_INSTRUMENTINFOBUF out;
    // The list is turned to a second record before decoding. If it still pointed at the first one,
    // the values would be right even if nothing had been decoded.
    KS7_BindFieldList(KS7_FORMAT_INSTRUMENTINFO, int32_t(std::size(KS7_FORMAT_INSTRUMENTINFO)), &out, il);
    ASSERT_EQ(KS7_RecordDecode(img, il, nullptr, len), 0);
    EXPECT_EQ(out.rec.kindByte, 7);
    EXPECT_STREQ(out.rec.field2, "TS16");

    KS7_INSTRUMENTINFOBUF empty;
    KS7_BindFieldList(KS7_FORMAT_INSTRUMENTINFO, int32_t(std::size(KS7_FORMAT_INSTRUMENTINFO)), &empty, il);
    len = KS7_RecordEncode(nullptr, img, il, 42, sizeof img);
    // Five bytes of head and two of end mark. No field of this type feeds a key, so nothing has to
    // be stored for an empty record.
    EXPECT_EQ(len, 7);   // head and end mark only
}

// Keys taken from members of another width: a field gives its own bytes, and the key's
// type compares only the leading (little-endian low) bytes of them.
TEST(Formats, KeysFromOtherWidthsCompareTheLowBytes) {
    // No file is opened. Forming and comparing keys needs just the key types and segments, which
    // the lambda below copies from the index definitions of one table.
    KS7_TABLE t;
    auto use = [&](int table) {
        const KS7_INDEXDEF* defs = KS7_IndexDefs(table);
        // The table object is destroyed and built anew in the same place, so no key of the
        // previous table is left over, and the lambdas that captured t keep referring to a valid
        // object.
        t.~KS7_TABLE();
        new (&t) KS7_TABLE();
        // A key number of 0 ends the definitions.
        for (int i = 0; defs[i].keyNo; ++i) {
            t.keyTypes[defs[i].keyNo] = defs[i].keyType;
            if (defs[i].keyNo < 16) t.segments[defs[i].keyNo] = defs[i].segments;
        }
    };
    // Here pos is the position in the field list and not the key number. Stationing key 2 is at
    // position 6, camera calibration key 3 at position 2 and image instance key 1 at position 3.
    auto key = [&](const KS7_FORMATROW* rows, int32_t n, void* base, int pos) {
        std::vector<KS7_FIELD> list(size_t(n) + 1);
        KS7_BuildFieldList(rows, n, base, list.data());
        // Zero-filled, so that bytes after the end of the key are defined if a comparison reaches
        // them.
        std::vector<uint8_t> out(256, 0);
        EXPECT_EQ(KS7_KeyFromRecord(&t, list.data(), pos, out.data()), 0);
        return out;
    };

    // Stationing key 2 (field 6): field1, then the low 16 bits of field2.
    use(15);
    const int32_t nStat = int32_t(std::size(KS7_FORMAT_ROADSTATIONING));
    KS7_ROADSTATIONING a, b, c;
    // The first part of the key is the same in all three, which leaves the order to field2.
    a.field1 = b.field1 = c.field1 = 77;
    a.field2 = 0x00015678u;
    b.field2 = 0x12345678u;
    // As a whole number this is smaller than b's 0x12345678, yet its low half is larger by one.
    // The expected order b before c can come about only if the upper half is ignored.
    c.field2 = 0x00005679u;
    auto ka = key(KS7_FORMAT_ROADSTATIONING, nStat, &a, 6);
    auto kb = key(KS7_FORMAT_ROADSTATIONING, nStat, &b, 6);
    auto kc = key(KS7_FORMAT_ROADSTATIONING, nStat, &c, 6);
    EXPECT_EQ(KS7_KeyCompare(&t, 2, 8, ka.data(), kb.data()), 0);
    EXPECT_LT(KS7_KeyCompare(&t, 2, 8, kb.data(), kc.data()), 0);   // 0x5678 < 0x5679

    // Camera calibration key 3: the first two bytes of the double field2.
    use(4);
    const int32_t nCal = int32_t(std::size(KS7_FORMAT_IMGCAMERACALIBRATION));
    KS7_IMGCAMERACALIBRATION p, q, r;
    p.field2 = 1.0;
    uint64_t bits;
    std::memcpy(&bits, &p.field2, 8);
    // The low four bytes of 1.0 are zero. The first value flips bits 16 to 31 and leaves the low
    // 16 bits alone, so its key must equal that of 1.0. The second sets the low 16 bits to 0x1234
    // and must sort after it.
    uint64_t high = bits ^ 0xFFFF0000ull, low = bits | 0x1234u;
    std::memcpy(&q.field2, &high, 8);
    std::memcpy(&r.field2, &low, 8);
    auto kp = key(KS7_FORMAT_IMGCAMERACALIBRATION, nCal, &p, 2);
    auto kq = key(KS7_FORMAT_IMGCAMERACALIBRATION, nCal, &q, 2);
    auto kr = key(KS7_FORMAT_IMGCAMERACALIBRATION, nCal, &r, 2);
    EXPECT_EQ(KS7_KeyCompare(&t, 3, 10, kp.data(), kq.data()), 0);
    EXPECT_LT(KS7_KeyCompare(&t, 3, 10, kp.data(), kr.data()), 0);
    // A key on a single number starts directly with the field's bytes, low byte first: 0x34, then
    // 0x12. There is no leading length byte as in the composite key below.
    EXPECT_EQ(kr[0] | kr[1] << 8, 0x1234);

    // Image instance key 1: the one-byte field0 as key type 22, then field2.
    use(5);
    const int32_t nIns = int32_t(std::size(KS7_FORMAT_IMGIMAGEINSTANCE));
    KS7_IMGIMAGEINSTANCE i1, i2;
    // The two parts are set to point in opposite directions: i1 is smaller in field0 (1 against 2)
    // but larger in field2 (9 against 5). The result therefore depends on which part is compared
    // first.
    i1.field0 = 1;
    i2.field0 = 2;
    i1.field2 = 9;
    i2.field2 = 5;
    auto k1 = key(KS7_FORMAT_IMGIMAGEINSTANCE, nIns, &i1, 3);
    auto k2 = key(KS7_FORMAT_IMGIMAGEINSTANCE, nIns, &i2, 3);
    EXPECT_EQ(k1[0], 1 + 4);   // length byte: one byte of field0, four of field2
    EXPECT_LT(KS7_KeyCompare(&t, 1, 8, k1.data(), k2.data()), 0);   // field0 leads
}

namespace {
// A directory of its own for the table files, removed with its contents at the end of the scope.
// It has to be declared before the tables that live in it, so that they are destroyed first, also
// when an assertion leaves the test early.
struct TempDir {
    // Empty if the directory could not be made. The test has to check this before it builds file
    // names from it.
    std::string path;
    TempDir() {
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ks7fmtXXXXXX";
        // mkdtemp writes the final name over the X characters, so it needs a writable,
        // null-terminated copy of the template.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

TEST(Formats, SharedTableRecordNumbersAndTheUniqueProjectName) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    KS7_TABLE t12;
    ASSERT_EQ(KS7_TblCreate(&t12, (dir.path + "/P.X12").c_str(), 'E', 1, KS7_IndexDefs(12)), 0);
    KS7_INSTRUMENTINFOBUF info;
    std::strcpy(info.rec.field2, "TS");
    KS7_OTSINSTRUMENTSETUPBUF setup;
    setup.rec.field3 = 1.5;
    KS7_FIELD li[std::size(KS7_FORMAT_INSTRUMENTINFO) + 1], ls[std::size(KS7_FORMAT_OTSINSTRUMENTSETUP) + 1];
    KS7_BuildFieldList(KS7_FORMAT_INSTRUMENTINFO, int32_t(std::size(KS7_FORMAT_INSTRUMENTINFO)), &info, li);
    KS7_BuildFieldList(KS7_FORMAT_OTSINSTRUMENTSETUP, int32_t(std::size(KS7_FORMAT_OTSINSTRUMENTSETUP)), &setup, ls);
    // The record kind is set on the table before the insert and has to fit the field list passed
    // with it: 42 for the instrument information, 43 for the setup.
    t12.recKind = 42;
    ASSERT_EQ(KS7_TblInsert(&t12, li), 0);
    int32_t first = t12.curRecord;
    t12.recKind = 43;
    ASSERT_EQ(KS7_TblInsert(&t12, ls), 0);
    // Two record types in one table share a single run of record numbers, so the setup gets the
    // number after the instrument information and does not start a count of its own.
    EXPECT_EQ(t12.curRecord, first + 1);
    // Each reads back with its own tag.
    ASSERT_EQ(KS7_TblReadCurrent(&t12, ls), 0);
    EXPECT_EQ(t12.recKind, 43);
    EXPECT_EQ(KS7_TblClose(&t12), 0);

    KS7_TABLE t0;
    ASSERT_EQ(KS7_TblCreate(&t0, (dir.path + "/P.X00").c_str(), 'E', 1, KS7_IndexDefs(0)), 0);
    KS7_PROJECTINFOBUF pi;
    std::strcpy(pi.rec.name, "SITE");
    KS7_FIELD lp[std::size(KS7_FORMAT_PROJECTINFO) + 1];
    KS7_BuildFieldList(KS7_FORMAT_PROJECTINFO, int32_t(std::size(KS7_FORMAT_PROJECTINFO)), &pi, lp);
    // The tag of the project information, as in its entry in Cases().
    t0.recKind = 20;
    ASSERT_EQ(KS7_TblInsert(&t0, lp), 0);
    // The unique index refuses the same name (-1, the table layer's answer for an existing
    // unique value) and leaves no record behind.
    EXPECT_EQ(KS7_TblInsert(&t0, lp), KS7_ERR_NOT_FOUND);
    // One step has to find the record inserted first, and the step after it has to fail. If the
    // refused insert had left a record, the second step would have something to find.
    EXPECT_EQ(KS7_TblStep(&t0, KS7_KEY_RECORDS, 3), 0);
    EXPECT_NE(KS7_TblStep(&t0, KS7_KEY_RECORDS, 1), 0);
    // The list is still bound to this buffer, so changing the name in place is enough for the next
    // insert. Its success shows that the name caused the refusal and that the table still accepts
    // records afterwards.
    std::strcpy(pi.rec.name, "SITE2");
    EXPECT_EQ(KS7_TblInsert(&t0, lp), 0);
    EXPECT_EQ(KS7_TblClose(&t0), 0);
}
