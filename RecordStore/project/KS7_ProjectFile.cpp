// The project file: its header and its body, written and read from one table of fields.
#include "project/KS7_Projects.h"

#include "project/KS7_JobLock.h"

#include "Bss_Os/BSS_OS_Path.h"
#include "Bss_Os/BSS_OS_Replacement.h"
#include "Bss_Uti/BSS_UTI_Codec.h"
#include "table/KS7_FileSys.h"
#include "table/KS7_Journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>

namespace {

// Each kind stands for one stored form. Str has a variable length, its text plus a NUL, while the
// other kinds take a fixed number of bytes. A new kind needs a case in both EncodeBody and
// DecodeBody.
enum class KindT : uint8_t { Str, U8, U16, U32, F32, F64, Bytes, Rect, Zero };

// The size steers only Str, Bytes and Zero. For the number kinds and Rect the code uses the width
// built into its case, so changing their size in the table changes nothing in the file.
struct BodyFieldT {
    KindT kind;
    uint32_t offset;   // in KS7_JOB
    uint16_t size;     // Str: array size; Bytes, Zero: byte count
};

#define JOB(m) uint32_t(offsetof(KS7_JOB, m))
#define STR(m) {KindT::Str, JOB(m), uint16_t(sizeof(KS7_JOB::m))}
// The order of the rows is the file format, so moving or inserting one makes project files already
// stored unreadable. The tail rows add up to 8 + 20 + 24 + 24 + 2 = 78 bytes, and the Zero row
// brings them to 80; KS7_EncodeProjectTail counts back from the end and relies on these rows
// staying last.
constexpr BodyFieldT kBody[] = {
    STR(name), {KindT::U16, JOB(attrA), 2}, {KindT::U16, JOB(attrC), 2}, {KindT::U16, JOB(attrB), 2},
    STR(creator), STR(client), STR(street), STR(mapReference),
    {KindT::U16, JOB(attrD), 2}, {KindT::F64, JOB(attrJ), 8},
    STR(fieldParty), STR(comment),
    {KindT::F32, JOB(attrE), 4}, {KindT::U8, JOB(attrF), 1},
    {KindT::U8, JOB(otsPointCount), 1}, {KindT::U8, JOB(gpsPointCount), 1},
    {KindT::F32, JOB(attrG[0]), 4}, {KindT::F32, JOB(attrG[1]), 4},
    {KindT::F32, JOB(attrG[2]), 4}, {KindT::F32, JOB(attrG[3]), 4},
    {KindT::F32, JOB(attrG[4]), 4}, {KindT::F32, JOB(attrG[5]), 4},
    {KindT::F32, JOB(attrG[6]), 4}, {KindT::F32, JOB(attrG[7]), 4},
    {KindT::F64, JOB(attrH), 8}, {KindT::U32, JOB(attrI), 4},
    {KindT::U32, JOB(attrK), 4}, {KindT::U32, JOB(attrL), 4},
    STR(codeListName),
    {KindT::Rect, JOB(rects[0]), 61}, {KindT::Rect, JOB(rects[1]), 61}, {KindT::Rect, JOB(rects[2]), 61},
    // The 78-byte tail.
    {KindT::F64, JOB(timeStamp), 8},
    {KindT::U32, JOB(indexHeaderIds[0]), 4}, {KindT::U32, JOB(indexHeaderIds[1]), 4},
    {KindT::U32, JOB(indexHeaderIds[2]), 4}, {KindT::U32, JOB(indexHeaderIds[3]), 4},
    {KindT::U32, JOB(indexHeaderIds[4]), 4},
    {KindT::Bytes, JOB(tableStates), 24}, {KindT::Bytes, JOB(moreStates), 24},
    {KindT::U16, JOB(attrM), 2},
    {KindT::Zero, 0, 2},
};
#undef STR
#undef JOB

using BSS::UTI::ByteReaderC;
using BSS::UTI::ByteVectorT;

// Written member by member instead of as one block, so padding inside the struct never reaches the
// file. A corner takes 3 * 8 + 4 + 1 = 29 bytes.
void PutRect(ByteVectorT& b, const KS7_RECTANGLE& r) {
    for (uint8_t h : r.head) BSS::UTI::PutU8(b, h);
    for (const auto& c : r.corner) {
        BSS::UTI::PutF64(b, c.x);
        BSS::UTI::PutF64(b, c.y);
        BSS::UTI::PutF64(b, c.z);
        BSS::UTI::PutU32(b, c.n);
        BSS::UTI::PutU8(b, c.flag);
    }
}

// Must read in exactly the order PutRect writes. A body that ends too early is not noticed here
// but by the rd.ok() test that DecodeBody makes after the field.
void TakeRect(ByteReaderC& rd, KS7_RECTANGLE& r) {
    for (auto& h : r.head) h = rd.u8();
    for (auto& c : r.corner) {
        c.x = rd.f64();
        c.y = rd.f64();
        c.z = rd.f64();
        c.n = rd.u32();
        c.flag = rd.u8();
    }
}

ByteVectorT EncodeBody(const KS7_JOB& e) {
    ByteVectorT b;
    const auto* base = reinterpret_cast<const uint8_t*>(&e);
    for (const auto& f : kBody) {
        const uint8_t* p = base + f.offset;
        switch (f.kind) {
        case KindT::Str: {
            // At most size - 1 characters are taken, so an array without a NUL still gives a
            // terminated text. Whatever lies behind the NUL in the array is not written.
            size_t n = strnlen(reinterpret_cast<const char*>(p), f.size - 1u);
            BSS::UTI::PutBytes(b, p, n);
            BSS::UTI::PutU8(b, 0);
            break;
        }
        case KindT::U8: BSS::UTI::PutU8(b, *p); break;
        // The value goes through a local instead of a cast pointer, which avoids alignment and
        // aliasing trouble and leaves the stored byte order to the codec.
        case KindT::U16: { uint16_t v; std::memcpy(&v, p, 2); BSS::UTI::PutU16(b, v); break; }
        case KindT::U32: { uint32_t v; std::memcpy(&v, p, 4); BSS::UTI::PutU32(b, v); break; }
        case KindT::F32: { float v; std::memcpy(&v, p, 4); BSS::UTI::PutF32(b, v); break; }
        case KindT::F64: { double v; std::memcpy(&v, p, 8); BSS::UTI::PutF64(b, v); break; }
        case KindT::Bytes: BSS::UTI::PutBytes(b, p, f.size); break;
        case KindT::Rect: PutRect(b, *reinterpret_cast<const KS7_RECTANGLE*>(p)); break;
        // A Zero row has no member behind it: its offset 0 is a filler, so p must not be used
        // here.
        case KindT::Zero: for (int i = 0; i < f.size; ++i) BSS::UTI::PutU8(b, 0); break;
        }
    }
    return b;
}

// Stops at the first field that does not fit, with the earlier fields already stored in e, so the
// caller should pass a scratch entry. Bytes left over after the last field are accepted.
bool DecodeBody(ByteReaderC& rd, KS7_JOB& e) {
    auto* base = reinterpret_cast<uint8_t*>(&e);
    for (const auto& f : kBody) {
        uint8_t* p = base + f.offset;
        switch (f.kind) {
        case KindT::Str: {
            const uint8_t* s = rd.position();
            size_t rem = rd.remaining(), len = 0;
            while (len < rem && s[len]) ++len;
            if (len == rem) return false;   // no NUL before the body's end
            // A text too long for its array is cut, but the reader still moves past the whole of
            // it. With an array of 16 and 20 stored characters, 15 are kept, a NUL follows, and
            // the reader skips 21 bytes to reach the next field.
            size_t n = len < size_t(f.size - 1) ? len : size_t(f.size - 1);
            std::memcpy(p, s, n);
            p[n] = 0;
            rd.skip(len + 1);
            break;
        }
        case KindT::U8: *p = rd.u8(); break;
        case KindT::U16: { uint16_t v = rd.u16(); std::memcpy(p, &v, 2); break; }
        case KindT::U32: { uint32_t v = rd.u32(); std::memcpy(p, &v, 4); break; }
        case KindT::F32: { float v = rd.f32(); std::memcpy(p, &v, 4); break; }
        case KindT::F64: { double v = rd.f64(); std::memcpy(p, &v, 8); break; }
        case KindT::Bytes: rd.bytes(p, f.size); break;
        case KindT::Rect: TakeRect(rd, *reinterpret_cast<KS7_RECTANGLE*>(p)); break;
        case KindT::Zero: rd.skip(f.size); break;
        }
        if (!rd.ok()) return false;
    }
    return true;
}

}  // namespace

// The header is 4 + 4 + 4 + 1 + 1 + 2 = 16 bytes, with the body's length at offset 14. That length
// has 16 bits, so the body must stay below 65536 bytes.
std::vector<uint8_t> KS7_EncodeProjectFile(const KS7_JOB& entry) {
    ByteVectorT body = EncodeBody(entry);
    ByteVectorT out;
    BSS::UTI::PutU32(out, KS7_XCF_MAGIC);
    // These four bytes land at offset 4, where KS7_ReadStoredVersion picks them up for kind 0.
    BSS::UTI::PutBytes(out, KS7_VersionRecord(0), 4);
    BSS::UTI::PutU32(out, 0);
    BSS::UTI::PutU8(out, 1);
    BSS::UTI::PutU8(out, 0);
    BSS::UTI::PutU16(out, uint16_t(body.size()));
    BSS::UTI::PutBytes(out, body.data(), body.size());
    return out;
}

uint16_t KS7_DecodeProjectFile(const uint8_t* bytes, size_t len, KS7_JOB* entry) {
    if (!entry) return KS7_RC_NULL;
    // Cleared before the bytes are looked at, so a refused file leaves a cleared entry and no old
    // values.
    KS7_ClearJob(entry);
    if (!bytes || len < size_t(KS7_XCF_HEADER)) return KS7_RC_UNKNOWN_FORMAT;
    if (BSS::UTI::DecodeU32(bytes) != KS7_XCF_MAGIC || bytes[12] != 1 || bytes[13] != 0)
        return KS7_RC_UNKNOWN_FORMAT;
    size_t body = BSS::UTI::DecodeU16(bytes + 14);
    // The subtraction cannot wrap, because a length below the header size was refused above. Bytes
    // behind the body are allowed.
    if (body > len - KS7_XCF_HEADER) return KS7_RC_UNKNOWN_FORMAT;
    ByteReaderC rd(bytes + KS7_XCF_HEADER, body);
    // Decoded into a local and copied out only on success, so the caller never gets a half-filled
    // entry.
    KS7_JOB e{};
    if (!DecodeBody(rd, e)) return KS7_RC_UNKNOWN_FORMAT;
    // Table 21 is stored as open if it was open when the entry was written, which says nothing
    // about the present process. The other states are kept as stored.
    if (e.tableStates[21] == KS7_STATE_OPEN) e.tableStates[21] = KS7_STATE_CLOSED;
    *entry = e;
    return 0;
}

// The 78-byte tail of an entry as the body holds it.
std::vector<uint8_t> KS7_EncodeProjectTail(const KS7_JOB& entry) {
    ByteVectorT body = EncodeBody(entry);
    // Leaves out the two Zero bytes at the end. Counting from the end works although the texts
    // vary in length, since the tail itself is of fixed size.
    return ByteVectorT(body.end() - 80, body.end() - 2);
}

namespace {

// A whole file of the job folder written through the one replacement primitive: the journal
// keeps a guarded file first; project files are readable like the files the store creates
// elsewhere. A new file (OnlyIfFree) takes its name only if no file has it, spelt in any
// case the folder resolves (EEXIST).
int PlaceWhole(const std::string& path, const std::vector<uint8_t>& bytes, BSS::OS::PlaceT place,
               const std::function<int(int)>& beforeRename = {}, bool* placed = nullptr) {
    const std::string target = BSS::OS::ResolveExisting(path);
    // The journal must have the old file before the replacement starts. If it fails, nothing is
    // written. It gets the same resolved name that is replaced below.
    if (KS7_JournalBeforeDirectChange(target) != 0) return EIO;
    return BSS::OS::ReplaceFile(target, bytes.data(), bytes.size(), 0644, beforeRename, place, placed);
}

}  // namespace

int KS7_ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return PlaceWhole(path, bytes, BSS::OS::PlaceT::Replace);
}

int KS7_CreateWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return PlaceWhole(path, bytes, BSS::OS::PlaceT::OnlyIfFree);
}

int KS7_ReplaceLockedFile(const std::string& path, const std::vector<uint8_t>& bytes, KS7_JOBLOCK& lock,
                          uint8_t kind, bool onlyIfFree) {
    // Kept apart from the error code because a call can fail after the file has already taken its
    // name.
    bool placed = false;
    const int err = PlaceWhole(
        path, bytes, onlyIfFree ? BSS::OS::PlaceT::OnlyIfFree : BSS::OS::PlaceT::Replace,
        [&](int fd) {
            // Runs on the new file's descriptor before the rename, so the file is already locked
            // when it appears under its name. A nonzero result reports EBUSY for a lock held
            // elsewhere and EIO for other failures.
            const uint16_t r = KS7_JobLockNewFile(lock, fd, kind);
            return r == 0 ? 0 : r == KS7_RC_IN_USE ? EBUSY : EIO;
        },
        &placed);
    // A file that took the name keeps its lock (only the folder's sync failed): the job is
    // never left unlocked under its writer.
    if (err != 0 && !placed) KS7_JobLockRelease(lock);
    return err;
}
