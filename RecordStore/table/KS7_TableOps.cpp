// Table operations: finds, steps, record reads, inserts, updates, deletes, counters and the
// custom header, over the key-level operations of the index trees.
//
// A record is the data of its key-19 entry (the stored image); its keyed fields have one
// entry each in their key numbers. Inserts and updates build the new image before any key
// entry changes, so an image that does not fit changes nothing.
#include "table/KS7_Table.h"
#include "table/KS7_TreeProbes.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

using namespace BSS::UTI;

namespace {

const uint8_t kEmptyKey[1] = {0};

bool Shared(const KS7_TABLE* t) { return t->mode != 'E'; }

struct ArgsT {
    int32_t keyNo, recNo, dataLen;
    const void* keyPtr;
    void* dataPtr;
    int32_t internalOp;
};
ArgsT Save(KS7_TABLE* t) {
    return {t->keyNo, t->recNo, t->dataLen, t->keyPtr, t->dataPtr, t->internalOp};
}
void Restore(KS7_TABLE* t, const ArgsT& a) {
    t->keyNo = a.keyNo;
    t->recNo = a.recNo;
    t->dataLen = a.dataLen;
    t->keyPtr = a.keyPtr;
    t->dataPtr = a.dataPtr;
    t->internalOp = a.internalOp;
}

// Reads the image of record n through key 19 into buf; *len gets its full length.
int32_t ReadImage(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, int32_t* len) {
    KS7_RECORDREF ref;
    int32_t r = KS7_TblRecordImage(t, n, buf, size, &ref);
    *len = t->dataRead;
    if (r >= 0 && ref.image && ref.image != buf)
        std::memcpy(buf, ref.image, size_t(std::min<int64_t>(ref.len, size)));
    if (r > 0) return KS7_ERR_NOT_FOUND;
    return r;
}

// The image's checksum was computed since its bytes last came from the file: none of the
// blocks it lies in has changed or been read again since (their stamps are not newer).
bool CheckedBefore(const KS7_RECORDREF& ref) {
    return ref.slot && ref.slot->checkedAt != 0 && ref.stamp <= ref.slot->checkedAt;
}

int32_t KeyedFields(const KS7_FIELD* d, int32_t n) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (d[i].keyType != 'N') ++k;
    return k;
}
int32_t KeyedFields(const KS7_FIELD* d) { return KeyedFields(d, KS7_DescriptorCount(d)); }

int32_t FreeNumberPut(KS7_TABLE* t, int32_t n) {
    ArgsT a = Save(t);
    t->internalOp = 1;
    t->keyNo = KS7_KEY_FREE_RECNOS;
    t->keyPtr = kEmptyKey;
    t->recNo = n;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t r = KS7_TblAddKey(t);
    Restore(t, a);
    if (r == 0) ++t->freeRecNos;
    return r == KS7_ERR_NOT_FOUND ? 0 : r;   // already free
}

// Takes the lowest free record number; 1 when the list is empty (as the header counts it:
// then the list is not searched).
int32_t FreeNumberTake(KS7_TABLE* t, int32_t* n) {
    if (t->freeRecNos <= 0) return 1;
    ArgsT a = Save(t);
    t->internalOp = 1;
    t->keyNo = KS7_KEY_FREE_RECNOS;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t r = KS7_TblKeyFirst(t);
    if (r == 0) {
        *n = t->recNo;
        r = KS7_TblKeyDelete(t);
        if (r == 0 && t->freeRecNos > 0) --t->freeRecNos;
    } else if (r == KS7_ERR_NOT_FOUND) {
        r = 1;
    }
    Restore(t, a);
    return r;
}

// Scratch record buffers kept for the process (one thread uses the store) instead of
// allocating and clearing 31 KB on every call; when both are taken (a nested use), a call
// gets a buffer of its own.
struct ScratchPoolT {
    std::vector<uint8_t> bytes[2];
    bool busy[2] = {};
};
ScratchPoolT& Pool() {
    static ScratchPoolT p;
    return p;
}

class ScratchT {
public:
    ScratchT() {
        ScratchPoolT& pool = Pool();
        for (int i = 0; i < 2; ++i) {
            if (pool.busy[i]) continue;
            if (pool.bytes[i].size() != KS7_MAX_RECORD) pool.bytes[i].assign(KS7_MAX_RECORD, 0);
            pool.busy[i] = true;
            slot_ = i;
            p_ = pool.bytes[i].data();
            return;
        }
        own_.resize(KS7_MAX_RECORD);
        p_ = own_.data();
    }
    ~ScratchT() {
        if (slot_ >= 0) Pool().busy[slot_] = false;
    }
    ScratchT(const ScratchT&) = delete;
    ScratchT& operator=(const ScratchT&) = delete;
    uint8_t* data() { return p_; }
    static constexpr uint32_t size() { return KS7_MAX_RECORD; }

private:
    std::vector<uint8_t> own_;
    uint8_t* p_ = nullptr;
    int slot_ = -1;
};

// The record buffer of a call: the handle's own, else a scratch buffer.
struct BufferT {
    std::optional<ScratchT> scratch;
    uint8_t* p;
    uint32_t size;
    explicit BufferT(KS7_TABLE* t) {
        if (OwnOf(t)) {
            p = t->recBuf;
            size = t->recBufSize;
        } else {
            scratch.emplace();
            p = scratch->data();
            size = ScratchT::size();
        }
    }
    // The size a buffer of t's call has, without taking a scratch buffer for it.
    static uint32_t SizeFor(const KS7_TABLE* t) { return OwnOf(t) ? t->recBufSize : ScratchT::size(); }

private:
    static bool OwnOf(const KS7_TABLE* t) { return t->recBuf && t->recBufSize > 0; }
};

int32_t EndU(KS7_TABLE* t, int32_t r) {
    int32_t e = KS7_TblEndUpdate(t);
    return r != 0 ? r : e;
}
int32_t EndR(KS7_TABLE* t, int32_t r) {
    int32_t e = KS7_TblEndRead(t);
    return KS7_NoteStatus(t, r != 0 ? r : e);
}

std::atomic<uint32_t> g_damage{0};

bool KeyTypeAccepted(const KS7_TABLE* t, int32_t k, uint8_t type) {
    uint8_t kt = t->keyTypes[k];
    return type == kt || type == 'N' || type == 'E' || (type == 'S' && kt == 0);
}

// The shape of a descriptor: its type letter, key type, duplicate letter and key number,
// read as its first eight bytes with the others masked (one load and one mask per field).
static_assert(offsetof(KS7_FIELD, type) == 0 && offsetof(KS7_FIELD, keyType) == 1 &&
              offsetof(KS7_FIELD, dup) == 2 && offsetof(KS7_FIELD, keyNo) == 6);
uint64_t Shape(const KS7_FIELD& f) {
    uint64_t w;
    std::memcpy(&w, &f, sizeof w);
    if constexpr (std::endian::native == std::endian::little) return w & 0x00FF000000FFFFFFull;
    return DecodeU64(reinterpret_cast<const uint8_t*>(&w)) & 0x00FF000000FFFFFFull;
}

// The descriptor check of a read (or, with lengthRules, of a write) and the descriptors'
// signature. The list that passed last passes again without the walk while its address,
// every field's shape and the table's key types are those it passed with (the record layer
// reads and writes through a few fixed lists); a write still checks the values' lengths.
// Another list of the same shapes (a copy of a fixed list bound to other storage) passes on
// its shapes too, and leaves the list kept as it is, unless it is of fixed shapes itself:
// then it is kept instead.
// *count (when given) gets the number of descriptors.
// fixedShapes: the list keeps its descriptors' shapes for good (the store's own record
// lists), so the list that passed last passes again on its address and the key types alone.
int32_t ValidateCached(KS7_TABLE* t, const KS7_FIELD* d, uint16_t* signature, bool lengthRules = false,
                       int32_t* count = nullptr, bool fixedShapes = false) {
    ++KS7_TreeCounters().listChecks;
    if (d && t->readFields && std::memcmp(t->readFieldKeyTypes, t->keyTypes, sizeof t->keyTypes) == 0) {
        const size_t n = t->readFieldShape.size();
        const uint64_t* shape = t->readFieldShape.data();
        const uint64_t* const end = shape + n;
        // Field by field up to the end mark, so a shorter list ends the walk at its own.
        const KS7_FIELD* f = d;
        if (fixedShapes && d == t->readFields) {
            f += n;
            shape = end;
        }
        while (shape != end && Shape(*f) == *shape) ++f, ++shape;
        if (shape == end && (f->type & 0x7F) == 'E') {
            if (fixedShapes) t->readFields = d;
            if (count) *count = int32_t(n);
            *signature = t->readFieldSignature;
            if (!lengthRules) return 0;
            return t->readFieldMasked ? KS7_CheckFieldLengthsMasked(d, int32_t(n), t->readFieldKeyMask, t->readFieldTextMask)
                                      : KS7_CheckFieldLengths(d, int32_t(n));
        }
    }
    // The insert plan was made for the list that passed last; it lives no longer than that pass.
    t->readFields = nullptr;
    t->insertPlan.list = nullptr;
    int32_t r = KS7_ValidateFieldsSigned(t, d, lengthRules, signature);
    if (r != 0) return r;
    const int32_t n = KS7_DescriptorCount(d);
    if (count) *count = n;
    try {
        t->readFieldShape.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) t->readFieldShape[size_t(i)] = Shape(d[i]);
    t->readFieldMasked = n <= 64;
    KS7_FieldLengthMasks(d, n, &t->readFieldKeyMask, &t->readFieldTextMask);
    std::memcpy(t->readFieldKeyTypes, t->keyTypes, sizeof t->keyTypes);
    t->readFieldSignature = *signature;
    t->readFields = d;
    return 0;
}

// The height of t's tallest tree: the levels a write of one entry may split.
int32_t TallestTree(const KS7_TABLE* t) {
    uint8_t most = 0;   // trees 1-20 as bytes: one pass of byte maxima
    for (int tr = 1; tr <= 20; ++tr) most = std::max(most, t->treeHeights[tr]);
    return std::max<int32_t>(t->treeHeight, most);
}

// Update and delete in a shared table need this handle's lock on the current record.
int32_t LockRule(KS7_TABLE* t) {
    if (!Shared(t) || t->noRecordLocks) return 0;
    if (t->lockedRecord != t->curRecord || t->keyLock[KS7_KEY_RECORDS] != 'L')
        return KS7_ERR_NOT_LOCKED;
    return 0;
}

}  // namespace

uint32_t KS7_DamageCount() { return g_damage.load(std::memory_order_relaxed); }

int32_t KS7_NoteStatus(int32_t status) {
    if (KS7_IsDamageStatus(status)) g_damage.fetch_add(1, std::memory_order_relaxed);
    return status;
}

namespace {
thread_local char g_damagedFile[KS7_NAME_MAX] = {};
thread_local int g_damagedErrno = 0;   // the failed read's errno in that file, 0 for bytes
thread_local bool g_damagedFileMissing = false;   // the file the job lists is gone

// The file damage was last met in, and of what kind.
void RememberDamagedFile(const char* name, int err, bool missing) {
    std::strncpy(g_damagedFile, name, sizeof g_damagedFile - 1);
    g_damagedFile[sizeof g_damagedFile - 1] = 0;
    g_damagedErrno = err;
    g_damagedFileMissing = missing;
}
}  // namespace

void KS7_NoteDamage(const KS7_TABLE* t) { KS7_NoteDamagedFile(t ? t->fileName : nullptr); }

void KS7_NoteMissingFile(const char* name) {
    KS7_NoteDamagedFile(name);
    g_damagedFileMissing = name != nullptr;
}

bool KS7_LastDamagedFileMissing() { return g_damagedFileMissing && g_damagedFile[0]; }

void KS7_NoteDamagedFile(const char* name) {
    g_damage.fetch_add(1, std::memory_order_relaxed);
    if (!name) return;
    // The same file again (the failed read's status on its way up) keeps the read's cause.
    if (std::strncmp(g_damagedFile, name, sizeof g_damagedFile - 1) == 0) return;
    RememberDamagedFile(name, 0, false);
}

void KS7_NoteReadError(const KS7_TABLE* t, int err) {
    KS7_NoteFileReadError(t ? t->fileName : nullptr, err);
}

void KS7_NoteFileReadError(const char* name, int err) {
    KS7_NoteDamagedFile(nullptr);
    if (name) RememberDamagedFile(name, err, false);
}

const char* KS7_LastDamagedFile() { return g_damagedFile; }
int KS7_LastDamagedFileErrno() { return g_damagedErrno; }
void KS7_ClearLastDamagedFile() {
    g_damagedFile[0] = 0;
    g_damagedErrno = 0;
    g_damagedFileMissing = false;
}

namespace {
int32_t Find(KS7_TABLE* t, int32_t keyNo, const void* key, uint8_t type, int32_t mode, bool listed) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (keyNo < 1 || keyNo > 20) {
        t->curRecord = -1;
        return KS7_ERR_BAD_ARG;
    }
    bool bracket = mode >= 2 && mode <= 5;
    if (bracket && KS7_TblBeginRead(t) != 0) return KS7_ERR_LOCK;
    auto done = [&](int32_t r) {
        if (bracket) r = EndR(t, r);
        return r;
    };
    if (!KeyTypeAccepted(t, keyNo, type)) {
        t->curRecord = -1;
        return done(KS7_ERR_KEY_TYPE);
    }
    t->keyNo = keyNo;
    t->keyPtr = key;
    t->recNo = 0;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t a = bracket ? KS7_TblKeyFindHeld(t, listed) : listed ? KS7_TblKeyFindListed(t) : KS7_TblKeyFind(t);
    int32_t r;
    switch (mode) {
    case 1: r = a == 1 ? 0 : (a < -1 ? a : -1); break;
    case 2:
        if (a == 2) {
            r = 0;
        } else if (a == 1) {
            r = KS7_ERR_NOT_FOUND;
            for (int32_t cap = 0; cap < (1 << 30); ++cap) {
                t->keyNo = keyNo;
                t->dataPtr = nullptr;
                t->dataLen = 0;
                int32_t s = KS7_TblKeyNext(t);
                if (s != 0) {
                    r = s;
                    break;
                }
                if (KS7_KeyCompare(t, keyNo, t->keyTypes[keyNo], t->keyBuf, key) != 0) {
                    r = 0;
                    break;
                }
            }
        } else {
            r = a;
        }
        break;
    case 3: r = a == 1 ? 0 : (a == 2 ? 2 : (a < -1 ? a : -1)); break;
    case 4:
        if (a < -1) {
            r = a;
            break;
        }
        t->keyNo = keyNo;
        r = KS7_TblKeyPrev(t);
        break;
    case 5:
        if (a == 1) {
            r = 0;
        } else if (a < -1) {
            r = a;
        } else {
            t->keyNo = keyNo;
            r = KS7_TblKeyPrev(t);
            if (r == 0) r = 3;
        }
        break;
    default: r = a; break;
    }
    bool current = mode >= 1 && mode <= 5 ? r >= 0 : (r == 0 || r == 2);
    t->curRecord = current ? t->recNo : -1;
    return done(r);
}
}  // namespace

int32_t KS7_TblFind(KS7_TABLE* t, int32_t keyNo, const void* key, uint8_t type, int32_t mode) {
    return Find(t, keyNo, key, type, mode, false);
}

int32_t KS7_TblFindListed(KS7_TABLE* t, int32_t keyNo, const void* key, uint8_t type, int32_t mode) {
    return Find(t, keyNo, key, type, mode, true);
}

int32_t KS7_TblStep(KS7_TABLE* t, int32_t keyNo, int32_t mode) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (mode < 1 || mode > 4) {
        t->curRecord = -1;
        return KS7_ERR_BAD_ARG;
    }
    t->keyNo = keyNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t r;
    switch (mode) {
    case 1: r = KS7_TblKeyNext(t); break;
    case 2: r = KS7_TblKeyPrev(t); break;
    case 3: r = KS7_TblKeyFirst(t); break;
    default: r = KS7_TblKeyLast(t); break;
    }
    t->curRecord = r == 0 ? t->recNo : -1;
    return r;
}

int32_t KS7_TblStepPassing(KS7_TABLE* t, int32_t keyNo, bool (*pass)(void* ctx, const uint8_t* key, int32_t ks),
                           void* ctx, bool* passedLast, const KS7_PASSTAILS* tails, bool inRead,
                           bool acrossLeaves) {
    *passedLast = false;
    inRead = inRead && t->readDepth > 0 && t->mode == 'E';
    if (!inRead && KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    t->keyNo = keyNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    const int32_t r = KS7_TblKeyNextPassing(t, pass, ctx, passedLast, tails, true, inRead, acrossLeaves);
    t->curRecord = r == 0 ? t->recNo : -1;
    return r;
}

namespace {
// KS7_TblReadCurrent and KS7_TblReadCurrentPlanned: clearPlan, a list of fixed shapes has its
// clears planned per list; plan (over base), the decode goes through that plan instead; at
// (when given), the current record's image as the step that delivered it found it when the
// cache's stamps stood at atStamps, taken while no cache call changed its bytes since.
// inBracket: the caller checked the table open and holds a read bracket, within which the
// read runs as a nested one would (its end gives back no lock, and answers the bracket's
// error kept so far).
// The checks and decode of the record image a read found (ref, for a buffer of bufSize
// bytes): its length, its checksum once for the bytes that came from the file, then the
// decode, by the plan where it serves the list (signature and count from the list's check).
// The length and checksum checks of DecodeFound.
[[gnu::always_inline]] inline int32_t CheckFound(const KS7_TABLE* t, const KS7_RECORDREF& ref, uint32_t bufSize) {
    if (ref.len > int32_t(bufSize)) return KS7_ERR_BUFFER;
    if (!CheckedBefore(ref)) {
        if (const int32_t r = KS7_ImageChecksumCheck(ref.image, ref.len); r != 0) return r;
        if (ref.slot && ref.stamp != UINT64_MAX) {
            ref.slot->SetChecked(KS7_BlockStampNow());
            // The entry the slot keeps, where it holds, is these bytes (at the slot's place).
            ref.slot->viewChecked =
                ref.slot->checkedAt != 0 && ref.slot->ViewHere() && KS7_ImagesChangedAt(t) <= t->viewsAt;
        }
    }
    return 0;
}

// Whether plan (may be null) serves list d (of count fields, -1 unknown) over base: the
// plan serves the list it was made for, of its count, with its values where it has them.
[[gnu::always_inline]] inline bool PlanServes(const KS7_DECODEPLAN* plan, const KS7_FIELD* d, int32_t count,
                                              void* base) {
    return plan && plan->usable && (count < 0 || count == plan->n) &&
           (plan->probe < 0 || d[plan->probe].value == static_cast<uint8_t*>(base) + plan->fields[plan->probe].off);
}

// The planned decode of the image ref names, through the image shapes the plan's decodes of
// the caller's reads met where shapes (may be null) are given.
[[gnu::always_inline]] inline int32_t DecodeByPlan(const KS7_RECORDREF& ref, KS7_FIELD* d, KS7_TABLE* t, int32_t sig,
                                                  const KS7_DECODEPLAN& plan, void* base, KS7_DECODESHAPES* shapes) {
    return shapes ? KS7_RecordDecodePlanned(ref.image, d, t, ref.len, sig, plan, base, *shapes)
                  : KS7_RecordDecodePlanned(ref.image, d, t, ref.len, sig, plan, base);
}

// shapes: as for DecodeByPlan.
[[gnu::always_inline]] inline int32_t DecodeFound(KS7_TABLE* t, KS7_FIELD* d, const KS7_RECORDREF& ref,
                                                 uint32_t bufSize, uint16_t signature, int32_t count,
                                                 bool clearPlan, const KS7_DECODEPLAN* plan, void* base,
                                                 KS7_DECODESHAPES* shapes = nullptr) {
    if (const int32_t r = CheckFound(t, ref, bufSize); r != 0) return r;
    const int32_t sig = t->checkFields ? signature : -1;
    if (!PlanServes(plan, d, count, base))
        return KS7_RecordDecodeChecked(ref.image, d, t, ref.len, true, sig, count, clearPlan);
    return DecodeByPlan(ref, d, t, sig, *plan, base, shapes);
}

// The answer of a read without a current record (t->curRecord below 0): a number below 1,
// which no record has, that an index entry named is damage of the index, not the end of a
// walk or a find.
int32_t NoCurrent(const KS7_TABLE* t) {
    return KS7_KeyThatNamed(t, t->curRecord) != 0 ? KS7_ERR_NODE : KS7_ERR_NO_CURRENT;
}

// The key a read's record was reached by: the key of the entry of a field's key that named
// the current record at the last find or step, while nothing changed the table since
// (KS7_KeyThatNamed: fetches of the record's image between them, such as a test of its kind,
// leave it), or 0 when the record was not reached through such an entry.
[[gnu::always_inline]] inline int32_t ReachedBy(const KS7_TABLE* t) { return KS7_KeyThatNamed(t, t->curRecord); }

// Whether the text of field f, as its key holds it (up to its capacity and the longest key
// text), is the entry's key text byte for byte: eight bytes at a time where the capacity
// holds them. A text that differs may still compare equal under its key type (false: the
// caller compares the built key).
[[gnu::always_inline]] inline bool SameKeyText(const KS7_FIELD& f, const uint8_t* key) {
    const auto* v = static_cast<const uint8_t*>(f.value);
    const int32_t cap = std::clamp(int32_t(f.length), 0, 241);
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= cap; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, v + i, sizeof a);
            std::memcpy(&b, key + i, sizeof b);
            const uint64_t zeros = (a - 0x0101010101010101ull) & ~a & 0x8080808080808080ull;
            const int32_t end = zeros ? std::countr_zero(zeros) / 8 : 8;   // the text's end in the word
            const int32_t diff = a != b ? std::countr_zero(a ^ b) / 8 : 8;
            if (end < 8) return diff > end;   // equal up to the end, and the key's text ends there
            if (diff < 8) return false;
        }
    }
    while (i < cap && v[i] != 0 && v[i] == key[i]) ++i;
    return (i == cap || v[i] == 0) && key[i] == 0;
}

// Whether text field f of a list that got a record's text (up to its capacity) may hold it
// cut: the text fills the capacity, which is below the room of the key (room characters). The
// key of the record is then not known from the list.
bool MayBeCut(const KS7_FIELD& f, int32_t room) {
    if ((f.type & 0x7F) != 'S' || !f.value || f.length == 0 || int32_t(f.length) - 1 >= room) return false;
    return std::memchr(f.value, 0, size_t(f.length) - 1) == nullptr;
}

// Whether field i of d (of n fields) gives a key that the list's values cannot tell: a text
// of the key, or of a segment of a compound key, read into a list whose capacity may have cut
// it (a list with a shorter text than the table's records hold).
bool KeyOfListUnknown(const KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t i) {
    const KS7_FIELD& f = d[i];
    if ((f.type & 0x7F) != 'X') return MayBeCut(f, 241);
    const KS7_SEGMENT* seg = f.keyNo < 16 ? t->segments[f.keyNo] : nullptr;
    for (int32_t s = 0; seg && s < 243 && seg[s].type != 31; ++s) {
        const int32_t room = seg[s].maxLen ? std::min<int32_t>(seg[s].maxLen, 241) : 241;
        if (int64_t(seg[s].field) < n && MayBeCut(d[seg[s].field], room)) return true;
    }
    return false;
}

// Whether field i of d (of n fields) gives the key the entry's (key) compares equal to:
// 1, 0, or -1 when no key was built from it (nor can be: KeyOfListUnknown).
[[gnu::noinline]] int32_t BuiltKeyHolds(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t i, int32_t via,
                                        const uint8_t* entryKey) {
    if (KeyOfListUnknown(t, d, n, i)) return -1;
    uint8_t key[256];
    if (KS7_KeyFromRecordOfCount(t, d, n, i, key) != 0) return -1;
    return KS7_KeyCompare(t, via, t->keyTypes[via], key, entryKey) == 0 ? 1 : 0;
}

// Whether field f of a list feeds key via with a stored value.
[[gnu::always_inline]] inline bool FeedsKeyOf(const KS7_FIELD& f, int32_t via) {
    return f.keyNo == via && f.keyType != 'N' && (f.type & 0x80) == 0;
}

// Lays out list d for the key checks of reads (entryKeyList): its count and the field of each key.
[[gnu::noinline]] void LayOutEntryKeys(KS7_TABLE* t, const KS7_FIELD* d) {
    const int32_t n = KS7_DescriptorCount(d);
    std::fill(std::begin(t->entryKeyField), std::end(t->entryKeyField), int16_t(-1));
    for (int32_t i = 0; i < n; ++i)
        if (const int32_t k = d[i].keyNo; k >= 1 && k <= 21 && FeedsKeyOf(d[i], k))
            t->entryKeyField[k] = t->entryKeyField[k] == -1 ? int16_t(i) : int16_t(-2);
    t->entryKeyList = d;
    t->entryKeyCount = n;
}

// Whether the current record's image holds the key of the entry (key via) in a field of list
// d that feeds it, the key built from the image's bytes of those fields alone (where the
// list's values do not tell it: a field without a value, a text the list may cut). image:
// the image the read decoded, or null: it is fetched (a record kept from a load before).
[[gnu::noinline]] bool ImageHoldsEntryKey(KS7_TABLE* t, const KS7_FIELD* d, int32_t via, const uint8_t* entryKey,
                                          const KS7_RECORDREF* image) {
    ++KS7_TreeCounters().entryKeysFromImage;
    KS7_RECORDREF fetched;
    uint8_t key[256];
    if (!image) {
        std::memcpy(key, entryKey, sizeof key);   // the cursor's bytes may move with the fetch
        entryKey = key;
        const int32_t r = KS7_TblRecordImage(t, t->curRecord, nullptr, KS7_MAX_RECORD, &fetched);
        if (r != 0) return false;   // the record an entry named cannot be fetched: damage
        image = &fetched;
    }
    return KS7_ImageHoldsKey(t, d, image->image, image->len, via, entryKey) != 0;
}

// RecordHoldsEntryKey where the layout of the list does not name the field of the key at
// once (the list laid out again, more than one field of the key, a text that differs, a
// field without a value). A field whose key the list's values cannot give (BuiltKeyHolds
// -1) has it taken from the record's image (ImageHoldsEntryKey), unless another field of
// the list gives the entry's key.
[[gnu::noinline]] bool EntryKeyHeldByFields(KS7_TABLE* t, const KS7_FIELD* d, int32_t count, int32_t via,
                                            const uint8_t* entryKey, const KS7_RECORDREF* image) {
    if (d != t->entryKeyList || (count >= 0 && count != t->entryKeyCount) ||
        (t->entryKeyField[via] >= 0 && !FeedsKeyOf(d[t->entryKeyField[via]], via)))
        LayOutEntryKeys(t, d);
    const int32_t n = t->entryKeyCount, at = t->entryKeyField[via];
    if (at == -1) return true;
    ++KS7_TreeCounters().entryKeyChecks;
    bool unknown = false;
    for (int32_t i = at >= 0 ? at : 0; i < n; ++i) {
        if (!FeedsKeyOf(d[i], via)) continue;
        const int32_t h = BuiltKeyHolds(t, d, n, i, via, entryKey);
        if (h == 1) return true;
        unknown = unknown || h < 0;
        if (at >= 0) break;
    }
    return unknown && ImageHoldsEntryKey(t, d, via, entryKey, image);
}

// Whether the record just decoded into d (count fields, -1 unknown) holds the key of the
// entry it was reached by (key via, ReachedBy): a field of that key whose value, built as a
// find by the record builds it, compares equal to the entry's key, which the key's cursor
// still holds. An entry whose key bytes were changed names a record of another key: a walk
// along the key would deliver it at another place, and a find of its own key misses it.
// Nothing to tell (true) when the cursor moved on, or when no field of the list gives the
// key (a list that does not bind it).
// The field of the key is the one the layout of the list (entryKeyList, made again when the
// field it names no longer feeds the key) names; a text key the same byte for byte as the
// field's text is told here, anything else by EntryKeyHeldByFields.
// image: the record's image the read decoded (null: fetched where the list's values do not
// tell the key).
[[gnu::always_inline]] inline bool RecordHoldsEntryKey(KS7_TABLE* t, const KS7_FIELD* d, int32_t count, int32_t via,
                                                       const KS7_RECORDREF* image) {
    const KS7_CURSOR* c = t->cursors[via].get();
    if (!c || c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != via || c->recNo != t->curRecord)
        return true;
    if (d == t->entryKeyList && (count < 0 || count == t->entryKeyCount)) {
        const int32_t at = t->entryKeyField[via];
        if (at == -1) return true;
        if (at >= 0) {
            const KS7_FIELD& f = d[at];
            if (FeedsKeyOf(f, via) && (f.type & 0x7F) == 'S' && f.value &&
                KS7_IsStringKeyType(t->keyTypes[via] & 31) && SameKeyText(f, c->key)) {
                ++KS7_TreeCounters().entryKeyChecks;
                return true;
            }
        }
    }
    return EntryKeyHeldByFields(t, d, count, via, c->key, image);
}

// The answer of a read whose decode of image answered r, of the record reached by key via
// (ReachedBy).
[[gnu::always_inline]] inline int32_t WithEntryKeyChecked(KS7_TABLE* t, const KS7_FIELD* d, int32_t count,
                                                          int32_t via, int32_t r, const KS7_RECORDREF& image) {
    return r != 0 || via == 0 || RecordHoldsEntryKey(t, d, count, via, &image) ? r : KS7_ERR_NODE;
}

// The check of list d (ValidateCached) that a read of the current record makes: kept in steps
// (may be null) from the first read of the steps on, which nothing between them changes.
[[gnu::always_inline]] inline int32_t CheckList(KS7_TABLE* t, const KS7_FIELD* d, bool fixedShapes,
                                                KS7_VIEWEDSTEPS* steps, uint16_t* signature, int32_t* count) {
    if (!t->checkFields) return 0;
    if (steps && steps->checked == d) {
        *signature = steps->signature;
        *count = steps->count;
        return 0;
    }
    if (const int32_t r = ValidateCached(t, d, signature, false, count, fixedShapes)) return r;
    if (steps) {
        steps->checked = d;
        steps->signature = *signature;
        steps->count = *count;
    }
    return 0;
}

int32_t ReadCurrent(KS7_TABLE* t, KS7_FIELD* d, bool fixedShapes, bool clearPlan, const KS7_DECODEPLAN* plan,
                    void* base, const KS7_RECORDREF* at = nullptr, uint64_t atStamps = 0, bool inBracket = false,
                    KS7_VIEWEDSTEPS* steps = nullptr, KS7_DECODESHAPES* shapes = nullptr) {
    if (!inBracket && KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    int32_t r;
    uint16_t signature = 0;
    int32_t count = -1;
    const int32_t via = ReachedBy(t);
    if ((r = CheckList(t, d, fixedShapes, steps, &signature, &count)) != 0) return r;
    if (!inBracket && KS7_TblBeginRead(t) != 0) return KS7_ERR_LOCK;
    const auto end = [t, inBracket](int32_t r) {
        return inBracket ? KS7_NoteStatus(t, r != 0 ? r : t->stickyError) : EndR(t, r);
    };
    if (t->lockedRecord >= 0 && t->lockedRecord != t->curRecord) {
        // The unlock may write the table back and reuse kept images or slots without a new
        // stamp: the step's image is not used after it.
        at = nullptr;
        r = KS7_TblUnlockRecord(t);
        if (r != 0 && r != KS7_ERR_NO_CURRENT) return end(r);
    }
    if (t->curRecord < 0) return end(NoCurrent(t));
    // A one-part image is decoded where it lies in the cache; its checksum is computed
    // once for the bytes that came from the file, not on every read. The parts of a longer
    // one are gathered in the table's own buffer, else in the thread's (no buffer given).
    const uint32_t bufSize = BufferT::SizeFor(t);
    KS7_RECORDREF ref;
    if (at && at->image && KS7_BlockStampNow() == atStamps) {
        ref = *at;
        r = 0;
    } else {
        r = KS7_TblRecordImageInRead(t, t->curRecord, t->recBufSize > 0 ? t->recBuf : nullptr, bufSize, &ref);
    }
    if (r > 0) r = KS7_ERR_NOT_FOUND;
    if (r == 0) r = DecodeFound(t, d, ref, bufSize, signature, count, clearPlan, plan, base, shapes);
    return end(WithEntryKeyChecked(t, d, count, via, r, ref));
}
}  // namespace

namespace {
// ReadCurrent within a read bracket of a list of fixed shapes, right after a step that found
// the current record's image at (KS7_TblStepViewedRecord: stamped now, no cache call since):
// the same checks, decode and answer, without the buffer it does not use. A record locked by
// the handle, or an image the step did not find, takes ReadCurrent.
// steps (may be null): the deferred steps the read follows, which keep the list's check from
// their first read on (nothing between them changes the list or the table's key types).
[[gnu::noinline]] int32_t ReadAtStep(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                                     const KS7_RECORDREF& at, KS7_VIEWEDSTEPS* steps = nullptr) {
    int32_t r;
    if ((t->lockedRecord >= 0 && t->lockedRecord != t->curRecord) || !at.image || t->curRecord < 0)
        return ReadCurrent(t, d, true, false, plan, base, &at, KS7_BlockStampNow(), true);
    uint16_t signature = 0;
    int32_t count = -1;
    if ((r = CheckList(t, d, true, steps, &signature, &count)) != 0) return r;
    const uint32_t bufSize = BufferT::SizeFor(t);
    if (steps && steps->checked == d && PlanServes(plan, d, count, base)) {
        steps->planned = plan;
        steps->bufSize = bufSize;
    }
    r = DecodeFound(t, d, at, bufSize, signature, count, false, plan, base);
    r = WithEntryKeyChecked(t, d, count, ReachedBy(t), r, at);
    return KS7_NoteStatus(t, r != 0 ? r : t->stickyError);
}
}  // namespace

int32_t KS7_TblReadAtStep(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                          const KS7_RECORDREF& at, KS7_VIEWEDSTEPS* steps, KS7_DECODESHAPES* shapes) {
    if (steps && plan && steps->planned == plan && steps->checked == d && at.image && t->curRecord >= 0) {
        // A read after the first of the steps, by the plan that read took: the list, the plan's
        // fit and the buffer's size stand as it found them, and no record is locked (the steps
        // lock none, and nothing else between them calls the table).
        int32_t r = CheckFound(t, at, steps->bufSize);
        if (r == 0) {
            r = DecodeByPlan(at, d, t, t->checkFields ? steps->signature : -1, *plan, base, shapes);
            r = WithEntryKeyChecked(t, d, steps->count, ReachedBy(t), r, at);
        }
        return KS7_NoteStatus(t, r != 0 ? r : t->stickyError);
    }
    return ReadAtStep(t, d, plan, base, at, steps);
}

int32_t KS7_TblEntryKeyHeld(KS7_TABLE* t, const KS7_FIELD* d) {
    const int32_t via = ReachedBy(t);
    return KS7_NoteStatus(t, via == 0 || RecordHoldsEntryKey(t, d, -1, via, nullptr) ? 0 : KS7_ERR_NODE);
}

int32_t KS7_TblImageHoldsEntryKey(KS7_TABLE* t, const KS7_FIELD* d) {
    const int32_t via = ReachedBy(t);
    const KS7_CURSOR* c = via != 0 ? t->cursors[via].get() : nullptr;
    if (!c || c->relation != KS7_CURSOR::ON || c->deleted || c->keyNoOn != via || c->recNo != t->curRecord) return 0;
    uint8_t key[256];
    std::memcpy(key, c->key, sizeof key);
    KS7_RECORDREF ref;
    const int32_t r = KS7_TblRecordImage(t, t->curRecord, nullptr, KS7_MAX_RECORD, &ref);
    if (r != 0) return r > 0 ? KS7_ERR_NOT_FOUND : r;
    return KS7_NoteStatus(t, KS7_ImageHoldsKey(t, d, ref.image, ref.len, via, key) == 0 ? KS7_ERR_NODE : 0);
}

int32_t KS7_TblReadCurrent(KS7_TABLE* t, KS7_FIELD* d, bool fixedShapes) {
    return ReadCurrent(t, d, fixedShapes, fixedShapes, nullptr, nullptr);
}

int32_t KS7_TblReadCurrentPlanned(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base) {
    return ReadCurrent(t, d, true, false, plan, base);
}

int32_t KS7_TblReadCurrentPlanned(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                                  KS7_VIEWEDSTEPS& checked, bool inRead, KS7_DECODESHAPES* shapes) {
    // Outside the caller's bracket of a table no other process writes, a write between the
    // reads may change the table's key types: the list is then checked at every read.
    if (!(inRead && t->readDepth > 0 && t->mode == 'E'))
        return ReadCurrent(t, d, true, false, plan, base, nullptr, 0, false, nullptr, shapes);
    return ReadCurrent(t, d, true, false, plan, base, nullptr, 0, true, &checked, shapes);
}

namespace {
// KS7_TblStep forward within the bracket of a table checked open (KS7_TblKeyNextInRead).
int32_t StepNextInRead(KS7_TABLE* t, int32_t keyNo) {
    t->keyNo = keyNo;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    const int32_t r = KS7_TblKeyNextInRead(t);
    t->curRecord = r == 0 ? t->recNo : -1;
    return r;
}

// The step and read of KS7_TblStepReadPlanned, inside its bracket when bracket is set.
int32_t StepRead(KS7_TABLE* t, int32_t keyNo, int32_t mode, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                 bool* stepped, uint8_t* entryKey, bool bracket) {
    *stepped = false;
    KS7_RECORDREF at;
    if (bracket) t->stepImage = &at;
    int32_t r = bracket && mode == 1 ? StepNextInRead(t, keyNo) : KS7_TblStep(t, keyNo, mode);
    t->stepImage = nullptr;
    if (r != 0) return r;
    *stepped = true;
    if (entryKey) KS7_CopyBytes(entryKey, t->keyBuf, sizeof t->keyBuf);
    return ReadCurrent(t, d, true, false, plan, base, &at, KS7_BlockStampNow(), bracket);
}
}  // namespace

bool KS7_TblBeginStepReads(KS7_TABLE* t) { return KS7_TblValidate(t) == 'O' && KS7_TblBeginRead(t) == 0; }

int32_t KS7_TblStepReadPlanned(KS7_TABLE* t, int32_t keyNo, int32_t mode, KS7_FIELD* d, const KS7_DECODEPLAN* plan,
                               void* base, bool* stepped, uint8_t* entryKey) {
    // Without the bracket (a table not open, a lock not had) the step and the read go
    // their own ways, and answer as they do.
    if (!KS7_TblBeginStepReads(t)) return StepRead(t, keyNo, mode, d, plan, base, stepped, entryKey, false);
    const int32_t r = KS7_TblStepReadInBracket(t, keyNo, mode, d, plan, base, stepped, entryKey);
    // The bracket's end is the read's own end: what it answers (a lock not given back) is
    // the read's answer, as it would be for a read of its own.
    const int32_t e = KS7_TblEndRead(t);
    return *stepped && r == 0 && e != 0 ? KS7_NoteStatus(t, e) : r;
}

int32_t KS7_TblStepReadInBracket(KS7_TABLE* t, int32_t keyNo, int32_t mode, KS7_FIELD* d, const KS7_DECODEPLAN* plan,
                                 void* base, bool* stepped, uint8_t* entryKey) {
    ++KS7_TreeCounters().stepReads;
    if (mode == 1 && keyNo == KS7_KEY_RECORDS) {
        // A step along the record numbers within a viewed leaf: the same step and read
        // without the general step's layers.
        KS7_RECORDREF at;
        if (KS7_TblStepViewedRecord(t, &at)) {
            ++KS7_TreeCounters().viewedStepReads;
            *stepped = true;
            if (entryKey) KS7_CopyBytes(entryKey, t->keyBuf, sizeof t->keyBuf);
            return ReadAtStep(t, d, plan, base, at);
        }
    }
    return StepRead(t, keyNo, mode, d, plan, base, stepped, entryKey, true);
}

int32_t KS7_TblRefreshCurrent(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->curRecord < 0) return KS7_NoteStatus(t, NoCurrent(t));
    uint8_t head[10] = {};
    KS7_RECORDREF ref;
    int32_t r = KS7_TblRecordImage(t, t->curRecord, head, sizeof head, &ref);
    if (r > 0) return KS7_ERR_NOT_FOUND;
    if (r != 0) return r;
    if (ref.len >= 5) t->recKind = ref.image[4];
    return 0;
}

namespace {
// The extra entry of an insert whose record went in, the insert's bracket still open: written
// inside it where the table's end of an update is a flush at most, else after it.
int32_t InsertExtra(KS7_TABLE* t, KS7_EXTRAENTRY& extra) {
    int32_t r;
    if (!KS7_TblUpdatesJoin(t)) {
        if ((r = KS7_TblEndUpdate(t)) != 0) return r;
        extra.recordIn = true;
        return extra.write(t, extra.arg);
    }
    if ((r = KS7_TblNextUpdate(t)) != 0) return r;
    extra.recordIn = true;
    // The entry shares the record's validation and bracket, as its other entries do.
    const uint8_t prepared = t->writesPrepared;
    t->writesPrepared = 1;
    r = extra.write(t, extra.arg);
    t->writesPrepared = prepared;
    return EndU(t, r);
}
}  // namespace

int32_t KS7_TblInsert(KS7_TABLE* t, const KS7_FIELD* d, bool fixedShapes, KS7_EXTRAENTRY* extra) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    uint16_t signature = 0;
    int32_t fields = 0;
    int32_t r = ValidateCached(t, d, &signature, true, &fields, fixedShapes);
    if (r != 0) return r;
    if ((r = KS7_TblBeginUpdate(t)) != 0) return r;
    int32_t n = -1;
    enum { kRequested, kFreeList, kCounter } from = kCounter;
    if (t->requestedRecNo > 0) {
        n = t->requestedRecNo;
        t->requestedRecNo = -1;
        from = kRequested;
    } else if (t->reuseRecNos && t->freeRecNos > 0) {
        r = FreeNumberTake(t, &n);
        if (r < 0) return EndU(t, r);
        if (r == 0) from = kFreeList;
    }
    if (from == kCounter) {
        if (t->nextRecNo <= 0 || t->nextRecNo == INT32_MAX) return EndU(t, KS7_ERR_CLOSE_WRITE);
        n = t->nextRecNo++;
    }
    BufferT buf(t);
    KS7_IMAGEMAP map;
    // A list of fixed shapes is encoded and finds its key fields through the plan made for it
    // once.
    const KS7_INSERTPLAN* plan =
        fixedShapes && KS7_InsertPlanFor(t->insertPlan, d, fields, t->segments) ? &t->insertPlan : nullptr;
    int32_t len = plan && plan->encodes
                      ? KS7_RecordEncodePlanned(buf.p, d, *plan, signature, t->recKind, buf.size, &map)
                      : KS7_RecordEncodeKnown(buf.p, d, fields, signature, t->recKind, buf.size, &map);
    r = len < 0 ? KS7_ERR_BUFFER : 0;
    if (r == 0) {
        const int32_t height = TallestTree(t);
        r = KS7_ExtendFile(t, (height + 1) * ((plan ? plan->typed : KeyedFields(d, fields)) + 1));
    }
    bool keys = false;
    // The tree writes of the record's entries share this validation and this bracket, which
    // holds the update lock of a shared table: a bracket of their own would only count a level.
    const uint8_t prepared = t->writesPrepared;
    t->writesPrepared = 1;
    if (r == 0) {
        r = plan ? KS7_RecordAddKeysPlanned(t, d, *plan, buf.p, n, map)
                 : KS7_RecordAddKeysKnown(t, d, fields, buf.p, len, n, &map);
        keys = r == 0;
    }
    if (r == 0) {
        ArgsT a = Save(t);
        t->internalOp = 1;
        t->keyNo = KS7_KEY_RECORDS;
        t->keyPtr = kEmptyKey;
        t->recNo = n;
        t->dataPtr = buf.p;
        t->dataLen = len;
        r = KS7_WriteEntry(t, 4);
        Restore(t, a);
        if (r == KS7_ERR_NOT_FOUND) r = KS7_ERR_RECNO;
    }
    t->writesPrepared = prepared;
    if (r == 0) {
        t->curRecord = n;
        ++t->recCount;
        r = KS7_HeaderChanged(t);
    }
    if (r != 0 && r != KS7_ERR_RECNO) {
        if (keys) KS7_RecordRemoveKeys(t, d, buf.p, len, n);
        if (from == kFreeList)
            FreeNumberPut(t, n);
        else if (from == kCounter && t->nextRecNo == n + 1)
            t->nextRecNo = n;
    } else if (r == KS7_ERR_RECNO) {
        if (keys) KS7_RecordRemoveKeys(t, d, buf.p, len, n);
    }
    if (r != 0) KS7_HeaderChanged(t);
    if (r == 0 && extra) return InsertExtra(t, *extra);
    return EndU(t, r);
}

int32_t KS7_TblUpdate(KS7_TABLE* t, const KS7_FIELD* d, bool fixedShapes) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    uint16_t signature = 0;
    int32_t fields = 0;
    int32_t r = ValidateCached(t, d, &signature, true, &fields, fixedShapes);
    if (r != 0) return r;
    if (t->curRecord < 0) return KS7_ERR_NO_CURRENT;
    if ((r = KS7_TblBeginUpdate(t)) != 0) return r;
    if ((r = LockRule(t)) != 0) return EndU(t, r);
    int32_t n = t->curRecord;
    // The rewrite runs under a record lock of its own: a record that another live handle
    // has locked is refused before anything changes.
    if ((r = KS7_CheckForeignLock(t, KS7_KEY_RECORDS, kEmptyKey, n)) != 0) return EndU(t, r);
    ScratchT old;
    int32_t oldLen = 0;
    r = ReadImage(t, n, old.data(), old.size(), &oldLen);
    if (r == KS7_ERR_NOT_FOUND) r = KS7_ERR_RECNO;
    if (r == 0 && oldLen > int32_t(old.size())) r = KS7_ERR_BUFFER;
    BufferT buf(t);
    int32_t len = 0;
    // A long block value goes to the record's entries from where the caller holds it.
    KS7_HELDVALUE held;
    // A list of fixed shapes is encoded through the plan its inserts made once; the map of the
    // new image that encode makes gives the new key values.
    const KS7_INSERTPLAN* plan =
        fixedShapes && KS7_InsertPlanFor(t->insertPlan, d, fields, t->segments) ? &t->insertPlan : nullptr;
    KS7_IMAGEMAP newMap;
    bool mapped = false;
    if (r == 0) {
        len = plan ? KS7_RecordEncodeHeldPlanned(t, buf.p, d, *plan, signature, t->recKind, buf.size, &held, &newMap,
                                                 &mapped)
                   : KS7_RecordEncodeHeld(t, buf.p, d, t->recKind, buf.size, &held);
        if (len < 0) r = KS7_ERR_BUFFER;
    }
    if (r == 0) {
        const int32_t height = TallestTree(t);
        r = KS7_ExtendFile(t, (height + 1) * ((plan ? plan->typed : KeyedFields(d)) + 1));
    }
    const uint8_t* newImage = mapped ? buf.p : nullptr;
    const KS7_IMAGEMAP* newImageMap = mapped ? &newMap : nullptr;
    // The key changes and the record's entry share this validation and this bracket (with
    // the update lock of a shared table), as an insert's entries do.
    const uint8_t prepared = t->writesPrepared;
    t->writesPrepared = 1;
    if (r == 0) r = KS7_RecordUpdateKeysKnown(t, d, fields, old.data(), oldLen, n, plan, newImage, newImageMap);
    if (r == 0) {
        ArgsT a = Save(t);
        t->internalOp = 1;
        t->keyNo = KS7_KEY_RECORDS;
        t->keyPtr = kEmptyKey;
        t->recNo = n;
        t->dataPtr = buf.p;
        t->dataLen = len;
        t->dataHeld = held;
        r = KS7_WriteEntry(t, 5);
        Restore(t, a);
        if (r == KS7_ERR_NOT_FOUND) r = KS7_ERR_RECNO;
        if (r != 0) KS7_RecordUpdateKeysKnown(t, d, fields, old.data(), oldLen, n, plan, newImage, newImageMap);
    }
    t->writesPrepared = prepared;
    if (r == 0 && Shared(t) && t->lockedRecord == n) {
        // The rewrite ends a record lock held on it.
        r = KS7_TblUnlockRecord(t);
    }
    return EndU(t, r);
}

int32_t KS7_TblDelete(KS7_TABLE* t, const KS7_FIELD* d) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    if (t->curRecord < 0) return KS7_ERR_NO_CURRENT;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    if ((r = LockRule(t)) != 0) return EndU(t, r);
    int32_t n = t->curRecord;
    ScratchT img;
    int32_t len = 0;
    r = ReadImage(t, n, img.data(), img.size(), &len);
    if (r == KS7_ERR_NOT_FOUND) r = KS7_ERR_RECNO;
    if (r == 0 && len > int32_t(img.size())) r = KS7_ERR_BUFFER;
    if (r == 0) r = KS7_RecordCheck(t, img.data(), len, d);
    if (r == 0) r = KS7_CheckForeignLock(t, KS7_KEY_RECORDS, kEmptyKey, n);
    if (r == 0) r = KS7_RecordRemoveKeys(t, d, img.data(), len, n);
    if (r == 0) {
        if (Shared(t) && t->lockedRecord == n) KS7_TblUnlockRecord(t);
        ArgsT a = Save(t);
        t->internalOp = 1;
        t->keyNo = KS7_KEY_RECORDS;
        t->keyPtr = kEmptyKey;
        t->recNo = n;
        r = KS7_TblDeleteKey(t);
        Restore(t, a);
        if (r == KS7_ERR_NOT_FOUND) r = KS7_ERR_RECNO;
    }
    if (r == 0) {
        if (t->recCount > 0) --t->recCount;
        if (t->reuseRecNos) r = FreeNumberPut(t, n);
        int32_t h = KS7_HeaderChanged(t);
        if (r == 0) r = h;
        t->curRecord = -1;
        t->lockedRecord = -1;
        t->keyLock[KS7_KEY_RECORDS] = 'U';
    }
    return EndU(t, r);
}

int32_t KS7_TblGetField(KS7_TABLE* t, int32_t keyNo, const KS7_FIELD* d, int32_t pos,
                        uint8_t* out) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    int32_t n = KS7_DescriptorCount(d);
    if (n < 0) return KS7_ERR_NO_FIELD;
    if (pos < 0) {
        for (int32_t i = 0; i < n && pos < 0; ++i)
            if (d[i].keyNo == keyNo) pos = i;
    }
    if (pos < 0 || pos >= n) return KS7_ERR_NO_FIELD;
    uint8_t letter = d[pos].type & 0x7F;
    if (letter < 'B' || letter > 'X') return KS7_ERR_NO_FIELD;
    if (t->checkFields) {
        int32_t r = KS7_ValidateFields(t, d, false);
        if (r != 0) return r;
    }
    return KS7_KeyFromRecord(t, d, pos, out);
}

int32_t KS7_TblGetRecCount(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    int32_t r = KS7_TblBeginRead(t);
    if (r != 0) return r;
    t->recNo = t->recCount;
    return EndR(t, 0);
}

int32_t KS7_TblSetRecCount(KS7_TABLE* t, int32_t count) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    t->recCount = count;
    return EndU(t, KS7_HeaderChanged(t));
}

int32_t KS7_TblNextRecordNumber(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    if (t->nextRecNo <= 0 || t->nextRecNo == INT32_MAX) return EndU(t, KS7_ERR_CLOSE_WRITE);
    t->recNo = t->nextRecNo++;
    return EndU(t, KS7_HeaderChanged(t));
}

int32_t KS7_TblSetNextRecNo(KS7_TABLE* t, int32_t number) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    t->nextRecNo = number;
    return EndU(t, KS7_HeaderChanged(t));
}

int32_t KS7_TblGetCustomHeader(KS7_TABLE* t, void* buf, int32_t size) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    int32_t r = KS7_TblBeginRead(t);
    if (r != 0) return r;
    int32_t n = size < t->customLen ? (size > 0 ? size : 0) : t->customLen;
    if (n > 0 && buf) std::memcpy(buf, t->custom, size_t(n));
    t->dataRead = n;
    t->dataLen = t->customLen;
    return EndR(t, size < t->customLen ? KS7_ERR_BUFFER : 0);
}

int32_t KS7_TblSetCustomHeader(KS7_TABLE* t, const void* bytes, int32_t len) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (len > KS7_CUSTOM_MAX || len < 0) return KS7_ERR_BAD_ARG;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    std::memset(t->custom, 0, sizeof t->custom);
    if (len > 0 && bytes) std::memcpy(t->custom, bytes, size_t(len));
    t->customLen = bytes ? len : 0;
    return EndU(t, KS7_HeaderChanged(t));
}

