// Block cache: one process-wide pool of 50 entries in most-recently-used order.
//
// An entry is keyed by (table handle, open generation, block number). The generation is
// taken at every open, so a descriptor number that Linux reuses at once never matches an
// entry of a closed table. Eviction takes the last entry and writes it back first when it
// is dirty; a failed write-back is returned and the entry keeps its data. A small hash
// index beside the list finds the entry of a block without walking the list.
//
// Beneath the cache, each open table keeps the clean images of blocks as this process last
// read them from its file or wrote them there, so that a miss copies 1 KB instead of
// reading the file. An image is exactly the file's bytes: every write into the block area
// first forgets the images it overlaps (KS7_StoreForget), a block written whole is kept as
// written, and the images are dropped wherever the cache drops the table's entries (a
// change by another handle seen through the change counter, an open or close, a fork).
// An image also keeps the entry layout that the cache parsed from the same bytes, with the
// key types it was parsed with, and the stamp of those bytes, so that a block loaded again
// is neither parsed nor checked again: only bytes that come from the file again are. The
// offsets of a layout of up to 63 entries are kept as they are (a record leaf holds fewer, a
// leaf of short key texts about as many), so a load or a view of the image reads them instead
// of walking its entries' lengths again.
// The cache's capacity and order are unchanged: the store serves its misses, and takes the
// edits of blocks the cache does not hold where their writes only lend the image to a
// pending page (an exclusive handle outside a journal epoch, in write mode 0 or 3; see
// WritesOnlyLend): such a block, an index leaf met once between many others, is changed
// where it lies and not copied into the cache and out again. The store holds at most a fixed number of bytes for the whole process (images,
// layouts and their index, KS7_IMAGE_STORE_BYTES); once the bound is reached, a new image
// takes the place of one not used for a while (a clock over the slots).
#include "table/KS7_Table.h"

#include "table/KS7_Journal.h"

#include "Bss_Uti/BSS_UTI_Codec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <pthread.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The last cache stamp given out.
uint64_t g_ks7BlockStamps = 0;
// The changes of the images' bytes so far, of any table: each change of a table's images
// marks the table's entry of the store with the count it raised (KS7_ImagesChangedAt).
uint64_t g_ks7ImageChanges = 0;

namespace {

// --- Store of clean block images
//
// The images live in one pool of slots for the process, allocated in groups up to the
// bound and reused from the least recently used on. One index for the process finds the
// slot of (table, open generation, block): open addressing over twice as many places as
// there are slots, grown with the pool and counted within the bound, so that what the
// index costs follows the images held and not the size of the files.
//
// Beside it, each table holding images keeps a block map of its current open: the slot of
// every block below the map's length (kNone for none), 4 bytes a block. The images of such
// blocks are in the map alone, not in the index: a look-up or a new image of one reads or
// writes one word of a small array instead of a place of the index, which at random lies
// outside the processor's caches once the pool grows, and which the fetch of the image would
// wait for. The maps of all tables together hold at most two words a slot (counted within
// the bound); a map grows only within that share, and the images past it (and those of an
// earlier open) are in the index.

constexpr uint32_t kGroupImages = 64;     // slots allocated together
constexpr uint32_t kNone = UINT32_MAX;    // an empty place of the index, or no slot
constexpr uint32_t kGone = UINT32_MAX - 1;   // a place whose image went (probes pass it)
// Entries whose offsets an image keeps: with the end offset, 64 of 16 bits (128 bytes a slot).
constexpr int32_t kKeptEntries = 63;

// The fields a look-up reads (owner, stamp, layout state) share the slot's first cache line,
// the kept offsets the next two; its bytes lie apart, in its group's run of bytes (BytesOf):
// a slot not used for a while costs the lines its look-up and its edit touch, and none that
// only one field lies on.
struct alignas(64) ImageT {
    uint64_t stamp;    // the stamp these bytes had in the cache
    const KS7_TABLE* table;   // owner, null while the slot is free
    uint64_t gen;             // the owner's open generation
    int32_t block;
    uint32_t nextFree;        // free slots: the next free one
    bool used;                // read or kept since the clock hand passed it
    bool lent;                // a pending page of the file may read these bytes
    int8_t layState;   // as the cache entry's: 0 none, 1 parsed, -1 bad
    uint16_t count;    // entries of the parsed layout
    uint8_t layTypes[22];
    uint32_t bytesAt;  // how far behind this head the slot's bytes lie (BytesBehind)
    // Its offsets off[0..count] when count <= kKeptEntries, else none (they follow from the
    // entries' lengths).
    alignas(64) uint16_t off[kKeptEntries + 1];
};
static_assert(sizeof(ImageT::off) == 128, "the kept offsets take 128 bytes of a slot");
static_assert(sizeof(ImageT) == 64 + 128, "a slot is its head line and its offsets");

// A group of slots: their heads, then their bytes one behind the other in slot order. Slots
// taken one after the other for the blocks of a bulk write lie in a row, so that the pending
// pages that read those images go to the file as a few long parts of one write.
struct ImageGroupT {
    ImageT heads[kGroupImages];
    alignas(64) uint8_t bytes[kGroupImages][KS7_BLOCK_SIZE];
};
constexpr uint64_t kSlotBytes = sizeof(ImageT) + KS7_BLOCK_SIZE;   // what a slot holds
static_assert(offsetof(ImageGroupT, bytes) == kGroupImages * sizeof(ImageT), "a group's bytes follow its heads");

// The bytes of slot `slot`, whose head is `head`: as far behind the head as the heads after
// it and the bytes before its own, found from the head's address alone (no load of the
// group, which a look-up or a prefetch would otherwise wait for).
uint8_t* BytesBehind(const ImageT& head, uint32_t slot) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&head)) + offsetof(ImageGroupT, bytes) +
           size_t(slot % kGroupImages) * (KS7_BLOCK_SIZE - sizeof(ImageT));
}

// The kept offsets of a slot to a layout's and back, all of them at once (a layout's offsets
// lie below the node's size, so a signed pack of two words keeps each one as it is); those
// past the end offset are never read.
static_assert(sizeof(ImageT::off) / sizeof(uint16_t) % 8 == 0);
inline void WidenOffsets(const uint16_t* from, int32_t* to) {
    constexpr size_t n = sizeof(ImageT::off) / sizeof(uint16_t);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (size_t k = 0; k < n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi16(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 4), _mm_unpackhi_epi16(v, zero));
    }
#else
    for (size_t k = 0; k < n; ++k) to[k] = from[k];
#endif
}
inline void NarrowOffsets(const int32_t* from, uint16_t* to, int32_t count) {
    constexpr size_t n = sizeof(ImageT::off) / sizeof(uint16_t);
#if defined(__SSE2__)
    (void)count;
    for (size_t k = 0; k < n; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_packs_epi32(a, b));
    }
#else
    for (size_t k = 0; k <= size_t(count) && k < n; ++k) to[k] = uint16_t(from[k]);
#endif
}

// A place of the index: the slot, and the block and open generation its image is of. The
// generation names one open of one table (every open takes a new one), so a probe tells
// its image from every other by the place alone, without reading the slots (which lie far
// apart in memory): the image's bytes and its header can then be fetched together.
struct PlaceT {
    uint32_t slot;
    int32_t block;
    uint64_t gen;
};

struct StoresT {
    std::vector<std::unique_ptr<ImageGroupT>> groups;
    uint32_t slots = 0;                            // allocated: groups.size() * kGroupImages
    uint32_t freeHead = kNone;
    uint32_t hand = 0;                             // the clock hand over the slots
    uint64_t imagesHeld = 0;
    // The images each table holds (tables holding none are left out): a close drops a
    // table's images without walking every slot of the pool when it holds none, and stops
    // walking once it has dropped them all. A few tables hold images at a time.
    struct OwnerT {
        const KS7_TABLE* table;
        uint32_t images;
        int32_t topBlock;   // no image of the table is of a later block (while it holds any)
        uint64_t gen;       // the open generation of its first image
        bool oneGen;        // every image it holds is of that generation
        // The block map of open generation mapGen: map[b] is the slot of the image of
        // (table, mapGen, b), kNone when there is none.
        uint64_t mapGen;
        std::vector<uint32_t> map;
        bool spilled = false;   // an image of mapGen was entered into the index (past the map)
        // The count of g_ks7ImageChanges at the last change of the table's images (or at the
        // entry's start: an entry made anew names no bytes an earlier one held).
        uint64_t changedAt = ++g_ks7ImageChanges;
        // Does the block map name the slot of (table, gen, block)?
        bool maps(uint64_t gen, int32_t block) const { return mapGen == gen && uint32_t(block) < map.size(); }
    };
    std::vector<OwnerT> owners;
    uint64_t mapWords = 0;                         // the words of all block maps
    std::vector<PlaceT> index;                     // slot numbers (kNone, kGone) and blocks
    uint32_t gone = 0;                             // kGone places of the index
    uint64_t bound = KS7_IMAGE_STORE_BYTES;
    uint64_t peak = 0, evictions = 0, finds = 0, slotReads = 0, forgotten = 0, dropVisits = 0, visits = 0;
    // The image whose layout the cache's view layout holds; null once that image's bytes or
    // layout change or its slot is let go.
    const ImageT* viewed = nullptr;
    // The image the last prefetch found (its owner, open generation, block and slot): the
    // look-up of that block that mostly follows takes the slot while it still holds that
    // image, without a second probe.
    struct FetchedT {
        const KS7_TABLE* table = nullptr;
        uint64_t gen = 0;
        int32_t block = -1;
        uint32_t slot = 0;
    } fetched;
    ImageT& at(uint32_t i) { return groups[i / kGroupImages]->heads[i % kGroupImages]; }
    uint8_t* bytes(uint32_t i) { return BytesBehind(at(i), i); }
    // The slots with their share of the block maps, and the index.
    static uint64_t Bytes(uint64_t slots, uint64_t places) {
        return slots * (kSlotBytes + kMapWordsPerSlot * sizeof(uint32_t)) + places * sizeof(PlaceT);
    }
    static constexpr uint64_t kMapWordsPerSlot = 2;
    uint64_t held() const { return Bytes(slots, index.capacity()); }
    void notePeak() { peak = std::max(peak, held()); }
};
// Never destroyed: a table closed by a static destructor at exit still finds it.
StoresT& Stores() {
    static StoresT* stores = new StoresT;
    return *stores;
}

// The bytes of the image in slot m.
uint8_t* BytesOf(const ImageT& m) { return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&m)) + m.bytesAt; }

// The count of the images t holds, null when it holds none.
StoresT::OwnerT* OwnerOf(StoresT& all, const KS7_TABLE* t) {
    for (StoresT::OwnerT& o : all.owners)
        if (o.table == t) return &o;
    return nullptr;
}

// t's images change (or one goes): its entry of the store is marked with a new count.
void NoteChange(StoresT& all, const KS7_TABLE* t) {
    if (StoresT::OwnerT* o = OwnerOf(all, t)) o->changedAt = ++g_ks7ImageChanges;
}

// The entry of t among the owners: where it was found last (they move as tables come and
// go), else looked for. Null when t holds no image.
const StoresT::OwnerT* OwnerHinted(StoresT& all, const KS7_TABLE* t) {
    if (const uint32_t at = t->imageOwnerAt; at < all.owners.size() && all.owners[at].table == t)
        return &all.owners[at];
    const StoresT::OwnerT* o = OwnerOf(all, t);
    if (o) t->imageOwnerAt = uint32_t(o - all.owners.data());
    return o;
}

// Lets go of o's block map.
void DropMap(StoresT& all, StoresT::OwnerT& o) {
    all.mapWords -= o.map.capacity();
    std::vector<uint32_t>().swap(o.map);
    o.spilled = false;
}

// o holds no image now: its entry goes.
void RemoveOwner(StoresT& all, StoresT::OwnerT* o) {
    DropMap(all, *o);
    if (o != &all.owners.back()) *o = std::move(all.owners.back());
    all.owners.pop_back();
}

uint32_t* Probe(StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block);

// o's block map made to reach block, when the maps' share allows: whether it does. The
// blocks it grows by (at least twice as many as it had: the probes stay a few a block) take
// their images out of the index, where they were entered while the map was shorter.
bool MapCovers(StoresT& all, StoresT::OwnerT& o, int32_t block) {
    if (uint32_t(block) < o.map.size()) return true;
    if (block < 0) return false;
    const uint64_t have = o.map.capacity(), want = uint64_t(block) + 1;
    const uint64_t others = all.mapWords - have, slotShare = StoresT::kMapWordsPerSlot * all.slots;
    const uint64_t share = slotShare > others ? slotShare - others : 0;
    const uint64_t words = std::min(std::max({want, 2 * have, uint64_t(256)}), share);
    if (words < want) return false;
    std::vector<uint32_t> grown;
    try {
        grown.reserve(words);
    } catch (const std::bad_alloc&) {
        return false;
    }
    grown.assign(o.map.begin(), o.map.end());
    grown.resize(words, kNone);
    for (int64_t b = int64_t(o.map.size()), top = o.spilled ? std::min<int64_t>(o.topBlock, int64_t(words) - 1) : -1;
         b <= top; ++b)
        if (uint32_t* place = Probe(all, o.table, o.mapGen, int32_t(b))) {
            grown[size_t(b)] = *place;
            *place = kGone;
            ++all.gone;
        }
    all.mapWords += grown.capacity() - have;
    o.map.swap(grown);
    return true;
}

// t holds one image more (step 1, of the given block and open generation) or one less (-1).
void CountImage(StoresT& all, const KS7_TABLE* t, int step, int32_t block = -1, uint64_t gen = 0) {
    StoresT::OwnerT* o = OwnerOf(all, t);
    if (step > 0) {
        if (o) {
            ++o->images;
            o->topBlock = std::max(o->topBlock, block);
            o->oneGen = o->oneGen && o->gen == gen;
        } else {
            all.owners.push_back({t, 1, block, gen, true, gen, {}});   // few tables: the vector keeps its capacity
        }
        return;
    }
    if (o && --o->images == 0) RemoveOwner(all, o);
}

size_t PlaceOf(const StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block) {
    uint64_t h = (uint64_t(uint32_t(block)) * 0x9E3779B97F4A7C15ull) ^ (gen * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(reinterpret_cast<uintptr_t>(t)) >> 4) * 0x165667B19E3779F9ull;
    h ^= h >> 31;
    return size_t(h) & (all.index.size() - 1);
}

// The place of the index that holds the image of (t, gen, block), or of none (an empty
// place); null without an index. Its probe reads places only, never a slot.
uint32_t* Probe(StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block) {
    if (all.index.empty()) return nullptr;
    ++all.visits;
    const size_t mask = all.index.size() - 1;
    for (size_t p = PlaceOf(all, t, gen, block), n = 0; n <= mask; p = (p + 1) & mask, ++n) {
        PlaceT& place = all.index[p];
        uint32_t& slot = place.slot;
        if (slot == kNone) return nullptr;
        if (slot != kGone && place.block == block && place.gen == gen) return &slot;
    }
    return nullptr;
}

// Probe, counted as a look-up.
uint32_t* Find(StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block) {
    if (all.index.empty()) return nullptr;
    ++all.finds;
    return Probe(all, t, gen, block);
}

// The slot that holds the image of (t, gen, block), kNone for none: from t's block map where
// it covers the block, else by a probe of the index. A table that holds no image has none.
uint32_t SlotOf(StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block) {
    const StoresT::OwnerT* o = OwnerOf(all, t);
    if (!o) return kNone;
    if (o->maps(gen, block)) return o->map[size_t(block)];
    const uint32_t* place = Probe(all, t, gen, block);
    return place ? *place : kNone;
}

// SlotOf, counted as a look-up (as Find).
uint32_t FindSlot(StoresT& all, const KS7_TABLE* t, uint64_t gen, int32_t block) {
    if (all.index.empty()) return kNone;
    ++all.finds;
    return SlotOf(all, t, gen, block);
}

// Enters slot i (holding its owner and block) into the index, which has room.
void EnterIndex(StoresT& all, uint32_t i) {
    const ImageT& m = all.at(i);
    const size_t mask = all.index.size() - 1;
    size_t p = PlaceOf(all, m.table, m.gen, m.block);
    ++all.visits;
    while (all.index[p].slot != kNone && all.index[p].slot != kGone) p = (p + 1) & mask;
    if (all.index[p].slot == kGone) --all.gone;
    all.index[p] = PlaceT{i, m.block, m.gen};
}

// Enters slot i where look-ups find it: into its table's block map where that covers (or can
// be made to cover) its block, else into the index.
void Enter(StoresT& all, uint32_t i) {
    const ImageT& m = all.at(i);
    StoresT::OwnerT* o = OwnerOf(all, m.table);
    if (o && o->mapGen == m.gen) {
        if (MapCovers(all, *o, m.block)) {
            o->map[size_t(m.block)] = i;
            return;
        }
        o->spilled = true;
    }
    EnterIndex(all, i);
}

// The index built anew over the slots that hold images, with places for `places` slots'
// worth (a power of two, twice the slots): false when memory is lacking.
bool Reindex(StoresT& all, size_t places) {
    std::vector<PlaceT> fresh;
    try {
        fresh.assign(places, PlaceT{kNone, -1, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    all.index.swap(fresh);
    all.gone = 0;
    for (uint32_t i = 0; i < all.slots; ++i)
        if (all.at(i).table) Enter(all, i);
    return true;
}

// A pending page that reads image m's bytes gets its own copy of them, or goes to the file:
// the bytes are about to change or go. False when neither could be done: the page still
// reads them, and the image must stay as it is. failed (when given): set by a failure, and
// once set, no other image is tried (the pages that could not be written would be tried
// again for each).
bool TakeBack(ImageT& m, bool* failed = nullptr) {
    if (!m.lent) return true;
    if (failed && *failed) return false;
    if (KS7_IoTakeBack(m.table, m.gen, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * m.block, BytesOf(m)) != 0) {
        if (failed) *failed = true;
        return false;
    }
    m.lent = false;
    return true;
}

// Takes the image of slot i out of its table's block map or out of the index (its place
// found by its key) and clears the slot's owner; when many places are passed ones, the index
// is built anew (probes stay short). False, with nothing changed, when a pending page reads
// the image and could not take it back.
bool Unindex(StoresT& all, uint32_t i, bool* failed = nullptr) {
    ImageT& m = all.at(i);
    if (!TakeBack(m, failed)) return false;
    StoresT::OwnerT* o = m.table ? OwnerOf(all, m.table) : nullptr;
    if (o && o->maps(m.gen, m.block)) {
        if (!all.index.empty()) ++all.finds;   // a look-up as the index's
        if (o->map[size_t(m.block)] == i) o->map[size_t(m.block)] = kNone;
    } else if (uint32_t* place = Find(all, m.table, m.gen, m.block); place && *place == i) {
        *place = kGone;
        ++all.gone;
    }
    if (all.viewed == &m) all.viewed = nullptr;
    if (m.table) {
        NoteChange(all, m.table);
        CountImage(all, m.table, -1);
    }
    m.table = nullptr;
    m.block = -1;
    if (all.gone > all.index.size() / 4) Reindex(all, all.index.size());
    ++g_ks7BlockStamps;   // a view of its bytes (KS7_BlockImageView) holds no longer
    return true;
}

// Puts slot i, empty, on the free list.
void PushFree(StoresT& all, uint32_t i) {
    ImageT& m = all.at(i);
    if (all.viewed == &m) all.viewed = nullptr;
    m.table = nullptr;
    m.block = -1;
    m.used = false;
    m.lent = false;
    m.nextFree = all.freeHead;
    all.freeHead = i;
}

// As Unindex, the slot then freed.
bool FreeSlot(StoresT& all, uint32_t i, bool* failed = nullptr) {
    if (!Unindex(all, i, failed)) return false;
    PushFree(all, i);
    --all.imagesHeld;
    return true;
}

// A slot for a new image: a free one, a new group while the bound allows (its slots and
// the index grown for them), else one that the clock finds unused since its hand last
// passed (taken out of the index; one whose pending page could not take it back stays).
// kNone when none can be had.
uint32_t TakeSlot() {
    StoresT& all = Stores();
    if (all.freeHead == kNone) {
        const uint64_t slots = uint64_t(all.slots) + kGroupImages;
        size_t places = std::max<size_t>(all.index.size(), 2 * kGroupImages);
        while (places < 2 * slots) places <<= 1;
        if (StoresT::Bytes(slots, places) <= all.bound) {
            std::unique_ptr<ImageGroupT> g(new (std::nothrow) ImageGroupT);
            if (g && (places == all.index.size() || Reindex(all, places))) {
                all.groups.push_back(std::move(g));
                const uint32_t first = all.slots;
                for (uint32_t k = 0; k < kGroupImages; ++k)
                    all.at(first + k).bytesAt = uint32_t(all.bytes(first + k) - reinterpret_cast<uint8_t*>(&all.at(first + k)));
                all.slots += kGroupImages;
                for (uint32_t i = all.slots; i-- > first;) PushFree(all, i);
                all.notePeak();
            }
        }
    }
    if (all.freeHead != kNone) {
        const uint32_t i = all.freeHead;
        all.freeHead = all.at(i).nextFree;
        ++all.imagesHeld;
        return i;
    }
    bool failed = false;
    for (uint32_t n = 0; n < 2 * all.slots; ++n) {
        const uint32_t i = all.hand;
        all.hand = all.hand + 1 < all.slots ? all.hand + 1 : 0;
        ImageT& victim = all.at(i);
        if (!victim.table) continue;
        if (victim.used) {
            victim.used = false;
            continue;
        }
        if (!Unindex(all, i, &failed)) continue;
        ++all.evictions;
        return i;   // still counted as held
    }
    return kNone;
}

// Lets go of every image of t (of every open generation of the handle) but those that a
// pending page reads and could not take back (its pages could not be written): they hold
// the bytes the handle reads there.
void DropStore(const KS7_TABLE* t) {
    StoresT& all = Stores();
    ++g_ks7BlockStamps;   // views of the images let go (KS7_BlockImageView) hold no longer
    NoteChange(all, t);
    const StoresT::OwnerT* owner = OwnerOf(all, t);
    // A table that holds at least half of the images and an eighth of the slots (a close
    // after a bulk write) lets them go in one walk over every slot that enters the others
    // into the emptied index, instead of taking each of its own out of the index by a probe.
    // With fewer, the walk below stops at the last of its images.
    if (owner && uint64_t(owner->images) * 2 >= all.imagesHeld && uint64_t(owner->images) * 8 >= all.slots) {
        // No pending page of t left (a close drains them first): none reads an image of t.
        const bool bPagesLeft = KS7_IoPendingPages(t) != 0;
        uint32_t kept = 0;
        bool failed = false;
        // t's block map lists none of its slots now; the images kept enter it again.
        {
            StoresT::OwnerT& o = all.owners[size_t(owner - all.owners.data())];
            std::fill(o.map.begin(), o.map.end(), kNone);
        }
        std::fill(all.index.begin(), all.index.end(), PlaceT{kNone, -1, 0});
        all.gone = 0;
        // From the last slot down: the slots let go are then taken again in their order, so
        // that the next bulk write's images lie in a row again (see ImageGroupT).
        for (uint32_t i = all.slots; i-- > 0;) {
            ++all.dropVisits;
            ImageT& m = all.at(i);
            if (!m.table) continue;
            if (m.table != t) {
                Enter(all, i);
                continue;
            }
            if (bPagesLeft && !TakeBack(m, &failed)) {
                Enter(all, i);
                ++kept;
                continue;
            }
            PushFree(all, i);
            --all.imagesHeld;
        }
        StoresT::OwnerT& o = all.owners[size_t(owner - all.owners.data())];
        if (kept > 0) {
            o.images = kept;
            o.oneGen = false;   // its other counts stay bounds
            return;
        }
        RemoveOwner(all, &o);   // t holds none now
        return;
    }
    // Images of one open, of fewer blocks than a quarter of the slots (a table just created,
    // a small one beside a large one): each block's place is probed in the index, instead of
    // a walk over the slots to the last of its images.
    if (owner && owner->oneGen && uint64_t(owner->topBlock) + 1 <= all.slots / 4) {
        // Taken apart first: FreeSlot lets the owner's entry go with its last image.
        const uint64_t gen = owner->gen;
        const int32_t top = owner->topBlock;
        uint32_t left = owner->images;
        for (int32_t b = 0; b <= top && left > 0; ++b) {
            ++all.dropVisits;
            if (const uint32_t slot = SlotOf(all, t, gen, b); slot != kNone) {
                if (!FreeSlot(all, slot)) return;   // (the others stay too: no walk below tries them)
                --left;
            }
        }
        if (left == 0) return;
        owner = OwnerOf(all, t);   // (none is left behind: the walk below stays a safeguard)
    }
    bool failed = false;
    for (uint32_t i = 0, left = owner ? owner->images : 0; i < all.slots && left > 0; ++i) {
        ++all.dropVisits;
        if (all.at(i).table != t) continue;
        FreeSlot(all, i, &failed);   // (one that stays is passed)
        --left;
    }
}

// Lets go of every image and of the pool; takeBack: the pending pages that read images
// get copies of their own first (a forked child forgets the parent's pages instead). When
// one of them could not, nothing goes.
void DropAllImages(bool takeBack = true) {
    StoresT& all = Stores();
    for (uint32_t i = 0; takeBack && i < all.slots; ++i)
        if (all.at(i).table && !TakeBack(all.at(i))) return;
    ++g_ks7BlockStamps;   // views of the images (KS7_BlockImageView) hold no longer: the pool goes
    all.groups.clear();
    all.slots = 0;
    all.freeHead = kNone;
    all.hand = 0;
    all.imagesHeld = 0;
    all.owners.clear();
    all.mapWords = 0;
    all.viewed = nullptr;
    std::vector<PlaceT>().swap(all.index);
    all.gone = 0;
}

ImageT* StoredImage(const KS7_TABLE* t, int32_t block) {
    StoresT& all = Stores();
    const StoresT::FetchedT& f = all.fetched;
    if (f.table == t && f.block == block && f.gen == t->fileGen && f.slot < all.slots) {
        ImageT& m = all.at(f.slot);
        if (m.table == t && m.gen == f.gen && m.block == block) {
            ++all.finds;
            m.used = true;
            return &m;
        }
    }
    const uint32_t slot = FindSlot(all, t, t->fileGen, block);
    if (slot == kNone) return nullptr;
    ImageT& m = all.at(slot);
    m.used = true;
    return &m;
}

// Keeps data (whose stamp is stamp) as the image of block, and answers it; nothing (null)
// when no room can be made or memory is lacking.
ImageT* KeepImage(const KS7_TABLE* t, int32_t block, const uint8_t* data, uint64_t stamp) {
    if (block < 0) return nullptr;
    StoresT& all = Stores();
    // A block beyond the table's highest image (one the file just grew by) has none: the
    // look-up is answered without a probe.
    const StoresT::OwnerT* owner = OwnerOf(all, t);
    uint32_t i = kNone;
    if (owner && block <= owner->topBlock)
        i = FindSlot(all, t, t->fileGen, block);
    else if (!all.index.empty())
        ++all.finds;
    const bool fresh = i == kNone;
    if (fresh) {
        i = TakeSlot();
        if (i == kNone) return nullptr;
        ImageT& m = all.at(i);
        m.table = t;
        m.gen = t->fileGen;
        m.block = block;
        CountImage(all, t, 1, block, m.gen);
        // The first image of a new open: the block map is kept for that open from now on,
        // and the images of the earlier one it held go into the index.
        if (StoresT::OwnerT* o = OwnerOf(all, t); o->mapGen != m.gen) {
            for (const uint32_t slot : o->map)
                if (slot != kNone) EnterIndex(all, slot);
            DropMap(all, *o);
            o->mapGen = m.gen;
        }
        Enter(all, i);
        // Places passed since the map took images out of the index: built anew once they are
        // many (here, where no walk over the index or the slots is under way).
        if (all.gone > all.index.size() / 4) Reindex(all, all.index.size());
    }
    ImageT& image = all.at(i);
    if (all.viewed == &image) all.viewed = nullptr;
    image.used = true;
    // The block's image before, if any, held other bytes; a new one (in a slot freed or taken
    // from another block, which counted that) changes no bytes an image held.
    if (!fresh) NoteChange(all, t);
    KS7_CopyBytes(all.bytes(i), data, KS7_BLOCK_SIZE);
    image.layState = 0;
    image.stamp = stamp;
    return &image;
}

// --- Cache entries

struct EntryT {
    const KS7_TABLE* table = nullptr;
    uint64_t gen = 0;
    int32_t block = -1;
    bool dirty = false;
    int8_t layState = 0;       // 0 not parsed since the bytes last changed, 1 parsed, -1 bad
    uint64_t stamp = 0;        // names the bytes: new on every load or write
    uint8_t layTypes[22] = {}; // key types of the table when it was parsed
    EntryT* next = nullptr;    // list in most-recently-used order
    EntryT* prev = nullptr;
    EntryT* hashNext = nullptr;   // chain of the entry's bucket while it holds a block
    bool hashed = false;
    uint8_t data[KS7_BLOCK_SIZE];
    KS7_NODELAYOUT lay;
};

struct CacheT {
    uint32_t capacity = KS7_CACHE_CAPACITY;
    bool initialised = false;
    EntryT* head = nullptr;
    EntryT* tail = nullptr;
    EntryT* buckets[128] = {};
    KS7_CACHESTATS stats;
    KS7_NODELAYOUT spare;
    KS7_NODELAYOUT view;   // the layout of the image a view answered last
};
CacheT g_cache;

// The 22 key types compared as three overlapping words: the check runs on every visit of a
// node, where a call into memcmp cost more than the comparison.
static_assert(sizeof(KS7_TABLE::keyTypes) == 22);
bool SameKeyTypes(const uint8_t* a, const uint8_t* b) {
    uint64_t a0, a1, a2, b0, b1, b2;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + 8, 8);
    std::memcpy(&a2, a + 14, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + 8, 8);
    std::memcpy(&b2, b + 14, 8);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}

// Whether a cached block's or a kept image's layout holds, laid out under t's key types.
template <class B>
bool LaidOutFor(const B& b, const KS7_TABLE* t) {
    return b.layState == 1 && SameKeyTypes(b.layTypes, t->keyTypes);
}

// The layout of count entries that the node parser found in these very bytes: each entry
// is its length byte and that many bytes, from the node header on, so the offsets follow
// from the lengths again (an image keeps the count alone). False, with nothing laid out,
// when the count or the lengths do not fit the node: the bytes are then parsed again.
bool RelayEntries(const uint8_t* node, int32_t count, KS7_NODELAYOUT& lay) {
    if (count < 0 || count > KS7_NODE_MAX_ENTRIES) return false;
    int32_t o = KS7_NODE_HEADER;
    for (int32_t k = 0; k < count; ++k) {
        if (o >= KS7_NODE_HEADER + KS7_NODE_SPACE) return false;
        lay.off[k] = o;
        o += node[o] + 1;
    }
    if (o > KS7_NODE_HEADER + KS7_NODE_SPACE) return false;
    lay.off[count] = o;
    lay.count = count;
    return true;
}

// RelayEntries over bytes that may lie outside the processor's caches (an image not used
// for a while): their lines are asked for together first, so that the walk from length to
// length does not wait for each line in turn.
bool RelayWhereItLies(const uint8_t* node, int32_t count, KS7_NODELAYOUT& lay) {
    for (uint32_t o = 0; o < KS7_BLOCK_SIZE; o += 64) __builtin_prefetch(node + o);
    return RelayEntries(node, count, lay);
}

// The parsed layout of image (layState 1) into lay: its kept offsets, or for a layout of
// more entries a walk of the entries' lengths (where: the bytes may lie outside the
// processor's caches). False, with nothing laid out, as for RelayEntries.
bool ImageLayout(const ImageT& image, KS7_NODELAYOUT& lay, bool where) {
    const int32_t count = image.count;
    if (count > kKeptEntries) {
        ++g_cache.stats.relays;
        return where ? RelayWhereItLies(BytesOf(image), count, lay) : RelayEntries(BytesOf(image), count, lay);
    }
    // All the kept places at once (a loop of fixed length the compiler widens); those past
    // the end offset are never read.
    WidenOffsets(image.off, lay.off);
    lay.count = count;
    return true;
}

// Gives image (of e's bytes) e's layout and stamp.
void LayoutToImage(ImageT* image, const EntryT* e) {
    StoresT& all = Stores();
    if (all.viewed == image) all.viewed = nullptr;
    image->stamp = e->stamp;
    image->layState = e->layState;
    std::memcpy(image->layTypes, e->layTypes, sizeof image->layTypes);
    if (e->layState != 1) return;
    const int32_t count = e->lay.count;
    image->count = uint16_t(count);
    if (count <= kKeptEntries)
        for (int32_t k = 0; k <= count; ++k) image->off[k] = uint16_t(e->lay.off[k]);
}

// Keeps the layout just parsed from e's bytes with the stored image of its block, when the
// image holds the same bytes.
void KeepLayout(const KS7_TABLE* t, const EntryT* e) {
    ImageT* image = StoredImage(t, e->block);
    if (image && std::memcmp(BytesOf(*image), e->data, KS7_BLOCK_SIZE) == 0) LayoutToImage(image, e);
}

bool Matches(const EntryT* e, const KS7_TABLE* t, int32_t block) {
    return e->table == t && e->gen == t->fileGen && e->block == block;
}

EntryT*& Bucket(const KS7_TABLE* t, uint64_t gen, int32_t block) {
    uint64_t h = (uint64_t(uint32_t(block)) * 0x9E3779B97F4A7C15ull) ^ (gen * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(reinterpret_cast<uintptr_t>(t)) >> 4);
    h ^= h >> 29;
    return g_cache.buckets[h & 127];
}

// The cached entry of (t, block), or null; the cache's order is left as it is.
EntryT* CachedEntry(const KS7_TABLE* t, int32_t block) {
    EntryT* e = Bucket(t, t->fileGen, block);
    while (e && !Matches(e, t, block)) e = e->hashNext;
    return e;
}

void Unhash(EntryT* e) {
    if (!e->hashed) return;
    for (EntryT** pp = &Bucket(e->table, e->gen, e->block); *pp; pp = &(*pp)->hashNext) {
        if (*pp == e) {
            *pp = e->hashNext;
            break;
        }
    }
    e->hashNext = nullptr;
    e->hashed = false;
}

// Gives e the identity (t, block) and indexes it.
void Assign(EntryT* e, KS7_TABLE* t, int32_t block) {
    if (e->hashed && e->table == t && e->gen == t->fileGen && e->block == block) return;
    Unhash(e);
    e->table = t;
    e->gen = t->fileGen;
    e->block = block;
    EntryT*& b = Bucket(t, t->fileGen, block);
    e->hashNext = b;
    b = e;
    e->hashed = true;
}

void FreeEntry(EntryT* e) {
    Unhash(e);
    e->table = nullptr;
    e->gen = 0;
    e->block = -1;
    e->dirty = false;
    e->layState = 0;
    e->stamp = ++g_ks7BlockStamps;
}

int32_t WriteBlock(KS7_TABLE* t, const uint8_t* buf, int32_t block, uint64_t stamp, ImageT** kept = nullptr);

int32_t WriteBack(EntryT* e) {
    auto* t = const_cast<KS7_TABLE*>(e->table);
    ImageT* image;
    int32_t r = WriteBlock(t, e->data, e->block, e->stamp, &image);
    if (r == 0) {
        e->dirty = false;
        if (e->layState != 0 && image) LayoutToImage(image, e);   // the stored image is these bytes now
    }
    return r;
}

// Makes e the most recently used entry.
void ToHead(EntryT* e) {
    if (e == g_cache.head) return;
    e->prev->next = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        g_cache.tail = e->prev;
    e->prev = nullptr;
    e->next = g_cache.head;
    g_cache.head->prev = e;
    g_cache.head = e;
}

// Finds the entry of (t, block), or takes the least recently used one, and moves it to the
// head. *hit tells which. A dirty victim is written back first; on failure nothing moves.
int32_t Lookup(KS7_TABLE* t, int32_t block, EntryT** out, bool* hit) {
    EntryT* e = CachedEntry(t, block);
    *hit = e != nullptr;
    if (!e) {
        e = g_cache.tail;
        if (!e) return KS7_ERR_CLOSE_WRITE;
        if (e->table && e->dirty) {
            int32_t r = WriteBack(e);
            if (r != 0) return r;
        }
        FreeEntry(e);
    }
    ToHead(e);
    *out = e;
    return 0;
}

// A forked child starts with an empty cache: the parent's entries (and their dirty data)
// belong to the parent's handles.
void ForgetAllInChild() {
    for (EntryT* e = g_cache.head; e; e = e->next) FreeEntry(e);
    DropAllImages(false);
}

void ClearIndex() {
    for (EntryT*& b : g_cache.buckets) b = nullptr;
}

bool Unlocked(const KS7_TABLE* t) {
    return t->mode != 'E' && t->lockState == 1 && t->updateLock == 'U';
}

// Reads ahead in file order: a block read from the file a little behind the one this table
// read from the file last, which itself lay a little behind the one before, is read with the
// blocks after it in one call (kReadAhead at most, within the blocks in use), and those the
// cache and the store do not hold are kept as images, marked unused (the store's clock lets
// them go first when no read takes them). A walk whose blocks lie in file order then reads
// the file in runs of blocks; one in no order reads a block at a time. Finds at random meet
// a block just behind the one read before now and then (an index leaf and the record leaf
// written beside it): one such pair alone reads nothing ahead, as the blocks it would keep
// would only push useful images out of the store. True with buf and *stamp filled; false when the read is
// no such one (or fails: the caller reads the block alone).
constexpr int32_t kReadAhead = 32;
constexpr int32_t kReadAheadNear = 8;   // blocks behind the last one read that count as in order
struct ReadAtT {
    const KS7_TABLE* table = nullptr;
    uint64_t gen = 0;
    int32_t block = -1;
    bool inOrder = false;
};
ReadAtT g_readAt;

// The blocks a streamed view read last, in file order, with the layout of the one viewed.
struct StreamT {
    const KS7_TABLE* table = nullptr;
    uint64_t gen = 0;
    int32_t first = -1, count = 0;
    KS7_NODELAYOUT lay;
    uint8_t data[kReadAhead * KS7_BLOCK_SIZE];
};
StreamT& Stream() {
    static StreamT* stream = new StreamT;
    return *stream;
}

bool ReadAhead(KS7_TABLE* t, uint8_t* buf, int32_t block, uint64_t* stamp) {
    const bool inOrder = g_readAt.table == t && g_readAt.gen == t->fileGen && block > g_readAt.block &&
                         block <= g_readAt.block + kReadAheadNear;
    const bool after = inOrder && g_readAt.inOrder;
    g_readAt = ReadAtT{t, t->fileGen, block, inOrder};
    const int32_t n = std::min<int64_t>(kReadAhead, int64_t(t->blocksUsed) - block);
    if (!after || n < 2) return false;
    static uint8_t run[kReadAhead * KS7_BLOCK_SIZE];
    if (KS7_IoRead(t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block, run, uint32_t(n) * KS7_BLOCK_SIZE) != 0)
        return false;
    ++g_cache.stats.readAheads;
    KS7_CopyBytes(buf, run, KS7_BLOCK_SIZE);
    *stamp = ++g_ks7BlockStamps;
    KeepImage(t, block, buf, *stamp);
    StoresT& all = Stores();
    for (int32_t i = 1; i < n; ++i) {
        const int32_t b = block + i;
        if (CachedEntry(t, b) || FindSlot(all, t, t->fileGen, b) != kNone) continue;
        if (ImageT* image = KeepImage(t, b, run + size_t(i) * KS7_BLOCK_SIZE, ++g_ks7BlockStamps)) {
            image->used = false;
            ++g_cache.stats.readAheadBlocks;
        }
    }
    g_readAt.block = block + n - 1;
    return true;
}

// Block from the store of images (with the stamp its bytes had) or else from the file (a new
// stamp: bytes from the file are checked again). *from (when given) gets the stored image
// the bytes were copied from, null when they came from the file.
int32_t ReadBlock(KS7_TABLE* t, uint8_t* buf, int32_t block, uint64_t* stamp, const ImageT** from = nullptr) {
    if (from) *from = nullptr;
    if (block < 0) return KS7_ERR_NEG_BLOCK;
    if (const ImageT* image = StoredImage(t, block)) {
        KS7_CopyBytes(buf, BytesOf(*image), KS7_BLOCK_SIZE);
        *stamp = image->stamp;
        if (from) *from = image;
        return 0;
    }
    ++g_cache.stats.fileReads;
    if (ReadAhead(t, buf, block, stamp)) return 0;
    int32_t r = KS7_IoRead(t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block, buf,
                           KS7_BLOCK_SIZE);
    *stamp = ++g_ks7BlockStamps;
    if (r == 0) KeepImage(t, block, buf, *stamp);
    return r;
}

// The end of a write into e, the entry of block with its layout set: its bytes are dirty and
// get a new stamp, and the table's write mode says whether they go to the file at once.
int32_t Dirtied(KS7_TABLE* t, EntryT* e, int32_t block) {
    e->dirty = true;
    e->stamp = ++g_ks7BlockStamps;
    NoteChange(Stores(), t);   // the block's image no longer holds its bytes
    if (block >= t->blocksInFile) return KS7_ERR_NODE;
    bool leaf = BSS::UTI::DecodeU16(e->data + 12) == 0;
    // Inside a journal epoch the block waits in the cache: it reaches the file once, at
    // eviction or at the commit, however often it changes (only an exclusive table writes
    // through, and it has no other handle to see it).
    if ((t->writeMode == 3 || (t->writeMode == 2 && leaf)) && !KS7_JournalFileOf(t)) return WriteBack(e);
    return 0;
}

// e now holds the bytes written to block, with their layout (null: none): the entry takes
// the block and the layout, then is Dirtied.
int32_t Written(KS7_TABLE* t, EntryT* e, int32_t block, const KS7_NODELAYOUT* lay) {
    ++t->blockChanges;
    Assign(e, t, block);
    e->layState = 0;
    if (lay) {
        e->layState = 1;
        std::memcpy(e->layTypes, t->keyTypes, sizeof e->layTypes);
        if (lay != &e->lay) {
            e->lay.count = lay->count;
            std::memcpy(e->lay.off, lay->off, sizeof(int32_t) * size_t(lay->count + 1));
        }
    }
    return Dirtied(t, e, block);
}

// kept (when given) gets the image kept of the bytes written, null for none.
int32_t WriteBlock(KS7_TABLE* t, const uint8_t* buf, int32_t block, uint64_t stamp, ImageT** kept) {
    if (kept) *kept = nullptr;
    if (block < 0) return KS7_ERR_NEG_BLOCK;
    ++t->blockChanges;
    // A streamed view may hold the file's bytes of the block from before (a dirty entry
    // written back while the walk passes its neighbours): it reads them anew.
    if (Stream().table == t) KS7_BlockStreamEnd();
    if (t->writeMode == 4) {
        int32_t r = KS7_WriteMarker(t);
        if (r != 0) return r;
    }
    ++g_cache.stats.fileWrites;
    // The block's kept image takes the new bytes where it lies (the file is to hold them),
    // and a write that waits in memory reads them from there instead of copying them: the
    // image gives its bytes to that page before they change for another block or go. The
    // bytes change in place before the write, under a page that may read them: right only
    // because a page once lent is lent again by every later write of its block, as whether
    // a write waits in memory depends on the handle and the offset alone (an image belongs
    // to one open) and no lent page lives in a journal epoch (it begins with the pending
    // pages on disk, and no write within it lends). A failed write lets the image go.
    const int64_t offset = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block;
    ImageT* image = KeepImage(t, block, buf, stamp);
    if (!image) return KS7_IoWriteKept(t, offset, buf, KS7_BLOCK_SIZE);
    const bool lentBefore = image->lent;
    image->lent = true;
    bool lent;
    if (int32_t r = KS7_IoWriteLent(t, offset, BytesOf(*image), &lent); r != 0) return r;
    image->lent = lentBefore || lent;
    if (kept) *kept = image;
    return 0;
}

}  // namespace


void KS7_ImageStoreSetBound(uint64_t bytes) {
    StoresT& all = Stores();
    all.bound = bytes;
    // Smaller than what is allocated: every image goes, and the pool with them.
    if (all.held() > bytes) DropAllImages();
    all.peak = all.held();
}

uint64_t KS7_ImageStoreBound() { return Stores().bound; }

namespace {
// Asks the caches for slot i's head and bytes, to read them or (Write 1) to write them. Fixed
// runs of prefetches, unrolled: no loop counter around them.
template <int Write>
[[gnu::always_inline]] inline void PrefetchSlot(StoresT& all, uint32_t i) {
    const auto* m = reinterpret_cast<const uint8_t*>(&all.at(i));
    const uint8_t* bytes = all.bytes(i);
#pragma GCC unroll 32
    for (uint32_t o = 0; o < sizeof(ImageT); o += 64) __builtin_prefetch(m + o, Write);
#pragma GCC unroll 32
    for (uint32_t o = 0; o < KS7_BLOCK_SIZE; o += 64) __builtin_prefetch(bytes + o, Write);
}

// Where the slot of block's image is named: its word of t's block map when that covers the
// block, else its place in the index (which is not empty).
const void* WhereNamed(StoresT& all, const KS7_TABLE* t, int32_t block) {
    const StoresT::OwnerT* o = OwnerOf(all, t);
    if (o && o->maps(t->fileGen, block)) return &o->map[size_t(block)];
    return &all.index[PlaceOf(all, t, t->fileGen, block)];
}
}  // namespace

void KS7_ImagePrefetchKeep(const KS7_TABLE* t, int32_t block) {
    StoresT& all = Stores();
    if (all.index.empty() || block < 0) return;
    __builtin_prefetch(WhereNamed(all, t, block), 1);
    if (all.freeHead == kNone) return;
    PrefetchSlot<1>(all, all.freeHead);
}

void KS7_ImagePrefetch(const KS7_TABLE* t, int32_t block, bool image) {
    StoresT& all = Stores();
    if (all.index.empty() || block < 0) return;
    if (!image) {
        __builtin_prefetch(WhereNamed(all, t, block));
        return;
    }
    // The image the block map or the index names for the block (a probe reads places only,
    // which an earlier call asked for, not the slot it fetches).
    if (const uint32_t slot = SlotOf(all, t, t->fileGen, block); slot != kNone) {
        all.fetched = StoresT::FetchedT{t, t->fileGen, block, slot};
        PrefetchSlot<0>(all, slot);
        // An edit of the image lends it to its pending page again, which looks up where the
        // page's lent bytes lie.
        KS7_IoPrefetchLent(t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block);
    }
}

KS7_IMAGESTORESTATS KS7_ImageStoreStats() {
    const StoresT& all = Stores();
    KS7_IMAGESTORESTATS st;
    st.bytesHeld = all.held();
    st.bytesPeak = all.peak;
    st.bound = all.bound;
    st.evictions = all.evictions;
    st.imagesHeld = all.imagesHeld;
    st.finds = all.finds;
    st.slotReads = all.slotReads;
    st.forgotten = all.forgotten;
    st.dropVisits = all.dropVisits;
    st.slots = all.slots;
    st.indexVisits = all.visits;
    return st;
}

void KS7_BlockCacheInit() {
    // A pool that still holds blocks of open tables (dirty ones among them) is kept; an
    // unused one is freed and set up again at the next bracket.
    KS7_BlockCacheSetCapacity(KS7_CACHE_CAPACITY);
}

void KS7_BlockCacheSetCapacity(uint32_t capacity) {
    // Entries of open tables would be lost: only an empty pool is rebuilt.
    for (EntryT* e = g_cache.head; e; e = e->next)
        if (e->table) return;
    while (g_cache.head) {
        EntryT* n = g_cache.head->next;
        delete g_cache.head;
        g_cache.head = n;
    }
    g_cache.tail = nullptr;
    ClearIndex();
    g_cache.capacity = capacity;
    g_cache.initialised = false;
}

int32_t KS7_BlockCacheSetup(KS7_TABLE*) {
    if (g_cache.initialised) return 0;
    if (g_cache.capacity == 0) return KS7_ERR_CLOSE_WRITE;
    EntryT* head = nullptr;
    EntryT* tail = nullptr;
    for (uint32_t i = 0; i < g_cache.capacity; ++i) {
        auto* e = new (std::nothrow) EntryT;
        if (!e) {
            while (head) {
                EntryT* n = head->next;
                delete head;
                head = n;
            }
            return KS7_ERR_MEMORY;
        }
        e->next = head;
        if (head)
            head->prev = e;
        else
            tail = e;
        head = e;
    }
    ClearIndex();
    g_cache.head = head;
    g_cache.tail = tail;
    g_cache.initialised = true;
    static bool s_atfork = (pthread_atfork(nullptr, nullptr, ForgetAllInChild), true);
    (void)s_atfork;
    return 0;
}

int32_t KS7_BlockRead(KS7_TABLE* t, uint8_t* buf, int32_t block) {
    uint64_t stamp;
    return ReadBlock(t, buf, block, &stamp);
}

int32_t KS7_StoreForget(const KS7_TABLE* t, int64_t offset, uint32_t n) {
    const int64_t end = offset + n;
    if (end <= KS7_FIRST_BLOCK_OFFSET || n == 0) return 0;
    ++t->blockChanges;
    if (Stream().table == t) KS7_BlockStreamEnd();
    StoresT& all = Stores();
    if (all.imagesHeld == 0) return 0;
    const int64_t from = offset <= KS7_FIRST_BLOCK_OFFSET ? 0 : (offset - KS7_FIRST_BLOCK_OFFSET) / KS7_BLOCK_SIZE;
    // A write beyond the table's last image (the growth of the file) forgets none: no probe.
    const StoresT::OwnerT* owner = OwnerOf(all, t);
    if (!owner || from > owner->topBlock) return 0;
    const int64_t to = (end - KS7_FIRST_BLOCK_OFFSET + KS7_BLOCK_SIZE - 1) / KS7_BLOCK_SIZE;   // exclusive
    // A write far larger than the pool is matched against the images, not block by block.
    if (uint64_t(to - from) > all.slots) {
        for (uint32_t i = 0; i < all.slots; ++i) {
            const ImageT& m = all.at(i);
            if (m.table == t && m.gen == t->fileGen && m.block >= from && m.block < to) {
                if (!FreeSlot(all, i)) return KS7_ERR_WRITE;
                ++all.forgotten;
            }
        }
        return 0;
    }
    for (int64_t b = from; b < to && b <= INT32_MAX; ++b)
        if (const uint32_t slot = FindSlot(all, t, t->fileGen, int32_t(b)); slot != kNone) {
            if (!FreeSlot(all, slot)) return KS7_ERR_WRITE;
            ++all.forgotten;
        }
    return 0;
}

int32_t KS7_BlockWrite(KS7_TABLE* t, const uint8_t* buf, int32_t block) {
    return WriteBlock(t, buf, block, ++g_ks7BlockStamps);
}

namespace {

// The checks of every peek before its lookup: the block's range, the cache set up, and for
// a shared table read without a lock the change counter (another handle's change drops the
// table's entries and images). 0, or the status that ends the peek.
int32_t PeekChecks(KS7_TABLE* t, int32_t block) {
    if (block < 0) return KS7_ERR_NEG_BLOCK;
    if (block >= t->blocksUsed) return KS7_ERR_BLOCK_RANGE;
    if (!g_cache.initialised) {
        int32_t r = KS7_BlockCacheSetup(t);
        if (r != 0) return r;
    }
    if (Unlocked(t) && KS7_ChangeCheck(t, false) != 0) KS7_BlockDropTable(t);
    return 0;
}

// KS7_BlockPeek after its checks. cached: the entry of (t, block) when the caller looked it
// up just now (none: looked up here).
const uint8_t* PeekChecked(KS7_TABLE* t, int32_t block, int32_t* status, EntryT* cached = nullptr) {
    if (cached) {
        ToHead(cached);
        ++g_cache.stats.hits;
        return cached->data;
    }
    EntryT* e;
    bool hit;
    int32_t r = Lookup(t, block, &e, &hit);
    if (r != 0) {
        *status = r;
        return nullptr;
    }
    if (hit) {
        ++g_cache.stats.hits;
        return e->data;
    }
    ++g_cache.stats.misses;
    uint64_t stamp;
    const ImageT* image;
    r = ReadBlock(t, e->data, block, &stamp, &image);
    if (r != 0) {
        *status = r;
        return nullptr;
    }
    Assign(e, t, block);
    e->dirty = false;
    e->layState = 0;
    e->stamp = stamp;
    if (image && image->layState != 0) {
        // The layout parsed from these bytes before (a block read from the file has none).
        e->layState = image->layState;
        std::memcpy(e->layTypes, image->layTypes, sizeof e->layTypes);
        if (e->layState == 1 && !ImageLayout(*image, e->lay, false)) e->layState = 0;
    }
    return e->data;
}

// Lays out the layout of image in the cache's view layout: false when it does not fit.
bool ViewLayout(StoresT& all, const ImageT& image) {
    all.viewed = nullptr;
    if (!ImageLayout(image, g_cache.view, true)) return false;
    ++g_cache.stats.viewLayouts;
    all.viewed = &image;
    return true;
}

// Parses the bytes of e anew under the table's key types (kept out of line: the peek that
// finds its layout in place stays small).
[[gnu::noinline]] void Reparse(KS7_TABLE* t, EntryT* e, KS7_NODEPARSER parse) {
    ++g_cache.stats.parses;
    e->layState = parse(t, e->data, e->lay) == 0 ? 1 : -1;
    std::memcpy(e->layTypes, t->keyTypes, sizeof e->layTypes);
    e->stamp = ++g_ks7BlockStamps;   // a new layout: entry positions may differ
    KeepLayout(t, e);
}

// The layout and stamp of bytes p that a peek just gave (KS7_BlockPeekParsed after its peek).
const uint8_t* WithLayout(KS7_TABLE* t, const uint8_t* p, KS7_NODEPARSER parse, const KS7_NODELAYOUT** lay,
                          uint64_t* stamp) {
    // The peeked entry is at the head of the list.
    EntryT* e = g_cache.head;
    if (e->data != p) {
        KS7_NODELAYOUT& tmp = g_cache.spare;
        ++g_cache.stats.parses;
        if (parse(t, p, tmp) == 0) *lay = &tmp;
        return p;
    }
    if (e->layState == 0 || !SameKeyTypes(e->layTypes, t->keyTypes)) Reparse(t, e, parse);
    if (e->layState == 1) *lay = &e->lay;
    if (stamp) *stamp = e->stamp;
    return p;
}

}  // namespace

const uint8_t* KS7_BlockPeek(KS7_TABLE* t, int32_t block, int32_t* status) {
    *status = PeekChecks(t, block);
    return *status == 0 ? PeekChecked(t, block, status) : nullptr;
}

const uint8_t* KS7_BlockPeekParsed(KS7_TABLE* t, int32_t block, int32_t* status,
                                   KS7_NODEPARSER parse, const KS7_NODELAYOUT** lay,
                                   uint64_t* stamp) {
    *lay = nullptr;
    if (stamp) *stamp = 0;
    const uint8_t* p = KS7_BlockPeek(t, block, status);
    return p ? WithLayout(t, p, parse, lay, stamp) : nullptr;
}

const uint8_t* KS7_BlockViewParsed(KS7_TABLE* t, int32_t block, int32_t* status, KS7_NODEPARSER parse,
                                   const KS7_NODELAYOUT** lay, uint64_t* stamp) {
    *lay = nullptr;
    if (stamp) *stamp = 0;
    if ((*status = PeekChecks(t, block)) != 0) return nullptr;
    EntryT* const cached = CachedEntry(t, block);
    if (!cached) {
        // Not cached: the clean image beneath, where it lies, with the layout parsed from
        // these bytes under the table's key types (laid out anew only when the view before
        // answered another image).
        StoresT& all = Stores();
        const ImageT* image = StoredImage(t, block);
        if (image && LaidOutFor(*image, t) &&
            (all.viewed == image || ViewLayout(all, *image))) {
            ++g_cache.stats.misses;
            ++g_cache.stats.views;
            *lay = &g_cache.view;
            if (stamp) *stamp = image->stamp;
            return BytesOf(*image);
        }
    }
    const uint8_t* p = PeekChecked(t, block, status, cached);
    return p ? WithLayout(t, p, parse, lay, stamp) : nullptr;
}

void KS7_BlockStreamEnd() { Stream().table = nullptr; }

const uint8_t* KS7_BlockStreamParsed(KS7_TABLE* t, int32_t block, int32_t* status, KS7_NODEPARSER parse,
                                     const KS7_NODELAYOUT** lay) {
    *lay = nullptr;
    if ((*status = PeekChecks(t, block)) != 0) return nullptr;
    StreamT& st = Stream();
    const bool held = st.table == t && st.gen == t->fileGen && block >= st.first && block < st.first + st.count;
    // The cache's bytes come first: they may be newer than the file's (a block written and
    // not yet written back).
    if (CachedEntry(t, block) || (!held && FindSlot(Stores(), t, t->fileGen, block) != kNone)) {
        uint64_t stamp;
        return KS7_BlockViewParsed(t, block, status, parse, lay, &stamp);
    }
    if (!held) {
        const int32_t n = int32_t(std::min<int64_t>(kReadAhead, int64_t(t->blocksUsed) - block));
        st.table = nullptr;
        ++g_cache.stats.fileReads;
        if (n < 1 || KS7_IoRead(t, KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block, st.data,
                                uint32_t(n) * KS7_BLOCK_SIZE) != 0) {
            // Read alone, as any view reads it (a block cut short answers as it does there).
            uint64_t stamp;
            return KS7_BlockViewParsed(t, block, status, parse, lay, &stamp);
        }
        if (n > 1) ++g_cache.stats.readAheads;
        st.table = t;
        st.gen = t->fileGen;
        st.first = block;
        st.count = n;
    }
    // Blocks read with it that the walk takes are neither cached nor kept.
    const uint8_t* bytes = st.data + size_t(block - st.first) * KS7_BLOCK_SIZE;
    if (block != st.first) ++g_cache.stats.readAheadBlocks;
    ++g_cache.stats.misses;
    ++g_cache.stats.streamed;
    if (parse(t, bytes, st.lay) == 0) *lay = &st.lay;
    return bytes;
}

const uint8_t* KS7_BlockPeekStamped(KS7_TABLE* t, int32_t block, uint64_t stamp, const KS7_NODELAYOUT** lay) {
    *lay = nullptr;
    if (stamp == 0 || PeekChecks(t, block) != 0) return nullptr;
    EntryT* e = CachedEntry(t, block);
    if (!e || e->stamp != stamp || !LaidOutFor(*e, t)) return nullptr;
    ToHead(e);
    ++g_cache.stats.hits;
    *lay = &e->lay;
    return e->data;
}

const uint8_t* KS7_BlockEntryAt(KS7_TABLE* t, int32_t block, int32_t pos, int32_t* at, uint64_t* stamp,
                                bool* image) {
    if (image) *image = false;
    if (pos < 0 || PeekChecks(t, block) != 0) return nullptr;
    if (EntryT* e = CachedEntry(t, block)) {
        if (!LaidOutFor(*e, t) || pos >= e->lay.count) return nullptr;
        ToHead(e);
        ++g_cache.stats.hits;
        *at = e->lay.off[pos];
        *stamp = e->stamp;
        return e->data;
    }
    // Not cached: the clean image beneath, where it lies, while it keeps its offsets.
    const ImageT* stored = StoredImage(t, block);
    if (!stored || !LaidOutFor(*stored, t) || stored->count > kKeptEntries || pos >= stored->count) return nullptr;
    ++g_cache.stats.misses;
    ++g_cache.stats.views;
    *at = stored->off[pos];
    *stamp = stored->stamp;
    if (image) *image = true;
    return BytesOf(*stored);
}

const uint8_t* KS7_BlockImageView(KS7_TABLE* t, int32_t block, uint64_t want, KS7_NODELAYOUT* lay, uint64_t* stamp,
                                  int32_t* status) {
    if ((*status = PeekChecks(t, block)) != 0 || CachedEntry(t, block)) return nullptr;
    const ImageT* image = StoredImage(t, block);
    if (!image || !LaidOutFor(*image, t) || image->count > kKeptEntries || (want != 0 && image->stamp != want))
        return nullptr;
    if (lay) {
        WidenOffsets(image->off, lay->off);
        lay->count = image->count;
    }
    ++g_cache.stats.misses;
    ++g_cache.stats.views;
    *stamp = image->stamp;
    return BytesOf(*image);
}

void KS7_BlockCountKeptView() {
    ++g_cache.stats.misses;
    ++g_cache.stats.views;
}

uint64_t KS7_ImagesChangedAt(const KS7_TABLE* t) {
    const StoresT::OwnerT* o = OwnerHinted(Stores(), t);
    return o ? o->changedAt : UINT64_MAX;
}

const uint8_t* KS7_ImageBytesMapped(const KS7_TABLE* t, int32_t block, uint64_t since) {
    // A shared table read without a lock asks the file for changes at every look-up: the
    // caller takes the look-up then.
    if (Unlocked(t)) return nullptr;
    StoresT& all = Stores();
    const StoresT::OwnerT* o = OwnerHinted(all, t);
    if (!o || o->changedAt > since || !o->maps(t->fileGen, block)) return nullptr;
    const uint32_t i = o->map[size_t(block)];
    if (i >= all.slots) return nullptr;
    ImageT& m = all.at(i);
    m.used = true;   // as a look-up marks it (the clock)
    return BytesBehind(m, i);
}

uint64_t KS7_BlockStampOf(const KS7_TABLE* t, int32_t block) {
    if (block < 0 || !g_cache.initialised) return 0;
    if (const EntryT* e = CachedEntry(t, block)) return LaidOutFor(*e, t) ? e->stamp : 0;
    StoresT& all = Stores();
    const uint32_t slot = SlotOf(all, t, t->fileGen, block);
    if (slot == kNone) return 0;
    const ImageT& image = all.at(slot);
    return LaidOutFor(image, t) ? image.stamp : 0;
}

int32_t KS7_BlockGet(KS7_TABLE* t, uint8_t* dst, int32_t block) {
    int32_t r;
    const uint8_t* p = KS7_BlockPeek(t, block, &r);
    if (!p) return r;
    KS7_CopyBytes(dst, p, KS7_BLOCK_SIZE);
    return 0;
}

int32_t KS7_BlockPut(KS7_TABLE* t, const uint8_t* src, int32_t block) {
    return KS7_BlockPutParsed(t, src, block, nullptr);
}

int32_t KS7_BlockPutParsed(KS7_TABLE* t, const uint8_t* src, int32_t block, const KS7_NODELAYOUT* lay) {
    if (BSS::UTI::DecodeI16(src + 14) < 0 || BSS::UTI::DecodeI16(src + 16) < 0)
        return KS7_ERR_NODE;
    if (block < 0) return KS7_ERR_NEG_BLOCK;
    t->headerDirty = 1;
    if (!g_cache.initialised) {
        int32_t r = KS7_BlockCacheSetup(t);
        if (r != 0) return r;
    }
    if (Unlocked(t) && KS7_ChangeCheck(t, false) != 0) KS7_BlockDropTable(t);
    EntryT* e;
    bool hit;
    int32_t r = Lookup(t, block, &e, &hit);
    if (r != 0) return r;
    KS7_CopyBytes(e->data, src, KS7_BLOCK_SIZE);
    return Written(t, e, block, lay);
}

namespace {

bool g_imageEdits = true;   // KS7_BlockSetImageEdits

// Whether a write of t's block goes nowhere but to a pending page of the handle that reads
// the block's kept image where it lies: an exclusive handle open for writing, outside a
// journal epoch, that sets no marker first (KS7_IoWriteLent then only lends the page). And
// whether that page reaches the file when the block's bytes would through the cache: the
// cache writes every block through at once (write mode 3), or no update's end syncs the
// pending pages (mode 0). In mode 1 the cache keeps the block past that sync, and in mode 2
// it keeps the nodes above the leaves, which an edit can make of a leaf (a root leaf that
// splits in place): both take the way through the cache.
bool WritesOnlyLend(KS7_TABLE* t, int32_t block) {
    return g_imageEdits && t->mode == 'E' && t->fdWritable && t->file >= 0 &&
           (t->writeMode == 0 || t->writeMode == 3) && block < t->blocksInFile &&
           int64_t(block) < (int64_t(1) << 21) && !KS7_JournalFileOf(t);
}

// The kept image of block whose bytes and layout stamp names, null for none; *viewed: it is
// the image a view answered last, whose layout the view layout holds.
ImageT* ImageOfStamp(KS7_TABLE* t, int32_t block, uint64_t stamp, bool* viewed) {
    StoresT& all = Stores();
    // Mostly the image a view answered just before.
    *viewed = all.viewed && all.viewed->table == t && all.viewed->gen == t->fileGen && all.viewed->block == block;
    ImageT* image = *viewed ? const_cast<ImageT*>(all.viewed) : StoredImage(t, block);
    if (!image || image->stamp != stamp || !LaidOutFor(*image, t)) return nullptr;
    image->used = true;
    return image;
}

// KS7_BlockEditParsed on a block that the cache does not hold, in its kept image (its bytes
// and layout those that stamp names): the changed bytes are written as the cache would
// write them back, to a pending page that reads the image where it lies. A block reached
// once between many others (an index leaf of keys in no order) is then neither copied into
// the cache nor, dirty, out of it when it leaves: the file gets the same bytes, at the
// same flush or close. 1 (nothing changed) when the image has no layout that fits.
int32_t EditImage(KS7_TABLE* t, int32_t block, ImageT* image, bool viewed, KS7_NODEEDIT edit, void* context) {
    // The view layout is the image's: the edit changes it in place.
    KS7_NODELAYOUT& lay = viewed ? g_cache.view : g_cache.spare;
    if (!viewed && !ImageLayout(*image, lay, false)) return 1;
    NoteChange(Stores(), t);   // (also where the edit fails part of the way)
    if (int32_t r = edit(BytesOf(*image), lay, context); r != 0) return r;
    ++t->blockChanges;
    if (Stream().table == t) KS7_BlockStreamEnd();
    ++g_cache.stats.fileWrites;
    ++g_cache.stats.imageEdits;
    image->stamp = ++g_ks7BlockStamps;
    const int32_t count = lay.count;
    image->count = uint16_t(count);
    // All the kept places at once (a loop of fixed length the compiler widens); those past
    // the end offset are never read.
    static_assert(std::size(KS7_NODELAYOUT{}.off) >= std::size(ImageT{}.off));
    if (count <= kKeptEntries)
        NarrowOffsets(lay.off, image->off, count);
    const bool lentBefore = image->lent;
    image->lent = true;
    bool lent;
    const int64_t offset = KS7_FIRST_BLOCK_OFFSET + int64_t(KS7_BLOCK_SIZE) * block;
    // A failed write lets the image go, its bytes taken by the pending page first.
    if (int32_t r = KS7_IoWriteLent(t, offset, BytesOf(*image), &lent); r != 0) return r;
    image->lent = lentBefore || lent;
    return 0;
}

}  // namespace

void KS7_BlockSetImageEdits(bool on) { g_imageEdits = on; }

int32_t KS7_BlockPutFinal(KS7_TABLE* t, const uint8_t* src, int32_t block, const KS7_NODELAYOUT* lay) {
    if (!g_cache.initialised || block < 0 || !WritesOnlyLend(t, block) || CachedEntry(t, block))
        return KS7_BlockPutParsed(t, src, block, lay);
    if (BSS::UTI::DecodeI16(src + 14) < 0 || BSS::UTI::DecodeI16(src + 16) < 0) return KS7_ERR_NODE;
    t->headerDirty = 1;
    ImageT* image;
    const uint64_t stamp = ++g_ks7BlockStamps;
    if (int32_t r = WriteBlock(t, src, block, stamp, &image); r != 0) return r;
    if (image && lay) {   // the layout comes with the image, as a write-back's does
        image->layState = 1;
        std::memcpy(image->layTypes, t->keyTypes, sizeof image->layTypes);
        image->count = uint16_t(lay->count);
        if (lay->count <= kKeptEntries)
            for (int32_t k = 0; k <= lay->count; ++k) image->off[k] = uint16_t(lay->off[k]);
    }
    return 0;
}

int32_t KS7_BlockEditParsed(KS7_TABLE* t, int32_t block, uint64_t stamp, KS7_NODEEDIT edit, void* context) {
    if (block < 0 || !g_cache.initialised) return 1;
    if (Unlocked(t) && KS7_ChangeCheck(t, false) != 0) {
        KS7_BlockDropTable(t);
        return 1;
    }
    EntryT* e = CachedEntry(t, block);
    if (!e) {
        bool viewed;
        ImageT* image = ImageOfStamp(t, block, stamp, &viewed);
        if (!image) return 1;
        if (WritesOnlyLend(t, block)) {
            const int32_t r = EditImage(t, block, image, viewed, edit, context);
            if (r == 0) t->headerDirty = 1;
            return r;
        }
        // Else the bytes viewed come into the cache (as a peek of them would have brought
        // them), where the edit changes them.
        if (block >= t->blocksUsed) return 1;
        int32_t status = 0;
        if (!PeekChecked(t, block, &status)) return status;
        e = g_cache.head;
    }
    if (e->stamp != stamp || !LaidOutFor(*e, t)) return 1;
    if (int32_t r = edit(e->data, e->lay, context); r != 0) return r;
    t->headerDirty = 1;
    ToHead(e);
    // e is the block's entry, laid out for the table's key types (as the test above found),
    // and the edit kept its layout: Written would change nothing else.
    ++t->blockChanges;
    return Dirtied(t, e, block);
}

int32_t KS7_BlockWriteBackTable(KS7_TABLE* t) {
    int32_t first = 0;
    for (EntryT* e = g_cache.head; e; e = e->next) {
        if (e->table == t && e->gen == t->fileGen && e->dirty) {
            int32_t r = WriteBack(e);
            if (r != 0 && first == 0) first = r;
        }
    }
    return first;
}

int32_t KS7_BlockFlushTable(KS7_TABLE* t) {
    int32_t r = KS7_BlockWriteBackTable(t);
    int32_t f = KS7_IoFlush(t);
    return r != 0 ? r : f;
}

int32_t KS7_BlockFlushAndDropTable(KS7_TABLE* t) {
    int32_t r = KS7_BlockFlushTable(t);
    KS7_BlockDropTable(t);
    return r;
}

void KS7_BlockDropTable(KS7_TABLE* t) {
    ++t->blockChanges;
    if (Stream().table == t) KS7_BlockStreamEnd();
    for (EntryT* e = g_cache.head; e; e = e->next)
        if (e->table == t) FreeEntry(e);
    DropStore(t);
    KS7_ForgetRecordSlots(t);
    ++t->structVersion;
}

KS7_CACHESTATS KS7_BlockCacheStats(const KS7_TABLE* t) {
    KS7_CACHESTATS s = g_cache.stats;
    for (EntryT* e = g_cache.head; e; e = e->next) {
        if (t && e->table == t && e->gen == t->fileGen) {
            ++s.tableEntries;
            if (e->dirty) ++s.dirtyEntries;
        }
    }
    return s;
}
