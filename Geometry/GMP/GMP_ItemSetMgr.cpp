/*
 * Keeps sets of points and rectangles in equal slots of larger data objects and splits, parses and
 * iterates them. A set is named by the id of its collection and a slot index; an access looks the
 * collection up through the cache, views the slot as an item block and lets go of the pointer
 * afterwards, since the cache may replace the object. Point sets hold the points themselves, while
 * rectangle sets hold ids of rectangles that a second manager stores once, with a count of the
 * leaves that hold them. Changes mark the collection as modified and drop the parsed copy of the
 * set; the leaf iterators run over such parsed copies.
 */
#include "GMP_ItemSetMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bss_Uti/BSS_UTI_Codec.h"

namespace GMP {

using namespace BSS::UTI;

// ---------------------------------------------------------------------------------------
// Set collections

template <uint32_t R, uint32_t& (*Capacity)()>
StatusT SetCollectionT<R, Capacity>::Clear() {
    if (DataObjectC::Clear() < 0) return E_FAIL;
    m_bHasContent = 0;
    m_bModified = 0;
    m_usVersion = 1;
    m_ulUsed = 0;
    // An empty collection follows the current setting; one that is loaded keeps the capacity
    // stored in its own header.
    m_ulCapacity = Capacity();
    return S_OK;
}

template <uint32_t R, uint32_t& (*Capacity)()>
StatusT SetCollectionT<R, Capacity>::Load(int32_t lId, DataFileC* pFile) {
    if (DataObjectC::Load(lId, pFile) < 0 || GetLength() == 0 || !GetData()) return E_FAIL;
    m_bHasContent = 0;
    const uint8_t* p = GetData();
    const uint64_t ullLength = GetLength();
    if (ullLength < kSetCollectionHeaderSize) return E_FAIL;
    const uint16_t usVersion = DecodeU16(p);
    const uint32_t ulUsed = DecodeU32(p + 2);
    const uint32_t c = DecodeU32(p + 6);
    if (usVersion != 1) return E_FAIL;
    const uint64_t ullSlot = SetSlotSize(R, c);
    // The number of slots is not stored. It follows from the stored capacity as the count of whole
    // slots that go into kDataObjectMaxSize, and the length test below then requires exactly that
    // many.
    const uint64_t S = kDataObjectMaxSize / ullSlot;
    if (ullLength != kSetCollectionHeaderSize + S * ullSlot || ulUsed > S) return E_FAIL;
    // Every slot is checked before any record is read.
    uint64_t ullInUse = 0;
    for (uint64_t i = 0; i < S; ++i) {
        const uint8_t* q = p + kSetCollectionHeaderSize + i * ullSlot;
        // The first byte of a slot is its in-use flag, 0 or 1; the block header starts one byte
        // later. The block of a free slot is not looked at.
        if (q[0] > 1) return E_FAIL;
        if (q[0] == 0) continue;
        ++ullInUse;
        const ItemBlockHeaderT h = ItemBlockC::ReadHeader(q + 1);
        if (h.ulRecordSize != R || h.ulCapacity != c || h.ulCount > c) return E_FAIL;
    }
    // The used count of the header must agree with the flags, because AllocateSlot trusts the
    // count to tell whether a slot is free before it searches for one.
    if (ullInUse != ulUsed) return E_FAIL;
    // The fields are taken over only after all checks, and m_bHasContent is set here for the first
    // time, so a refused object does not pass for a filled collection.
    m_usVersion = usVersion;
    m_ulUsed = ulUsed;
    m_ulCapacity = c;
    m_bHasContent = 1;
    m_bModified = 0;
    Seek(0, 0);
    return S_OK;
}

template <uint32_t R, uint32_t& (*Capacity)()>
void SetCollectionT<R, Capacity>::StoreHeaderFields() {
    uint8_t* p = GetData();
    EncodeU16(p, m_usVersion);
    EncodeU32(p + 2, m_ulUsed);
    EncodeU32(p + 6, m_ulCapacity);
}

template <uint32_t R, uint32_t& (*Capacity)()>
StatusT SetCollectionT<R, Capacity>::Save(DataFileC* pFile, const int32_t* plId) {
    // The header fields live in members while the collection is in use and are put into the bytes
    // before these are written.
    if (HasContent() && GetLength() >= kSetCollectionHeaderSize) StoreHeaderFields();
    m_bModified = 1;
    StatusT hr = DataObjectC::Save(pFile, plId);
    if (hr < 0) return hr;
    Seek(0, 2);
    // Cleared here only after the base class has saved without error; the early return above
    // leaves the flag set.
    m_bModified = 0;
    return S_OK;
}

template <uint32_t R, uint32_t& (*Capacity)()>
StatusT SetCollectionT<R, Capacity>::GetSetRef(const _ITEMID& oId, ItemSetRefC& oRef) {
    // Only checks that the id belongs to this collection and that the slot can be had. The
    // reference comes back closed; OpenSet attaches the block when an access needs it.
    if (static_cast<uint32_t>(GetId()) != oId.m_ulKey1 || !GetSlot(oId.m_ulKey2)) return E_FAIL;
    oRef.oId = oId;
    oRef.pOwner = m_pOwner;
    oRef.pCollection = nullptr;
    oRef.oBlock.Detach();
    return S_OK;
}

template <uint32_t R, uint32_t& (*Capacity)()>
StatusT SetCollectionT<R, Capacity>::AllocateSlot(ItemSetRefC& oRef) {
    if (!HasContent()) {
        // A new collection takes the capacity in force now.
        m_ulCapacity = Capacity();
        // The slot count depends on m_ulCapacity, so the capacity has to be set before this call.
        const uint32_t S = GetSlotCount();
        if (S == 0) return E_FAIL;
        const uint64_t ullLength = kSetCollectionHeaderSize + S * SetSlotSize(R, m_ulCapacity);
        if (!SetLength(static_cast<int32_t>(ullLength), 0)) return E_FAIL;
        // SetLength does not clear the bytes it adds. Zeroing them sets every in-use flag to 0,
        // which is what makes the slots free for the search below.
        std::memset(GetData(), 0, static_cast<size_t>(ullLength));
        m_usVersion = 1;
        m_ulUsed = 0;
        m_bHasContent = 1;
        StoreHeaderFields();
        m_bModified = 1;
    }
    const uint32_t S = GetSlotCount();
    if (S == 0 || m_ulUsed >= S) return E_FAIL;
    const uint64_t ullSlot = SetSlotSize(R, m_ulCapacity);
    // Takes the lowest free slot, so a slot that was given up in the middle is used again before
    // those behind it.
    uint32_t i = 0;
    while (i < S && GetData()[kSetCollectionHeaderSize + i * ullSlot] != 0) ++i;
    if (i == S) return E_FAIL;
    uint8_t* q = GetData() + kSetCollectionHeaderSize + i * ullSlot;
    q[0] = 1;
    // Version 1 and count 0 come from the defaults of the header struct, so the new set starts
    // empty.
    ItemBlockHeaderT h;
    h.ulRecordSize = R;
    h.ulCapacity = m_ulCapacity;
    ItemBlockC::StoreHeader(h, q + 1);
    ++m_ulUsed;
    StoreHeaderFields();
    m_bModified = 1;
    // A collection without an id is saved at once, because the reference built next needs the
    // object id as its first key.
    if (GetId() == 0 && Save(nullptr, nullptr) < 0) return E_FAIL;
    oRef.oId = _ITEMID(static_cast<uint32_t>(GetId()), i);
    oRef.pOwner = m_pOwner;
    oRef.pCollection = nullptr;
    oRef.oBlock.Detach();
    return S_OK;
}

void RectMarksC::Grow(size_t w) {
    // At least doubles, so that growing step by step stays cheap, but always reaches word w: with
    // 4 words, w = 4 gives 8 words and w = 20 gives 21. The stamps must keep the same length as
    // the words, and new entries of both start at 0.
    m_aWords.resize(std::max<size_t>(w + 1, 2 * m_aWords.size()), uint64_t(0));
    m_aStamps.resize(m_aWords.size(), uint16_t(0));
}

// The member templates are defined in this source file, so the two kinds of collection in use are
// instantiated here for other sources to link against.
template class SetCollectionT<kPointItemSize, PointSetCapacity>;
template class SetCollectionT<kItemIdSize, RectSetCapacity>;

// ---------------------------------------------------------------------------------------
// Set managers

template <class CollT, class RecT>
bool ObjectSetMgrC<CollT, RecT>::IsDirty() const {
    return this->m_bDirty || this->CacheModified();
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::SaveHeader() {
    DataObjectC& h = this->m_oHeaderObject;
    StatusT hr = h.WriteU16(1);
    // Ids are signed but stored unsigned; the cast in LoadHeader reverses it, so -1 is stored as
    // 0xFFFFFFFF and comes back as -1.
    if (hr >= 0) hr = h.WriteU32(static_cast<uint32_t>(m_lCurrentId));
    if (hr >= 0) hr = h.WriteU32(m_ulCapacity);
    // The fields of a derived manager stand between these and those of the base class. LoadHeader
    // must read in the same order, as nothing in the stream marks where a part begins.
    if (hr >= 0) hr = SaveExtra();
    if (hr >= 0) hr = DataObjectMgrC<CollT>::SaveHeader();
    return hr;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::LoadHeader() {
    DataObjectC& h = this->m_oHeaderObject;
    uint16_t usVersion = 0;
    uint32_t ulCurrent = 0, ulCapacity = 0;
    StatusT hr = h.ReadU16(usVersion);
    if (hr >= 0) hr = h.ReadU32(ulCurrent);
    if (hr >= 0) hr = h.ReadU32(ulCapacity);
    if (hr < 0) return hr;
    if (usVersion != 1) return E_FAIL;
    if ((hr = LoadExtra()) < 0) return hr;
    if ((hr = DataObjectMgrC<CollT>::LoadHeader()) < 0) return hr;
    // Assigned last, so a header that fails in any part leaves the current id and the capacity as
    // they were.
    m_lCurrentId = static_cast<int32_t>(ulCurrent);
    m_ulCapacity = ulCapacity;
    return S_OK;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::AllocateSet(ItemSetRefC& oRef) {
    // Only the current collection is tried. Free slots in older collections are not searched for
    // here; PrepareSplit uses those of the collection that holds the set it splits.
    if (m_lCurrentId >= 1) {
        CollT* c = this->GetObject(m_lCurrentId);
        if (c && c->GetFreeSlotCount() > 0) return c->AllocateSlot(oRef);
    }
    if (!this->m_pFile) return E_FAIL;
    CollT oNew(this->m_pFile, 0);
    oNew.m_pOwner = this;
    // Kept by bytes, the new collection takes its id from an empty record; its content is
    // written once, by the manager. The cache takes the content over (no second copy).
    if (this->KeepsBytes() && oNew.ReserveRecord() < 0) return E_FAIL;
    // The order matters: AllocateSlot saves a collection whose id is still 0, so the record
    // reserved above has to come first to avoid that extra write.
    StatusT hr = oNew.AllocateSlot(oRef);
    if (hr < 0) return hr;
    if ((hr = this->AdoptObject(oNew)) < 0) return hr;
    // From now on the new collection is the one tried first. The id is stored in the manager's
    // header, hence the dirty mark.
    m_lCurrentId = oNew.GetId();
    this->SetDirty(true);
    return S_OK;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::GetSetRef(const _ITEMID& oId, ItemSetRefC& oRef) {
    CollT* c = this->GetObject(static_cast<int32_t>(oId.m_ulKey1));
    if (!c) return E_FAIL;
    return c->GetSetRef(oId, oRef);
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::OpenSet(ItemSetRefC& oRef) {
    oRef.pCollection = nullptr;
    oRef.oBlock.Detach();
    // Ids count as signed here, so key 0 and keys from 0x80000000 up are refused before the cache
    // is asked.
    if (static_cast<int32_t>(oRef.oId.m_ulKey1) <= 0) return E_FAIL;
    CollT* c = this->GetObject(static_cast<int32_t>(oRef.oId.m_ulKey1));
    if (!c) return E_FAIL;
    uint8_t* pSlot = c->GetSlot(oRef.oId.m_ulKey2);
    if (!pSlot || oRef.oBlock.Attach(pSlot, c->GetSlotBytes()) < 0 || !oRef.oBlock.HasBlock())
        return E_FAIL;
    // Detach and Attach leave the modified flag of the block alone. Without this reset a reference
    // used for a write and then for a read would report the read as a change too.
    oRef.oBlock.SetModified(false);
    oRef.pCollection = c;
    oRef.pOwner = this;
    return S_OK;
}

template <class CollT, class RecT>
template <class F>
StatusT ObjectSetMgrC<CollT, RecT>::WithSet(ItemSetRefC& oRef, F&& fn) {
    // Opened for this access only: the cache entry may be replaced by the next call.
    if (OpenSet(oRef) < 0) return E_FAIL;
    // The block is valid only inside fn. Whatever a caller needs later has to be copied out there,
    // as ParseSet does.
    StatusT hr = fn(oRef.oBlock);
    // Block operations set the flag only when they succeed, so reads and refused changes neither
    // mark the collection nor throw away the parsed copy.
    if (hr >= 0 && oRef.oBlock.IsModified()) {
        oRef.pCollection->SetModified(true);
        m_oParsed.Drop(oRef.oId);
    }
    oRef.pCollection = nullptr;
    oRef.oBlock.Detach();
    return hr;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::AddItem(ItemSetRefC& r, PersistStreamC& o) {
    return WithSet(r, [&](ItemBlockC& b) { return b.Append(o); });
}
template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::AddItemIfRoom(ItemSetRefC& r, PersistStreamC& o, bool* pbFull) {
    *pbFull = false;
    // A full set is an expected outcome, told by *pbFull with S_OK, while a negative result means
    // that the set could not be opened or the record not saved.
    return WithSet(r, [&](ItemBlockC& b) {
        if (b.GetCount() >= b.GetCapacity()) {
            *pbFull = true;
            return S_OK;
        }
        return b.Append(o);
    });
}
template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::ReadItem(ItemSetRefC& r, uint32_t i, PersistStreamC& o) {
    return WithSet(r, [&](ItemBlockC& b) { return b.ReadAt(i, o); });
}
template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::WriteItem(ItemSetRefC& r, uint32_t i, PersistStreamC& o) {
    return WithSet(r, [&](ItemBlockC& b) { return b.WriteAt(i, o); });
}
template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::RemoveItems(ItemSetRefC& r, uint32_t i, uint32_t n) {
    return WithSet(r, [&](ItemBlockC& b) { return b.RemoveAt(i, n); });
}
template <class CollT, class RecT>
uint32_t ObjectSetMgrC<CollT, RecT>::GetItemCount(ItemSetRefC& r) {
    // Stays 0 when the set cannot be opened, so a caller cannot tell that case from an empty set
    // by the result alone.
    uint32_t n = 0;
    WithSet(r, [&](ItemBlockC& b) {
        n = b.GetCount();
        return S_OK;
    });
    return n;
}
template <class CollT, class RecT>
uint32_t ObjectSetMgrC<CollT, RecT>::GetItemCapacity(ItemSetRefC& r) {
    uint32_t n = 0;
    WithSet(r, [&](ItemBlockC& b) {
        n = b.GetCapacity();
        return S_OK;
    });
    return n;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::ParseRecords(const _ITEMID& oId, uint32_t ulGeneration, RecordsT& pRecords) {
    RecordsT a;
    ++m_ullParses;
    if (ParseSet(oId, a) < 0 || !a) return E_FAIL;
    // Done before the handle is shared with the caller and the cache, while this function is the
    // only holder of the new set.
    a.Edit()->Summarize();
    // The caller's handle is filled before a is moved into the cache, and it is filled whether or
    // not the manager keeps parsed sets.
    pRecords = a;
    if (this->KeepsBytes()) {
        m_oParsed.Put(oId, std::move(a), ulGeneration, this->NextStamp());
        this->Trim(static_cast<size_t>(-1));
    }
    return S_OK;
}

template <class CollT, class RecT>
StatusT ObjectSetMgrC<CollT, RecT>::PrepareSplit(const _ITEMID& oSet, ItemSetRefC aRefs[4]) {
    // Entry 0 is the existing set, which goes on as quadrant 0; only quadrants 1 to 3 get new
    // sets.
    if (GetSetRef(oSet, aRefs[0]) < 0) return E_FAIL;
    for (int q = 1; q < 4; ++q) {
        // Looked up anew in each round, because an allocation may have changed the cache. New sets
        // go into the collection of the split set while it has free slots, which keeps the four
        // quadrants together.
        CollT* c = this->GetObject(static_cast<int32_t>(oSet.m_ulKey1));
        StatusT hr = c && c->GetFreeSlotCount() > 0 ? c->AllocateSlot(aRefs[q]) : AllocateSet(aRefs[q]);
        if (hr < 0) return E_FAIL;
    }
    for (int q = 0; q < 4; ++q) {
        // Opens each of the four once as a trial, so that a set that cannot be used stops the
        // split before the first record moves. The references are closed again, since opening the
        // next one may replace a cache entry.
        if (OpenSet(aRefs[q]) < 0) return E_FAIL;
        aRefs[q].pCollection = nullptr;
        aRefs[q].oBlock.Detach();
    }
    return S_OK;
}

template class ObjectSetMgrC<PointSetCollectionC, PointRecordT>;
template class ObjectSetMgrC<RectSetCollectionC, RectRecordT>;

// Inlined: every point an insert enters looks up its set's block here.
__attribute__((always_inline)) inline uint8_t* PointObjectSetMgrC::PointBlock(uint32_t ulKey1, uint32_t ulKey2,
                                                                             PointSetCollectionC*& c, ItemBlockC& b) {
    b.Detach();
    const int32_t lId = static_cast<int32_t>(ulKey1);
    // The cached object is asked for first and GetObject is called only on a miss. On return c and
    // b belong together, and both hold only until the cache changes.
    c = lId > 0 ? GetCachedObject(lId) : nullptr;
    if (!c && lId > 0) c = GetObject(lId);
    uint8_t* pSlot = c ? c->GetSlot(ulKey2) : nullptr;
    // Callers read and write the records by fixed byte offsets, so a block with another record
    // size must not get through here.
    if (!pSlot || b.Attach(pSlot, c->GetSlotBytes()) < 0 || !b.HasBlock() || b.GetRecordSize() != kPointItemSize)
        return nullptr;
    return pSlot;
}

inline uint8_t* PointObjectSetMgrC::PointBlock(const _ITEMID& oSet, PointSetCollectionC*& c, ItemBlockC& b) {
    return PointBlock(oSet.m_ulKey1, oSet.m_ulKey2, c, b);
}

// Not a set of 28-byte records: through the record interface, which tells why. Apart, so
// that the insert of a point into its block saves and restores few registers.
__attribute__((noinline)) StatusT PointObjectSetMgrC::AddPointByRecord(uint32_t ulKey1, uint32_t ulKey2,
                                                                      const QuadTreePointC& o, bool* pbFull) {
    ItemSetRefC r;
    r.oId = _ITEMID(ulKey1, ulKey2);
    // Save is not a const method, so the record interface needs an object it may change; the
    // caller's point stays const.
    QuadTreePointC oCopy(o);
    return AddItemIfRoom(r, oCopy, pbFull);
}

__attribute__((noinline)) StatusT PointObjectSetMgrC::AddPointAnyWay(uint32_t ulKey1, uint32_t ulKey2,
                                                                    const QuadTreePointC& o, bool* pbFull) {
    PointSetCollectionC* c;
    ItemBlockC b;
    uint8_t* pBlock = PointBlock(ulKey1, ulKey2, c, b);
    // The slower path opens the set again and returns the precise result, or stores the point if
    // the record interface can.
    if (!pBlock) return AddPointByRecord(ulKey1, ulKey2, o, pbFull);
    const uint32_t n = b.GetCount();
    // This path writes *pbFull only when the set is full, so the caller has to set it to false
    // beforehand.
    if (n >= b.GetCapacity()) {
        *pbFull = true;
        return S_OK;
    }
    StorePoint(pBlock, n, o);
    // The bytes were changed without WithSet, so its two closing steps, marking the collection and
    // dropping the parsed copy, are done by hand.
    c->SetModified(true);
    m_oParsed.Drop(ulKey1, ulKey2);
    return S_OK;
}

StatusT PointObjectSetMgrC::SplitByRecords(ItemSetRefC r[4], double dCX, double dCY, _ITEMID aIds[4]) {
    const uint32_t n = GetItemCount(r[0]);
    // Quadrant-0 records are packed to the front while the set is being read. ulKeep never passes
    // i, so a write hits only records already read. With quadrants 0, 2, 0, 1 record 0 stays,
    // record 2 is written to place 1, ulKeep ends at 2 and the last two places are removed.
    uint32_t ulKeep = 0;
    QuadTreePointC p;
    for (uint32_t i = 0; i < n; ++i) {
        if (ReadItem(r[0], i, p) < 0) return E_FAIL;
        const int q = PointQuadrant(p.m_dX, p.m_dY, dCX, dCY);
        StatusT hr;
        if (q == 0)
            hr = ulKeep == i ? S_OK : WriteItem(r[0], ulKeep, p);
        else
            hr = AddItem(r[q], p);
        if (hr < 0) return E_FAIL;
        if (q == 0) ++ulKeep;
    }
    // The test also avoids a call with a count of 0, which RemoveAt refuses as an invalid argument
    // when nothing has left the set.
    if (ulKeep < n && RemoveItems(r[0], ulKeep, n - ulKeep) < 0) return E_FAIL;
    for (int q = 0; q < 4; ++q) aIds[q] = r[q].oId;
    return S_OK;
}

bool PointObjectSetMgrC::SplitInOnePass(ItemSetRefC r[4], uint8_t* const pRecords, const uint32_t n, double dCX,
                                        double dCY) {
    // The four sets' places, looked up without use stamps: the stamps of the two-pass deal
    // below are given once the records are dealt, in its order.
    EntryT* aEntry[4];
    uint8_t* aTo[4];
    uint32_t aAt[4], aFrom[4];
    // All four places are found and checked before any byte is written. That is why the function
    // can still return false and let Split go on with another way.
    for (int q = 0; q < 4; ++q) {
        EntryT* e = aEntry[q] = PeekEntry(static_cast<int32_t>(r[q].oId.m_ulKey1));
        PointSetCollectionC* c = e ? e->pObject.get() : nullptr;
        uint8_t* p = c ? c->GetSlot(r[q].oId.m_ulKey2) : nullptr;
        ItemBlockC b;
        if (!p || b.Attach(p, c->GetSlotBytes()) < 0 || !b.HasBlock() || b.GetRecordSize() != kPointItemSize)
            return false;
        aTo[q] = p + kItemBlockHeaderSize;
        // The split set is refilled from its front, so it starts at place 0; the others go on
        // behind the records they already hold.
        aAt[q] = aFrom[q] = q == 0 ? 0 : b.GetCount();
        // How many records each set will get is not known yet, so every new set needs room for all
        // n. For quadrant 0 the records must still lie where the caller found them.
        if (q == 0 ? aTo[0] != pRecords : b.GetCount() + uint64_t(n) > b.GetCapacity()) return false;
    }
    // Record i goes to its set's next place, without a test per record (at random points a
    // coin toss for the branch predictor). A quadrant-0 record moves to the set's front, to a
    // place at or before its own: both halves of it are read before either is written.
    int64_t aLast[4] = {-1, -1, -1, -1};
    uint8_t* aPut[4];
    for (int q = 0; q < 4; ++q) aPut[q] = aTo[q] + static_cast<size_t>(aAt[q]) * kPointItemSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = pRecords + static_cast<size_t>(i) * kPointItemSize;
        const int q = PointQuadrant(DecodeF64(p + 12), DecodeF64(p + 20), dCX, dCY);
        // Two 16-byte pieces cover the 28-byte record and overlap: the head takes bytes 0 to 15,
        // the tail bytes 12 to 27. The shared four bytes are written twice with the same content.
        uint8_t aHead[16], aTail[16];
        static_assert(kPointItemSize <= 2 * sizeof aHead);
        std::memcpy(aHead, p, sizeof aHead);
        std::memcpy(aTail, p + kPointItemSize - sizeof aTail, sizeof aTail);
        uint8_t* const to = aPut[q];
        aPut[q] = to + kPointItemSize;
        std::memcpy(to, aHead, sizeof aHead);
        std::memcpy(to + kPointItemSize - sizeof aTail, aTail, sizeof aTail);
        // The index of the last record dealt to each quadrant; -1 stays for a quadrant that got
        // none. It gives the order of uses below.
        aLast[q] = i;
    }
    // Turns the write positions back into counts. For the split set this is the number of records
    // it keeps.
    for (int q = 0; q < 4; ++q) aAt[q] = static_cast<uint32_t>((aPut[q] - aTo[q]) / kPointItemSize);
    // The use stamps of the two-pass deal's look-ups: the set being split first (given by
    // Split's look-up), then the new sets that took records in quadrant order (their room
    // checked), again in the order the record-by-record split last used them (the places
    // found), and the split set last.
    int aOrder[3] = {1, 2, 3};
    std::sort(aOrder, aOrder + 3, [&](int x, int y) { return aLast[x] < aLast[y]; });
    for (int q = 1; q < 4; ++q)
        if (aAt[q] != aFrom[q]) Stamp(*aEntry[q]);
    for (int q : aOrder)
        if (aAt[q] != aFrom[q]) Stamp(*aEntry[q]);
    Stamp(*aEntry[0]);
    for (int q : aOrder)
        if (aAt[q] != aFrom[q]) NoteDealt(r[q].oId, aTo[q], aAt[q], *aEntry[q]->pObject);
    // When all records belong to quadrant 0 each was copied onto itself, so the set is unchanged
    // and is not noted as dealt.
    if (aAt[0] < n) NoteDealt(r[0].oId, pRecords, aAt[0], *aEntry[0]->pObject);
    return true;
}

StatusT PointObjectSetMgrC::Split(const _ITEMID& oSet, double dCX, double dCY, _ITEMID aIds[4]) {
    ItemSetRefC r[4];
    // After this call all four sets exist and r[0] is the split set itself, which the different
    // ways below all rely on.
    if (PrepareSplit(oSet, r) < 0) return E_FAIL;
    // The records are dealt to the quadrants' sets in one pass, with the bytes and the order
    // of uses of the collections that the record-by-record split gives: the set keeps its
    // quadrant-0 records in order at its front (the bytes behind its new count stay as they
    // were), each new set gets its records in order. That holds while the four sets'
    // collections are all cached: where one is not, the record-by-record split loads it and
    // the cache may write out and load again a collection between two records, and the file
    // takes those writes; so it splits then.
    for (int q = 0; q < 4; ++q)
        if (!IsCached(static_cast<int32_t>(r[q].oId.m_ulKey1)) || SplitWay() == SplitWayT::kByRecords)
            return SplitByRecords(r, dCX, dCY, aIds);
    PointSetCollectionC* c;
    ItemBlockC b;
    uint8_t* pBlock = PointBlock(r[0].oId, c, b);
    if (!pBlock) return SplitByRecords(r, dCX, dCY, aIds);
    // The count and the address are kept apart from b and c, because the look-ups further down
    // attach these two to other sets.
    const uint32_t n = b.GetCount();
    uint8_t* const pRecords = pBlock + kItemBlockHeaderSize;
    // A false result means that nothing was written, so the two-pass deal below still finds the
    // records in their first state.
    if (SplitWay() == SplitWayT::kAny && SplitInOnePass(r, pRecords, n, dCX, dCY)) {
        for (int q = 0; q < 4; ++q) aIds[q] = r[q].oId;
        return S_OK;
    }
    // The first pass only reads: it notes the quadrant of each record, the size of each share and
    // the last record of each quadrant. With the shares known, a new set needs room only for its
    // own records and not for all n.
    m_aSplitQuadrants.resize(n);
    uint32_t aCount[4] = {0, 0, 0, 0};
    int64_t aLast[4] = {-1, -1, -1, -1};
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = pRecords + static_cast<size_t>(i) * kPointItemSize;
        const int q = PointQuadrant(DecodeF64(p + 12), DecodeF64(p + 20), dCX, dCY);
        m_aSplitQuadrants[i] = static_cast<uint8_t>(q);
        ++aCount[q];
        aLast[q] = i;
    }
    // Every new set must take its records whole; else record by record, which fails where
    // a set is full.
    for (int q = 1; q < 4; ++q) {
        if (!aCount[q]) continue;
        // The sum is made in 64 bits so that it cannot wrap. Nothing has been written yet, so
        // changing to the record-by-record split is still possible.
        if (!PointBlock(r[q].oId, c, b) || b.GetCount() + uint64_t(aCount[q]) > b.GetCapacity())
            return SplitByRecords(r, dCX, dCY, aIds);
    }
    // Where each set's records go: the new sets behind their records, the split set from its
    // front. Looked up in the order the record-by-record split last used them, the split set
    // last (it read every record and shrinks at the end); nothing is written before all four
    // are had, and the look-ups of cached collections move none of them.
    uint8_t* aTo[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t aAt[4] = {0, 0, 0, 0};
    PointSetCollectionC* aColl[4] = {nullptr, nullptr, nullptr, nullptr};
    int aOrder[3] = {1, 2, 3};
    // With last records 4, -1 and 7 for quadrants 1, 2 and 3 the order is 2, 1, 3; quadrant 2 is
    // then passed over because it has no records.
    std::sort(aOrder, aOrder + 3, [&](int x, int y) { return aLast[x] < aLast[y]; });
    for (int q : aOrder) {
        if (!aCount[q]) continue;
        pBlock = PointBlock(r[q].oId, c, b);
        if (!pBlock) return E_FAIL;
        aTo[q] = pBlock + kItemBlockHeaderSize;
        aAt[q] = b.GetCount();
        aColl[q] = c;
    }
    pBlock = PointBlock(r[0].oId, c, b);
    // The quadrants were noted for the bytes at pRecords. If the split set now lay elsewhere, the
    // deal would read and write through an old address, so it stops before the first write.
    if (!pBlock || pBlock + kItemBlockHeaderSize != pRecords) return E_FAIL;
    aTo[0] = pRecords;
    aColl[0] = c;
    // If every record stays in quadrant 0, all are in place already and nothing has to be copied.
    if (aCount[0] < n) {
        // Record i goes to its set's next place, without a test per record (at random points a
        // coin toss for the branch predictor). A quadrant-0 record moves to its front, to a
        // place at or before its own, whose bytes were read already.
        for (uint32_t i = 0; i < n; ++i) {
            const int q = m_aSplitQuadrants[i];
            uint8_t aRecord[kPointItemSize];
            // Goes through a local copy because a quadrant-0 record may be its own target, and
            // memcpy needs areas that do not overlap.
            std::memcpy(aRecord, pRecords + static_cast<size_t>(i) * kPointItemSize, kPointItemSize);
            std::memcpy(aTo[q] + static_cast<size_t>(aAt[q]++) * kPointItemSize, aRecord, kPointItemSize);
        }
    }
    for (int q : aOrder)
        if (aCount[q]) NoteDealt(r[q].oId, aTo[q], aAt[q], *aColl[q]);
    // The count of the split set goes down only here, after all records have been read from it.
    if (aCount[0] < n) NoteDealt(r[0].oId, pRecords, aAt[0], *aColl[0]);
    for (int q = 0; q < 4; ++q) aIds[q] = r[q].oId;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Rectangle set manager

StatusT RectObjectSetMgrC::SetDataFile(DataFileC* pFile) {
    // Both managers work on the same file: the sets refer to rectangles by ids that the data
    // manager resolves.
    ObjectSetMgrC::SetDataFile(pFile);
    return m_oDataMgr.SetDataFile(pFile);
}

bool RectObjectSetMgrC::IsDirty() const { return ObjectSetMgrC::IsDirty() || m_oDataMgr.IsDirty(); }

void RectObjectSetMgrC::SetCacheLimit(const CacheLimitT& oLimit) {
    ObjectSetMgrC::SetCacheLimit(oLimit);
    m_oDataMgr.SetCacheLimit(oLimit);
}

StatusT RectObjectSetMgrC::SaveExtra() {
    // Stores the id of the data manager's header object, the link by which Load finds the
    // rectangles again. It is valid only if that manager was saved before.
    return m_oHeaderObject.WriteU32(static_cast<uint32_t>(m_oDataMgr.GetHeaderObject().GetId()));
}

StatusT RectObjectSetMgrC::LoadExtra() {
    uint32_t ulId = 0;
    StatusT hr = m_oHeaderObject.ReadU32(ulId);
    // Only notes the id. The data manager is loaded by Load after this manager's own header has
    // been read completely.
    if (hr >= 0) m_lDataMgrId = static_cast<int32_t>(ulId);
    return hr;
}

StatusT RectObjectSetMgrC::Load(int32_t lHeaderId, DataFileC* pFile) {
    StatusT hr = ObjectSetMgrC::Load(lHeaderId, pFile);
    if (hr < 0) return hr;
    // No stored data manager: the member only gets the file, so that rectangles can be added from
    // now on.
    if (m_lDataMgrId <= 0) return m_oDataMgr.SetDataFile(m_pFile);
    return m_oDataMgr.Load(m_lDataMgrId, m_pFile);
}

StatusT RectObjectSetMgrC::Save(DataFileC* pFile, int32_t* plId) {
    // The data manager goes first, because its header may get its id in this save, and SaveExtra
    // writes that id into the header of this manager.
    if (m_oDataMgr.Save(pFile ? pFile : m_pFile, nullptr) < 0) return E_FAIL;
    return ObjectSetMgrC::Save(pFile, plId);
}

StatusT RectObjectSetMgrC::Destroy() {
    // The rectangles go first; if that fails, the sets that refer to them are left in place.
    if (m_oDataMgr.Destroy() < 0) return E_FAIL;
    return ObjectSetMgrC::Destroy();
}

StatusT RectObjectSetMgrC::ReadRectOfEntry(const _ITEMID& oSet, uint32_t ulIndex, QuadTreeRectC& oRect) {
    ItemSetRefC r;
    r.oId = oSet;
    _ITEMID oRectId;
    // Two steps: the set gives only the id of the rectangle, and the data manager gives the
    // rectangle for it.
    if (ReadItem(r, ulIndex, oRectId) < 0) return E_FAIL;
    return m_oDataMgr.ReadRect(oRectId, oRect);
}

StatusT RectObjectSetMgrC::Split(const _ITEMID& oSet, double dCX, double dCY, _ITEMID aIds[4]) {
    ItemSetRefC r[4];
    if (PrepareSplit(oSet, r) < 0) return E_FAIL;
    const uint32_t n = GetItemCount(r[0]);
    uint32_t ulKeep = 0;
    _ITEMID oId;
    QuadTreeRectC oRect;
    for (uint32_t i = 0; i < n; ++i) {
        if (ReadItem(r[0], i, oId) < 0 || m_oDataMgr.ReadRect(oId, oRect) < 0) return E_FAIL;
        // Bit q of the mask stands for quadrant q. Unlike a point, a rectangle may lie in several
        // quadrants, and its id is then entered in several sets while the rectangle is stored
        // once.
        const unsigned m = RectQuadrants(oRect.m_dMinX, oRect.m_dMinY, oRect.m_dMaxX, oRect.m_dMaxY, dCX, dCY);
        uint32_t ulSets = 0;
        if (m & 1u) {
            // Ids that stay are packed to the front as in the split of points; ulKeep is never
            // above i, so no unread id is overwritten.
            if (ulKeep != i && WriteItem(r[0], ulKeep, oId) < 0) return E_FAIL;
            ++ulKeep;
            ++ulSets;
        }
        for (int q = 1; q < 4; ++q) {
            if (!(m & (1u << q))) continue;
            if (AddItem(r[q], oId) < 0) return E_FAIL;
            ++ulSets;
        }
        // Old count + sets that now hold it - the one set it was in.
        const uint32_t ulOld = oRect.m_ulLeafCount;
        // A rectangle held by 3 leaves whose part here goes to two quadrants gets 3 + 2 - 1 = 4.
        // If it stays in one quadrant the count does not change, but the record is still written.
        if (m_oDataMgr.SetLeafCount(oId, ulOld + ulSets - 1) < 0) return E_FAIL;
    }
    if (ulKeep < n && RemoveItems(r[0], ulKeep, n - ulKeep) < 0) return E_FAIL;
    for (int q = 0; q < 4; ++q) aIds[q] = r[q].oId;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Rectangle data manager

StatusT RectObjectDataMgrC::SaveHeader() {
    StatusT hr = m_oHeaderObject.WriteU16(2);
    if (hr >= 0) hr = m_oHeaderObject.WriteU32(static_cast<uint32_t>(m_lCurrentId));
    if (hr >= 0) hr = m_oHeaderObject.WriteU32(m_ulRectCount);
    if (hr >= 0) hr = m_oHeaderObject.WriteU32(m_ulPerObject);
    if (hr >= 0) hr = BaseT::SaveHeader();
    return hr;
}

StatusT RectObjectDataMgrC::LoadHeader() {
    uint16_t usVersion = 0;
    uint32_t ulCurrent = 0, ulCount = 0, ulPer = 0;
    StatusT hr = m_oHeaderObject.ReadU16(usVersion);
    if (hr >= 0) hr = m_oHeaderObject.ReadU32(ulCurrent);
    if (hr >= 0) hr = m_oHeaderObject.ReadU32(ulCount);
    if (hr >= 0) hr = m_oHeaderObject.ReadU32(ulPer);
    if (hr < 0) return hr;
    // The number of records per object fixes the size of the index table and so the place of the
    // block behind it. Data written with another number could not be located.
    if (usVersion != 2 || ulPer != kRectRecordsPerObject) return E_FAIL;
    if ((hr = BaseT::LoadHeader()) < 0) return hr;
    m_lCurrentId = static_cast<int32_t>(ulCurrent);
    m_ulRectCount = ulCount;
    return S_OK;
}

bool RectObjectDataMgrC::IsDirty() const { return m_bDirty || CacheModified(); }

StatusT RectObjectDataMgrC::Destroy() {
    StatusT hr = BaseT::Destroy();
    // The count and the current id are reset even when the base class reports an error, so later
    // additions do not go to an old object.
    m_ulRectCount = 0;
    m_lCurrentId = -1;
    return hr < 0 ? E_FAIL : S_OK;
}

bool RectObjectDataMgrC::Accept(DataObjectC& o) {
    if (o.GetLength() != kRectObjectSize || !o.GetData()) return false;
    ItemBlockC b;
    const uint32_t N = kRectRecordsPerObject;
    // An object starts with a table of N u32 entries, followed by an item block. With N = 576 the
    // table takes 2304 bytes and the block header starts at byte 2304.
    if (b.Attach(o.GetData() + 4 * N, kRectObjectSize - 4 * N) < 0 || !b.HasBlock()) return false;
    if (b.GetRecordSize() != kRectItemSize || b.GetCapacity() != N) return false;
    const uint32_t n = b.GetCount();
    // A table entry holds the record's position plus 1, and 0 marks a free entry. A value above
    // the count would point behind the last record.
    for (uint32_t e = 0; e < N; ++e)
        if (DecodeU32(o.GetData() + 4 * e) > n) return false;
    return true;
}

StatusT RectObjectDataMgrC::AddRect(QuadTreeRectC& oRect, _ITEMID& oId) {
    const uint32_t N = kRectRecordsPerObject;
    // Only the current object is tried; when it is missing or full, a new one is made and becomes
    // the current one.
    DataObjectC* pObject = m_lCurrentId >= 1 ? GetObject(m_lCurrentId) : nullptr;
    ItemBlockC b;
    if (pObject) b.Attach(pObject->GetData() + 4 * N, kRectObjectSize - 4 * N);
    if (!pObject || !b.HasBlock() || b.GetFreeCount() == 0) {
        if (!m_pFile) return E_FAIL;
        // Header and a zeroed index table before the cache takes the object over: the
        // bytes SetLength adds are not cleared.
        DataObjectC oNew(m_pFile, 0);
        if (!oNew.SetLength(static_cast<int32_t>(kRectObjectSize), 0)) return E_FAIL;
        std::memset(oNew.GetData(), 0, kRectObjectSize);
        ItemBlockHeaderT h;
        h.ulRecordSize = kRectItemSize;
        h.ulCapacity = N;
        ItemBlockC::StoreHeader(h, oNew.GetData() + 4 * N);
        oNew.SetModified(true);
        if (AdoptObject(oNew) < 0) return E_FAIL;
        m_lCurrentId = oNew.GetId();
        SetDirty(true);
        // Fetched again through the manager, because AdoptObject hands the content of oNew to the
        // cache and the record must go into the cached object.
        pObject = GetObject(m_lCurrentId);
        if (!pObject || b.Attach(pObject->GetData() + 4 * N, kRectObjectSize - 4 * N) < 0) return E_FAIL;
    }
    if (b.Append(oRect) < 0) return E_FAIL;
    // After the append the count equals the new record's position plus 1, which is just the value
    // the table stores.
    const uint32_t p = b.GetCount();
    uint8_t* pTable = pObject->GetData();
    // Without earlier removals entry p - 1 is free and no search is needed. After a removal it may
    // be taken: entries 0, 1, 2 with one more record give p = 3, entry 2 is in use, and the search
    // finds entry 0.
    uint32_t e = p - 1;
    if (DecodeU32(pTable + 4 * e) != 0) {
        e = 0;
        while (e < N && DecodeU32(pTable + 4 * e) != 0) ++e;
        if (e == N) return E_FAIL;
    }
    EncodeU32(pTable + 4 * e, p);
    // The id names the table entry and not the position, so it stays valid when a removal moves
    // the records.
    oId = _ITEMID(static_cast<uint32_t>(m_lCurrentId), e);
    ++m_ulRectCount;
    pObject->SetModified(true);
    SetDirty(true);
    return S_OK;
}

StatusT RectObjectDataMgrC::Locate(const _ITEMID& oId, DataObjectC*& pObject, ItemBlockC& b, uint32_t& ulPos) {
    const uint32_t N = kRectRecordsPerObject;
    pObject = static_cast<int32_t>(oId.m_ulKey1) > 0 ? GetObject(static_cast<int32_t>(oId.m_ulKey1)) : nullptr;
    if (!pObject) return E_FAIL;
    // An entry outside the table is an invalid argument; an entry that is free or points past the
    // records gives E_FAIL below.
    if (oId.m_ulKey2 >= N) return E_INVALIDARG;
    if (b.Attach(pObject->GetData() + 4 * N, kRectObjectSize - 4 * N) < 0) return E_FAIL;
    const uint32_t v = DecodeU32(pObject->GetData() + 4 * oId.m_ulKey2);
    if (v == 0 || v > b.GetCount()) return E_FAIL;
    // The stored value counts from 1, the block from 0. The pointer and the view handed out with
    // it hold only until the cache changes.
    ulPos = v - 1;
    return S_OK;
}

StatusT RectObjectDataMgrC::ReadRect(const _ITEMID& oId, QuadTreeRectC& oRect) {
    DataObjectC* o;
    ItemBlockC b;
    uint32_t ulPos;
    StatusT hr = Locate(oId, o, b, ulPos);
    if (hr < 0) return hr;
    return b.ReadAt(ulPos, oRect);
}

StatusT RectObjectDataMgrC::ReadRectRecord(const _ITEMID& oId, RectRecordT& o) {
    DataObjectC* pObject;
    ItemBlockC b;
    uint32_t ulPos;
    StatusT hr = Locate(oId, pObject, b, ulPos);
    if (hr < 0) return hr;
    // The bytes QuadTreeRectC::Load reads: key 1, type, key 2, the box, leaf count.
    const uint8_t* p = b.RecordAt(ulPos);
    // The fields are decoded at fixed offsets without building a record object, so the block must
    // have exactly the expected record size.
    if (!p || b.GetRecordSize() != kRectItemSize) return E_FAIL;
    o.ulKey1 = DecodeU32(p);
    o.lType = static_cast<int32_t>(DecodeU32(p + 4));
    o.ulKey2 = DecodeU32(p + 8);
    o.dMinX = DecodeF64(p + 12);
    o.dMinY = DecodeF64(p + 20);
    o.dMaxX = DecodeF64(p + 28);
    o.dMaxY = DecodeF64(p + 36);
    o.ulLeafCount = DecodeU32(p + 44);
    return S_OK;
}

StatusT RectObjectDataMgrC::WriteRect(const _ITEMID& oId, QuadTreeRectC& oRect) {
    DataObjectC* o;
    ItemBlockC b;
    uint32_t ulPos;
    StatusT hr = Locate(oId, o, b, ulPos);
    if (hr < 0) return hr;
    if ((hr = b.WriteAt(ulPos, oRect)) < 0) return hr;
    o->SetModified(true);
    // Parsed rectangle sets hold copies of these records. The generation moves on with each change
    // to a stored rectangle, including a new leaf count.
    ++m_ulGeneration;
    return S_OK;
}

StatusT RectObjectDataMgrC::RemoveRect(const _ITEMID& oId) {
    DataObjectC* o;
    ItemBlockC b;
    uint32_t ulPos;
    StatusT hr = Locate(oId, o, b, ulPos);
    if (hr < 0) return hr;
    if ((hr = b.RemoveAt(ulPos, 1)) < 0) return hr;
    uint8_t* pTable = o->GetData();
    // The entry is freed before the loop, so its old value takes no part in the renumbering.
    EncodeU32(pTable + 4 * oId.m_ulKey2, 0);
    for (uint32_t e = 0; e < kRectRecordsPerObject; ++e) {
        const uint32_t v = DecodeU32(pTable + 4 * e);
        // The block closed the gap by moving later records down one place, and their entries
        // follow. Entries 1, 2, 3 become 0, 1, 2 when the first one is removed; the ids of the
        // other two stay valid.
        if (v > ulPos + 1) EncodeU32(pTable + 4 * e, v - 1);
    }
    if (m_ulRectCount) --m_ulRectCount;
    o->SetModified(true);
    SetDirty(true);
    ++m_ulGeneration;
    return S_OK;
}

uint32_t RectObjectDataMgrC::GetLeafCount(const _ITEMID& oId) {
    QuadTreeRectC r;
    // The failure comes back in the same return value as the count, so callers must compare with
    // E_FAIL cast to unsigned before using the number.
    if (ReadRect(oId, r) < 0) return static_cast<uint32_t>(E_FAIL);
    return r.m_ulLeafCount;
}

StatusT RectObjectDataMgrC::SetLeafCount(const _ITEMID& oId, uint32_t ulCount) {
    QuadTreeRectC r;
    StatusT hr = ReadRect(oId, r);
    if (hr < 0) return hr;
    r.m_ulLeafCount = ulCount;
    // The whole record is read and written back, so the keys and the box stay as stored and only
    // the count differs.
    return WriteRect(oId, r);
}

// ---------------------------------------------------------------------------------------
// Parsed sets

StatusT PointObjectSetMgrC::ParseSet(const _ITEMID& oId, RecordsT& pRecords) {
    ItemSetRefC r;
    r.oId = oId;
    return WithSet(r, [&](ItemBlockC& b) {
        const uint32_t n = b.GetCount();
        // Room for all records is made first, then each is decoded straight from the block bytes:
        // three 4-byte fields, then X at 12 and Y at 20, 28 bytes in all.
        pRecords = RecordsT(SetT::Make(n));
        if (!pRecords) return E_OUTOFMEMORY;
        PointRecordT* a = pRecords.Edit()->data();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = b.RecordAt(i);
            PointRecordT& o = a[i];
            o.ulKey1 = DecodeU32(p);
            o.lType = DecodeI32(p + 4);
            o.ulKey2 = DecodeU32(p + 8);
            o.dX = DecodeF64(p + 12);
            o.dY = DecodeF64(p + 20);
        }
        return S_OK;
    });
}

StatusT RectObjectSetMgrC::ParseSet(const _ITEMID& oId, RecordsT& pRecords) {
    ItemSetRefC r;
    r.oId = oId;
    // The two work buffers are members and keep their memory from one parse to the next.
    std::vector<_ITEMID>& aIds = m_aParseIds;
    // The ids are copied out while the set is open. The rectangles are read after it has been
    // closed, so no pointer into the block is held during those look-ups.
    StatusT hr = WithSet(r, [&](ItemBlockC& b) {
        const uint32_t n = b.GetCount();
        aIds.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = b.RecordAt(i);
            aIds[i] = _ITEMID(DecodeU32(p), DecodeU32(p + 4));
        }
        return S_OK;
    });
    if (hr < 0) return hr;
    pRecords = RecordsT(SetT::Make(static_cast<uint32_t>(aIds.size())));
    if (!pRecords) return E_OUTOFMEMORY;
    SetT& a = *pRecords.Edit();
    // Read grouped by the data object that stores them, so that each object is fetched once
    // even from a cache of seven; in set order within an object.
    std::vector<uint32_t>& aOrder = m_aParseOrder;
    aOrder.resize(a.size());
    for (uint32_t i = 0; i < aOrder.size(); ++i) aOrder[i] = i;
    std::sort(aOrder.begin(), aOrder.end(), [&](uint32_t x, uint32_t y) {
        return aIds[x].m_ulKey1 != aIds[y].m_ulKey1 ? aIds[x].m_ulKey1 < aIds[y].m_ulKey1 : x < y;
    });
    for (uint32_t i : aOrder) {
        RectRecordT oRecord;
        // An unreadable rectangle does not fail the parse; its record stays unread, and
        // RectLeafIteratorC::Next fails when it comes to it.
        if (m_oDataMgr.ReadRectRecord(aIds[i], oRecord) < 0) continue;
        a[i] = oRecord;
        // A read rectangle's entry lies below 576 (ReadRect refuses others).
        const auto base =
            m_oSerialBases.try_emplace(aIds[i].m_ulKey1, uint32_t(m_oSerialBases.size()) * kRectRecordsPerObject);
        // Each data object gets its own range of 576 serials in the order of first sight: the
        // third object starts at 1152, so its entry 5 has serial 1157. The same rectangle thus has
        // one serial in every set that holds it, which the marks of returned rectangles need.
        a.aSerials[i] = base.first->second + aIds[i].m_ulKey2;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Leaf iterators

namespace {

bool TakeWindow(const EnvelopeC& w, double a[4]) {
    // Without a horizontal box the array is left untouched and the iterators do not filter,
    // whatever height range the envelope has.
    if (!w.HasXYBox()) return false;
    a[0] = w.GetMinX();
    a[1] = w.GetMinY();
    a[2] = w.GetMaxX();
    a[3] = w.GetMaxY();
    return true;
}

}  // namespace

StatusT PointLeafIteratorC::SetSet(const _ITEMID& oSet, PointObjectSetMgrC* pOwner) {
    m_oSet = ItemSetRefC();
    m_oSet.oId = oSet;
    m_oSet.pOwner = pOwner;
    m_pOwner = pOwner;
    return pOwner ? S_OK : E_FAIL;
}

bool PointLeafIteratorC::InWindow(const PointRecordT& p) const {
    // All four edges belong to the window, so a point exactly on the border is returned.
    return p.dX >= m_aWindow[0] && p.dX <= m_aWindow[2] && p.dY >= m_aWindow[1] && p.dY <= m_aWindow[3];
}

StatusT PointLeafIteratorC::Begin(const EnvelopeC& oWindow, const Point3DC& oQuery, const _ITEMID& oSet,
                                  PointObjectSetMgrC* pOwner) {
    m_aOrder.clear();
    m_pRecords.reset();
    // Position -1 stands before the first record; Next moves forward before it reads.
    m_lPosition = -1;
    if (SetSet(oSet, pOwner) < 0) return E_FAIL;
    m_bWindow = TakeWindow(oWindow, m_aWindow);
    m_bQuery = oQuery.HasXY();
    m_dQX = oQuery.GetX();
    m_dQY = oQuery.GetY();
    // The records as they stand now: no pointer into the collection cache is kept.
    if (pOwner->GetRecords(oSet, m_pRecords) < 0) return E_FAIL;
    // Without a query point the records come in set order and Next applies the window as it goes,
    // so no list is built.
    if (!m_bQuery) return S_OK;
    const PointObjectSetMgrC::SetT& a = *m_pRecords;
    for (uint32_t i = 0; i < a.size(); ++i) {
        const PointRecordT& p = a[i];
        if (m_bWindow && !InWindow(p)) continue;
        const double dx = p.dX - m_dQX, dy = p.dY - m_dQY;
        // Index and distance are kept together, so Next and PeekDistance need not compute the
        // distance again.
        m_aOrder.push_back({i, std::sqrt(dx * dx + dy * dy)});
    }
    // Only the distance is compared, so the order among points at equal distance is not defined.
    std::sort(m_aOrder.begin(), m_aOrder.end(),
              [](const PairT& x, const PairT& y) { return x.dDistance < y.dDistance; });
    return S_OK;
}

StatusT PointLeafIteratorC::Next(QuadTreePointC& oRecord, double& dDistance) {
    const int64_t n = m_bQuery ? static_cast<int64_t>(m_aOrder.size()) : static_cast<int64_t>(RecordCount());
    // The position does not move past the last entry, so further calls at the end fail in the same
    // way.
    if (m_lPosition + 1 >= n) return E_FAIL;
    ++m_lPosition;
    const PointObjectSetMgrC::SetT& a = *m_pRecords;
    // The window was already applied when the sorted list was built, so each entry of it can be
    // returned directly.
    if (m_bQuery) {
        const PairT& pr = m_aOrder[static_cast<size_t>(m_lPosition)];
        a[pr.ulIndex].CopyTo(oRecord);
        dDistance = pr.dDistance;
        return S_OK;
    }
    while (m_bWindow && !InWindow(a[static_cast<size_t>(m_lPosition)])) {
        if (m_lPosition + 1 >= n) return E_FAIL;
        ++m_lPosition;
    }
    a[static_cast<size_t>(m_lPosition)].CopyTo(oRecord);
    // Without a query point there is nothing to measure from, and the distance is reported as 0.
    dDistance = 0;
    return S_OK;
}

StatusT PointLeafIteratorC::GetCurrent(QuadTreePointC& oRecord, double& dDistance) const {
    const int64_t n = m_bQuery ? static_cast<int64_t>(m_aOrder.size()) : static_cast<int64_t>(RecordCount());
    // Fails before the first Next, when the position is still -1.
    if (m_lPosition < 0 || m_lPosition >= n) return E_FAIL;
    const PointObjectSetMgrC::SetT& a = *m_pRecords;
    if (m_bQuery) {
        const PairT& pr = m_aOrder[static_cast<size_t>(m_lPosition)];
        a[pr.ulIndex].CopyTo(oRecord);
        dDistance = pr.dDistance;
    } else {
        a[static_cast<size_t>(m_lPosition)].CopyTo(oRecord);
        dDistance = 0;
    }
    return S_OK;
}

bool PointLeafIteratorC::PeekDistance(double& d) const {
    // Looks one entry ahead without moving. There is an answer only with a query point, as only
    // then are the entries sorted by distance.
    if (!m_bQuery || m_lPosition + 1 >= static_cast<int64_t>(m_aOrder.size())) return false;
    d = m_aOrder[static_cast<size_t>(m_lPosition + 1)].dDistance;
    return true;
}

StatusT RectLeafIteratorC::SetSet(const _ITEMID& oSet, RectObjectSetMgrC* pOwner) {
    m_oSet = ItemSetRefC();
    m_oSet.oId = oSet;
    m_oSet.pOwner = pOwner;
    m_pOwner = pOwner;
    return pOwner ? S_OK : E_FAIL;
}

StatusT RectLeafIteratorC::Begin(const EnvelopeC& oWindow, const Point3DC& oQuery, const _ITEMID& oSet,
                                 RectObjectSetMgrC* pOwner) {
    m_pRecords.reset();
    m_lPosition = -1;
    if (SetSet(oSet, pOwner) < 0) return E_FAIL;
    // This iterator has no order by distance, so a query point is refused instead of being
    // ignored.
    if (oQuery.HasXY()) return E_FAIL;
    m_bWindow = TakeWindow(oWindow, m_aWindow);
    m_aInWindow.clear();
    if (pOwner->GetRecords(oSet, m_pRecords) < 0) return E_FAIL;
    // The positions of the records that meet the window (and of those that could not be
    // read, at which Next fails), tested without a branch on the outcome.
    const RectObjectSetMgrC::SetT& a = *m_pRecords;
    m_aInWindow.resize(a.size() + 1);
    uint32_t* out = m_aInWindow.data();
    size_t n = 0;
    const double x0 = m_aWindow[0], y0 = m_aWindow[1], x1 = m_aWindow[2], y1 = m_aWindow[3];
    for (size_t k = 0; k < a.size(); ++k) {
        const RectRecordT& r = a[k];
        // Each index is written at out[n], but n moves on only if the record is kept; otherwise
        // the next index overwrites it. If of four records 1 and 3 are kept, the list ends as 1, 3
        // with n = 2.
        out[n] = static_cast<uint32_t>(k);
        // Touching counts as meeting: a rectangle that begins at x = 10 meets a window that ends
        // there. Without a window the outcome is overruled in the next line.
        const bool bMeets = !(r.dMaxX < x0) & !(r.dMinX > x1) & !(r.dMaxY < y0) & !(r.dMinY > y1);
        n += static_cast<size_t>(bMeets | !a.IsRead(k) | !m_bWindow);
    }
    m_aInWindow.resize(n);
    return S_OK;
}

StatusT RectLeafIteratorC::Next(QuadTreeRectC& oRecord, double& dDistance) {
    // The marks belong to the manager and not to the iterator, so a rectangle entered in several
    // leaves comes back once across the iterators sharing that manager. One with a leaf count
    // below 2 is in no second leaf and needs no mark.
    RectMarksC& oMarks = m_pOwner->GetReturnedList();
    const int64_t n = m_pRecords ? static_cast<int64_t>(m_aInWindow.size()) : 0;
    while (m_lPosition + 1 < n) {
        ++m_lPosition;
        const size_t k = m_aInWindow[static_cast<size_t>(m_lPosition)];
        const RectRecordT& r = (*m_pRecords)[k];
        // The failure is checked before the leaf count is used, because an unread record has no
        // stored values to go by.
        if (!m_pRecords->IsRead(k)) return E_FAIL;
        // Told apart by the stored rectangle, not only by its keys: two rectangles with equal
        // keys are two items and each comes back.
        if (r.ulLeafCount >= 2 && !oMarks.FirstTime(m_pRecords->aSerials[k])) continue;
        r.CopyTo(oRecord);
        dDistance = 0;
        return S_OK;
    }
    return E_FAIL;
}

}  // namespace GMP
