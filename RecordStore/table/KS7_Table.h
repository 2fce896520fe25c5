// Record store, low layer: the table engine.
//
// A table is one file: a 496-byte header at offset 0, lock bytes behind it, and from
// offset 1,024 on a sequence of 1,024-byte blocks (block n at 1,024 + 1,024 * n) that hold
// B-trees of index entries. The records themselves are the data of key-19 entries.
//
// What this layer guarantees
// - A table file whose eight check words (V A L I D A T 1) are wrong is never opened and
//   never written (-5). Counts, lengths, block numbers and tree numbers read from a file are
//   checked before they are used: a corrupt header, node or record image gives a negative
//   status code, never a read past a buffer, a crash or an endless walk.
// - Every walk over stored links (siblings, children, free list, parts) has a cap.
// - Several processes, and several handles of one process, share a table through
//   open-file-description byte-range locks: an open slot per handle (bytes 497..657), a read
//   byte per slot (658..818; all 161 together are the write lock), the update byte 819.
//   Windows share modes (exclusive opens) are emulated with locks far beyond the data.
// - A shared reader never uses a cached block of a table that another handle changed: the
//   update counter in the first four bytes is compared first and the cache dropped.
// - In write mode 4 a table left in the middle of an update is refused at open (-40).
// - Inside a journal epoch (KS7_Journal.h) the handles of a guarded file read and write the
//   epoch's pages in memory and their flushes wait for the commit, which makes the epoch's
//   changes of every guarded file durable at once, or, after a crash, none of them.
// - Nothing throws; every operation answers 0, a small positive find answer or a negative
//   status (the table of codes is below).
//
// What it assumes
// - One thread per process uses the store (the block cache is process-wide, unlocked).
// - Descriptor, segment and record-buffer memory given to a table outlives its use.
//
// Byte layouts owned here (all little-endian, written field by field through
// Bss_Uti/BSS_UTI_Codec.h):
// - File header, 496 bytes (KS7_HeaderEncode / KS7_HeaderDecode, offsets in KS7_Header.cpp).
// - Lock bytes 497 + s, 658 + s (s = 0..160), 819; update-in-progress marker u16 at 1010.
// - Node block: i32 leftmost child @0, i32 right @4, i32 left @8, u16 level @12,
//   i16 count @14, i16 free bytes @16, 1,006 bytes of entries @18.
// - Leaf entry: u8 L, u8 key number, u8 part byte, u32 record number, key, data.
//   Internal entry: the same without data, then u32 child block; L = key size + 10.
// - Stored record image: u16 signature, u16 checksum over bytes 4.., u8 kind, then per
//   stored field u16 position [u16 count for B] value, then u16 65,535.
// - Compound key value: u8 length, then the segment values.
// - Record-lock key in index 20: u8 n, u8 key number, first n - 1 bytes of the key value.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------------------
// Status codes of the low layer.
enum : int32_t {
    KS7_OK = 0,
    KS7_FOUND_GREATER_REC = 1,   // key-level find: same key, greater record number
    KS7_FOUND_GREATER_KEY = 2,   // first entry with a greater key
    KS7_FOUND_SMALLER_KEY = 3,   // find mode 5: the last entry with a smaller key
    KS7_ERR_NOT_FOUND = -1,
    KS7_ERR_BAD_ARG = -2,
    KS7_ERR_NOT_OPEN = -3,
    KS7_ERR_CLOSE_WRITE = -4,
    KS7_ERR_NOT_TABLE = -5,
    KS7_ERR_WRITE = -8,
    KS7_ERR_SHORT_READ = -9,
    KS7_ERR_PARTS = -12,
    KS7_ERR_NO_FIELD = -14,
    KS7_ERR_NO_CURRENT = -16,
    KS7_ERR_RECNO = -18,
    KS7_ERR_IMAGE = -20,
    KS7_ERR_CHECKSUM = -21,
    KS7_ERR_FIELD_TYPE = -22,
    KS7_ERR_KEY_TYPE = -23,
    KS7_ERR_DUP_LETTER = -24,
    KS7_ERR_FIELD_LEN = -25,
    KS7_ERR_TOO_LONG = -26,
    KS7_ERR_KEY_NO = -27,
    KS7_ERR_BUFFER = -28,
    KS7_ERR_EXISTS = -29,
    KS7_ERR_NODE = -30,
    KS7_ERR_SPLIT_BLOCK = -31,
    KS7_ERR_KIND = -32,
    KS7_ERR_READ_ONLY = -33,
    KS7_ERR_MEMORY = -34,
    KS7_ERR_INDEX_DEF = -35,
    KS7_ERR_SEGMENTS = -37,
    KS7_ERR_MARKER = -40,
    KS7_ERR_NEG_BLOCK = -43,
    KS7_ERR_BLOCK_RANGE = -47,
    KS7_ERR_FALLBACK = -101,
    KS7_ERR_LOCK = -102,
    KS7_ERR_LOCKED_OTHER = -104,
    KS7_LOCKED_SELF = -105,
    KS7_NOT_LOCKED = -106,
    KS7_ERR_NOT_LOCKED = -107,
    KS7_ERR_NO_SLOT_INNER = -109,
    KS7_ERR_NO_SLOT = -110,
    KS7_ERR_UNLOCK = -116,
    KS7_ERR_JOURNAL_DAMAGED = -120,   // a journal that fails its checks (KS7_Journal.h)
    KS7_ERR_JOURNAL_SHORT = -121,     // a journal cut short before its sealed end
    KS7_ERR_JOURNAL_IO = -122,        // a journal or guarded file could not be written
    KS7_ERR_JOURNAL_STATE = -123,     // an epoch runs already, or a journal waits for recovery
    KS7_ERR_DROP_ROOT = -201,
    KS7_ERR_DROP_LEVEL = -211,
};

// ---------------------------------------------------------------------------------------
// Fixed sizes and offsets.
constexpr uint32_t KS7_BLOCK_SIZE = 1024;
constexpr uint32_t KS7_HEADER_SIZE = 496;
constexpr int64_t KS7_FIRST_BLOCK_OFFSET = 1024;
constexpr int64_t KS7_SLOT_BYTE = 497;
constexpr int64_t KS7_READ_BYTE = 658;
constexpr int32_t KS7_SLOTS = 161;
constexpr int64_t KS7_UPDATE_BYTE = 819;
constexpr int64_t KS7_MARKER_OFFSET = 1010;
constexpr uint16_t KS7_MARKER_VALUE = 13245;
constexpr int32_t KS7_CUSTOM_MAX = 243;
constexpr int32_t KS7_NODE_HEADER = 18;
constexpr int32_t KS7_NODE_SPACE = 1006;
constexpr int32_t KS7_NODE_SPARE = 275;
constexpr int32_t KS7_NODE_MAX_ENTRIES = 143;
constexpr int32_t KS7_MAX_PARTS = 128;
constexpr int32_t KS7_MAX_LEVELS = 20;
constexpr int32_t KS7_MAX_RECORD = 31232;
constexpr int32_t KS7_KEY_FREE_RECNOS = 18;
constexpr int32_t KS7_KEY_RECORDS = 19;
constexpr int32_t KS7_KEY_LOCKS = 20;
// No record named by an index entry (KS7_TABLE::indexedRecord).
constexpr int32_t KS7_NO_INDEXED_RECORD = INT32_MIN;
constexpr uint32_t KS7_CACHE_CAPACITY = 50;
constexpr int32_t KS7_NAME_MAX = 100;   // fileName capacity, NUL included

// ---------------------------------------------------------------------------------------
// Descriptors.

// A segment of a compound key (key type 8). A list ends with a segment whose type is 31.
struct KS7_SEGMENT {
    uint8_t type = 31;       // key type of the segment, 0..24; 31 ends the list
    uint8_t unused1[3] = {};
    uint32_t field = 0;      // position of its field descriptor
    uint8_t maxLen = 0;      // maximum string / byte length; 0 means 242
    uint8_t descending = 0;  // non-zero inverts this segment's order
    uint8_t unused2[6] = {};
};
static_assert(sizeof(KS7_SEGMENT) == 16, "segment layout is 16 bytes");

// One index definition of create and open; a list ends at key number 0 (at most 20).
struct KS7_INDEXDEF {
    uint8_t keyNo;
    uint8_t keyType;
    const KS7_SEGMENT* segments;  // key type 8 only
};

// Field descriptor. A list ends with a descriptor whose type letter is 'E'.
struct KS7_FIELD {
    uint8_t type;       // letter; bit 7 set: never stored
    uint8_t keyType;    // 'N' feeds no key, 'S' key type 0, else the key type of keyNo
    uint8_t dup;        // 'U' unique, 'D' duplicates, 'N' no key
    uint8_t unused1;
    uint16_t length;    // capacity (strings include the NUL); for 'B' the byte count
    uint8_t keyNo;      // key number 0..15 fed by the field
    uint8_t unused2;
    void* value;        // the value in the caller's record structure, or none
};

// ---------------------------------------------------------------------------------------
// The handle of one table.

struct KS7_NODELAYOUT;
struct KS7_VIEWLAYOUTS;

struct KS7_CURSOR {
    enum : uint8_t { NONE = 0, ON = 1, BEFORE = 2 };
    uint8_t relation = NONE; // never positioned / on an entry / before a search point
    uint8_t key[256] = {};   // key value of the entry (or of the search point)
    uint16_t keyUsed = 256;  // the bytes of key from here on are zero
    int32_t recNo = -1;
    uint8_t part = 0;
    int32_t override = 0;    // BEFORE: -1 below every key, 1 above every key
    int32_t pos = -1;        // position in its leaf (a hint, checked before use)
    int32_t leaf = -1;       // leaf block, -1 none
    int32_t keyNoOn = -1;    // key number of the entry it stands on, -1 none
    bool deleted = false;    // ON: the entry was removed; steps go on from it
    bool stale = true;       // the table changed: find the entry again before moving
    uint64_t leafStamp = 0;  // cache stamp of the leaf bytes it was put on from, 0 none
    // The leaf of the find before the last one along the key when it ended elsewhere, the
    // stamp of its bytes then and the position it ended at (finds that take turns between
    // two places), -1 none.
    int32_t priorFindLeaf = -1, priorFindPos = -1;
    uint64_t priorFindStamp = 0;
    // The cached bytes and layout of the leaf it stands in, as a step last looked them up
    // (leaf viewLeaf at stamp viewStamp), valid while the cache gives out no stamp after
    // viewAt (KS7_BlockStampNow): no block was loaded, written or given up since.
    const uint8_t* view = nullptr;
    const KS7_NODELAYOUT* viewLayout = nullptr;
    int32_t viewLeaf = -1;
    uint64_t viewStamp = 0, viewAt = 0;
    // Two layouts of its own (made at the first need) for a view of a leaf the cache does not
    // hold, viewed in the clean image beneath it (KS7_BlockImageView): the layout of the leaf
    // viewed and the one a step into the leaf right of it, or a look-up of the leaf again by
    // its stamp, lays out beside it.
    mutable std::unique_ptr<KS7_VIEWLAYOUTS> ownLayouts;
};

// What the handle knows of one record beyond the file: the leaf that held its key-19 entry
// when it was last met and the entry's position in it (hints, checked against the leaf's
// bytes before use) and the cache stamp (KS7_BlockStampNow) at which its image last passed
// its checksum, 0 never. The slots are direct-mapped by record number and bounded
// (KS7_RECORD_SLOTS_MAX). A slot is 16 bytes: the stamp keeps 36 bits (a later stamp is
// not kept, the image is then checked again) and the position 12 (a hint only).
// Beside the hints, where the entry lies in the clean image of that leaf beneath the cache,
// once a read found it there as a whole record of one part at that position (viewed): its
// offset in the image's bytes, which hold while the table's images have not changed since
// (KS7_ImagesChangedAt stays at most the table's viewsAt: none of them written, edited or let
// go, no cached block of it changed) and the slot still names the position it was found at
// (the low bits of it, viewPos). A read of the record then neither looks its leaf up in the cache nor
// in the image store's index, and finds its bytes from the table's block map alone.
struct KS7_RECORDSLOT {
    static constexpr uint64_t kStampLimit = (uint64_t(1) << 36) - 1;
    int32_t recNo = -1;
    int32_t leaf = -1;
    uint64_t checkedAt : 36 = 0;
    int64_t pos : 12 = -1;
    uint64_t viewOff : 10 = 0;     // the entry's offset in the image's bytes (while viewed)
    uint64_t viewPos : 4 = 0;      // the low bits of the position it was found at
    uint64_t viewed : 1 = 0;       // the entry is kept (as of the table's viewsAt)
    uint64_t viewChecked : 1 = 0;  // its bytes passed their checksum (at checkedAt)
    // Keeps the stamp at which the record's image passed its checksum, or none beyond 36 bits.
    void SetChecked(uint64_t stamp) { checkedAt = stamp <= kStampLimit ? stamp : 0; }
    // Whether the kept entry names the slot's position still (the table's viewsAt aside).
    bool ViewHere() const { return viewed && pos >= 0 && viewPos == (uint64_t(pos) & 15); }
};
static_assert(sizeof(KS7_RECORDSLOT) == 16);
constexpr uint32_t KS7_RECORD_SLOTS_MAX = 1u << 17;   // 2 MB per table at most
// The slots holding a kept entry (KS7_RECORDSLOT::viewed) that a table lists, so that a
// change of the images' bytes lets them go without a walk over every slot; past this many,
// the next let-go walks them all.
constexpr uint32_t KS7_VIEWED_SLOTS_LISTED = 1024;
struct KS7_JFILE;

// A hint of where an entry goes: its leaf (-1 none) and its position there (checked against
// the leaf's entries before use). In the table's hints of followed keys the position is
// kept relative to the lead entry's, with the cache stamp of the leaf's bytes right after
// the entry before went in (0 none).
struct KS7_FOLLOWHINT {
    int32_t leaf = -1;
    int32_t pos = -1;
    uint64_t stamp = 0;
};

// A leaf of the directory of KS7_TblKeyFindListed: its first entry (a copy) and its block.
struct KS7_LISTEDLEAF {
    uint8_t first[48];
    int32_t leaf;
};

// The search word of a listing's first entry: its key number and its first eight key bytes
// as one number, the first byte highest and the bytes from a NUL on zero (for a text of type
// 0 a number that orders as the text does over those bytes).
struct KS7_LISTEDWORD {
    uint64_t word;
    int32_t keyNo;
};

// How the encode plan of a list tells whether a field that feeds no key holds a value (and
// is stored): by the bytes of its size, as a real, as a text, as a block, or by the letter.
enum KS7_HELDTEST : uint8_t {
    KS7_HELD_BYTES1, KS7_HELD_BYTES2, KS7_HELD_BYTES4, KS7_HELD_BYTES6, KS7_HELD_REAL4, KS7_HELD_REAL8,
    KS7_HELD_TEXT, KS7_HELD_BLOCK, KS7_HELD_OTHER, KS7_HELD_TESTS
};

// The insert plan of a descriptor list of fixed shapes (the store's own record lists), made
// once for the list by its insert: the fields whose values become key entries (of a key
// number 1 and above), how many fields have a key type (each may write an entry), and the
// encode of an image: the fields an image may hold in their order (steps), those stored
// whatever their values (they feed a key) and the others grouped by how a value is told.
struct KS7_INSERTPLAN {
    struct StepT {
        uint16_t field;
        uint8_t letter;
        bool compound;   // a compound key's field: stored as its number alone
        uint8_t size;    // the value's fixed size (1, 2, 4, 6 or 8), 0 for a text, a block or a compound
    };
    struct HeldT {
        uint32_t at;     // the field's descriptor's offset in the list, in bytes
        uint8_t step;
    };
    const KS7_FIELD* list = nullptr;   // the list it was made for (none: not made)
    int32_t n = -1;
    std::vector<uint16_t> keyed;
    int32_t typed = 0;
    bool encodes = false;              // the steps fit the plan (64 at most)
    std::vector<StepT> steps;
    uint64_t always = 0;               // bit s: step s is stored whatever its value
    std::vector<HeldT> held[KS7_HELD_TESTS];
    // The most bytes an image takes: its head, the end mark and every step of a fixed size
    // or a compound stored, and the fields of the texts and blocks among the steps, whose
    // capacities an encode adds (their headers, a block's length and a text's end with them).
    uint32_t fixedMost = 0;
    std::vector<uint16_t> sized;
    // The key values of the fields of `keyed` (in their order) built from an image: a value
    // of a fixed size, a text or a block from its stored bytes, and a compound key of
    // fixed-size segments from the segments made of the table's list `segments` names (a key
    // of another list, or of other segments, is built the general way).
    enum : uint8_t { KEY_FIXED, KEY_TEXT, KEY_BLOCK, KEY_COMPOUND, KEY_GENERAL };
    struct KeyBuildT {
        uint16_t field;
        uint8_t keyNo;
        uint8_t kind;
        uint8_t size;      // KEY_FIXED: the value's size
        uint16_t segFirst, segCount;
        const KS7_SEGMENT* segments;   // KEY_COMPOUND: the list its segments were made of
    };
    struct KeySegT {
        uint16_t field;
        uint8_t present, absent;   // its bytes for a value the image holds, and for none
    };
    std::vector<KeyBuildT> keyBuilds;
    std::vector<KeySegT> keySegs;
};

// A block value of a record image kept where its caller holds it instead of in the image
// (KS7_RecordEncodeHeld): the image's bytes [at, at + len) are bytes[0, len).
struct KS7_HELDVALUE {
    const uint8_t* bytes = nullptr;   // none: the image holds every byte
    int32_t at = 0, len = 0;
};
// A block value this long or longer is held where it lies (a shorter one is copied: it makes a
// few entries, and one source serves them more simply).
constexpr int32_t KS7_HELD_VALUE_MIN = 1024;

struct KS7_TABLE {
    KS7_TABLE();
    ~KS7_TABLE();
    KS7_TABLE(const KS7_TABLE&) = delete;
    KS7_TABLE& operator=(const KS7_TABLE&) = delete;

    uint8_t guardV = 'V', guardA = 'A';
    int32_t keyNo = 0;
    const void* keyPtr = nullptr;
    int32_t recNo = 0;
    void* dataPtr = nullptr;
    int32_t dataLen = 0;
    uint8_t state = 'C';
    int32_t dataRead = 0;
    int32_t lastStatus = 0;
    int32_t ioStatus = 0;
    int32_t stickyError = 0;
    uint8_t guardL = 'L';

    // Header mirror.
    uint32_t kindFlags = 0;   // the four kind bytes as one little-endian word
    int32_t rootBlock = 0;
    uint8_t guardI = 'I';
    int32_t treeHeight = 0;
    int32_t blocksUsed = 0;
    int32_t nextRecNo = 0;
    int32_t blocksInFile = 0;
    int32_t freeBlock = -1;
    int32_t freeRecNos = 0;
    int32_t recCount = 0;
    int32_t logBlock = -1;
    int32_t logBlock2 = -1;
    int32_t customLen = 0;
    uint8_t custom[KS7_CUSTOM_MAX] = {};
    uint8_t keyTypes[22] = {};              // key numbers 0..21

    const KS7_SEGMENT* segments[16] = {};   // key numbers 0..15
    uint8_t keyTree[23] = {};               // by key number 1..22; 0 = tree 0
    uint8_t treeHeights[21] = {};           // trees 1..20
    uint32_t treeRoots[21] = {};            // trees 1..20; 0 = not built
    uint8_t guardD = 'D';

    int32_t checkFields = 1;
    int32_t mergeOnDelete = 0;
    int32_t reuseRecNos = 1;
    int32_t noRecordLocks = 0;
    int32_t isOpen = 0;
    int32_t requestedRecNo = -1;
    int32_t secondError = 0;
    int32_t growBlocks = 10;
    uint32_t openError = 0;     // Windows-style error of the last failed shared open
    int file = -1;              // file descriptor
    uint64_t fileGen = 0;       // open generation: identity of the open file in the cache
    int32_t headerDirty = 0;
    // The blocks in the file as the header on disk names them, at least (set where it is read
    // or written): a block from there on is none that header's trees or free list may use.
    int32_t headerFileBlocks = 0;
    int32_t keyOverride = 0;
    int32_t curTree = 0;
    uint8_t guardA2 = 'A';
    uint8_t partNo = 0;
    uint8_t keyBuf[256] = {};
    int32_t lastSearchKey = -1;
    int32_t foundKeyNo = -1;
    // The descriptor list a read through a key's entry compared the entry's key with last
    // (beside the key the read was reached by, which the read takes with them): its address,
    // its count and, by key number, the one stored field that feeds the key (its position),
    // -1 none, -2 more than one.
    const KS7_FIELD* entryKeyList = nullptr;
    int32_t entryKeyCount = 0;
    int16_t entryKeyField[22] = {};
    int32_t path[KS7_MAX_LEVELS] = {};
    int32_t cmpAll = 0, cmpKey = 0;
    char fileName[KS7_NAME_MAX] = {};
    int32_t writeMode = 0;
    int32_t extended = 0;
    uint8_t* recBuf = nullptr;
    uint32_t recBufSize = 0;
    uint8_t recKind = 0;
    int32_t curRecord = -1;
    int32_t lockedRecord = -1;
    uint32_t updateCount = 0;
    int32_t slot = -1;
    uint8_t mode = 'E', access = 1, updateLock = 'U', modeAsked = 'E', soleWriter = 0,
            lockState = 1;
    uint8_t readDepth = 0, updateDepth = 0;
    // Set by a record insert around the tree writes of its entries: it validated the table and
    // holds their update bracket, so each write skips those steps (KS7_TREESTATS::writeSetups).
    uint8_t writesPrepared = 0;
    // The insert plan of the list of fixed shapes this table's inserts took last.
    KS7_INSERTPLAN insertPlan;
    // Set by a record update for the write of its record entries, which takes it (the next
    // entry write of the handle finds it unset): the image at dataPtr lacks the bytes
    // [at, at + len) of its last block's value, which dataHeld holds where the caller keeps
    // them (KS7_RecordEncodeHeld); the image's later bytes follow at at.
    KS7_HELDVALUE dataHeld;
    int32_t markerChecked = 0, markerSet = 0;
    int32_t internalOp = 0;
    uint32_t carriedFlags = 0;
    int32_t dropErrorBlock = 0, dropErrorCode = 0;
    uint8_t guardT = 'T';
    uint8_t keyLock[22] = {};                  // by key number 1..21: 'U' or 'L'
    std::unique_ptr<KS7_CURSOR> cursors[22];   // by key number 1..21
    uint8_t guardE = 'E';

    // Implementation state.
    uint32_t structVersion = 0;   // grows on every split, dropped tree or foreign change
    uint32_t pathVersion = ~0u;   // structVersion when path[] was filled
    int32_t pathTree = -1;        // tree whose search filled path[]
    // The path each tree's last search recorded, kept apart from path[] so that the searches
    // and splits of the other trees leave it in use: a split changes the nodes of its own tree
    // alone. It holds while its tree has split no more (treeSplits) and nothing else that
    // grows structVersion (a dropped cache, another handle's change) came since: epoch is
    // structVersion less every split then.
    struct KeptPathT {
        int32_t path[KS7_MAX_LEVELS] = {};
        uint32_t epoch = ~0u, shape = 0;
        int32_t keyNo = -1;   // the key of the search that recorded it
        bool last = false;    // its leaf may be the tree's last (one with a right sibling never is again)
    };
    KeptPathT keptPaths[21];
    uint32_t treeSplits[21] = {};
    uint32_t splits = 0;   // every tree's, as counted in structVersion
    // The record an entry of a caller's key (1..15) named at the last positioning outside an
    // update, and the update count then: while the count stays, that record's image must
    // exist, and a read that finds none has met an index entry naming a record that is not
    // there (damage, not an absent record). An open, an update, and whatever makes the
    // cursors stale (a rollback, another handle's change) forget it (KS7_NO_INDEXED_RECORD):
    // the count alone can come back to the same value over another state of the file. A
    // number below 1, which no record has, is kept as any other: the entry named nothing.
    // indexedKey: the key of that entry, which the record must hold (ReachedBy).
    int32_t indexedRecord = KS7_NO_INDEXED_RECORD;
    uint32_t indexedAt = 0;
    int32_t indexedKey = 0;
    // The entry a walk of records along a key stands on (KS7_TblMarkWalk): its key number,
    // record (-1 none) and key value. A walk's next step from that record must deliver an
    // entry beyond it (KS7_TblWalkAdvanced).
    int32_t walkKey = -1;
    int32_t walkRecord = -1;
    uint8_t walkValue[256] = {};
    bool fdWritable = false;      // the descriptor can take exclusive byte locks
    int64_t fileBlocks = 0;       // blocks the file really holds (measured at open, grown
                                  // by extension): bounds every walk over stored links
    std::vector<KS7_RECORDSLOT> recordSlots;   // sized on first use, cleared with the cache
    uint64_t recordSlotsGen = 0;               // fileGen the slots belong to
    uint32_t recordSlotsHeld = 0;              // slots holding a record (recNo > 0)
    // The count of KS7_ImageChangesNow at which the viewed slots began to keep their entries
    // (the table's images unchanged since while KS7_ImagesChangedAt stays at most it), the
    // slots that did (at most KS7_VIEWED_SLOTS_LISTED), and whether more did than are listed.
    uint64_t viewsAt = 0;
    std::vector<uint32_t> viewedSlots;
    bool viewsUnlisted = false;
    mutable uint32_t imageOwnerAt = 0;   // where the image store last found the table's images
    // Grows with every change of the table's blocks the cache sees (a block written into the
    // cache or the file, bytes written past it, the table's blocks dropped): what was read
    // at an equal count is unchanged.
    mutable uint64_t blockChanges = 0;
    // Set by a reader whose steps along another key than the records' pass most records
    // unread (a choice on the key text): the steps then ask memory for none of them ahead.
    uint8_t stepsPassRecords = 0;
    // Set by KS7_TblStepReadPlanned around its step: a step along the record numbers puts
    // the image of a one-part record it delivers from cached bytes here.
    struct KS7_RECORDREF* stepImage = nullptr;
    // KS7_TblAddKeyAfter: by leaf of the lead key's tree, where the entry of the following
    // key went for the last record whose lead entry lay there.
    std::vector<KS7_FOLLOWHINT> followLeaves;
    uint64_t followGen = 0;                    // fileGen the hints belong to
    int32_t followPair = 0;                    // lead key << 8 | following key
    // By key number: where the last one-part insert of the key put its entry and, when it
    // split nothing and went just behind the one before (ascending keys), the cache stamp of
    // the leaf's bytes just after (else 0). The next entry of the key goes in just behind it
    // while the leaf holds those bytes and the place lies there, without a search of the leaf.
    struct PutAtT {
        int32_t leaf = -1, pos = -1;
        uint64_t stamp = 0;
    } putAt[22];
    // Per key, where its last delete by value left off: the leaf, the position the entry
    // after the one deleted took, and the cache stamp of the leaf's bytes just after. The
    // next delete looks there first (deletes of rising values stay in one leaf) while the
    // leaf holds those bytes.
    PutAtT deleteAt[22];
    // KS7_TblKeyFindListed: the leaves of one tree by their first entries, as descents and
    // splits met them (hints, checked against each leaf before use), kept in the order they
    // were listed; listedOrder numbers them in key order.
    std::vector<KS7_LISTEDLEAF> listedLeaves;
    std::vector<uint32_t> listedOrder;
    // The search words of the listings in key order (listedWords[i] of the listing that
    // listedOrder[i] numbers), searched in one run of memory before any listing is read.
    std::vector<KS7_LISTEDWORD> listedWords;
    uint64_t listedGen = 0;                    // fileGen the list belongs to
    int32_t listedTree = -1;                   // the tree listed
    // The place in listedOrder of the listing the last find took, and whether the find
    // before it took the same place: the next find then checks that listing first.
    size_t listedAt = SIZE_MAX;
    bool listedAgain = false;
    // The descriptor list a read or insert validated last: its address, the shape of each field
    // (type letter, key type, duplicate letter, key number, as the descriptor's first eight
    // bytes with the others masked), the key types it was checked against and its signature.
    const KS7_FIELD* readFields = nullptr;
    std::vector<uint64_t> readFieldShape;
    uint8_t readFieldKeyTypes[22] = {};
    uint16_t readFieldSignature = 0;
    // Of that list's first 64 fields, those that feed a key and those that are texts (one
    // bit each), for the length checks of its writes; masked: the list has at most 64.
    uint64_t readFieldKeyMask = 0, readFieldTextMask = 0;
    bool readFieldMasked = false;
    uint64_t journalGen = 0;      // KS7_Journal.h: the guard of the descriptor as last looked
    KS7_JFILE* journalFile = nullptr;   // up, and the generation it was looked up in
    // The I/O serial (KS7_IoSerial) after the last sync of the file through this handle that
    // succeeded; 0: none since the handle's open.
    uint64_t syncedAt = 0;
};

// A table as a reader that keeps something of it saw it: its open, its update counter and
// its structure's version. A write of this process, a foreign change seen, a rollback, a
// dropped cache or a new open moves it.
struct KS7_TBLSTAMP {
    uint64_t fileGen = 0;
    uint32_t updateCount = 0, structVersion = 0;
};
inline KS7_TBLSTAMP KS7_TblStampOf(const KS7_TABLE& t) { return {t.fileGen, t.updateCount, t.structVersion}; }
// Is the open table still as it was stamped?
inline bool KS7_TblStampHolds(const KS7_TABLE& t, const KS7_TBLSTAMP& s) {
    return t.isOpen && t.fileGen == s.fileGen && t.updateCount == s.updateCount && t.structVersion == s.structVersion;
}

// The call arguments of a table handle (key number, record number, key and data), kept
// while a helper makes calls of its own through the handle and put back after.
struct KS7_TBLARGS {
    int32_t keyNo, recNo, dataLen;
    const void* keyPtr;
    void* dataPtr;
};
inline KS7_TBLARGS KS7_TblSaveArgs(const KS7_TABLE& t) { return {t.keyNo, t.recNo, t.dataLen, t.keyPtr, t.dataPtr}; }
inline void KS7_TblRestoreArgs(KS7_TABLE& t, const KS7_TBLARGS& a) {
    t.keyNo = a.keyNo;
    t.recNo = a.recNo;
    t.dataLen = a.dataLen;
    t.keyPtr = a.keyPtr;
    t.dataPtr = a.dataPtr;
}

// Validity: the state letter ('O' open, 'C' closed), or 'I' when the guard letters are broken.
uint8_t KS7_TblValidate(const KS7_TABLE* t);

// ---------------------------------------------------------------------------------------
// File wrappers and byte-range locks (KS7_Io.cpp).
int KS7_IoCreate(KS7_TABLE* t, const char* name);
int KS7_IoOpenExclusive(KS7_TABLE* t, const char* name, int access);
int KS7_IoOpenShared(KS7_TABLE* t, const char* name, int access);
int32_t KS7_IoRead(KS7_TABLE* t, int64_t offset, void* buf, uint32_t n);
int32_t KS7_IoWrite(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n);
// As KS7_IoWrite for a caller that keeps the clean image of the bytes itself (the block
// cache's write-back): the store's images of them are forgotten only when the write fails.
int32_t KS7_IoWriteKept(KS7_TABLE* t, int64_t offset, const void* buf, uint32_t n);
// As KS7_IoWriteKept of one block whose bytes `page` (the store's image of it) holds: when
// the write waits in memory, its pending page reads those bytes where they lie instead of
// copying them (*lent true), so the caller must change or let go of them only after
// KS7_IoTakeBack. A block written again lends its bytes anew.
int32_t KS7_IoWriteLent(KS7_TABLE* t, int64_t offset, const uint8_t* page, bool* lent);
// The pending page at offset of the open generation gen of t, when it still reads `page`,
// gets a copy of those bytes of its own, or, when the pages held leave no room for one (or
// memory is lacking), t's pending pages go to the file. 0, or the failure of that write:
// the page then still reads `page`, which must stay as it is.
int32_t KS7_IoTakeBack(const KS7_TABLE* t, uint64_t gen, int64_t offset, const uint8_t* page);
// Asks memory ahead for where the lent bytes of the pending page at offset lie, which a write
// lending that page again compares. A hint only: nothing changes and nothing is counted.
void KS7_IoPrefetchLent(const KS7_TABLE* t, int64_t offset);
// As KS7_IoWrite of n zero bytes (zeros points at as many): whole pages of them that wait
// in memory share one page of zeros.
int32_t KS7_IoWriteZeros(KS7_TABLE* t, int64_t offset, const void* zeros, uint32_t n);
int32_t KS7_IoFlush(KS7_TABLE* t);
// Size of the file as the handle sees it (a running journal epoch's pages included); -1
// when it cannot be had.
int64_t KS7_IoSize(KS7_TABLE* t);
int32_t KS7_IoClose(KS7_TABLE* t);
int32_t KS7_IoDelete(const char* name);
int32_t KS7_IoLockByte(KS7_TABLE* t, int64_t offset);
int32_t KS7_IoLockByteWait(KS7_TABLE* t, int64_t offset);
int32_t KS7_IoLockRangeWait(KS7_TABLE* t, int64_t offset, int64_t len);
int32_t KS7_IoUnlockByte(KS7_TABLE* t, int64_t offset);
int32_t KS7_IoUnlockRange(KS7_TABLE* t, int64_t offset, int64_t len);
int32_t KS7_IoProbeByte(KS7_TABLE* t, int64_t offset);
// Windows-style error code of the last failed file call of this thread (5 access denied,
// 19 write-protected, 112 disk full, 3 path not found, 21 not ready, 80 exists,
// 32 sharing violation, 31 other).
uint32_t KS7_IoLastError();
// The system's error number of the last failed file call of this thread that set one (0 none).
int KS7_IoLastErrno();
// The last write, sync or close of a file of this thread that failed (a table, a geometry or
// scratch data file, a journal, a folder's sync): its error number and the file, for the
// message of the store error it causes and of the errors that follow from it (a clean-up
// that fails after it). Noted by the call that failed (the file found from the descriptor,
// or given); it stands until the next failure, or until a transaction starts.
void KS7_NoteWriteFailure(int fd, int err);
void KS7_NoteWriteFailureOf(const char* path, int err);
bool KS7_LastWriteFailure(int* err, std::string* file);
void KS7_ClearWriteFailure();
// Copy and fill of block and key bytes by the C library's vector routines, kept out of line:
// a copy or fill whose size or bound the compiler knows (a 1,024-byte block, a 256-byte key
// buffer, a key or an entry of at most 256 bytes) is otherwise inlined as string
// instructions, several times slower at these sizes (and slow to start for a few bytes).
void KS7_CopyBytes(void* to, const void* from, size_t n);
void KS7_ZeroBytes(void* to, size_t n);

// ---------------------------------------------------------------------------------------
// Brackets and locks (KS7_Lock.cpp).
int32_t KS7_LockTake(KS7_TABLE* t, bool exclusive);
int32_t KS7_LockRelease(KS7_TABLE* t);
int32_t KS7_UpdateLockTake(KS7_TABLE* t);
int32_t KS7_UpdateLockRelease(KS7_TABLE* t);
int32_t KS7_WaitForWriter(KS7_TABLE* t);
int32_t KS7_TblBeginRead(KS7_TABLE* t);
int32_t KS7_TblEndRead(KS7_TABLE* t);
int32_t KS7_TblBeginUpdate(KS7_TABLE* t);
int32_t KS7_TblEndUpdate(KS7_TABLE* t);
// An exclusive table whose end of an update takes a flush at most (not write mode 4, not
// shared): KS7_TblNextUpdate serves it.
bool KS7_TblUpdatesJoin(const KS7_TABLE* t);
// Inside an update of a table KS7_TblUpdatesJoin serves: ends it and begins the next as
// KS7_TblEndUpdate and KS7_TblBeginUpdate would (the file flushed and the header's update
// counter moved as by two brackets), the bracket kept. A failure of the end ends the bracket
// as KS7_TblEndUpdate does and is answered.
int32_t KS7_TblNextUpdate(KS7_TABLE* t);
// The change check: 0 when nothing changed or the cache was dropped; -4 when the counter
// cannot be read or is 0. rereadHeader: decode the header again after a change.
int32_t KS7_ChangeCheck(KS7_TABLE* t, bool rereadHeader);
int32_t KS7_ClaimSlot(KS7_TABLE* t);
int32_t KS7_TblLockKey(KS7_TABLE* t, int32_t k);
int32_t KS7_TblUnlockKey(KS7_TABLE* t, int32_t k);
int32_t KS7_TblTestKeyLock(KS7_TABLE* t, int32_t k);
int32_t KS7_TblLockRecord(KS7_TABLE* t);
int32_t KS7_TblUnlockRecord(KS7_TABLE* t);
int32_t KS7_TblTestRecordLock(KS7_TABLE* t);
// Removes the index-20 entries owned by this handle's slot (read-write handles at open).
int32_t KS7_RemoveOwnLocks(KS7_TABLE* t);
// -104 when another live handle holds a lock on (key number, key value, record number).
int32_t KS7_CheckForeignLock(KS7_TABLE* t, int32_t k, const uint8_t* key, int32_t recNo);

// ---------------------------------------------------------------------------------------
// Block cache (KS7_Cache.cpp).
void KS7_BlockCacheInit();
int32_t KS7_BlockCacheSetup(KS7_TABLE* t);
// Copies block into dst (1,024 bytes).
int32_t KS7_BlockGet(KS7_TABLE* t, uint8_t* dst, int32_t block);
// Points at the cached bytes of block; valid until the next cache call.
const uint8_t* KS7_BlockPeek(KS7_TABLE* t, int32_t block, int32_t* status);
// Entry offsets of a node (off[count] is the end of its entries), as the tree code checks
// and records them. The cache keeps one with each block so that a node is parsed once per
// load instead of on every visit.
struct KS7_NODELAYOUT {
    int32_t count = 0;
    int32_t off[KS7_NODE_MAX_ENTRIES + 2];
};
// The two layouts a cursor keeps of its own (KS7_CURSOR::ownLayouts).
struct KS7_VIEWLAYOUTS {
    KS7_NODELAYOUT lay[2];
};
// Checks the entries of a node and fills its layout; 0, or a negative status.
using KS7_NODEPARSER = int32_t (*)(const KS7_TABLE* t, const uint8_t* node, KS7_NODELAYOUT& lay);
// As KS7_BlockPeek; *lay gets the layout of the cached bytes (parse runs when the bytes were
// loaded or changed since, or the table's key types differ from those it ran with), or
// nullptr when parse rejected them. Both valid until the next cache call. *stamp (when
// given) gets a number that names these bytes: a new one whenever they are read from the
// file, written into the cache or parsed anew, never one used before (a block served from
// the store of images keeps the stamp it had), so an equal stamp later means the same
// unchanged bytes.
const uint8_t* KS7_BlockPeekParsed(KS7_TABLE* t, int32_t block, int32_t* status,
                                   KS7_NODEPARSER parse, const KS7_NODELAYOUT** lay,
                                   uint64_t* stamp = nullptr);
// As KS7_BlockPeekParsed, for a caller that only reads the bytes before its next cache
// call: a block the cache does not hold, whose clean image lies beneath the cache with the
// layout parsed from those bytes under the table's key types, is answered from the image
// where it lies (its stamp), neither copied into the cache nor taking an entry's place (a
// miss in the counters). A walk that visits leaves in no order (records along another key)
// then neither copies each leaf nor evicts the entries that its steps keep using.
const uint8_t* KS7_BlockViewParsed(KS7_TABLE* t, int32_t block, int32_t* status, KS7_NODEPARSER parse,
                                   const KS7_NODELAYOUT** lay, uint64_t* stamp);
// As KS7_BlockViewParsed, for a walk that visits blocks once each in file order (a run of
// records gathered ahead): a block neither cached nor kept as an image is read with the
// blocks after it (32 at most) in one call into a buffer of the process and viewed there,
// neither cached nor kept, and the blocks after it are viewed there too while the buffer
// holds them. Valid until the next cache call; the bytes are the file's as that read found
// them, so the walk ends the stream (KS7_BlockStreamEnd) before anything may write.
const uint8_t* KS7_BlockStreamParsed(KS7_TABLE* t, int32_t block, int32_t* status, KS7_NODEPARSER parse,
                                     const KS7_NODELAYOUT** lay);
void KS7_BlockStreamEnd();
int32_t KS7_BlockPut(KS7_TABLE* t, const uint8_t* src, int32_t block);
// The cached bytes of block and their layout while the cache still holds the bytes of the
// given stamp (one a KS7_BlockPeekParsed gave) parsed under the table's key types, with the
// peek's checks, count and order (a hit: the entry becomes the most recently used), else
// nullptr and nothing done: a caller that kept its place in those bytes goes on from it
// without a look-up of its own and falls back to KS7_BlockPeekParsed otherwise.
const uint8_t* KS7_BlockPeekStamped(KS7_TABLE* t, int32_t block, uint64_t stamp, const KS7_NODELAYOUT** lay);
// The bytes of block as a view finds them (cached, else the clean image beneath where it
// lies) with the offset (*at) of its entry at position pos under the layout parsed with the
// table's key types, and their stamp, without a copy of the layout; nullptr (nothing done)
// when the bytes are not held with such a layout or pos is beyond their entries. A caller
// that knows where an entry lay checks it there and falls back to a view otherwise.
// image (when given): set when the bytes are the clean image's, which hold while the table's
// images do not change (KS7_ImagesChangedAt); cleared when they are the cache's.
const uint8_t* KS7_BlockEntryAt(KS7_TABLE* t, int32_t block, int32_t pos, int32_t* at, uint64_t* stamp,
                                bool* image = nullptr);
// The bytes of the clean image of block where the table's block map names its slot (of the
// table's current open), found from the map alone, no image's head read, while the table's
// images changed last at most at `since` (KS7_ImagesChangedAt); null where they changed since
// or the map names none. For a caller that found the block's bytes in that image
// (KS7_BlockEntryAt) at `since`: they are the same bytes. The image counts as used (a read).
const uint8_t* KS7_ImageBytesMapped(const KS7_TABLE* t, int32_t block, uint64_t since);
// Counts a read of bytes an image holds where they lie, as the cache counts a view of them
// (a miss answered from the image), for a caller that kept its place there (KS7_RECORDSLOT)
// and asked the cache nothing.
void KS7_BlockCountKeptView();
// The bytes of block where the clean image beneath the cache holds them, for a block the
// cache does not hold whose image keeps the offsets of the layout parsed under the table's key
// types: *stamp gets the image's stamp and lay (when given) that layout, widened. With the
// peek's checks (*status: their answer); nullptr (nothing else done) where the cache holds the
// block, no such image is kept, or want (not 0) is not its stamp. The bytes hold while the
// cache gives out no stamp (KS7_BlockStampNow); the layout is the caller's, so that no other
// view lays out over it. A walk into a leaf it reaches by its link then views it without a
// copy into the cache, and finds it again by its stamp.
const uint8_t* KS7_BlockImageView(KS7_TABLE* t, int32_t block, uint64_t want, KS7_NODELAYOUT* lay, uint64_t* stamp,
                                  int32_t* status);
// The stamp under which KS7_BlockEditParsed takes the bytes of block as the cache or the
// clean image beneath holds them (parsed under the table's key types), 0 when neither does;
// the cache's order, its counts and the images' clock are left as they are.
uint64_t KS7_BlockStampOf(const KS7_TABLE* t, int32_t block);
// As KS7_BlockPut, with the layout of src's entries, which the caller composed as the node
// parser would find it (the cache keeps it instead of parsing the bytes again).
int32_t KS7_BlockPutParsed(KS7_TABLE* t, const uint8_t* src, int32_t block, const KS7_NODELAYOUT* lay);
// KS7_BlockPutParsed for bytes that a run of writes leaves behind, which it changes no
// more: a block the cache does not hold goes where an eviction of it would take it (its kept
// image and the pending page of a table written only through them) instead of taking a
// cache entry and evicting another block; else as KS7_BlockPutParsed.
int32_t KS7_BlockPutFinal(KS7_TABLE* t, const uint8_t* src, int32_t block, const KS7_NODELAYOUT* lay);
// Changes a node where it lies in the cache, as KS7_BlockPutParsed with the changed bytes
// would: edit gets the 1,024 bytes and their layout, changes both (the layout as the node
// parser would find the new bytes, which stay a node) and answers 0, or a status having
// changed nothing. Only the bytes of the given stamp (a KS7_BlockPeekParsed or a view gave
// it) are changed: 1 (nothing done, as an edit that refuses) when the block holds other bytes
// now or has no layout. A block not cached whose kept image holds those bytes is changed in
// the image where its writes wait in memory as pages that read the image (an exclusive
// handle outside a journal epoch, in write mode 0 or 3), and written there at once;
// elsewhere the bytes come into the cache first.
using KS7_NODEEDIT = int32_t (*)(uint8_t* node, KS7_NODELAYOUT& lay, void* context);
int32_t KS7_BlockEditParsed(KS7_TABLE* t, int32_t block, uint64_t stamp, KS7_NODEEDIT edit, void* context);
// Whether KS7_BlockEditParsed changes blocks not cached in their kept images (the default);
// off, their bytes come into the cache first everywhere (tests compare the two).
void KS7_BlockSetImageEdits(bool on);
int32_t KS7_BlockFlushTable(KS7_TABLE* t);
int32_t KS7_BlockWriteBackTable(KS7_TABLE* t);   // write back dirty entries, no fsync
int32_t KS7_BlockFlushAndDropTable(KS7_TABLE* t);
void KS7_BlockDropTable(KS7_TABLE* t);
int32_t KS7_BlockRead(KS7_TABLE* t, uint8_t* buf, int32_t block);
int32_t KS7_BlockWrite(KS7_TABLE* t, const uint8_t* buf, int32_t block);
// Forgets the clean images beneath the cache of the blocks that bytes [offset, offset + n)
// of the file overlap; every write into the file calls it first. 0, or the failure of a
// pending page that reads one of them to take it back: that image stays.
int32_t KS7_StoreForget(const KS7_TABLE* t, int64_t offset, uint32_t n);
// Counters for tests and diagnostics.
struct KS7_CACHESTATS {
    uint64_t fileReads = 0, fileWrites = 0, hits = 0, misses = 0;
    uint64_t views = 0;   // misses answered from an image where it lies (KS7_BlockViewParsed)
    uint64_t parses = 0;        // layouts of cached bytes parsed (loaded from the file or changed)
    uint64_t viewLayouts = 0;   // layouts laid out for views (a view of the image viewed last needs none)
    uint64_t relays = 0;        // layouts taken from an image by a walk of its entries' lengths
    uint64_t readAheads = 0;       // file reads of several blocks in file order (of fileReads)
    uint64_t readAheadBlocks = 0;  // blocks those reads kept or streamed beyond the one asked for
    uint64_t streamed = 0;         // blocks viewed where a streamed read put them (KS7_BlockStreamParsed)
    uint64_t imageEdits = 0;       // edits made in a kept image, the block not cached (of fileWrites)
    uint32_t dirtyEntries = 0, tableEntries = 0;
};
KS7_CACHESTATS KS7_BlockCacheStats(const KS7_TABLE* t);
void KS7_BlockCacheSetCapacity(uint32_t capacity);   // takes effect at the next setup
// The last cache stamp given out: every block in the cache or the image store carries a
// stamp at most this, and any later load from the file or write of a block gets a greater
// one. A record whose blocks all carry stamps at most s is unchanged since s.
extern uint64_t g_ks7BlockStamps;
inline uint64_t KS7_BlockStampNow() { return g_ks7BlockStamps; }
// The count of changes of the images' bytes (of any table) that the last change of the
// clean images of t beneath the cache raised: an image written or edited, one let go, a
// cached block changed (its image is no longer its bytes); UINT64_MAX while t holds no image.
// While it stays at most c (a count this gave, or KS7_ImageChangesNow, before), every image of
// t holds the bytes it held at c, in the slot it held them, and they are the bytes of their
// blocks (a block loaded into the cache from its image is those bytes).
uint64_t KS7_ImagesChangedAt(const KS7_TABLE* t);
extern uint64_t g_ks7ImageChanges;
inline uint64_t KS7_ImageChangesNow() { return g_ks7ImageChanges; }
// The store of clean images beneath the cache holds at most this many bytes for the whole
// process (images, their layouts and their index); the least recently used go first.
// A walk along a secondary key visits the record leaves in another order than they lie in:
// a table of 10^5 points has some 9 MB of them, and a bound below that reads about every
// third point's leaf from the file again on each walk.
constexpr uint64_t KS7_IMAGE_STORE_BYTES = 32u << 20;
// A read-only conversion reads each data block once, in key order, and only the upper
// levels of the indexes again: it sets this smaller bound, which keeps those and a run of
// recent leaves, so that its memory does not grow with the job.
constexpr uint64_t KS7_IMAGE_STORE_STREAM_BYTES = 1u << 20;
void KS7_ImageStoreSetBound(uint64_t bytes);   // KS7_IMAGE_STORE_BYTES by default
uint64_t KS7_ImageStoreBound();                // the bound set
struct KS7_IMAGESTORESTATS {
    uint64_t bytesHeld = 0, bytesPeak = 0, bound = 0, imagesHeld = 0, evictions = 0;
    uint64_t finds = 0;       // look-ups of a block's image in the index
    uint64_t slotReads = 0;   // images those look-ups read to tell whether they had the block
                              // (none: the index names each image's block and open)
    uint64_t forgotten = 0;   // images let go because their bytes were written past the cache
    uint64_t dropVisits = 0;  // slots looked at to let a table's images go (at its close)
    uint64_t slots = 0;       // slots of the pool (held images and free ones)
    uint64_t indexVisits = 0; // look-ups and entries of images at the index's places (those of
                              // blocks their table's block map covers go there instead)
};
KS7_IMAGESTORESTATS KS7_ImageStoreStats();
// Asks memory ahead for what a view of block will read: its place in the index of images
// (image false), or the image the index names (image true; the index's lines should be on
// their way from an earlier call). A hint only: nothing changes and nothing is counted.
void KS7_ImagePrefetch(const KS7_TABLE* t, int32_t block, bool image);
// Asks memory ahead for what keeping a new image of block will write: its place in the index
// and the free slot the next image takes. A hint only, as KS7_ImagePrefetch.
void KS7_ImagePrefetchKeep(const KS7_TABLE* t, int32_t block);

// ---------------------------------------------------------------------------------------
// Header, create, open, close (KS7_Header.cpp).
void KS7_HeaderEncode(const KS7_TABLE* t, uint8_t* h);
int32_t KS7_HeaderDecode(KS7_TABLE* t, const uint8_t* h);
bool KS7_HeaderCheckWords(const uint8_t* h);
int32_t KS7_TblReadHeader(KS7_TABLE* t);
// Writes the header, after the blocks the cache holds dirty outside a journal's epoch.
int32_t KS7_TblWriteHeader(KS7_TABLE* t);
int32_t KS7_TblRereadHeader(KS7_TABLE* t);
// Handles whose pending pages went to the file ahead of their header (KS7_IoHeadersBehind):
// their headers written now, each one that is not inside an update and `t` (at the end of its
// outermost update) included. 0 or t's own failure; the others' show at their next update's
// end or close, where they are tried again.
int32_t KS7_TblHeadersCatchUp(KS7_TABLE* t);
// Marks the header changed and writes it at once in write modes 1..3.
int32_t KS7_HeaderChanged(KS7_TABLE* t);
int32_t KS7_WriteMarker(KS7_TABLE* t);   // write mode 4: before the first write of an update
// Makes a new table file and opens it. synced: the new file is synced before the open;
// otherwise it reaches the disk with the table's first sync (a later update's in write modes
// 1..3, its close's at the latest), for a table whose writes are not synced before then.
int32_t KS7_TblCreate(KS7_TABLE* t, const char* name, uint8_t sharing, int32_t kind,
                      const KS7_INDEXDEF* defs, bool synced = true);
int32_t KS7_TblOpen(KS7_TABLE* t, const char* name, uint8_t sharing, int32_t access,
                    const KS7_INDEXDEF* defs);
int32_t KS7_TblCreateWithBuffer(KS7_TABLE* t, const char* name, uint8_t* buf, uint32_t size,
                                uint8_t sharing, int32_t kind, const KS7_INDEXDEF* defs,
                                bool synced = true);
int32_t KS7_TblOpenWithBuffer(KS7_TABLE* t, const char* name, uint8_t* buf, uint32_t size,
                              uint8_t sharing, int32_t access, const KS7_INDEXDEF* defs);
int32_t KS7_TblClose(KS7_TABLE* t);
int32_t KS7_TblFlush(KS7_TABLE* t);
int32_t KS7_TblSetWriteMode(KS7_TABLE* t, int32_t mode);
int32_t KS7_TblAssignKeyTree(KS7_TABLE* t, int32_t keyNo, int32_t tree);
int32_t KS7_TblDropTree(KS7_TABLE* t, int32_t tree);

// ---------------------------------------------------------------------------------------
// Key and field types (KS7_Keys.cpp).
// Size of a key value by its type; 0 for no value.
int32_t KS7_FieldSize(uint8_t type, const void* value);
// As KS7_FieldSize, reading at most limit bytes; -1 when the value does not end in time.
int32_t KS7_FieldSizeBounded(uint8_t type, const uint8_t* value, int32_t limit);
// Key types (0..31) of zero-ended strings, and of counted values (a count byte, then that
// many bytes; compound keys among them).
inline bool KS7_IsStringKeyType(uint8_t t) { return t == 0 || t == 1 || t == 24; }
inline bool KS7_IsCountedKeyType(uint8_t t) { return t == 2 || t == 8 || (t >= 16 && t <= 20); }
int32_t KS7_KeyCompare(KS7_TABLE* t, int32_t keyNo, uint8_t type, const void* a,
                       const void* b);
int32_t KS7_CompareNatural(const char* a, const char* b);
// Byte order of two NUL-terminated texts (unsigned bytes), as key type 0 orders them: the
// sign only. The library's compare takes several bytes a step (key texts of one tree share
// long leading parts); it stops, as the byte walk did, at the first difference or end.
inline int32_t KS7_StrCmp(const char* a, const char* b) {
    const int c = std::strcmp(a, b);
    return (c > 0) - (c < 0);
}
// Changes value (room for 256 bytes) into the next larger value of its type.
void KS7_KeySuccessor(KS7_TABLE* t, int32_t keyNo, uint8_t type, uint8_t* value);
uint16_t KS7_DescriptorSignature(const KS7_FIELD* d);
int32_t KS7_DescriptorCount(const KS7_FIELD* d);   // -1 when no end marker within the cap
uint16_t KS7_ImageChecksum(const uint8_t* image, int32_t len, bool asSigned);
int32_t KS7_RecordEncode(KS7_TABLE* t, uint8_t* image, const KS7_FIELD* d, uint8_t kind,
                         uint32_t size);
// As KS7_RecordEncode, with the bytes of the image and its length the same, except that a value
// of at least KS7_HELD_VALUE_MIN bytes of a last stored field of type 'B' is not copied: *held
// then names it (its offset in the image, its bytes and length) and image holds the bytes
// behind it from that offset on; else held->bytes stays null and image holds every byte.
int32_t KS7_RecordEncodeHeld(KS7_TABLE* t, uint8_t* image, const KS7_FIELD* d, uint8_t kind, uint32_t size,
                             KS7_HELDVALUE* held);
// Where each field of a record image lies: the offset of its value (-1 when the image does
// not hold the field) and its length. A list of up to 64 fields (every record format of the
// store) needs no heap.
struct KS7_IMAGEMAP {
    class ColumnT {
    public:
        ColumnT() = default;
        ColumnT(const ColumnT&) = delete;
        ColumnT& operator=(const ColumnT&) = delete;
        void assign(size_t n, int32_t v) {
            if (n > kSmall) {
                big_.assign(n, v);
                p_ = big_.data();
            } else {
                p_ = small_;
                std::fill(small_, small_ + n, v);
            }
        }
        int32_t& operator[](size_t i) { return p_[i]; }
        const int32_t& operator[](size_t i) const { return p_[i]; }

    private:
        static constexpr size_t kSmall = 64;
        int32_t small_[kSmall];
        std::vector<int32_t> big_;
        int32_t* p_ = small_;
    };
    ColumnT off, len;
};
// KS7_RecordEncodeKnown of the fields d through their insert plan (plan.encodes): the same
// bytes and map. The values held are told field group by field group, and only the fields
// stored are visited in their order.
int32_t KS7_RecordEncodePlanned(uint8_t* image, const KS7_FIELD* d, const KS7_INSERTPLAN& plan, uint16_t signature,
                                uint8_t kind, uint32_t size, KS7_IMAGEMAP* map);
// KS7_RecordEncodeHeld of the fields d of an insert plan: the same bytes, length and *held,
// through the plan where no value is held out of the image.
// With map: where no value is held, the map of the image made (*mapped then true).
int32_t KS7_RecordEncodeHeldPlanned(KS7_TABLE* t, uint8_t* image, const KS7_FIELD* d, const KS7_INSERTPLAN& plan,
                                    uint16_t signature, uint8_t kind, uint32_t size, KS7_HELDVALUE* held,
                                    KS7_IMAGEMAP* map = nullptr, bool* mapped = nullptr);
// The map of an image of the n fields d describe, read from its bytes: 0 or -20.
int32_t KS7_RecordMap(const uint8_t* image, int32_t len, const KS7_FIELD* d, int32_t n, KS7_IMAGEMAP& map);
// As KS7_RecordEncode with the descriptors' count and signature known (a validation gave
// them); *map (when given) gets where each field went, as KS7_RecordMap reads it.
int32_t KS7_RecordEncodeKnown(uint8_t* image, const KS7_FIELD* d, int32_t n, uint16_t signature,
                              uint8_t kind, uint32_t size, KS7_IMAGEMAP* map = nullptr);
int32_t KS7_RecordDecode(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len);
// As KS7_RecordDecode; checksumGood: the image's checksum is known to be right (it passed
// since its bytes last came from the file), so only the signature is checked.
// signature: the descriptors' signature when the caller computed it (ValidateFieldsSigned),
// else -1; count: the number of descriptors when the caller knows it, else -1. fixedShapes:
// as for KS7_TblReadCurrent (the fields' clears are then planned once for the list).
int32_t KS7_RecordDecodeChecked(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len,
                                bool checksumGood, int32_t signature = -1, int32_t count = -1,
                                bool fixedShapes = false);
// The decode of a list of fixed shapes bound to one buffer, made once for the list's record
// format (KS7_DecodePlanMake) and handed the buffer at each decode: what each descriptor
// position decodes into, as an offset from the buffer, and which bytes of the span of the
// values a decode clears (every fixed-size and text value, stored or not). Usable only for
// a list whose values lie in the buffer's first kSpan bytes without sharing a byte and
// whose blocks have no value (their stored lengths go into their descriptors).
struct KS7_DECODEPLAN {
    static constexpr int32_t kMax = 64;
    static constexpr uint32_t kSpan = 1024;
    int32_t n = -1;   // descriptors; -1: none made
    bool usable = false;
    int32_t probe = -1;               // a position with a value, checked against the list at each decode
    uint32_t from = 0, to = 0;        // the span of the values, from the buffer
    // Eight bytes a position, so that a decode finds a field's entry by a shift.
    struct alignas(8) FieldT {
        uint16_t off = 0;             // of the value from the buffer (below kSpan)
        uint16_t bytes = 0;           // of the value that the plan clears
        int8_t size = 0;              // the field's stored size by its type letter (text -1, block -2)
        bool valued = false;
        uint8_t fixed = 0;            // the size of a fixed-size field with a value, else 0
    };
    static_assert(sizeof(FieldT) == 8);
    FieldT fields[kMax];
    alignas(16) uint8_t keep[kSpan] = {};   // per byte of the span: 0xFF kept, 0 cleared
};
// Makes the plan of the n descriptors d whose values are bound to base.
void KS7_DecodePlanMake(const KS7_FIELD* d, int32_t n, const void* base, KS7_DECODEPLAN* plan);
// The shapes of the images a run of decodes by one plan met: which fields an image stores,
// in their order, each of a fixed size but a text that may lead them. An image of a shape
// kept is checked whole against it (its length, and its headers as sixteen bytes at a time)
// before a value is written, and its values are then moved to the places the shape lists:
// no walk of its headers, and no copy of the span to put back. Kept by the caller for the
// decodes of one plan (a decode by another plan starts them afresh).
struct KS7_DECODESHAPES {
    static constexpr int32_t kShapes = 4;
    static constexpr uint32_t kTail = 128;   // bytes behind the leading text (or the kind) at most
    static constexpr uint32_t kChecked = kTail + 16;
    struct ShapeT {
        uint16_t tail = 0;    // bytes from the text's end (the kind's when none leads) to the image's end; 0: none
        int16_t text = -1;    // the position of the leading text, -1: none leads
        uint8_t vectors = 0;  // whole sixteens of the tail checked (a last one at tail - 16 when tail % 16)
        uint8_t moves[5] = {};   // the moves of values of 8, 6, 4, 2 and 1 bytes, in that order
        // The tail's header bytes (pattern) and where they are (mask 0xFF), by sixteens.
        alignas(16) uint8_t pattern[kChecked] = {};
        alignas(16) uint8_t mask[kChecked] = {};
        struct MoveT {
            uint8_t at;     // the value's offset in the tail
            uint16_t off;   // of its field's value from the buffer
        } move[kTail / 3];
    };
    const KS7_DECODEPLAN* plan = nullptr;   // the plan the shapes were met by
    uint32_t kept = 0;                      // shapes met (the next replaces shape[kept % kShapes])
    ShapeT shape[kShapes];
};
// As KS7_RecordDecodeChecked with checksumGood and fixedShapes over a list bound to base
// as the plan was made for (the plan usable, its count n): the image is checked and
// decoded in one walk, and a damaged image has the values' span put back as it was before,
// so that it leaves the fields as they were.
int32_t KS7_RecordDecodePlanned(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len, int32_t signature,
                                const KS7_DECODEPLAN& plan, void* base);
// The same, with the shapes of the images decoded before by the plan: an image of one of them
// is decoded by it, and one of another shape that decodes is added to them.
int32_t KS7_RecordDecodePlanned(const uint8_t* image, KS7_FIELD* d, KS7_TABLE* t, int32_t len, int32_t signature,
                                const KS7_DECODEPLAN& plan, void* base, KS7_DECODESHAPES& shapes);
// Whether a planned decode saves and masks its span with 256-bit vectors where the
// processor has them (the default), else with 128-bit ones (tests compare both): the
// setting taken, false where the processor has none.
bool KS7_SetWideSpanMask(bool wide);
// The checksum test of KS7_RecordCheck alone: 0, -21, or -20 for an image cut below 4 bytes.
int32_t KS7_ImageChecksumCheck(const uint8_t* image, int32_t len);
// Checks signature and checksum of an image without decoding it.
int32_t KS7_RecordCheck(KS7_TABLE* t, const uint8_t* image, int32_t len, const KS7_FIELD* d);
int32_t KS7_ValidateFields(KS7_TABLE* t, const KS7_FIELD* d, bool lengthRules);
// As KS7_ValidateFields; on success *signature gets KS7_DescriptorSignature(d).
int32_t KS7_ValidateFieldsSigned(KS7_TABLE* t, const KS7_FIELD* d, bool lengthRules, uint16_t* signature);
// The rules of KS7_ValidateFields(lengthRules) on the values alone (capacities and texts),
// for the n fields of a list whose shape passed before: 0 or the status of the first field
// that breaks one.
int32_t KS7_CheckFieldLengths(const KS7_FIELD* d, int32_t n);
// The fields of d[0..n) (n at most 64) that feed a key (*keys) and that are texts (*texts),
// one bit each.
void KS7_FieldLengthMasks(const KS7_FIELD* d, int32_t n, uint64_t* keys, uint64_t* texts);
// KS7_CheckFieldLengths of a list whose fields feed keys and are texts as the masks tell:
// the capacities without a branch per field, then the texts.
int32_t KS7_CheckFieldLengthsMasked(const KS7_FIELD* d, int32_t n, uint64_t keys, uint64_t texts);
// Key value of descriptor pos built from the caller's fields (out: 256 bytes).
int32_t KS7_KeyFromRecord(KS7_TABLE* t, const KS7_FIELD* d, int32_t pos, uint8_t* out);
// The same for a list whose count of descriptors n the caller knows.
int32_t KS7_KeyFromRecordOfCount(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, int32_t pos, uint8_t* out);
// Key value of descriptor pos built from a stored image; 1 when the field is not stored
// (out then holds the zero value of its type), 0 when stored.
int32_t KS7_KeyFromImage(KS7_TABLE* t, const KS7_FIELD* d, int32_t pos, const uint8_t* image,
                         int32_t len, uint8_t* out);
// Whether the record image of the fields d (the list of its record format) holds key value
// key of key keyNo (1..15): 1 when a stored field feeding the key gives it, 0 when none does
// (no entry of the record holds it), -1 when the image or the list cannot tell.
int32_t KS7_ImageHoldsKey(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len, int32_t keyNo,
                          const uint8_t* key);
// Whether the index holds every entry that record recNo, of image (len bytes) laid out by its
// list d, has (those of its stored fields that feed a key 1..15, as the adds of its keys make
// them): 1 all, 0 one is missing or the list cannot lay the image out, -1 damage met on the
// way. The table's position and arguments are the finds'.
int32_t KS7_RecordEntriesPresent(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len,
                                 int32_t recNo);
int32_t KS7_RecordAddKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image, int32_t len,
                          int32_t recNo);
// As KS7_RecordAddKeys with the descriptors' count n known, and the image's map when the
// encoder gave it.
int32_t KS7_RecordAddKeysKnown(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const uint8_t* image,
                               int32_t len, int32_t recNo, const KS7_IMAGEMAP* map = nullptr);
// Makes plan the insert plan of the n fields d, which keep their shapes, unless it is theirs
// already: false, with the plan not made, when memory ran out.
// segments (when given): the table's segment lists (KS7_TABLE::segments) its compound keys
// are built of.
bool KS7_InsertPlanFor(KS7_INSERTPLAN& plan, const KS7_FIELD* d, int32_t n,
                       const KS7_SEGMENT* const* segments = nullptr);
// KS7_RecordAddKeysKnown of an image of the fields d with its map, visiting only the insert
// plan's fields of a key number.
int32_t KS7_RecordAddKeysPlanned(KS7_TABLE* t, const KS7_FIELD* d, const KS7_INSERTPLAN& plan,
                                 const uint8_t* image, int32_t recNo, const KS7_IMAGEMAP& map);
int32_t KS7_RecordRemoveKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* image,
                             int32_t len, int32_t recNo);
int32_t KS7_RecordUpdateKeys(KS7_TABLE* t, const KS7_FIELD* d, const uint8_t* oldImage,
                             int32_t oldLen, int32_t recNo);
// The same of the n fields d (their descriptor count); plan (may be null): the insert plan of
// d, whose keyed fields are the only ones visited, their old key values built through the
// plan's key builds from the old image; newImage and newMap (may be null): the new image as
// its planned encode mapped it, the new key values then built so from it too.
int32_t KS7_RecordUpdateKeysKnown(KS7_TABLE* t, const KS7_FIELD* d, int32_t n, const uint8_t* oldImage,
                                  int32_t oldLen, int32_t recNo, const KS7_INSERTPLAN* plan = nullptr,
                                  const uint8_t* newImage = nullptr, const KS7_IMAGEMAP* newMap = nullptr);

// ---------------------------------------------------------------------------------------
// Index trees, key-level operations (KS7_Tree.cpp). Arguments go in keyNo, keyPtr, recNo,
// dataPtr, dataLen of the handle.
int32_t KS7_TblKeyFind(KS7_TABLE* t);
// KS7_TblKeyFind for a find that an insert of the key follows (an insert that checks its
// value is new): the same answer and handle, the entry found through a directory of the
// leaves of its key's tree by their first entries (kept for one tree, from the descents and
// splits of these finds) instead of a descent, where the leaf it names provably holds the
// place of the key (else the find descends, as KS7_TblKeyFind).
int32_t KS7_TblKeyFindListed(KS7_TABLE* t);
// A status that tells of damaged bytes in the file (an index node, a record image, a block
// out of range or cut short), as opposed to the end of a walk or a missing entry.
inline bool KS7_IsDamageStatus(int32_t s) {
    switch (s) {
    case KS7_ERR_SHORT_READ: case KS7_ERR_PARTS: case KS7_ERR_IMAGE: case KS7_ERR_CHECKSUM:
    case KS7_ERR_NODE: case KS7_ERR_NEG_BLOCK: case KS7_ERR_BLOCK_RANGE: return true;
    default: return false;
    }
}
// Damage met by the table layer, counted over the process: every key operation and record
// read that ends with a damage status counts once (KS7_NoteStatus). A record-layer call
// compares the count before and after it to tell a record that is absent from one it could
// not reach for damaged bytes (KS7_DamageWatchT).
uint32_t KS7_DamageCount();
// Counts the status when it tells of damage; returns it.
int32_t KS7_NoteStatus(int32_t status);
// The file of the table damage was last met in on this thread ("" none), and its
// clearing (a new open of a project starts without one).
const char* KS7_LastDamagedFile();
// The errno of the failed read that made it the one (0: its bytes were found damaged).
int KS7_LastDamagedFileErrno();
void KS7_ClearLastDamagedFile();
// A read of the table's file that failed (errno err): counted as damage, so that no caller
// takes it for an absent record or the end of a walk, and named as its cause.
void KS7_NoteReadError(const KS7_TABLE* t, int err);
// As KS7_NoteReadError, for another file of the job that the store reads (name: its path).
void KS7_NoteFileReadError(const char* name, int err);
// Notes damage that the record layer finds in a table's bytes (a record that is not the
// one its index entry leads to): counted as the table layer's damage is.
void KS7_NoteDamage(const KS7_TABLE* t);
// As KS7_NoteStatus, and the table's file becomes the one damage was last met in. Inline:
// every key operation ends with it, and almost none with damage.
inline int32_t KS7_NoteStatus(const KS7_TABLE* t, int32_t status) {
    if (KS7_IsDamageStatus(status)) [[unlikely]]
        KS7_NoteDamage(t);
    return status;
}
// As KS7_NoteDamage, for a file of the job that is not a table (or not opened as one).
void KS7_NoteDamagedFile(const char* name);
// As KS7_NoteDamagedFile, for a file the job lists that is not there: its damage is the
// file's absence, not bytes that failed a check (KS7_LastDamagedFileMissing tells).
void KS7_NoteMissingFile(const char* name);
bool KS7_LastDamagedFileMissing();
struct KS7_DamageWatchT {
    uint32_t at = KS7_DamageCount();
    bool seen() const { return KS7_DamageCount() != at; }
    // The miss a call answers, or 3334 when damage was met on the way.
    template <class CodeT>
    CodeT miss(CodeT code) const {
        return seen() ? CodeT(3334) : code;
    }
};
int32_t KS7_TblKeyFirst(KS7_TABLE* t);
int32_t KS7_TblKeyLast(KS7_TABLE* t);
int32_t KS7_TblKeyNext(KS7_TABLE* t);
// KS7_TblKeyNext within a read bracket of the caller's on a table it checked open: an
// exclusive table's step then takes neither the checks of the table nor a nested bracket,
// which answer nothing more there (as KS7_TblKeyNext otherwise).
int32_t KS7_TblKeyNextInRead(KS7_TABLE* t);
// KS7_TblKeyNextInRead with the records key as the current key, where the cursor of that key
// views a leaf (within a read bracket of an exclusive table, no lock held through the key,
// no error kept) whose next entry is a record of one part: the same step, with the same
// handle, cursor and counts after it, and *at the record's image as the step found it
// (KS7_RECORDREF, stamped). False where the step takes another way; the handle then has the
// records key current and no data asked for, as the step sets them first, and nothing else
// changed.
bool KS7_TblStepViewedRecord(KS7_TABLE* t, struct KS7_RECORDREF* at);
// Steps of KS7_TblStepViewedRecord over the entries of viewed leaves, one a call, whose
// cursor and handle are set only when they settle (KS7_TblSettleViewedSteps): a step behind
// a leaf's last entry views the next leaf once (with the checks the general step makes of a
// leaf it walks into), where it lies (a leaf the cache does not hold is read in the clean
// image beneath it, not copied), and goes on there; the settling puts the leaf the cursor
// then stands in into the cache. Each step
// gives the record's image, slot and counts and makes its record the current one (curRecord,
// recNo), as the step would. Between two steps the caller makes no other call of the table
// than KS7_TblReadAtStep of the image given. The first step also needs no record locked by
// the handle. False where the step would take another way (or its view is gone): settled,
// the cursor then stands where the last step left it and the step goes its general way.
struct KS7_VIEWEDSTEPS {
    struct KS7_CURSOR* cursor = nullptr;   // none: no step waits to settle
    const uint8_t* entry = nullptr;        // the last step's entry, in the viewed leaf
    int32_t pos = -1;
    bool movedOn = false;                  // a step looked at the next leaf
    // The list the first read of the steps checked (KS7_TblReadAtStep), its signature and count.
    const KS7_FIELD* checked = nullptr;
    uint16_t signature = 0;
    int32_t count = -1;
    // The plan that serves the checked list, as that read found it (null: none found), and the
    // size of the read's buffer: the reads after it take both.
    const KS7_DECODEPLAN* planned = nullptr;
    uint32_t bufSize = 0;
};
bool KS7_TblStepViewedRecordDeferred(KS7_TABLE* t, KS7_VIEWEDSTEPS& w, struct KS7_RECORDREF* at);
// Sets the cursor and handle as the steps one by one would have left them (no steps: nothing).
void KS7_TblSettleViewedSteps(KS7_TABLE* t, KS7_VIEWEDSTEPS& w);
// The read of the current record within a read bracket, right after a step gave its image at
// (KS7_TblStepViewedRecord, KS7_TblStepViewedRecordDeferred): as KS7_TblStepReadInBracket's
// read of it. steps (may be null): the deferred steps it follows, whose first read's check of
// the list stands for theirs. shapes (may be null): the image shapes the plan's decodes of
// the caller's run met (KS7_RecordDecodePlanned).
int32_t KS7_TblReadAtStep(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                          const struct KS7_RECORDREF& at, KS7_VIEWEDSTEPS* steps = nullptr,
                          KS7_DECODESHAPES* shapes = nullptr);
// KS7_TblReadCurrentPlanned of one of a run of reads of a table no other process writes,
// between which nothing changes list d or the table's key types: checked keeps the list's
// check from the first read of the run on (only its check members are used). inRead: the
// caller holds a read bracket of the table (KS7_TblBeginStepReads), within which the read
// runs as a nested one would (its end gives back no lock, and answers the bracket's error).
// shapes (may be null): the image shapes the plan's decodes of the run met (as for
// KS7_TblReadAtStep).
int32_t KS7_TblReadCurrentPlanned(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base,
                                  KS7_VIEWEDSTEPS& checked, bool inRead = false,
                                  KS7_DECODESHAPES* shapes = nullptr);
// The entries of a string key that a passing step's judge takes on their last bytes alone:
// the key fills its entry (no data behind it) with 8 to 16 bytes, ends in one of the tails
// (tail[i] of count[0]: the tail's bytes from its lowest, none of them zero but the last,
// which ends the key, at most eight) and holds neither a zero nor `stop` before the tail.
// Each such entry met in the leaf the step views is passed as the judge would pass it: while
// *passes stays below budget (0: none) it counts one in *passes, else the judge is asked.
// The tails are read at each entry (the judge may add to them).
struct KS7_PASSTAILS {
    const uint64_t* tail = nullptr;
    const uint32_t* count = nullptr;
    uint8_t stop = 0;
    uint64_t budget = 0;
    uint64_t* passes = nullptr;
    // (May be null.) A number of the tails and their count as they stand, a new one (never
    // one given before, KS7_NewPassTailsVersion) whenever either changes: a step that met the
    // same number last takes the tails as it took them then, without reading them again.
    const uint64_t* version = nullptr;
};
// A number no KS7_PASSTAILS version was given before (of the process, never 0).
uint64_t KS7_NewPassTailsVersion();
// The bytes a tail of a KS7_PASSTAILS stands for, the zero that ends the key included.
inline int32_t KS7_PassTailSize(uint64_t tail) { return (std::bit_width(tail) + 7) / 8 + 1; }
// KS7_TblKeyNext that passes entries on the way: pass (with ctx) judges an entry by its key
// (ks bytes at key: where the entry lies in the cached leaf the cursor views, which pass must
// not read beyond, or the handle's key buffer for an entry a step of its own went to), and
// while it takes the entry the step goes on to the next one of the same leaf held in the
// cache, without a call through the table's checks and read bracket per entry, and without
// making the passed entries current. pass must not call into the store: the keys it is
// handed lie in the block cache, and the step reads on from the leaf it viewed before the
// call. *passedLast: pass took the entry the handle stands on (the next one lies beyond what
// the step could take from that leaf), which the caller steps on from.
// tails (may be null): entries pass would take on sight, which the step passes without the
// call (KS7_PASSTAILS). validated: the caller found the table open just before, which the
// step then does not check again. inRead: the caller holds a read bracket (KS7_TblBeginStepReads)
// of a table no other process writes, which the step then takes as its own (as
// KS7_TblKeyNextInRead does); the step opens its own bracket otherwise.
// acrossLeaves: where pass takes the last entry of the viewed leaf, the step goes on into the
// leaf right of it as the next passing step would (ViewRightLeaf's checks), so that a caller
// that steps on after *passedLast anyway makes one call where it made one per leaf; the
// step then stands where the steps one leaf at a time would have stood at the end.
int32_t KS7_TblKeyNextPassing(KS7_TABLE* t, bool (*pass)(void* ctx, const uint8_t* key, int32_t ks), void* ctx,
                              bool* passedLast, const struct KS7_PASSTAILS* tails = nullptr, bool validated = false,
                              bool inRead = false, bool acrossLeaves = false);
int32_t KS7_TblKeyPrev(KS7_TABLE* t);
int32_t KS7_TblKeyCurrent(KS7_TABLE* t);
int32_t KS7_TblAddKey(KS7_TABLE* t);
// As KS7_TblAddKey, for a record whose entry of leadKey went in just before (the cursor of
// leadKey stands on it) where the two keys mostly order records alike: the leaf where the
// new entry goes is remembered by the leaf of the lead entry, and an entry that follows a
// lead entry into that leaf tries it before any descent (a leaf that does not hold its
// place costs the descent, never a wrong place).
int32_t KS7_TblAddKeyAfter(KS7_TABLE* t, int32_t leadKey);
constexpr uint32_t KS7_FOLLOW_LEAVES_MAX = 1u << 19;   // leaves of the lead key with a hint: 8 MB
// Asks the processor early for the kept image of the leaf where KS7_TblAddKeyAfter of key
// keyNo is expected to put its entry, once the cursor of leadKey stands where the lead
// entry goes (a find of its value before the record is written). Changes nothing.
void KS7_TblPrefetchAfter(KS7_TABLE* t, int32_t leadKey, int32_t keyNo);
int32_t KS7_TblAddUniqueKey(KS7_TABLE* t);
int32_t KS7_TblDeleteKey(KS7_TABLE* t);
int32_t KS7_TblKeyDelete(KS7_TABLE* t);
int32_t KS7_TblReplaceData(KS7_TABLE* t);
int32_t KS7_TblRewriteCurrent(KS7_TABLE* t);
// Entry writer: mode 1 replace, 2 replace or insert, 3 insert unchecked, 4 insert (-1 when it
// exists), 5 replace and keep the record lock.
int32_t KS7_WriteEntry(KS7_TABLE* t, int32_t mode);
// Makes sure the file holds `blocks` unused blocks (extends by at least growBlocks).
int32_t KS7_ExtendFile(KS7_TABLE* t, int32_t blocks);
int32_t KS7_TreeOfKey(const KS7_TABLE* t, int32_t keyNo);
void KS7_MarkCursorsStale(KS7_TABLE* t);

// The stored image of record n (its key-19 entries), leaving the handle as KS7_TblKeyFind on
// key 19 with a data buffer would (cursor 19 on the record, keyBuf, partNo, foundKeyNo,
// dataRead = full length). An image of one part is not copied: image then points at the
// cached leaf (valid until the next cache call); a longer one is copied into buf (up to
// size). The record is found through its slot, the leaf of the cursor of key 19 or its
// right sibling before any descent from the root. 0, -1 when there is no such record, or
// an error.
struct KS7_RECORDREF {
    const uint8_t* image = nullptr;
    int32_t len = 0;                  // full length of the stored image
    uint64_t stamp = 0;               // newest cache stamp of the blocks the image lies in
    KS7_RECORDSLOT* slot = nullptr;   // the record's slot (valid until the next table call)
};
// The key (1..15) of the index entry that named record n at the handle's last positioning,
// while nothing changed the table since (KS7_TABLE::indexedRecord), else 0: record n must
// then exist and hold that entry's key.
inline int32_t KS7_KeyThatNamed(const KS7_TABLE* t, int32_t n) {
    return n == t->indexedRecord && t->updateCount == t->indexedAt ? t->indexedKey : 0;
}
int32_t KS7_TblRecordImage(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, KS7_RECORDREF* out);
// KS7_TblRecordImage for a caller that checked the table open and holds a read bracket. buf
// null: the parts of a record of several go into a buffer of the thread's (of size bytes),
// which *out names until the next such read of the thread.
int32_t KS7_TblRecordImageInRead(KS7_TABLE* t, int32_t n, uint8_t* buf, uint32_t size, KS7_RECORDREF* out);
// Forgets what the record slots, the followed leaves and a run of records gathered ahead
// know (the table changed under them or closed).
void KS7_ForgetRecordSlots(KS7_TABLE* t);
// A walk along another key than the records' that has read a number of records in a row,
// from a table no other process can write and too large for the store of images, reads its
// next records from a run: their record numbers taken ahead from the key's leaves, sorted,
// and their images copied out of the record leaves in record order, each leaf visited once
// a run. The one run of the process holds at most these bytes, and at most a quarter of the
// store's bound (KS7_ImageStoreSetBound); it grows from 512 records, doubling a run.
constexpr uint64_t KS7_RECORD_RUN_BYTES = 8u << 20;
// The bytes the run holds now (its items and entries as allocated), for tests.
uint64_t KS7_RecordRunBytes();

// Counters of the tree and record paths, for tests: descents from a root, inserts placed
// at the leaf of their key's cursor, records placed without a descent, records of those met
// at the position their slot remembered (no search of the leaf), finds placed through the
// leaf directory, checksums computed over stored record images, and stored images decoded
// into fields.
struct KS7_TREESTATS {
    uint64_t descents = 0, cursorPlaces = 0, recordPlaces = 0, imageChecks = 0;
    uint64_t recordHints = 0, listedFinds = 0, recordDecodes = 0;
    uint64_t leafFinds = 0;          // finds answered in the leaf of their key's cursor
    uint64_t decodePlans = 0;        // clear plans made for lists of fixed shapes
    uint64_t plannedDecodes = 0;     // decodes through a decode plan made once for a record format
    uint64_t shapedDecodes = 0;      // of them, decodes of an image by the shape of one decoded before
    uint64_t writeSetups = 0;        // tree writes that validated and bracketed on their own
    uint64_t insertPlans = 0;        // insert plans made for lists of fixed shapes
    uint64_t plannedEncodes = 0;     // record images encoded through an insert plan
    uint64_t boundEncodes = 0;       // planned encodes whose room the plan's bound told once for all fields
    uint64_t plannedCompounds = 0;   // compound key values built from an insert plan's segments
    uint64_t stepsFromKeptLeaf = 0;  // next steps from the cursor's leaf, its entry not found again
    uint64_t cursorRefinds = 0;      // steps that found the cursor's entry again first
    uint64_t recordsAtCursor = 0;    // record images placed at the record-number cursor's entry
    uint64_t recordsAtSlot = 0;      // record images taken at their slot's position, no layout copied
    uint64_t recordsAtView = 0;      // of those, taken at the entry their slot kept, no leaf looked up
    uint64_t childSlotsNoted = 0;    // slots given their leaf from the separators of its parent
    uint64_t recordsAtNumber = 0;    // records met in their leaf where their number places them, no search
    uint64_t entriesPassed = 0;      // entries a step passed on their key text, not delivered
    uint64_t sieveFills = 0;         // leaves whose entries passed on sight were marked anew
    uint64_t sieveRuns = 0;          // runs of entries passed on sight by the marks of their leaf
    uint64_t imagesAtStep = 0;       // record images taken from the entry a step delivered, no peek again
    uint64_t stepReads = 0;          // steps and reads of the delivered record in one read bracket
    uint64_t viewedStepReads = 0;    // of those, steps along the record numbers within a viewed leaf
    uint64_t viewedLeafSteps = 0;    // deferred steps that went on into the next leaf, its view taken once
    uint64_t passingLeafSteps = 0;   // passing steps from a leaf's last entry into the next leaf, its view taken once
    uint64_t recordRuns = 0;         // runs of records gathered ahead of a walk along another key
    uint64_t recordsFromRun = 0;     // record images a read took from such a run
    uint64_t putsBehind = 0;         // entries put just behind the key's last one, its leaf not searched
    uint64_t cursorPuts = 0;         // entries put in front of the key cursor's entry, in the bytes a find viewed
    uint64_t followPuts = 0;         // entries put where a follow hint named, in the bytes the one before went into
    uint64_t entryChecks = 0;        // leaf entries checked as the node parser checks them before a put
    uint64_t heldParts = 0;          // parts of a record put into a leaf held out of the cache between them
    uint64_t followBorrows = 0;      // follower hints taken from the leaf left of the lead entry's
    uint64_t nearFinds = 0;          // listed finds that took the listing of the find before, no directory search
    uint64_t readBrackets = 0;       // read brackets opened (not those nested in one)
    uint64_t listChecks = 0;         // field lists a read checked against the table (the check's cache asked)
    uint64_t placedDeletes = 0;      // deletes by value placed in the leaf of the key's last delete, no descent
    uint64_t recordsInPlace = 0;     // record rewrites of one part and the same size written over the old entry
    uint64_t entryKeyChecks = 0;     // records read through a key's entry whose key was compared with the entry's
    uint64_t entryKeysFromImage = 0; // of them, those whose key was built from the record's image (a list that does not tell it)
    uint64_t keyDescents[23] = {};   // descents by key number
};
// The counters live in one object of the process (read on every step of a walk, so the
// access is inline).
extern KS7_TREESTATS g_ks7TreeCounters;
inline KS7_TREESTATS& KS7_TreeCounters() { return g_ks7TreeCounters; }
// Whether the writes of records of several parts insert each part with a descent of its
// own (on) instead of behind the part before it (off, the default): the two leave the same
// bytes, and tests compare them.
void KS7_SetPartByPartWrites(bool on);

// Tree checker: levels, sibling chains, order, free-byte accounting, counts, the free list
// and that every block is used once. 0, or a negative status with a message.
struct KS7_CHECKREPORT {
    int32_t status = 0;
    int32_t block = -1;
    char message[160] = {};
    uint64_t entries[23] = {};   // records per key number (entries of part 0)
    uint32_t blocksInTrees = 0, blocksFree = 0;
};
int32_t KS7_TblCheck(KS7_TABLE* t, KS7_CHECKREPORT* report);

// ---------------------------------------------------------------------------------------
// Table operations (KS7_TableOps.cpp).
int32_t KS7_TblFind(KS7_TABLE* t, int32_t keyNo, const void* key, uint8_t type, int32_t mode);
// KS7_TblFind through KS7_TblKeyFindListed: for a find that an insert of the key follows.
int32_t KS7_TblFindListed(KS7_TABLE* t, int32_t keyNo, const void* key, uint8_t type, int32_t mode);
int32_t KS7_TblStep(KS7_TABLE* t, int32_t keyNo, int32_t mode);
// A walk of records along keyNo: KS7_TblMarkWalk remembers the entry that key's cursor
// stands on as the walk's place, where it is an entry of record recNo (else the place stays
// as it was; recNo -1: whatever entry the cursor stands on, none when it stands on none).
// KS7_TblWalkAdvanced, after a step of the walk from recNo in direction (1 next, -1
// previous): whether the entry the cursor stands on now lies beyond the walk's place in
// that direction, in the key's order (by value, then record number). A walk that stands on
// no place of keyNo, or a place of another record than recNo, has nothing to compare and
// advanced. Along a key whose values hold reals, which have no order (a NaN equals every
// value), only a step onto the place's own record again fails. A step that fails to advance
// or comes back to the place revisits an entry: damage in the index, which the table counts.
void KS7_TblMarkWalk(KS7_TABLE* t, int32_t keyNo, int32_t recNo = -1);
bool KS7_TblWalkAdvanced(KS7_TABLE* t, int32_t keyNo, int32_t recNo, int32_t direction);
// KS7_TblStep to the next entry along keyNo through KS7_TblKeyNextPassing (inRead as there:
// the table is then not checked again either; acrossLeaves as there).
int32_t KS7_TblStepPassing(KS7_TABLE* t, int32_t keyNo, bool (*pass)(void* ctx, const uint8_t* key, int32_t ks),
                           void* ctx, bool* passedLast, const KS7_PASSTAILS* tails = nullptr, bool inRead = false,
                           bool acrossLeaves = false);
// fixedShapes: d is a list whose descriptors (letters, key types, duplicate letters, key
// numbers) never change, as the store's own record lists: the list that passed the
// descriptor check last is not walked again.
int32_t KS7_TblReadCurrent(KS7_TABLE* t, KS7_FIELD* d, bool fixedShapes = false);
// For a current record whose values list d holds already (decoded by an earlier read and
// kept by the caller), the check a read makes: the record holds the key of the index entry
// that reached it (ReachedBy), else -30, counted as damage; 0 when no such entry reached it.
int32_t KS7_TblEntryKeyHeld(KS7_TABLE* t, const KS7_FIELD* d);
// The same for a current record that no list read: its image, decoded by the list d of its
// record format (whose values are not touched), holds the entry's key. 0, -30 (counted as
// damage), or the status of the image's fetch.
int32_t KS7_TblImageHoldsEntryKey(KS7_TABLE* t, const KS7_FIELD* d);
// KS7_TblReadCurrent of a list of fixed shapes through a decode plan: plan (usable, made for
// d's record format) with the buffer base that d is bound to, or null for a decode that
// plans nothing (a list whose values change between reads, such as freshly allocated blocks).
int32_t KS7_TblReadCurrentPlanned(KS7_TABLE* t, KS7_FIELD* d, const KS7_DECODEPLAN* plan, void* base);
// KS7_TblStep along keyNo, then KS7_TblReadCurrentPlanned of the record it delivered, in one
// read bracket; along the record numbers the image of a one-part record is decoded where the
// step found its entry, neither looked up nor peeked again. *stepped: whether the step
// delivered a record (the status is then the read's, else the step's). entryKey (256 bytes,
// may be null): gets the key buffer as the step left it (the delivered entry's key), which
// the read then replaces.
int32_t KS7_TblStepReadPlanned(KS7_TABLE* t, int32_t keyNo, int32_t mode, KS7_FIELD* d, const KS7_DECODEPLAN* plan,
                               void* base, bool* stepped, uint8_t* entryKey = nullptr);
// The read bracket of several KS7_TblStepReadPlanned in a row: true when it was opened (the
// table open, its lock had); it ends with KS7_TblEndRead, whose answer is that of the reads
// inside it.
bool KS7_TblBeginStepReads(KS7_TABLE* t);
// KS7_TblStepReadPlanned inside the bracket KS7_TblBeginStepReads opened.
int32_t KS7_TblStepReadInBracket(KS7_TABLE* t, int32_t keyNo, int32_t mode, KS7_FIELD* d, const KS7_DECODEPLAN* plan,
                                 void* base, bool* stepped, uint8_t* entryKey = nullptr);
int32_t KS7_TblRefreshCurrent(KS7_TABLE* t);
// An entry written with a record insert, after the record's own entries (KS7_TblInsert).
struct KS7_EXTRAENTRY {
    // Writes the entry, t->curRecord the new record's number; answers its status.
    int32_t (*write)(KS7_TABLE* t, const void* arg) = nullptr;
    const void* arg = nullptr;
    // Set by the insert: the record went in, and a failure the insert answers is the entry's
    // (the record then stays until the caller takes it out).
    bool recordIn = false;
};
// fixedShapes as for KS7_TblReadCurrent: the values' lengths are still checked. extra (may be
// null): written after the record, inside the insert's bracket where the table ends its
// updates with a flush at most (KS7_TblNextUpdate), else in a bracket of its own after it.
int32_t KS7_TblInsert(KS7_TABLE* t, const KS7_FIELD* d, bool fixedShapes = false, KS7_EXTRAENTRY* extra = nullptr);
// fixedShapes as for KS7_TblInsert: such a list is encoded through its insert plan, unless
// a long block value is held out of the image.
int32_t KS7_TblUpdate(KS7_TABLE* t, const KS7_FIELD* d, bool fixedShapes = false);
int32_t KS7_TblDelete(KS7_TABLE* t, const KS7_FIELD* d);
int32_t KS7_TblGetField(KS7_TABLE* t, int32_t keyNo, const KS7_FIELD* d, int32_t pos,
                        uint8_t* out);
int32_t KS7_TblGetRecCount(KS7_TABLE* t);
int32_t KS7_TblSetRecCount(KS7_TABLE* t, int32_t count);
int32_t KS7_TblNextRecordNumber(KS7_TABLE* t);
int32_t KS7_TblSetNextRecNo(KS7_TABLE* t, int32_t number);
int32_t KS7_TblGetCustomHeader(KS7_TABLE* t, void* buf, int32_t size);
int32_t KS7_TblSetCustomHeader(KS7_TABLE* t, const void* bytes, int32_t len);
