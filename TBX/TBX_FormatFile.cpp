/*
 * Keeps a format in memory and answers lookups by key. init must run before addBlock, because the
 * constructor makes no slot list and addBlock gives 2 without one. Blocks are appended in order
 * behind m_last, and the named lookups only build a key and hand it to findBlock, which scans from
 * slot 0. findBlock leaves its position in m_searchNext and m_searchKey, from which findNextBlock
 * goes on. Block pointers handed out belong to the format and die with clearBlocks, init or the
 * destructor.
 */
#include "TBX_FormatFile.h"

#include <algorithm>

bool CFormatBlock::setText(const char16_t* text, size_t length) {
    if (length > kMaxText) return false;
    m_text.assign(text, length);
    // Parsed from the stored copy at once, so m_text and m_parsed change together; a refused text
    // leaves both as they were.
    m_parsed = parseFormatText(m_text);
    return true;
}

int32_t CFormatBlock::getItem(size_t n, CFormatItem*& out) {
    if (n >= m_items.size()) {
        out = nullptr;
        return 3;
    }
    // Points into the vector, so a later addItem on this block may leave the pointer dangling.
    out = &m_items[n];
    return 1;
}

int32_t CFormatBlock::addFilterId(int16_t id) {
    if (std::find(m_filter.begin(), m_filter.end(), id) != m_filter.end()) return 25;
    m_filter.push_back(id);
    return 1;
}

bool CFormatBlock::hasFilterId(int16_t id) const {
    // Id 0 asks for a block without a filter list, so it matches by emptiness and not by a stored
    // 0.
    if (id == 0) return m_filter.empty();
    return std::find(m_filter.begin(), m_filter.end(), id) != m_filter.end();
}

namespace {
const std::u16string kInitialDefault = u"0000000000000000";
}

CFormat::CFormat()
    : m_defaultFloat(kInitialDefault), m_defaultInteger(kInitialDefault),
      m_defaultText(kInitialDefault) {}

CFormat::~CFormat() { clearBlocks(); }

int32_t CFormat::init() {
    clearBlocks();
    m_slots = std::make_unique<std::unique_ptr<CFormatBlock>[]>(kMaxBlocks);
    return 1;
}

void CFormat::clearBlocks() {
    m_slots.reset();
    m_last = -1;
    // Both indexes go back to -1 with the list, so the count reads 0 and findNextBlock cannot
    // resume in deleted slots.
    m_searchNext = -1;
}

int32_t CFormat::addBlock(CFormatBlock*& out, const CFormatBlockKey& key) {
    out = nullptr;
    // m_last is the index of the last used slot: at 299 the next would be 300, one past the end,
    // and the call gives 2.
    if (!m_slots || m_last + 1 >= kMaxBlocks) return 2;
    ++m_last;
    m_slots[m_last] = std::make_unique<CFormatBlock>(key);
    out = m_slots[m_last].get();
    return 1;
}

const CFormatBlock* CFormat::getBlockAt(int32_t index) const {
    if (!m_slots || index < 0 || index > m_last) return nullptr;
    return m_slots[index].get();
}

int32_t CFormat::findBlock(CFormatBlock*& out, const CFormatBlockKey& key, int32_t filterId) {
    out = nullptr;
    CFormatBlock* fallback = nullptr;
    for (int32_t i = 0; m_slots && i <= m_last; ++i) {
        CFormatBlock* b = m_slots[i].get();
        if (!b) continue;
        if (b->getKey() == key && !b->getText().empty()) {
            // Set before the filter is tested; if this block fails the filter, a later match
            // overwrites it or the end of the scan clears it.
            m_searchNext = i + 1;
            m_searchKey = key;
            if (filterId < 0) {
                out = b;
                return 1;
            }
            if (b->hasFilterId(static_cast<int16_t>(filterId))) {
                // A hit found through a filter ends the search, since findNextBlock compares keys
                // only and would return blocks the filter excludes.
                m_searchNext = -1;
                out = b;
                return 1;
            }
        } else if (b->getKey().id == key.id && b->getKey().role == 7 && !b->getText().empty()) {
            // Overwritten by each later candidate, so the last one wins, and used only once the
            // whole scan has found no exact match.
            fallback = b;
        }
    }
    // Cleared before the fallback is returned too, so findNextBlock gives 3 after a fallback hit.
    m_searchNext = -1;
    if (fallback && key.role == 1) {
        out = fallback;
        return 1;
    }
    return 3;
}

int32_t CFormat::findNextBlock(CFormatBlock*& out) {
    out = nullptr;
    if (m_searchNext < 0 || !m_slots) return 3;
    for (int32_t i = m_searchNext; i <= m_last; ++i) {
        CFormatBlock* b = m_slots[i].get();
        if (b && b->getKey() == m_searchKey && !b->getText().empty()) {
            // Moves past the hit first, so the next call cannot return the same block again.
            m_searchNext = i + 1;
            out = b;
            return 1;
        }
    }
    m_searchNext = -1;
    return 3;
}

namespace {
uint32_t Fold(uint32_t type, bool fold) {
    if (!fold) return type;
    if (type == 142 || type == 143) return 37;
    if (type == 144 || type == 145) return 72;
    return type;
}
CFormatBlockKey Key(uint8_t kind, uint8_t role, uint32_t id) {
    CFormatBlockKey k;
    k.kind = kind;
    k.role = role;
    k.id = id;
    k.number = 0;
    return k;
}
}  // namespace

int32_t CFormat::findRecordHeader(CFormatBlock*& out, int32_t filterId) {
    return findBlock(out, Key(1, 3, 0), filterId);
}
int32_t CFormat::findRecordTrailer(CFormatBlock*& out, int32_t filterId) {
    return findBlock(out, Key(1, 9, 0), filterId);
}
int32_t CFormat::findGroupHeader(CFormatBlock*& out, uint32_t recordType, bool fold) {
    return findBlock(out, Key(1, 2, Fold(recordType, fold)), -1);
}
int32_t CFormat::findGroupFooter(CFormatBlock*& out, uint32_t recordType, bool fold) {
    return findBlock(out, Key(1, 8, Fold(recordType, fold)), -1);
}
int32_t CFormat::findFileHeader(CFormatBlock*& out) { return findBlock(out, Key(1, 4, 0), -1); }
int32_t CFormat::findFileFooter(CFormatBlock*& out) { return findBlock(out, Key(1, 5, 0), -1); }
int32_t CFormat::findApplicationHeader(CFormatBlock*& out) {
    return findBlock(out, Key(3, 4, 0), -1);
}
int32_t CFormat::findApplicationFooter(CFormatBlock*& out) {
    return findBlock(out, Key(3, 5, 0), -1);
}
int32_t CFormat::findApplicationRecordHeader(CFormatBlock*& out, uint32_t blockId) {
    return findBlock(out, Key(3, 3, blockId), -1);
}
int32_t CFormat::findApplicationRecordTrailer(CFormatBlock*& out, uint32_t blockId) {
    return findBlock(out, Key(3, 9, blockId), -1);
}

int32_t CFormat::setUnitLetter(uint32_t category, char16_t letter) {
    if (category >= 1 && category <= 4) m_unitLetters[category - 1] = letter;
    return 1;
}

int32_t CFormat::getUnitLetter(uint32_t category, char16_t& letter) const {
    if (category >= 1 && category <= 4) letter = m_unitLetters[category - 1];
    return 1;
}

int32_t CFormat::setUnitFactor(uint32_t category, double value) {
    // Unlike setUnitLetter, a category outside 1 to 4 is reported; category - 1 would otherwise
    // index outside the array.
    if (category < 1 || category > 4) return 11;
    m_unitFactors[category - 1] = value;
    return 1;
}

double CFormat::getUnitFactor(uint32_t category) const {
    if (category >= 1 && category <= 3) return m_unitFactors[category - 1];
    return m_unitFactors[3];
}

int32_t CFormat::setDefaultText(uint32_t type, const char16_t* text, size_t length) {
    std::u16string* target = nullptr;
    // The type is checked before the text, so an unknown type gives 11 even when text is null.
    if (type >= 1 && type <= 7) target = &m_defaultInteger;
    else if (type >= 8 && type <= 10) target = &m_defaultFloat;
    else if (type == 11 || type == 12) target = &m_defaultText;
    else return 11;
    if (!text) return 13;
    if (length > kMaxShortText) return 19;
    target->assign(text, length);
    return 1;
}

const char16_t* CFormat::getDefaultText(uint32_t type) const {
    if (type >= 1 && type <= 7) return m_defaultInteger.c_str();
    if (type >= 8 && type <= 10) return m_defaultFloat.c_str();
    // Types outside 1 to 12 also end here, so the result is not null; the pointer holds until that
    // default is next set.
    return m_defaultText.c_str();
}

int32_t CFormat::setName(const char16_t* text, size_t length) {
    if (!text) return 13;
    if (length > kMaxShortText) return 19;
    m_name.assign(text, length);
    return 1;
}
