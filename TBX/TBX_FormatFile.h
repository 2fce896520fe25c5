// The parsed format file: blocks of text with their keys, value items and filter lists,
// plus the unit letters, scale factors, default texts and name of the format.
//
// Guarantees: every text field is bounded (block texts 1927 code units, default texts and
// the name 199); a format holds at most 300 blocks; a block's filter ids are unique.
// Block lookups walk the slots in file order; one search may be under way at a time
// (findBlock starts it, findNextBlock continues it, any other lookup replaces it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Identifies a block: kind (1 record blocks, 3 application blocks), role (when it is
// printed), id (record type or application block id) and number (only 0 is printed).
struct CFormatBlockKey {
    uint8_t kind = 1;
    uint8_t role = 1;
    uint32_t id = 0;
    uint16_t number = 0;

    bool operator==(const CFormatBlockKey& o) const {
        return kind == o.kind && role == o.role && id == o.id && number == o.number;
    }
};

// One value to print: which variable, in which unit and with which flags.
struct CFormatItem {
    uint16_t variable = 0;      // format variable number
    uint8_t unitCategory = 0;   // 0 none, 1 angle, 2 length, 3 temperature, 4 pressure
    uint8_t valueType = 0;      // overwritten by the print engine with the requested type
    uint8_t unitCode = 0;       // 0: resolved from the unit letter on first print
    int32_t flags = 0;          // item flag bits, see TBX_PrintEngine.h
};

// A %-conversion of a block's text as the print engine reads it: its flags, width and
// precision (both stop growing at a million; precision -1 when none is given), size letter
// and conversion letter, and where it stands in the text (from its "%" to its letter).
struct CFormatConversion {
    int64_t width = 0;
    int64_t precision = -1;
    bool space = false, alt = false, plus = false, left = false, zero = false;
    char16_t size = 0;
    char16_t letter = 0;
    uint32_t first = 0, last = 0;
};

// A block's text as the print engine walks it, once for every line it prints: steps of a
// run of literal characters (as printed: a doubled backslash prints once, the characters
// of an unfinished conversion not at all) followed by a conversion; the last step has none.
struct CFormatStep {
    uint32_t literalBegin = 0;
    uint32_t literalLength = 0;
    bool hasConversion = false;
    CFormatConversion conversion;
};
struct CFormatText {
    std::u16string literals;
    std::vector<CFormatStep> steps;
};

// The walk of a text (TBX_PrintEngine.cpp).
CFormatText parseFormatText(const std::u16string& text);

class CFormatBlock {
public:
    static constexpr size_t kMaxText = 1927;

    explicit CFormatBlock(const CFormatBlockKey& key) : m_key(key) {}

    const CFormatBlockKey& getKey() const { return m_key; }

    // Replaces the text; false (text unchanged) when it exceeds kMaxText.
    bool setText(const char16_t* text, size_t length);
    bool setText(const std::u16string& text) { return setText(text.data(), text.size()); }
    const std::u16string& getText() const { return m_text; }
    // The text walked (made by setText).
    const CFormatText& getParsedText() const { return m_parsed; }

    void addItem(const CFormatItem& item) { m_items.push_back(item); }
    size_t getItemCount() const { return m_items.size(); }
    const std::vector<CFormatItem>& getItems() const { return m_items; }
    // 1 with the n-th item (counted from 0; writable, the engine stores unit codes in it),
    // 3 and null when the block has no n-th item.
    int32_t getItem(size_t n, CFormatItem*& out);

    // 1, or 25 when the id is already in the list.
    int32_t addFilterId(int16_t id);
    // Id 0: true only for an empty list; otherwise true when the list holds the id.
    bool hasFilterId(int16_t id) const;
    const std::vector<int16_t>& getFilterIds() const { return m_filter; }

private:
    CFormatBlockKey m_key;
    std::vector<CFormatItem> m_items;
    std::vector<int16_t> m_filter;
    std::u16string m_text;
    CFormatText m_parsed;
};

class CFormat {
public:
    static constexpr int32_t kMaxBlocks = 300;
    static constexpr size_t kMaxShortText = 199;

    CFormat();
    virtual ~CFormat();
    CFormat(const CFormat&) = delete;
    CFormat& operator=(const CFormat&) = delete;

    // Creates the list of 300 empty slots (deleting any blocks held before); returns 1.
    virtual int32_t init();
    // 1 with a new empty block stored in the next slot; 2 when the list is missing or full.
    virtual int32_t addBlock(CFormatBlock*& out, const CFormatBlockKey& key);

    // The named lookups: findBlock with a fixed key and number 0 (filter "any" unless given).
    virtual int32_t findRecordHeader(CFormatBlock*& out, int32_t filterId);
    virtual int32_t findRecordTrailer(CFormatBlock*& out, int32_t filterId);
    // With fold set, 142 and 143 are looked up as 37, 144 and 145 as 72.
    virtual int32_t findGroupHeader(CFormatBlock*& out, uint32_t recordType, bool fold);
    virtual int32_t findGroupFooter(CFormatBlock*& out, uint32_t recordType, bool fold);
    virtual int32_t findFileHeader(CFormatBlock*& out);
    virtual int32_t findFileFooter(CFormatBlock*& out);
    virtual int32_t findApplicationHeader(CFormatBlock*& out);
    virtual int32_t findApplicationFooter(CFormatBlock*& out);
    virtual int32_t findApplicationRecordHeader(CFormatBlock*& out, uint32_t blockId);
    virtual int32_t findApplicationRecordTrailer(CFormatBlock*& out, uint32_t blockId);

    // 1 with the first matching block with a non-empty text, 3 (out null) without.
    // A filter id below 0 means "any". A role-1 search without a hit falls back to the
    // last role-7 block of the same id.
    int32_t findBlock(CFormatBlock*& out, const CFormatBlockKey& key, int32_t filterId);
    // 1 with the next block of the search under way, 3 when none is left or none runs.
    int32_t findNextBlock(CFormatBlock*& out);

    // Categories 1 to 4; any other category is ignored (result 1).
    int32_t setUnitLetter(uint32_t category, char16_t letter);
    // Letter of categories 1 to 4; for other categories `letter` is left unchanged.
    int32_t getUnitLetter(uint32_t category, char16_t& letter) const;
    // 1 for categories 1 to 4, else 11.
    int32_t setUnitFactor(uint32_t category, double value);
    // Factor of category 1, 2 or 3; that of category 4 for every other category.
    double getUnitFactor(uint32_t category) const;
    // Types 1-7 integer, 8-10 floating, 11-12 text default; other types 11. A text over
    // 199 code units gives 19 and changes nothing.
    int32_t setDefaultText(uint32_t type, const char16_t* text, size_t length);
    const char16_t* getDefaultText(uint32_t type) const;
    // 1, 13 without a text, 19 over 199 code units.
    int32_t setName(const char16_t* text, size_t length);
    const std::u16string& getName() const { return m_name; }

    // Deletes the blocks and the list.
    void clearBlocks();

    int32_t getBlockCount() const { return m_last + 1; }
    const CFormatBlock* getBlockAt(int32_t index) const;

private:
    char16_t m_unitLetters[4] = {u'R', u'M', u'C', u'T'};
    double m_unitFactors[4] = {1.0, 1.0, 1.0, 1.0};
    std::u16string m_defaultFloat;
    std::u16string m_defaultInteger;
    std::u16string m_defaultText;
    std::u16string m_name;
    std::unique_ptr<std::unique_ptr<CFormatBlock>[]> m_slots;
    int32_t m_last = -1;
    int32_t m_searchNext = -1;
    CFormatBlockKey m_searchKey;
};
