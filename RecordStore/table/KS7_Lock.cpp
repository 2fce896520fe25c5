// Read and update brackets, slots, the change check and record locks.
//
// Protocol between handles of a shared table: each handle owns one open slot byte
// (497 + s) for as long as it is open; a reader holds its read byte 658 + s; a writer
// holds the update byte 819 for its whole update and all 161 read bytes while it changes
// data. A handle takes the update byte before the read bytes and gives up its own read
// byte before it waits for the update byte. Waits block (F_OFD_SETLKW) and never time out.
#include "table/KS7_Table.h"

#include "table/KS7_Journal.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <cstring>

using namespace BSS::UTI;

namespace {

bool Shared(const KS7_TABLE* t) { return t->mode != 'E'; }

// Builds the index-20 lock key of a key value of key number k: count n, k, n - 1 bytes.
int32_t LockKey(KS7_TABLE* t, int32_t k, const uint8_t* key, uint8_t* out) {
    int32_t n = KS7_FieldSizeBounded(t->keyTypes[k], key, 255);
    if (n < 0) return KS7_ERR_BAD_ARG;
    // The lock key must stay shorter than 243 bytes: n is at most 241.
    if (n > 241) n = 241;
    out[0] = uint8_t(n);
    out[1] = uint8_t(k);
    if (n > 1) std::memcpy(out + 2, key, size_t(n - 1));
    return 0;
}

// The caller's arguments, and what the lock calls change beside them.
struct SavedArgsT {
    KS7_TBLARGS args;
    int32_t dataRead, internalOp;
};

SavedArgsT Save(KS7_TABLE* t) { return {KS7_TblSaveArgs(*t), t->dataRead, t->internalOp}; }
void Restore(KS7_TABLE* t, const SavedArgsT& s) {
    KS7_TblRestoreArgs(*t, s.args);
    t->dataRead = s.dataRead;
    t->internalOp = s.internalOp;
}

// Finds the lock entry (lock key, record number); on 0 *owner holds its slot.
int32_t FindLock(KS7_TABLE* t, const uint8_t* lk, int32_t recNo, int32_t* owner) {
    uint8_t data[2] = {};
    t->keyNo = KS7_KEY_LOCKS;
    t->keyPtr = lk;
    t->recNo = recNo;
    t->dataPtr = data;
    t->dataLen = 2;
    int32_t r = KS7_TblKeyFind(t);
    if (r != 0) return r > 0 ? KS7_ERR_NOT_FOUND : r;
    *owner = DecodeU16(data);
    return 0;
}

int32_t DeleteLock(KS7_TABLE* t, const uint8_t* lk, int32_t recNo) {
    t->keyNo = KS7_KEY_LOCKS;
    t->keyPtr = lk;
    t->recNo = recNo;
    return KS7_TblDeleteKey(t);
}

int32_t InsertLock(KS7_TABLE* t, const uint8_t* lk, int32_t recNo) {
    uint8_t data[2];
    EncodeU16(data, uint16_t(t->slot));
    t->keyNo = KS7_KEY_LOCKS;
    t->keyPtr = lk;
    t->recNo = recNo;
    t->dataPtr = data;
    t->dataLen = 2;
    return KS7_WriteEntry(t, 4);
}

bool OwnerAlive(KS7_TABLE* t, int32_t owner) {
    if (owner == t->slot) return true;
    if (owner < 0 || owner >= KS7_SLOTS) return false;
    return KS7_IoProbeByte(t, KS7_SLOT_BYTE + owner) != 0;
}

// The current entry of index k as (key, record number); -16 without one.
int32_t CurrentOf(KS7_TABLE* t, int32_t k, uint8_t* key, int32_t* recNo) {
    KS7_CURSOR* c = (k >= 1 && k <= 21) ? t->cursors[k].get() : nullptr;
    if (!c || c->relation != KS7_CURSOR::ON || c->keyNoOn != k || c->deleted)
        return KS7_ERR_NO_CURRENT;
    std::memcpy(key, c->key, sizeof c->key);
    *recNo = c->recNo;
    return 0;
}

// Positions index 19 on record n (the caller's key-level arguments stay as they were).
int32_t StandOnRecord(KS7_TABLE* t, int32_t n) {
    static const uint8_t empty[1] = {0};
    SavedArgsT saved = Save(t);
    t->internalOp = 1;
    t->keyNo = KS7_KEY_RECORDS;
    t->keyPtr = empty;
    t->recNo = n;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t f = KS7_TblKeyFind(t);
    Restore(t, saved);
    return f;
}

}  // namespace

int32_t KS7_LockRelease(KS7_TABLE* t) {
    int32_t r = 0;
    if (t->lockState == 2)
        r = KS7_IoUnlockByte(t, KS7_READ_BYTE + t->slot);
    else if (t->lockState == 3)
        r = KS7_IoUnlockRange(t, KS7_READ_BYTE, KS7_SLOTS);
    t->lockState = 1;
    return r == 0 ? 0 : KS7_ERR_LOCK;
}

int32_t KS7_LockTake(KS7_TABLE* t, bool exclusive) {
    if (t->lockState != 1 && KS7_LockRelease(t) != 0) return KS7_ERR_LOCK;
    if (exclusive) {
        if (KS7_IoLockRangeWait(t, KS7_READ_BYTE, KS7_SLOTS) != 0) return KS7_ERR_LOCK;
        t->lockState = 3;
    } else {
        if (t->slot < 0 || KS7_IoLockByteWait(t, KS7_READ_BYTE + t->slot) != 0)
            return KS7_ERR_LOCK;
        t->lockState = 2;
    }
    return 0;
}

int32_t KS7_UpdateLockTake(KS7_TABLE* t) {
    if (t->updateLock == 'U') {
        if (KS7_IoLockByteWait(t, KS7_UPDATE_BYTE) != 0) return KS7_ERR_LOCK;
        t->updateLock = 'L';
    }
    return 0;
}

int32_t KS7_UpdateLockRelease(KS7_TABLE* t) {
    if (t->updateLock == 'L') {
        t->updateLock = 'U';
        if (KS7_IoUnlockByte(t, KS7_UPDATE_BYTE) != 0) return -1;
    }
    return 0;
}

int32_t KS7_WaitForWriter(KS7_TABLE* t) {
    if (KS7_IoProbeByte(t, KS7_UPDATE_BYTE) == 0) return 0;
    if (KS7_UpdateLockTake(t) != 0) return KS7_ERR_LOCK;
    return KS7_UpdateLockRelease(t) == 0 ? 0 : KS7_ERR_LOCK;
}

int32_t KS7_ClaimSlot(KS7_TABLE* t) {
    for (int32_t s = 0; s < KS7_SLOTS; ++s) {
        int64_t b = KS7_SLOT_BYTE + s;
        if (KS7_IoProbeByte(t, b) == 0 && KS7_IoLockByte(t, b) == 0) {
            t->slot = s;
            return 0;
        }
    }
    t->slot = -1;
    return KS7_ERR_NO_SLOT_INNER;
}

int32_t KS7_ChangeCheck(KS7_TABLE* t, bool rereadHeader) {
    if (!Shared(t) || t->soleWriter) return 0;
    uint8_t b[4];
    if (KS7_IoRead(t, 0, b, 4) != 0) return KS7_ERR_CLOSE_WRITE;
    uint32_t v = DecodeU32(b);
    if (v == 0) return KS7_ERR_CLOSE_WRITE;
    if (v == t->updateCount) return 0;
    t->updateCount = v;
    KS7_MarkCursorsStale(t);
    KS7_BlockDropTable(t);
    if (rereadHeader) return KS7_TblRereadHeader(t);
    return 0;
}

int32_t KS7_TblBeginRead(KS7_TABLE* t) {
    int32_t r = KS7_BlockCacheSetup(t);
    if (r != 0) return r;
    if (t->readDepth == 0) {
        ++KS7_TreeCounters().readBrackets;
        t->stickyError = 0;
        if (t->updateDepth == 0) t->carriedFlags = t->kindFlags;
    }
    if (Shared(t) && t->updateLock == 'U' && t->lockState == 1) {
        if (KS7_WaitForWriter(t) != 0 || KS7_LockTake(t, false) != 0) return KS7_ERR_LOCK;
        if (KS7_ChangeCheck(t, true) != 0) {
            KS7_LockRelease(t);
            return KS7_ERR_LOCK;
        }
    }
    ++t->readDepth;
    return 0;
}

int32_t KS7_TblEndRead(KS7_TABLE* t) {
    // The depth as counted here, not read back from the table: a read of both depths as one
    // word right after the store of one waits for that store.
    uint8_t depth = t->readDepth;
    if (depth > 0) t->readDepth = --depth;
    int32_t r = 0;
    if (depth == 0 && t->updateDepth == 0 && Shared(t) && t->lockState != 1)
        r = KS7_LockRelease(t);
    return t->stickyError ? t->stickyError : r;
}

namespace {
// What an outermost update starts from.
void StartOuterUpdate(KS7_TABLE* t) {
    t->secondError = 0;
    if (t->readDepth == 0) t->carriedFlags = t->kindFlags;
    t->indexedRecord = KS7_NO_INDEXED_RECORD;   // the update may remove the record an entry named
}

// A writable table's count of updates, which its header stores (never 0).
void CountUpdate(KS7_TABLE* t) {
    ++t->updateCount;
    if (t->updateCount == 0) t->updateCount = 1;
    t->headerDirty = 1;
}

// The flush that ends a writable exclusive table's outermost update in write modes 1-3; -1
// when it fails.
int32_t FlushWrites(KS7_TABLE* t) {
    return t->writeMode >= 1 && t->writeMode <= 3 && KS7_IoFlush(t) != 0 ? -1 : 0;
}

// The flush of the file's extension at a writable table's outermost update end (none in
// write mode 0); -1 when it fails.
int32_t FlushExtension(KS7_TABLE* t) {
    if (!t->extended || t->writeMode == 0) return 0;
    const int32_t r = KS7_IoFlush(t) != 0 ? -1 : 0;
    t->extended = 0;
    return r;
}
}  // namespace

int32_t KS7_TblBeginUpdate(KS7_TABLE* t) {
    int32_t r = KS7_BlockCacheSetup(t);
    if (r != 0) return r;
    if (t->updateDepth == 0) {
        t->stickyError = 0;
        StartOuterUpdate(t);
    }
    if (Shared(t) && t->updateLock == 'U') {
        if (t->lockState == 2 && KS7_LockRelease(t) != 0) return KS7_ERR_LOCK;
        if (KS7_UpdateLockTake(t) != 0) {
            if (t->readDepth > 0) KS7_LockTake(t, false);
            return KS7_ERR_LOCK;
        }
        r = KS7_ChangeCheck(t, true);
        if (r != 0) {
            KS7_UpdateLockRelease(t);
            if (t->readDepth > 0) KS7_LockTake(t, false);
            return r;
        }
    }
    if (t->updateDepth == 0) {
        if (Shared(t) && t->writeMode != 4) {
            if (KS7_LockTake(t, true) != 0) {
                KS7_UpdateLockRelease(t);
                if (t->readDepth > 0) KS7_LockTake(t, false);
                return KS7_ERR_LOCK;
            }
        }
        if (t->access == 2) CountUpdate(t);
        t->markerChecked = 0;
    }
    ++t->updateDepth;
    return 0;
}

int32_t KS7_TblEndUpdate(KS7_TABLE* t) {
    int32_t first = 0;
    if (t->updateDepth == 1) {
        bool rw = t->access == 2;
        // Pages that went to the file ahead of their header (at the bound on the memory they
        // take, in the middle of an update) are named by it now, the update whole, before
        // the flush that may follow.
        if (rw && g_ks7HeadersBehind != 0) first = KS7_TblHeadersCatchUp(t);
        if (rw && (Shared(t) || t->writeMode == 4)) {
            if (t->headerDirty) {
                const int32_t h = KS7_TblWriteHeader(t);
                if (first == 0) first = h;
            }
            int32_t r = KS7_BlockWriteBackTable(t);
            if (first == 0) first = r;
        } else if (rw) {
            const int32_t r = FlushWrites(t);
            if (first == 0) first = r;
        }
        if (rw) {
            const int32_t r = FlushExtension(t);
            if (first == 0) first = r;
        }
        if (t->writeMode == 4 && t->markerSet) {
            uint8_t b[2] = {0, 0};
            int32_t r = KS7_IoFlush(t);
            if (r == 0) r = KS7_IoWrite(t, KS7_MARKER_OFFSET, b, 2);
            if (r == 0) r = KS7_IoFlush(t);
            if (r != 0 && first == 0) first = KS7_ERR_CLOSE_WRITE;
            t->markerSet = 0;
        }
        if (Shared(t)) {
            if (t->lockState == 3 && KS7_LockRelease(t) != 0 && first == 0) first = KS7_ERR_LOCK;
            if (t->readDepth > 0 && KS7_LockTake(t, false) != 0 && first == 0)
                first = KS7_ERR_LOCK;
            if (KS7_UpdateLockRelease(t) != 0 && first == 0) first = KS7_ERR_LOCK;
        }
    }
    if (t->updateDepth > 0) --t->updateDepth;
    return t->stickyError ? t->stickyError : first;
}

bool KS7_TblUpdatesJoin(const KS7_TABLE* t) { return !Shared(t) && t->writeMode != 4 && t->access == 2; }

int32_t KS7_TblNextUpdate(KS7_TABLE* t) {
    // The end of an exclusive table's update: its flushes, outermost (KS7_TblEndUpdate).
    int32_t first = 0;
    const bool outer = t->updateDepth == 1;
    if (outer) {
        first = FlushWrites(t);
        const int32_t r = FlushExtension(t);
        if (first == 0) first = r;
    }
    if (t->stickyError != 0 || first != 0) {
        if (t->updateDepth > 0) --t->updateDepth;
        return t->stickyError ? t->stickyError : first;
    }
    // The begin of the next, outermost (KS7_TblBeginUpdate at depth 0, the cache set up).
    if (outer) {
        StartOuterUpdate(t);
        CountUpdate(t);
        t->markerChecked = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Record locks through index 20.

int32_t KS7_RemoveOwnLocks(KS7_TABLE* t) {
    if (t->slot < 0) return 0;
    SavedArgsT saved = Save(t);
    t->internalOp = 1;
    uint8_t data[2];
    // Look first, so that an open without stale entries changes nothing in the file.
    bool any = false;
    t->keyNo = KS7_KEY_LOCKS;
    t->dataPtr = data;
    t->dataLen = 2;
    int32_t s = KS7_TblKeyFirst(t);
    for (int32_t cap = 1 << 22; s == 0 && cap > 0 && !any; --cap) {
        any = DecodeU16(data) == t->slot;
        t->dataPtr = data;
        t->dataLen = 2;
        if (!any) s = KS7_TblKeyNext(t);
    }
    if (!any) {
        Restore(t, saved);
        return (s == 0 || s == KS7_ERR_NOT_FOUND) ? 0 : s;
    }
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) {
        Restore(t, saved);
        return r;
    }
    t->keyNo = KS7_KEY_LOCKS;
    t->dataPtr = data;
    t->dataLen = 2;
    s = KS7_TblKeyFirst(t);
    for (int32_t cap = 1 << 22; s == 0 && cap > 0; --cap) {
        if (DecodeU16(data) == t->slot) {
            s = KS7_TblKeyDelete(t);
            if (s != 0) break;
        }
        t->dataPtr = data;
        t->dataLen = 2;
        s = KS7_TblKeyNext(t);
    }
    int32_t e = KS7_TblEndUpdate(t);
    Restore(t, saved);
    if (s != KS7_ERR_NOT_FOUND && s != 0) return s;
    return e;
}

int32_t KS7_CheckForeignLock(KS7_TABLE* t, int32_t k, const uint8_t* key, int32_t recNo) {
    if (!Shared(t) || k < 1 || k > 20) return 0;
    uint8_t lk[256];
    if (LockKey(t, k, key, lk) != 0) return 0;
    SavedArgsT saved = Save(t);
    t->internalOp = 1;
    int32_t owner = -1;
    int32_t r = FindLock(t, lk, recNo, &owner);
    Restore(t, saved);
    if (r != 0) return 0;
    return (owner != t->slot && OwnerAlive(t, owner)) ? KS7_ERR_LOCKED_OTHER : 0;
}

int32_t KS7_TblLockKey(KS7_TABLE* t, int32_t k) {
    if (k < 1 || k > 20) return KS7_ERR_BAD_ARG;
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (!Shared(t)) {
        t->keyLock[k] = 'L';
        return 0;
    }
    if (t->keyLock[k] == 'L') return 0;
    uint8_t key[256];
    int32_t rec;
    if (CurrentOf(t, k, key, &rec) != 0) return KS7_ERR_NO_CURRENT;
    SavedArgsT saved = Save(t);
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    t->internalOp = 1;
    // The current entry must still be there.
    t->keyNo = k;
    t->keyPtr = key;
    t->recNo = rec;
    t->dataPtr = nullptr;
    t->dataLen = 0;
    int32_t f = KS7_TblKeyFind(t);
    if (f != 0) r = KS7_ERR_NO_CURRENT;
    uint8_t lk[256];
    if (r == 0) r = LockKey(t, k, key, lk);
    if (r == 0) {
        int32_t owner = -1;
        int32_t found = FindLock(t, lk, rec, &owner);
        if (found == 0) {
            if (owner == t->slot) {
                r = 0;
            } else if (!OwnerAlive(t, owner)) {
                r = DeleteLock(t, lk, rec);
                if (r == 0) r = InsertLock(t, lk, rec);
            } else {
                r = KS7_ERR_LOCKED_OTHER;
            }
        } else if (found == KS7_ERR_NOT_FOUND) {
            r = InsertLock(t, lk, rec);
        } else {
            r = found;
        }
    }
    int32_t e = KS7_TblEndUpdate(t);
    Restore(t, saved);
    if (r == 0) r = e;
    if (r == 0) t->keyLock[k] = 'L';
    return r;
}

int32_t KS7_TblTestKeyLock(KS7_TABLE* t, int32_t k) {
    if (k < 1 || k > 20) return KS7_ERR_BAD_ARG;
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    uint8_t key[256];
    int32_t rec;
    if (CurrentOf(t, k, key, &rec) != 0) return KS7_ERR_NO_CURRENT;
    if (!Shared(t)) return t->keyLock[k] == 'L' ? KS7_LOCKED_SELF : KS7_NOT_LOCKED;
    uint8_t lk[256];
    if (LockKey(t, k, key, lk) != 0) return KS7_NOT_LOCKED;
    SavedArgsT saved = Save(t);
    t->internalOp = 1;
    int32_t owner = -1;
    int32_t r = FindLock(t, lk, rec, &owner);
    int32_t answer = KS7_NOT_LOCKED;
    if (r == 0) {
        if (owner == t->slot)
            answer = KS7_LOCKED_SELF;
        else if (OwnerAlive(t, owner))
            answer = KS7_ERR_LOCKED_OTHER;
        else if (t->access == 2 && KS7_TblBeginUpdate(t) == 0) {
            DeleteLock(t, lk, rec);   // the owner is gone
            KS7_TblEndUpdate(t);
        }
    }
    Restore(t, saved);
    return answer;
}

int32_t KS7_TblUnlockKey(KS7_TABLE* t, int32_t k) {
    if (k < 1 || k > 20) return KS7_ERR_BAD_ARG;
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (!Shared(t)) {
        t->keyLock[k] = 'U';
        return 0;
    }
    if (t->keyLock[k] != 'L') {
        int32_t r = KS7_TblTestKeyLock(t, k);
        return r == KS7_NOT_LOCKED ? 0 : r;
    }
    uint8_t key[256];
    int32_t rec;
    if (CurrentOf(t, k, key, &rec) != 0) return KS7_ERR_NO_CURRENT;
    uint8_t lk[256];
    if (LockKey(t, k, key, lk) != 0) return KS7_ERR_BAD_ARG;
    SavedArgsT saved = Save(t);
    int32_t r = KS7_TblBeginUpdate(t);
    if (r != 0) return r;
    t->internalOp = 1;
    int32_t owner = -1;
    int32_t f = FindLock(t, lk, rec, &owner);
    if (f == 0) {
        if (owner == t->slot)
            r = DeleteLock(t, lk, rec);
        else
            r = KS7_ERR_LOCKED_OTHER;
    }
    int32_t e = KS7_TblEndUpdate(t);
    Restore(t, saved);
    if (r == 0) r = e;
    if (r == 0 || r == KS7_ERR_LOCKED_OTHER) t->keyLock[k] = 'U';
    return r;
}

int32_t KS7_TblLockRecord(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    if (t->curRecord < 0) return KS7_ERR_NO_CURRENT;
    int32_t f = StandOnRecord(t, t->curRecord);
    if (f != 0) return f < 0 && f != KS7_ERR_NOT_FOUND ? f : KS7_ERR_NO_CURRENT;
    int32_t r = KS7_TblLockKey(t, KS7_KEY_RECORDS);
    if (r == 0) t->lockedRecord = t->curRecord;
    return r;
}

int32_t KS7_TblUnlockRecord(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->access != 2) return KS7_ERR_READ_ONLY;
    // The lock belongs to lockedRecord: stand on it again when the cursor moved.
    if (t->lockedRecord >= 0) StandOnRecord(t, t->lockedRecord);
    int32_t r = KS7_TblUnlockKey(t, KS7_KEY_RECORDS);
    t->lockedRecord = -1;
    return r;
}

int32_t KS7_TblTestRecordLock(KS7_TABLE* t) {
    if (KS7_TblValidate(t) != 'O') return KS7_ERR_NOT_OPEN;
    if (t->curRecord < 0) return KS7_ERR_NO_CURRENT;
    if (StandOnRecord(t, t->curRecord) != 0) return KS7_ERR_NO_CURRENT;
    return KS7_TblTestKeyLock(t, KS7_KEY_RECORDS);
}
