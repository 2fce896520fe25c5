// Table file header (496 bytes at offset 0), create, open, close, flush and write modes.
//
// Header fields (little-endian):
//   0 u32 update counter          4 u32 check 'V'        8 4 bytes kind flags
//  12 u32 root of tree 0         16 u32 check 'A'       20 u32 check 'L'
//  24 u32 check 'I'              28 u32 height of tree 0 32 u32 check 'D'
//  36 u32 blocks in use          40 u32 check 'A'       44 u32 next record number
//  48 u32 check 'T'              52 u32 blocks in file  56 u32 check '1'
//  60 i32 free-block head        64 u32 free record numbers   68 u32 record count
//  72 u32 custom header length   76 16 zero bytes       92 243 custom header bytes
// 335 22 key types of keys 0..21 357 3 unused  360 u32 zero
// 364 22 index tree of keys 1..22  386 20 heights of trees 1..20  406 2 unused
// 408 80 roots of trees 1..20    488 i32 log block chain (-1)   492 i32 -1
#include "table/KS7_Table.h"

#include "table/KS7_Journal.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

using namespace BSS::UTI;

namespace {

constexpr int kCheckOffsets[8] = {4, 16, 20, 24, 32, 40, 48, 56};
constexpr uint32_t kCheckWords[8] = {'V', 'A', 'L', 'I', 'D', 'A', 'T', '1'};

void CopyName(KS7_TABLE* t, const char* name) {
    // Bounded copy: the name is always terminated, a longer one is cut.
    std::memset(t->fileName, 0, sizeof t->fileName);
    if (name) std::strncpy(t->fileName, name, sizeof t->fileName - 1);
}

void ResetHandle(KS7_TABLE* t) {
    t->state = 'C';
    t->keyNo = 0;
    t->keyPtr = nullptr;
    t->recNo = 0;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    t->dataRead = 0;
    t->lastStatus = 0;
    t->ioStatus = 0;
    t->stickyError = 0;
    t->secondError = 0;
    t->kindFlags = 0;
    t->rootBlock = 0;
    t->treeHeight = 0;
    t->blocksUsed = 0;
    t->nextRecNo = 0;
    t->blocksInFile = 0;
    t->freeBlock = -1;
    t->freeRecNos = 0;
    t->recCount = 0;
    t->logBlock = -1;
    t->logBlock2 = -1;
    t->customLen = 0;
    std::memset(t->custom, 0, sizeof t->custom);
    std::memset(t->keyTypes, 0, sizeof t->keyTypes);
    for (auto& s : t->segments) s = nullptr;
    std::memset(t->keyTree, 0, sizeof t->keyTree);
    std::memset(t->treeHeights, 0, sizeof t->treeHeights);
    std::memset(t->treeRoots, 0, sizeof t->treeRoots);
    t->checkFields = 1;
    t->mergeOnDelete = 0;
    t->reuseRecNos = 1;
    t->noRecordLocks = 0;
    t->isOpen = 0;
    t->requestedRecNo = -1;
    t->growBlocks = 10;
    t->headerDirty = 0;
    t->headerFileBlocks = 0;
    t->keyOverride = 0;
    t->curTree = 0;
    t->lastSearchKey = -1;
    t->foundKeyNo = -1;
    t->writeMode = 0;
    t->extended = 0;
    t->recKind = 0;
    t->curRecord = -1;
    t->lockedRecord = -1;
    t->updateCount = 0;
    t->indexedRecord = KS7_NO_INDEXED_RECORD;
    t->slot = -1;
    t->mode = 'E';
    t->access = 1;
    t->updateLock = 'U';
    t->soleWriter = 0;
    t->lockState = 1;
    t->readDepth = 0;
    t->updateDepth = 0;
    t->markerChecked = 0;
    t->markerSet = 0;
    t->internalOp = 0;
    t->carriedFlags = 0;
    t->dropErrorBlock = 0;
    t->dropErrorCode = 0;
    std::memset(t->keyLock, 'U', sizeof t->keyLock);
    for (auto& c : t->cursors) c.reset();
    ++t->structVersion;
    t->pathVersion = ~0u;
    t->pathTree = -1;
}

bool Shared(const KS7_TABLE* t) { return t->mode != 'E'; }

// Checks a list of index definitions against a table's stored key types (open) or stores
// them (create).
int32_t ApplyDefs(KS7_TABLE* t, const KS7_INDEXDEF* defs, bool store) {
    // An insert plan builds compound keys of the segment lists it was made with: the lists of
    // this open may lie where those of an earlier one did.
    t->insertPlan.list = nullptr;
    if (!defs) {
        if (store) return 0;
        for (int k = 0; k <= 14; ++k)
            if (t->keyTypes[k] != 0) return KS7_ERR_INDEX_DEF;
        return 0;
    }
    for (int i = 0; i < 20 && defs[i].keyNo != 0; ++i) {
        const KS7_INDEXDEF& d = defs[i];
        if (d.keyNo > 15) return KS7_ERR_KEY_NO;
        if (d.keyType > 24) return KS7_ERR_INDEX_DEF;
        if (store) {
            t->keyTypes[d.keyNo] = d.keyType;
            continue;
        }
        if (d.keyType != t->keyTypes[d.keyNo]) return KS7_ERR_INDEX_DEF;
        if (d.keyType == 8) {
            if (!d.segments) return KS7_ERR_SEGMENTS;
            int n = 0;
            while (n <= 243 && d.segments[n].type != 31) {
                if (d.segments[n].type > 24) return KS7_ERR_SEGMENTS;
                ++n;
            }
            if (n < 1 || n > 243) return KS7_ERR_SEGMENTS;
            t->segments[d.keyNo] = d.segments;
        }
    }
    return 0;
}

int32_t ReadMarker(KS7_TABLE* t, uint16_t* v) {
    uint8_t b[2];
    int32_t r = KS7_IoRead(t, KS7_MARKER_OFFSET, b, 2);
    if (r != 0) return r;
    *v = DecodeU16(b);
    return 0;
}

}  // namespace

KS7_TABLE::KS7_TABLE() { std::memset(keyLock, 'U', sizeof keyLock); }

KS7_TABLE::~KS7_TABLE() {
    if (state == 'O') KS7_TblClose(this);
    if (file >= 0) KS7_IoClose(this);
    KS7_BlockDropTable(this);
}

uint8_t KS7_TblValidate(const KS7_TABLE* t) {
    if (!t || t->guardV != 'V' || t->guardA != 'A' || t->guardL != 'L' || t->guardI != 'I' ||
        t->guardD != 'D' || t->guardA2 != 'A' || t->guardT != 'T' || t->guardE != 'E')
        return 'I';
    if (t->state != 'O' && t->state != 'C') return 'I';
    return t->state;
}

bool KS7_HeaderCheckWords(const uint8_t* h) {
    for (int i = 0; i < 8; ++i)
        if (DecodeU32(h + kCheckOffsets[i]) != kCheckWords[i]) return false;
    return true;
}

void KS7_HeaderEncode(const KS7_TABLE* t, uint8_t* h) {
    std::memset(h, 0, KS7_HEADER_SIZE);
    EncodeU32(h + 0, t->updateCount == 0 ? 1 : t->updateCount);
    for (int i = 0; i < 8; ++i) EncodeU32(h + kCheckOffsets[i], kCheckWords[i]);
    EncodeU32(h + 8, t->kindFlags);
    EncodeI32(h + 12, t->rootBlock);
    EncodeI32(h + 28, t->treeHeight);
    EncodeI32(h + 36, t->blocksUsed);
    EncodeI32(h + 44, t->nextRecNo);
    EncodeI32(h + 52, t->blocksInFile);
    EncodeI32(h + 60, t->freeBlock);
    EncodeI32(h + 64, t->freeRecNos);
    EncodeI32(h + 68, t->recCount);
    bool customOk = t->customLen >= 1 && t->customLen <= KS7_CUSTOM_MAX;
    EncodeU32(h + 72, customOk ? uint32_t(t->customLen) : 0);
    if (customOk) std::memcpy(h + 92, t->custom, size_t(t->customLen));
    for (int k = 0; k < 22; ++k) h[335 + k] = t->keyTypes[k];
    for (int k = 1; k <= 22; ++k) h[364 + k - 1] = t->keyTree[k];
    for (int tr = 1; tr <= 20; ++tr) {
        h[386 + tr - 1] = t->treeHeights[tr];
        EncodeU32(h + 408 + 4 * (tr - 1), t->treeRoots[tr]);
    }
    EncodeI32(h + 488, t->logBlock);
    EncodeI32(h + 492, t->logBlock2);
}

int32_t KS7_HeaderDecode(KS7_TABLE* t, const uint8_t* h) {
    // Values that index in-memory arrays are checked before anything is taken over.
    for (int k = 1; k <= 22; ++k)
        if (h[364 + k - 1] > 20) return KS7_ERR_NOT_TABLE;
    for (int tr = 1; tr <= 20; ++tr)
        if (h[386 + tr - 1] > KS7_MAX_LEVELS) return KS7_ERR_NOT_TABLE;
    int32_t height = DecodeI32(h + 28);
    int32_t used = DecodeI32(h + 36);
    int32_t inFile = DecodeI32(h + 52);
    if (height < 0 || height > KS7_MAX_LEVELS || used < 0 || inFile < 0)
        return KS7_ERR_NOT_TABLE;
    t->updateCount = DecodeU32(h + 0);
    t->kindFlags = DecodeU32(h + 8);
    t->rootBlock = DecodeI32(h + 12);
    t->treeHeight = height;
    t->blocksUsed = used;
    t->nextRecNo = DecodeI32(h + 44);
    t->blocksInFile = inFile;
    t->freeBlock = DecodeI32(h + 60);
    t->freeRecNos = DecodeI32(h + 64);
    t->recCount = DecodeI32(h + 68);
    uint32_t cl = DecodeU32(h + 72);
    t->customLen = (cl >= 1 && cl <= uint32_t(KS7_CUSTOM_MAX)) ? int32_t(cl) : 0;
    std::memset(t->custom, 0, sizeof t->custom);
    if (t->customLen) std::memcpy(t->custom, h + 92, size_t(t->customLen));
    for (int k = 0; k < 22; ++k) t->keyTypes[k] = h[335 + k];
    // The fixed keys have fixed types whatever a damaged header says: the engine builds
    // their values itself (the empty string of keys 18 and 19, the counted lock key of 20),
    // so another type would size those values wrongly.
    for (int k = 16; k < KS7_KEY_LOCKS; ++k) t->keyTypes[k] = 0;
    t->keyTypes[KS7_KEY_LOCKS] = 2;
    for (int k = 1; k <= 22; ++k) t->keyTree[k] = h[364 + k - 1];
    for (int tr = 1; tr <= 20; ++tr) {
        t->treeHeights[tr] = h[386 + tr - 1];
        t->treeRoots[tr] = DecodeU32(h + 408 + 4 * (tr - 1));
    }
    t->logBlock = DecodeI32(h + 488);
    t->logBlock2 = DecodeI32(h + 492);
    t->carriedFlags = t->kindFlags;
    ++t->structVersion;
    return 0;
}

int32_t KS7_TblReadHeader(KS7_TABLE* t) {
    const int64_t size = KS7_IoSize(t);
    t->fileBlocks = size > KS7_FIRST_BLOCK_OFFSET ? (size - KS7_FIRST_BLOCK_OFFSET) / KS7_BLOCK_SIZE : 0;
    uint8_t h[KS7_HEADER_SIZE];
    int32_t r = KS7_IoRead(t, 0, h, KS7_HEADER_SIZE);
    if (r != 0) return r == KS7_ERR_SHORT_READ ? KS7_ERR_NOT_TABLE : r;
    if (!KS7_HeaderCheckWords(h)) return KS7_ERR_NOT_TABLE;
    r = KS7_HeaderDecode(t, h);
    if (r == 0) t->headerFileBlocks = t->blocksInFile;
    return r;
}

int32_t KS7_TblRereadHeader(KS7_TABLE* t) {
    if (!Shared(t)) return 0;
    return KS7_TblReadHeader(t);
}

int32_t KS7_WriteMarker(KS7_TABLE* t) {
    if (t->writeMode != 4 || t->markerSet) return 0;
    if (Shared(t) && t->lockState != 3) {
        if (KS7_LockTake(t, true) != 0) return KS7_ERR_LOCK;
    }
    uint8_t b[2];
    EncodeU16(b, KS7_MARKER_VALUE);
    int32_t r = KS7_IoWrite(t, KS7_MARKER_OFFSET, b, 2);
    if (r == 0) r = KS7_IoFlush(t);
    if (r != 0) return KS7_ERR_CLOSE_WRITE;
    t->markerSet = 1;
    t->markerChecked = 1;
    return 0;
}

int32_t KS7_TblWriteHeader(KS7_TABLE* t) {
    if (t->writeMode == 4) {
        int32_t r = KS7_WriteMarker(t);
        if (r != 0) return r;
    }
    // The header names the trees' roots and the blocks in use: outside a journal's epoch the
    // blocks the cache holds dirty go first (to the file, or to the handle's pending pages,
    // which the header's own write drains before it), so that a header on disk never names a
    // block the file does not hold as the header describes it. Inside an epoch the commit
    // takes the header and the blocks together.
    const bool toFile = !KS7_JournalFileOf(t);
    if (t->access == 2 && toFile) {
        if (int32_t r = KS7_BlockWriteBackTable(t); r != 0) {
            t->ioStatus = r;
            return r;
        }
    }
    if (t->updateCount == 0) t->updateCount = 1;
    uint8_t h[KS7_HEADER_SIZE];
    KS7_HeaderEncode(t, h);
    int32_t r = KS7_IoWrite(t, 0, h, KS7_HEADER_SIZE);
    t->ioStatus = r;
    if (r == 0) {
        t->headerDirty = 0;
        // (an epoch's header reaches the file at the commit, after the one there now)
        t->headerFileBlocks = toFile ? t->blocksInFile : std::max(t->headerFileBlocks, t->blocksInFile);
        if (toFile) KS7_IoHeaderWritten(t);
    }
    return r;
}

int32_t KS7_TblHeadersCatchUp(KS7_TABLE* self) {
    int32_t own = 0;
    for (KS7_TABLE* t : KS7_IoHeadersBehind()) {
        // A handle inside an update or a read of its own is left to its update's end: its
        // blocks and header may be halfway through a change.
        if (t != self && (t->updateDepth != 0 || t->readDepth != 0)) continue;
        if (t->state != 'O' || t->access != 2 || KS7_JournalFileOf(t)) continue;
        // A header written since the table's last update names what the file holds already.
        int32_t r = 0;
        if (t->headerDirty)
            r = KS7_TblWriteHeader(t);
        else
            KS7_IoHeaderWritten(t);
        if (t == self) own = r;
    }
    return own;
}

int32_t KS7_HeaderChanged(KS7_TABLE* t) {
    t->headerDirty = 1;
    // Inside a journal epoch the header of an exclusive table is written once, at the end
    // of the epoch's commit (a shared one at the end of each update, for the other handles).
    if (t->writeMode >= 1 && t->writeMode <= 3 && t->access == 2 && !(t->mode == 'E' && KS7_JournalFileOf(t)))
        return KS7_TblWriteHeader(t);
    return 0;
}

namespace {
int32_t CloseTable(KS7_TABLE* t, bool sync);

// The handle of an open of `name`, before its file is opened: cleared, named, its modes set
// and its block cache ready. 0 or the cache's failure.
int32_t StartOpen(KS7_TABLE* t, const char* name, uint8_t sharing, int32_t access) {
    ResetHandle(t);
    CopyName(t, name);
    t->modeAsked = sharing;
    t->mode = sharing;
    int32_t r = KS7_BlockCacheSetup(t);
    if (r != 0) return r;
    t->access = uint8_t(access == 2 ? 2 : 1);
    return 0;
}

// The state of a handle whose file an open has just opened.
void MarkOpen(KS7_TABLE* t, uint8_t soleWriter) {
    t->state = 'O';
    t->isOpen = 1;
    t->lockState = 1;
    t->updateLock = 'U';
    t->updateCount = 0;
    t->curRecord = -1;
    t->soleWriter = soleWriter;
}

// The end of an open, its header read: the handle's defaults, the marker and the index
// definitions checked. 0 or the error the open answers.
int32_t FinishOpen(KS7_TABLE* t, const KS7_INDEXDEF* defs) {
    t->checkFields = 1;
    t->mergeOnDelete = 0;
    t->reuseRecNos = 1;
    t->noRecordLocks = 0;
    t->keyOverride = 0;
    uint16_t marker = 0;
    int32_t r = ReadMarker(t, &marker);
    if (r != 0 || marker == KS7_MARKER_VALUE) return r != 0 ? KS7_ERR_NOT_TABLE : KS7_ERR_MARKER;
    return ApplyDefs(t, defs, false);
}

// The end of the create of an exclusive table outside a journal: the writes and the sync its
// close would make, then the state an open of the name in mode E gives, on the descriptor the
// file was created with. That descriptor holds the byte locks the open takes, so a close and
// an open would change nothing but cost their system calls.
int32_t ReopenCreated(KS7_TABLE* t, const char* name, const KS7_INDEXDEF* defs, bool synced) {
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    // The header's write takes the blocks the cache holds dirty first (KS7_TblWriteHeader),
    // with the pending pages in the same runs, before it.
    bool failed = KS7_TblWriteHeader(t) != 0;
    if ((synced ? KS7_BlockFlushTable(t) : KS7_BlockWriteBackTable(t)) != 0) failed = true;
    KS7_BlockDropTable(t);
    r = KS7_TblEndUpdate(t);
    if (KS7_IoEndPending(t) != 0) failed = true;
    if (failed) return KS7_ERR_CLOSE_WRITE;
    if (r != 0) return r;

    r = StartOpen(t, name, 'E', 2);
    if (r != 0) return r;
    t->syncedAt = 0;
    MarkOpen(t, 0);
    r = KS7_TblReadHeader(t);
    if (r != 0) return r;
    t->writeMode = 3;
    return FinishOpen(t, defs);
}
}  // namespace

int32_t KS7_TblCreate(KS7_TABLE* t, const char* name, uint8_t sharing, int32_t kind,
                      const KS7_INDEXDEF* defs, bool synced) {
    if (!t) return KS7_ERR_NOT_OPEN;
    uint32_t flags;
    if (kind == 1 || kind == 3)
        flags = 1;
    else if (kind == 2)
        flags = 0x01000000u;
    else
        return KS7_ERR_KIND;
    if (t->state == 'O') KS7_TblClose(t);
    ResetHandle(t);
    CopyName(t, name);
    int32_t r = KS7_BlockCacheSetup(t);
    if (r != 0) return r;

    // An existing file is left untouched.
    {
        KS7_TABLE probe;
        probe.modeAsked = 'S';
        int fd = KS7_IoOpenShared(&probe, name, 2);
        if (fd >= 0) {
            probe.file = fd;
            KS7_IoClose(&probe);
            return KS7_ERR_EXISTS;
        }
        if (KS7_IoLastError() == 32) return KS7_ERR_EXISTS;
    }
    t->file = KS7_IoCreate(t, name);
    if (t->file < 0) return -1;

    auto fail = [&](int32_t code) {
        KS7_BlockDropTable(t);
        KS7_IoClose(t);
        KS7_IoDelete(name);
        t->state = 'C';
        t->isOpen = 0;
        return code;
    };

    t->state = 'O';
    t->isOpen = 1;
    t->access = 2;
    t->mode = 'E';
    t->writeMode = 0;
    t->kindFlags = flags;
    t->rootBlock = 0;
    t->treeHeight = 1;
    t->blocksUsed = 1;
    t->nextRecNo = 1;
    t->blocksInFile = 0;
    t->freeBlock = -1;
    t->updateCount = 1;
    t->keyTypes[KS7_KEY_LOCKS] = 2;
    if (defs) {
        for (int i = 0; i < 20 && defs[i].keyNo != 0; ++i) {
            if (defs[i].keyNo > 15) return fail(KS7_ERR_KEY_NO);
            if (defs[i].keyType > 24) return fail(KS7_ERR_INDEX_DEF);
        }
        ApplyDefs(t, defs, true);
    }
    // The first page, of zeros until the header goes over it: the header is written once, after
    // the blocks it names (at the close or open below), so that a writer killed before then
    // leaves a file without the header's check words, which no open takes for a table.
    uint8_t zero[KS7_BLOCK_SIZE] = {};
    r = KS7_IoWrite(t, 0, zero, KS7_BLOCK_SIZE);
    if (r != 0) return fail(r);
    t->blocksUsed = 0;
    r = KS7_ExtendFile(t, 1);   // at least growBlocks (10) zero blocks
    t->blocksUsed = 1;
    if (r != 0) return fail(KS7_ERR_WRITE);
    // Block 0: the empty root leaf of tree 0.
    uint8_t node[KS7_BLOCK_SIZE] = {};
    EncodeI32(node + 0, 0);
    EncodeI32(node + 4, -1);
    EncodeI32(node + 8, -1);
    EncodeU16(node + 12, 0);
    EncodeI16(node + 14, 0);
    EncodeI16(node + 16, KS7_NODE_SPACE);
    r = KS7_BlockPut(t, node, 0);
    if (r != 0) return fail(r);
    t->headerDirty = 1;
    if (sharing == 'E' && !KS7_JournalFileOf(t)) {
        r = ReopenCreated(t, name, defs, synced);
        return r != 0 ? fail(r) : 0;
    }
    r = CloseTable(t, synced);
    if (r != 0) {
        KS7_IoDelete(name);
        return r;
    }
    r = KS7_TblOpen(t, name, sharing, 2, defs);
    if (r != 0) KS7_IoDelete(name);
    return r;
}

int32_t KS7_TblOpen(KS7_TABLE* t, const char* name, uint8_t sharing, int32_t access,
                    const KS7_INDEXDEF* defs) {
    if (!t) return KS7_ERR_NOT_OPEN;
    if (t->state == 'O') KS7_TblClose(t);
    if (t->file >= 0) KS7_IoClose(t);
    KS7_BlockDropTable(t);
    int32_t r = StartOpen(t, name, sharing, access);
    if (r != 0) return r;

    if (t->mode != 'E') {
        t->file = KS7_IoOpenShared(t, name, t->access);
        if (t->file < 0) t->mode = 'E';
    }
    if (t->file < 0) {
        t->file = KS7_IoOpenExclusive(t, name, t->access);
        if (t->file < 0) return -1;
    }

    MarkOpen(t, uint8_t(sharing == 'D' && t->access == 2));

    auto closeFail = [&](int32_t code) {
        KS7_BlockDropTable(t);
        if (t->mode != 'E' && t->slot >= 0) KS7_IoUnlockByte(t, KS7_SLOT_BYTE + t->slot);
        KS7_IoClose(t);
        t->state = 'C';
        t->isOpen = 0;
        t->lockState = 1;
        t->readDepth = 0;
        t->updateDepth = 0;
        return code;
    };

    // A read-only open in mode D locks like an exclusive table while the file stays shared.
    if (t->mode == 'D' && t->access != 2) t->mode = 'E';

    bool bracket = false;
    if (t->mode != 'E') {
        r = KS7_ClaimSlot(t);
        if (r != 0) return closeFail(KS7_ERR_NO_SLOT);
        r = KS7_TblBeginRead(t);
        if (r != 0) {
            // Continue as an exclusive table.
            KS7_IoUnlockByte(t, KS7_SLOT_BYTE + t->slot);
            t->slot = -1;
            KS7_IoClose(t);
            t->lockState = 1;
            t->readDepth = 0;
            t->mode = 'E';
            t->file = KS7_IoOpenExclusive(t, name, t->access);
            if (t->file < 0) {
                t->state = 'C';
                t->isOpen = 0;
                return KS7_ERR_FALLBACK;
            }
        } else {
            bracket = true;
        }
    }
    if (t->mode != 'E') {
        r = KS7_TblReadHeader(t);
        t->writeMode = 1;
    } else {
        r = KS7_TblReadHeader(t);
        t->writeMode = 3;
    }
    if (r != 0) {
        if (bracket) KS7_TblEndRead(t);
        return closeFail(r);
    }
    r = FinishOpen(t, defs);
    if (r != 0) {
        if (bracket) KS7_TblEndRead(t);
        return closeFail(r);
    }
    if (t->access == 2 && t->mode != 'E') {
        r = KS7_RemoveOwnLocks(t);
        if (r != 0) {
            if (bracket) KS7_TblEndRead(t);
            return closeFail(r);
        }
    }
    if (bracket) {
        r = KS7_TblEndRead(t);
        if (r != 0) return closeFail(r);
    }
    return 0;
}

namespace {
// A caller-owned record buffer for a table just created or opened.
void AttachRecordBuffer(KS7_TABLE* t, uint8_t* buf, uint32_t size) {
    t->recBuf = buf;
    t->recBufSize = size;
    t->curRecord = -1;
    t->lockedRecord = -1;
}
}  // namespace

int32_t KS7_TblCreateWithBuffer(KS7_TABLE* t, const char* name, uint8_t* buf, uint32_t size,
                                uint8_t sharing, int32_t kind, const KS7_INDEXDEF* defs, bool synced) {
    int32_t r = KS7_TblCreate(t, name, sharing, kind, defs, synced);
    if (r == 0) AttachRecordBuffer(t, buf, size);
    return r;
}

int32_t KS7_TblOpenWithBuffer(KS7_TABLE* t, const char* name, uint8_t* buf, uint32_t size,
                              uint8_t sharing, int32_t access, const KS7_INDEXDEF* defs) {
    int32_t r = KS7_TblOpen(t, name, sharing, access, defs);
    if (r == 0) AttachRecordBuffer(t, buf, size);
    return r;
}

namespace {
// The close of a table; without sync its writes reach the file (the page cache) but are not
// synced: a table just made whose first sync is still to come.
int32_t CloseTable(KS7_TABLE* t, bool sync) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    bool rw = t->access == 2;
    int32_t r = rw ? KS7_TblBeginUpdate(t) : KS7_TblBeginRead(t);
    if (r != 0) return r;
    bool failed = false;
    if (rw) {
        for (int k = 1; k <= 20; ++k) {
            if (!t->cursors[k] || t->keyLock[k] != 'L') continue;
            if (k == KS7_KEY_RECORDS && t->lockedRecord >= 0)
                KS7_TblUnlockRecord(t);   // stands on the locked record again first
            else
                KS7_TblUnlockKey(t, k);
        }
        // The header's write takes the blocks the cache holds dirty first (KS7_TblWriteHeader):
        // an exclusive table's pending pages then go with them in the same runs, before it.
        if (t->headerDirty && KS7_TblWriteHeader(t) != 0) failed = true;
    }
    if (rw && (sync ? KS7_BlockFlushTable(t) : KS7_BlockWriteBackTable(t)) != 0) failed = true;
    KS7_BlockDropTable(t);
    t->isOpen = 0;
    r = rw ? KS7_TblEndUpdate(t) : KS7_TblEndRead(t);
    if (r != 0 && !failed) {
        t->isOpen = 1;
        return r;
    }
    KS7_BlockDropTable(t);
    if (t->mode != 'E' && t->slot >= 0) KS7_IoUnlockByte(t, KS7_SLOT_BYTE + t->slot);
    t->slot = -1;
    int32_t c = KS7_IoClose(t);
    t->state = 'C';
    t->readDepth = 0;
    t->updateDepth = 0;
    t->lockState = 1;
    t->updateLock = 'U';
    for (auto& cur : t->cursors) cur.reset();
    if (failed) return KS7_ERR_CLOSE_WRITE;
    return c == 0 ? 0 : -1;
}
}  // namespace

int32_t KS7_TblClose(KS7_TABLE* t) { return CloseTable(t, true); }

int32_t KS7_TblFlush(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return 0;
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    int32_t first = 0;
    if (t->headerDirty) first = KS7_TblWriteHeader(t);
    int32_t b = KS7_BlockWriteBackTable(t);
    if (first == 0) first = b;
    if (KS7_IoFlush(t) != 0 && first == 0) first = -1;
    t->extended = 0;
    int32_t e = KS7_TblEndUpdate(t);
    return first != 0 ? first : e;
}

int32_t KS7_TblSetWriteMode(KS7_TABLE* t, int32_t mode) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (mode < 0 || mode > 4) return -1;
    if (t->mode != 'E' && (mode == 2 || mode == 3)) mode = 1;
    t->writeMode = mode;
    return 0;
}
