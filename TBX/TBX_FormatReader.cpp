/*
 * Reads a format file line by line and fills the reader's CFormat. ReadFormatFile opens the file
 * and ReadFormatStream drives the rest: eight head lines first, of which the type line picks
 * version 1 or 2 and the instrument line the digit width, then every further line through
 * parseLine. Each version has its own line grammar, chosen by the first non-blank character, and
 * m_seen records which settings have appeared, for refusing repeats and for checkCompleteness at
 * the end. The first line that fails stops the reading, and its number and code are kept in the
 * reader.
 */
#include "TBX_FormatReader.h"

#include <cstdio>
#include <cerrno>
#include <fstream>

#include "Bss_Os/BSS_OS_Path.h"
#include "TBX_PrintEngine.h"

namespace TBX {

namespace {

// Listed with and without the "@i:" prefix because classifyInstrument compares from the first
// character of the line.
const char16_t* const kThreeDigitInstruments[] = {
    u"@i:LVX",    u"@i:GPS350", u"@i:OTS230", u"@i:OTS270", u"@i:OTS2900",
    u"@i:OTS210", u"@i:OTS240", u"LVX",       u"GPS350",    u"OTS230",
    u"OTS270",    u"OTS2900",   u"OTS210",    u"OTS240",
};

const char* const kProductLines[] = {
    "@l:System 7400_Field",
    "@l:GPS 640_Field",
    "@l:Quarzonix Orla_Standard",
};

// White space as the C runtime classifies it in the "C" locale.
bool IsSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Returns s.size() when only white space is left, so callers must check the end before indexing.
size_t SkipSpace(const std::u16string& s, size_t p) {
    while (p < s.size() && IsSpace(s[p])) ++p;
    return p;
}

// Lets the parsers look ahead without a bounds check: past the end they see NUL, which matches
// none of their expected characters.
char16_t At(const std::u16string& s, size_t p) { return p < s.size() ? s[p] : u'\0'; }

bool StartsWith(const std::u16string& s, const char16_t* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size() || s[i] != prefix[i]) return false;
    }
    return true;
}

// Reads `count` digits at p; false when the line ends early or a character is no digit.
bool ReadDigits(const std::u16string& s, size_t& p, int count, uint32_t& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p >= s.size() || !IsDigit(s[p])) return false;
        // Callers ask for at most five digits, so the value stays below 100000 and cannot
        // overflow.
        value = value * 10 + static_cast<uint32_t>(s[p] - u'0');
        ++p;
    }
    return true;
}

// "%lf%c" over the rest of the line: the number of conversions made (0 to 2).
int ScanFactor(const std::u16string& s, size_t p, double& value) {
    std::string narrow;
    narrow.reserve(s.size() - std::min(p, s.size()));
    for (size_t i = p; i < s.size(); ++i) {
        // A character beyond one byte becomes '?', which ends the number and counts as a trailing
        // character instead of being cut to some other byte.
        narrow.push_back(s[i] <= 0xFF ? static_cast<char>(s[i]) : '?');
    }
    char after = 0;
    // "1.5" gives 1, "1.5 x" gives 2 because the blank is taken by %c, and "x" gives 0 with value
    // untouched. Version 1 accepts 1 or 2, version 2 only 1.
    int n = std::sscanf(narrow.c_str(), "%lf%c", &value, &after);
    return n < 0 ? 0 : n;
}

// The quoted text starting at the quote at `open`, escapes mapped; `close` is the index
// of the closing quote (npos when the line holds none).
std::u16string Unescape(const std::u16string& s, size_t from, size_t to) {
    std::u16string text;
    text.reserve(to - from);
    // One character becomes one character, so a length checked against kMaxText before the call
    // still holds for the result.
    for (size_t i = from; i < to; ++i) text.push_back(FormatReaderC::mapEscape(s[i]));
    return text;
}

// Version 2 names record types by one letter; these are the same ids that version 1 writes as two
// digits, so "M" equals "10". On false, id is unchanged.
bool RecordLetter(char16_t c, uint32_t& id) {
    switch (c) {
        case u'M': id = 10; return true;
        case u'S': id = 11; return true;
        case u'C': id = 12; return true;
        case u'J': id = 13; return true;
        case u'F': id = 14; return true;
        case u'O': id = 19; return true;
        default: return false;
    }
}

// The codes become filter ids of the role-3 blocks that version 2 "@A" lines create.
bool ApplicationLetter(char16_t c, int16_t& code) {
    switch (c) {
        case u'S': code = 101; return true;
        case u'F': code = 102; return true;
        case u'A': code = 103; return true;
        case u'T': code = 104; return true;
        case u'R': code = 106; return true;
        default: return false;
    }
}

int Base36(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    return -1;
}

}  // namespace

// A format line cannot hold a line feed or a quote inside its quoted text, since either would end
// it, so control characters carry them in the file and are turned back here.
char16_t FormatReaderC::mapEscape(char16_t c) {
    switch (c) {
        case 18:
        case 21: return u'\n';
        case 19: return u'"';
        case 20: return u'\r';
        default: return c;
    }
}

// Two digits give 0 to 99. A letter followed by a digit or letter continues from 100 in steps of
// 36: "A0" is 100, "B5" is 100 + 36 + 5 = 141, "ZZ" is 1035. Case does not matter, and a digit
// followed by a letter is refused with 19.
int32_t FormatReaderC::parseRecordCode(const char16_t* two, uint32_t& id) {
    if (!two || !two[0] || !two[1]) return 19;
    const char16_t a = two[0];
    const char16_t b = two[1];
    if (IsDigit(a)) {
        if (!IsDigit(b)) return 19;
        id = static_cast<uint32_t>((a - u'0') * 10 + (b - u'0'));
        return 1;
    }
    if (IsLetter(a)) {
        const int second = Base36(b);
        if (second < 0) return 19;
        id = static_cast<uint32_t>(100 + 36 * (Base36(a) - 10) + second);
        return 1;
    }
    return 19;
}

// Returns how many digits a variable number takes in version 1 item lists, 3 or 4.
int32_t FormatReaderC::classifyInstrument(const char16_t* line) {
    if (!line) return 3;
    size_t len = 0;
    while (line[len]) ++len;
    for (const char16_t* name : kThreeDigitInstruments) {
        size_t i = 0;
        while (i < len && name[i] && name[i] == line[i]) ++i;
        // The whole line must match the start of a name: "@i:OTS230" gives 3, "@i:OTS230X" gives
        // 4. An empty line matches at once and gives 3.
        if (i == len) return 3;
    }
    return 4;
}

int32_t FormatReaderC::checkTypeLine(const char16_t* line) {
    if (!line) return 13;
    if (!m_initialised) return 6;
    // Once a type line is accepted, later calls succeed without looking at their line, so the
    // version cannot change midway.
    if (m_typeSeen) return 1;
    const std::u16string s(line);
    if (StartsWith(s, u"@t:FRT")) {
        m_version = 1;
    } else if (StartsWith(s, u"@frt_orig")) {
        m_version = 2;
    } else {
        m_version = 0;
        return 19;
    }
    m_typeSeen = true;
    return 1;
}

int32_t FormatReaderC::checkInstrumentLine(const char16_t* line) {
    if (!line) return 13;
    if (!m_initialised) return 6;
    m_instrumentSeen = true;
    // Any line is accepted; it only decides the field widths that parseBlockLine1 reads with.
    m_width = classifyInstrument(line);
    return 1;
}

int32_t FormatReaderC::parseLine(const char16_t* line) {
    if (!line) return 13;
    if (!m_initialised) return 6;
    if (!m_typeSeen || m_version == 0) return 19;
    // Version 1 fields depend on the instrument line's width, so no line can be split before it is
    // known; version 2 has fixed widths and does without.
    if (m_version == 1 && !m_instrumentSeen) return 20;
    const std::u16string s(line);
    return m_version == 1 ? parseVersion1Line(s) : parseVersion2Line(s);
}

// A setting may appear once; the second line setting the same bit gives 19, which ends the
// reading.
int32_t FormatReaderC::markSeen(uint32_t bit) {
    if (m_seen & bit) return 19;
    m_seen |= bit;
    return 1;
}

// Reports the first missing group in the order letters 30, factors 31, defaults 32. Version 2
// needs only the W and L settings, as its grammar has no lines for the others. The format name is
// not required.
int32_t FormatReaderC::checkCompleteness() const {
    const bool v1 = m_version == 1;
    auto has = [this](uint32_t bit) { return (m_seen & bit) != 0; };
    if (!has(kSeenLetterW) || !has(kSeenLetterL) ||
        (v1 && (!has(kSeenLetterT) || !has(kSeenLetterP))))
        return 30;
    if (!has(kSeenFactorW) || !has(kSeenFactorL) ||
        (v1 && (!has(kSeenFactorT) || !has(kSeenFactorP))))
        return 31;
    if (v1 && (!has(kSeenDefaultInt) || !has(kSeenDefaultFloat) || !has(kSeenDefaultText)))
        return 32;
    return 1;
}

namespace {
// Unit category of the letter after "#" or "&" in version 1: 1 W, 2 L, 3 T, 4 P.
uint32_t Category(char16_t c) {
    switch (c) {
        case u'W': return 1;
        case u'L': return 2;
        case u'T': return 3;
        case u'P': return 4;
        default: return 0;
    }
}
}  // namespace

int32_t FormatReaderC::parseVersion1Line(const std::u16string& s) {
    if (!m_format) return 19;
    size_t p = SkipSpace(s, 0);
    // A blank line is accepted. The stream reader relies on this, because it also parses the empty
    // line it gets at the end of the input.
    if (p >= s.size()) return 1;
    const char16_t second = At(s, p + 1);
    switch (s[p]) {
        case u'#': {
            const uint32_t cat = Category(second);
            if (cat == 0) return 19;
            // The shift picks the bit for the category, so the four letter bits must stay adjacent
            // in the order W, L, T, P; the factor bits follow the same rule.
            if (markSeen(kSeenLetterW << (cat - 1)) != 1) return 19;
            p = SkipSpace(s, p + 2);
            return m_format->setUnitLetter(cat, At(s, p));
        }
        case u'&': {
            const uint32_t cat = Category(second);
            if (cat == 0) return 19;
            if (markSeen(kSeenFactorW << (cat - 1)) != 1) return 19;
            double value = 0.0;
            if (ScanFactor(s, p + 2, value) < 1) return 19;
            return m_format->setUnitFactor(cat, value);
        }
        case u'%': {
            if (second != u'N') return 19;
            if (markSeen(kSeenName) != 1) return 19;
            p = SkipSpace(s, p + 2);
            // The name runs to the end of the line, so blanks after it are kept.
            return m_format->setName(s.data() + p, s.size() - p);
        }
        case u'@': {
            if (second != u'D') return 19;
            uint32_t type = 0;
            uint32_t bit = 0;
            // Each type stands for its whole range in setDefaultText: 2 for the integer types, 8
            // for the floating ones, 11 for text.
            switch (At(s, p + 2)) {
                case u'd': type = 2; bit = kSeenDefaultInt; break;
                case u'f': type = 8; bit = kSeenDefaultFloat; break;
                case u's': type = 11; bit = kSeenDefaultText; break;
                default: return 19;
            }
            if (markSeen(bit) != 1) return 19;
            // No blanks are skipped here, so those after the letter become part of the default
            // text.
            p += 3;
            return m_format->setDefaultText(type, s.data() + p, s.size() - p);
        }
        case u'/':
            // Only version 1 has comment lines; a "//" line in a version 2 file gives 19.
            return second == u'/' ? 1 : 19;
        case u'$':
            return parseBlockLine1(s, p + 1);
        default:
            return 19;
    }
}

// Reads the fixed-width head, the quoted text, the items and the filter ids, in that order.
// `$1211000"` starts a block of kind 1, role 2, id 11, number 0; with kind 3 the id takes four
// plain digits instead of a two-character code.
int32_t FormatReaderC::parseBlockLine1(const std::u16string& s, size_t q) {
    uint32_t kind = 0, role = 0, id = 0, number = 0;
    if (!ReadDigits(s, q, 1, kind) || !ReadDigits(s, q, 1, role)) return 19;
    if (kind == 3) {
        if (!ReadDigits(s, q, 4, id)) return 19;
    } else {
        if (q + 2 > s.size()) return 19;
        const char16_t code[3] = {s[q], s[q + 1], 0};
        if (parseRecordCode(code, id) != 1) return 19;
        q += 2;
    }
    if (!ReadDigits(s, q, 3, number)) return 19;

    CFormatBlockKey key;
    key.kind = static_cast<uint8_t>(kind);
    key.role = static_cast<uint8_t>(role);
    key.id = id;
    key.number = static_cast<uint16_t>(number);
    CFormatBlock* block = nullptr;
    // The block joins the format before its text is read, so a later error on this line leaves it
    // there, possibly with an empty text, which the lookups pass over.
    const int32_t added = m_format->addBlock(block, key);
    if (added != 1) return added;

    q = SkipSpace(s, q);
    if (At(s, q) != u'"' || q >= s.size()) return 19;
    // The first quote closes the text; a quote meant to be printed comes as character 19 and is
    // mapped only after this search.
    const size_t close = s.find(u'"', q + 1);
    if (close == std::u16string::npos) return 19;
    if (close - (q + 1) > CFormatBlock::kMaxText) return 19;
    if (!block->setText(Unescape(s, q + 1, close))) return 19;
    q = close + 1;

    // Roles 4 and 5 take neither items nor filter ids, so the line must end at the closing quote.
    if (role == 4 || role == 5) return q == s.size() ? 1 : 19;

    bool filterList = false;
    if (role == 3 && kind != 3) {
        // Role 3 outside kind 3 has no items, and its semicolon is required even when no ids
        // follow; the list is then empty and the block answers to filter id 0.
        if (At(s, q) != u';' || q >= s.size()) return 19;
        filterList = true;
        ++q;
    } else {
        // With width 3 an item takes 1+2+2+1+3 = 9 digits: "202211045" is category 2, type 2, unit
        // code 21, flags 1, variable 45. With width 4 it takes 11.
        const int flagDigits = m_width == 3 ? 1 : 2;
        while (q < s.size() && s[q] != u';') {
            uint32_t cat = 0, type = 0, code = 0, flags = 0, var = 0;
            if (!ReadDigits(s, q, 1, cat) || !ReadDigits(s, q, 2, type) ||
                !ReadDigits(s, q, 2, code) || !ReadDigits(s, q, flagDigits, flags) ||
                !ReadDigits(s, q, m_width, var))
                return 19;
            // Besides 0 and 1, a unit code must lie in its category's ten, so category 2 allows 20
            // to 29. Category 0 accepts any code.
            if (cat != 0 && code != 0 && code != 1 && (code < 10 * cat || code > 10 * cat + 9))
                return 19;
            CFormatItem item;
            item.unitCategory = static_cast<uint8_t>(cat);
            item.valueType = static_cast<uint8_t>(type);
            item.unitCode = static_cast<uint8_t>(code);
            item.flags = static_cast<int32_t>(flags);
            item.variable = static_cast<uint16_t>(var);
            block->addItem(item);
        }
        if (q < s.size()) {
            // A role-2 block may have items but no filter list, so a semicolon ends the line with
            // an error.
            if (role == 2) return 19;
            filterList = true;
            ++q;
        }
    }
    if (filterList) {
        // Five-digit ids above 32767 are kept wrapped to 16 bits, as the block stores them;
        // the conversion never consults filter lists.
        const int idDigits = m_width == 3 ? 3 : 5;
        while (q < s.size()) {
            uint32_t fid = 0;
            if (!ReadDigits(s, q, idDigits, fid)) return 19;
            const int32_t r = block->addFilterId(static_cast<int16_t>(static_cast<uint16_t>(fid)));
            // A repeated id gives 25, which is passed on and stops the reading at this line.
            if (r != 1) return r;
        }
    }
    return 1;
}

// Same scheme as version 1 with a smaller grammar: two unit categories, one-letter record types,
// fixed three-digit variables, and separate "$" and "@" lines for the blocks.
int32_t FormatReaderC::parseVersion2Line(const std::u16string& s) {
    if (!m_format) return 19;
    size_t p = SkipSpace(s, 0);
    if (p >= s.size()) return 1;
    const char16_t second = At(s, p + 1);
    switch (s[p]) {
        case u'#': {
            const char16_t* allowed = nullptr;
            uint32_t cat = 0;
            if (second == u'W') {
                cat = 1;
                allowed = u"DGRSX";
            } else if (second == u'L') {
                cat = 2;
                allowed = u"FMX";
            } else {
                return 19;
            }
            if (markSeen(kSeenLetterW << (cat - 1)) != 1) return 19;
            p = SkipSpace(s, p + 2);
            const char16_t letter = At(s, p);
            bool ok = false;
            // Any letter outside the category's list is refused, as is a line that ends before its
            // letter, since NUL is in neither list.
            for (const char16_t* a = allowed; *a; ++a) ok = ok || (letter == *a);
            if (!ok) return 19;
            return m_format->setUnitLetter(cat, letter);
        }
        case u'&': {
            // These two factors are accepted but not stored or marked, so they may be repeated or
            // carry any text.
            if (second == u'C' || second == u'P') return 1;
            uint32_t cat = 0;
            if (second == u'W') cat = 1;
            else if (second == u'L') cat = 2;
            else return 19;
            if (markSeen(kSeenFactorW << (cat - 1)) != 1) return 19;
            double value = 0.0;
            if (ScanFactor(s, p + 2, value) != 1) return 19;
            return m_format->setUnitFactor(cat, value);
        }
        case u'%': {
            if (second != u'N') return 19;
            if (markSeen(kSeenName) != 1) return 19;
            p = SkipSpace(s, p + 2);
            return m_format->setName(s.data() + p, s.size() - p);
        }
        case u'$': {
            size_t q = SkipSpace(s, p + 1);
            uint32_t id = 0;
            if (!RecordLetter(At(s, q), id) || q >= s.size()) return 19;
            CFormatBlockKey key;
            key.kind = 1;
            // Role 7 is what findBlock falls back to for a role-1 search, so one such line serves
            // every role-1 lookup of its id that has no exact match.
            key.role = 7;
            key.id = id;
            CFormatBlock* block = nullptr;
            const int32_t added = m_format->addBlock(block, key);
            if (added != 1) return added;
            q = SkipSpace(s, q + 1);
            if (At(s, q) != u'"' || q >= s.size()) return 19;
            const size_t rest = s.size() - (q + 1);
            // Counts the closing quote and the variable digits along with the text, so a long item
            // list leaves less room for the text.
            if (rest < 2 || rest > 1930) return 19;
            const size_t close = s.find(u'"', q + 1);
            if (close == std::u16string::npos) return 19;
            // The length check above admits texts of up to 1929 characters; the field
            // holds 1927.
            if (close - (q + 1) > CFormatBlock::kMaxText) return 19;
            if (!block->setText(Unescape(s, q + 1, close))) return 19;
            q = close + 1;
            // Variables are written in three digits without separators; a remainder means a cut
            // number and is refused before any item is added.
            if ((s.size() - q) % 3 != 0) return 19;
            while (q < s.size()) {
                uint32_t var = 0;
                if (!ReadDigits(s, q, 3, var)) return 19;
                CFormatItem item;
                item.variable = static_cast<uint16_t>(var);
                item.flags = 1;
                block->addItem(item);
            }
            return 1;
        }
        // Makes a block without items. "@_" with a record letter gives role 2, "@A" with an
        // application letter role 3 plus a filter id, "@BA" role 4 and "@BE" role 5.
        case u'@': {
            CFormatBlockKey key;
            key.kind = 1;
            int16_t appCode = 0;
            if (second == u'_') {
                uint32_t id = 0;
                if (!RecordLetter(At(s, p + 2), id)) return 19;
                key.role = 2;
                key.id = id;
            } else if (second == u'A') {
                if (!ApplicationLetter(At(s, p + 2), appCode)) return 19;
                key.role = 3;
            } else if (second == u'B') {
                const char16_t which = At(s, p + 2);
                if (which == u'A') key.role = 4;
                else if (which == u'E') key.role = 5;
                else return 19;
            } else {
                return 19;
            }
            CFormatBlock* block = nullptr;
            const int32_t added = m_format->addBlock(block, key);
            if (added != 1) return added;
            // The result needs no check: the block is new, so its list is empty and the id cannot
            // be a duplicate.
            if (second == u'A') block->addFilterId(appCode);
            // The quote must follow the three-character code directly, without blanks.
            const size_t q = p + 3;
            if (At(s, q) != u'"' || q >= s.size()) return 19;
            size_t close = s.find(u'"', q + 1);
            // Unlike "$" lines, the closing quote may be missing and the text then runs to the end
            // of the line; anything after a closing quote is ignored.
            if (close == std::u16string::npos) close = s.size();
            if (close - (q + 1) > CFormatBlock::kMaxText) return 19;
            if (!block->setText(Unescape(s, q + 1, close))) return 19;
            return 1;
        }
        default:
            return 19;
    }
}

namespace {

// Line reads of at most 2047 characters over a byte stream. A read fails at the end of
// the input or on a longer line (whose first 2047 characters it still hands out, and which
// the reading refuses); after a failure every read gives an empty line.
class LineSourceC {
public:
    // Keeps only a reference, so the stream must outlive this object.
    explicit LineSourceC(std::istream& in) : m_in(in) {}

    bool read(std::u16string& line) {
        line.clear();
        if (m_failed) return false;
        ++m_number;
        bool sawAny = false;
        bool sawLf = false;
        std::u16string raw;
        int c;
        while ((c = m_in.get()) != std::char_traits<char>::eof()) {
            sawAny = true;
            if (c == '\n') {
                sawLf = true;
                break;
            }
            // Goes through unsigned char so that bytes from 128 up become 128 to 255 and not
            // values sign-extended to 16 bits.
            raw.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            // A CR may still precede the LF, so one unit beyond the limit is kept.
            if (raw.size() > FormatReaderC::kMaxLine + 1) break;
        }
        // Done before the length test, so 2047 characters followed by CR LF still fit. Without an
        // LF the CR stays and the caller removes it.
        if (sawLf && !raw.empty() && raw.back() == u'\r') raw.pop_back();
        // A last line without a line feed still counts as read; the call after it finds nothing
        // and fails.
        bool ok = sawAny;
        if (raw.size() > FormatReaderC::kMaxLine) {
            raw.resize(FormatReaderC::kMaxLine);
            ok = false;
            m_tooLong = true;
        }
        // A NUL ends the line's text.
        const size_t nul = raw.find(u'\0');
        // Comes after the length test, so a NUL early in an overlong line does not hide its
        // length.
        if (nul != std::u16string::npos) raw.resize(nul);
        line = raw;
        if (!ok) m_failed = true;
        return ok;
    }

    // The last line read was cut at kMaxLine characters.
    bool tooLong() const { return m_tooLong; }
    // The number of the last line read, counted from 1.
    int32_t number() const { return m_number; }

private:
    std::istream& m_in;
    bool m_failed = false;
    bool m_tooLong = false;
    int32_t m_number = 0;
};

// A line of 2048 or more characters: the reading would stop there and drop the rest.
int32_t RefuseLongLine(FormatReaderC& reader, const LineSourceC& source) {
    reader.refuse(source.number(), "a line of " + std::to_string(FormatReaderC::kMaxLine + 1) +
                                       " or more characters");
    return 0;
}

// The block a line added, when one of its conversions cannot be printed.
bool RefuseConversion(FormatReaderC& reader, int32_t line, int32_t blocksBefore) {
    const CFormat* format = reader.getFormat();
    // A line adds at most one block, so a grown count means that the last block is the one this
    // line made; lines without a block have nothing to check.
    if (!format || format->getBlockCount() <= blocksBefore) return false;
    const CFormatBlock* block = format->getBlockAt(format->getBlockCount() - 1);
    std::u16string conversion;
    if (!block || CTabrixImpl::checkBlock(*block, &conversion) == 1) return false;
    std::string narrow;
    for (char16_t c : conversion) narrow.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    // The last character is the conversion letter, which decides the precision limit. INT64_MAX
    // means there is none to name, and the message then leaves that part out.
    const int64_t precision = CTabrixImpl::maxPrecision(conversion.back());
    reader.refuse(line, "the conversion " + narrow + " cannot be printed (a width of at most " +
                            std::to_string(CTabrixImpl::kMaxWidth) +
                            (precision == INT64_MAX ? std::string()
                                                    : ", a precision of at most " + std::to_string(precision)) +
                            ")");
    return true;
}

bool IsProductLine(const std::u16string& line) {
    for (const char* product : kProductLines) {
        size_t i = 0;
        while (product[i] && i < line.size() &&
               line[i] == static_cast<char16_t>(static_cast<unsigned char>(product[i])))
            ++i;
        // The line only has to begin with a product text; whatever follows it is accepted.
        if (!product[i]) return true;
    }
    return false;
}

}  // namespace

// Returns 1 for a complete format, 19 or 20 for an unusable head, and 0 when a later line or the
// final check fails, with the details left in the reader.
int32_t ReadFormatStream(FormatReaderC& reader, std::istream& in) {
    LineSourceC source(in);
    std::u16string line;
    for (int i = 0; i <= 7; ++i) {
        source.read(line);
        if (source.tooLong()) return RefuseLongLine(reader, source);
        if (i == 0) {
            if (reader.checkTypeLine(line.c_str()) != 1) return 19;
        } else if (i == 1) {
            reader.checkInstrumentLine(line.c_str());
        } else if (i == 7) {
            if (!IsProductLine(line)) return 20;
        }
    }
    int32_t result = 1;
    for (;;) {
        const bool ok = source.read(line);
        if (source.tooLong()) return RefuseLongLine(reader, source);
        // Removes the CR of a last line that had no line feed; otherwise it would follow the
        // closing quote and be refused as a digit. A lone CR can stay, since it counts as white
        // space.
        if (line.size() > 1 && (line.back() == u'\r' || line.back() == u'\n')) line.pop_back();
        // Taken before parseLine, so that RefuseConversion can tell whether this line added a
        // block.
        const int32_t blocksBefore = reader.getFormat() ? reader.getFormat()->getBlockCount() : 0;
        result = reader.parseLine(line.c_str());
        if (result == 1 && RefuseConversion(reader, source.number(), blocksBefore)) return 0;
        // Tested after parsing, so the line from the failed read is parsed as well; at the end of
        // the input it is empty and gives 1.
        if (!ok || result != 1) break;
    }
    if (result != 1) {
        reader.setStop(source.number(), result);
        return 0;
    }
    // Checked only after all lines, since settings may come in any order; the stop then carries
    // the number of the last read, not of a faulty line.
    if (const int32_t complete = reader.checkCompleteness(); complete != 1) {
        reader.setStop(source.number(), complete);
        return 0;
    }
    return 1;
}

// Returns 4 when the file is missing, not a regular file or cannot be read, and otherwise the
// result of ReadFormatStream.
int32_t ReadFormatFile(FormatReaderC& reader, const char* fileName) {
    if (!fileName) return 4;
    const std::string path = BSS::OS::ResolveExisting(fileName);
    if (!BSS::OS::IsRegularFile(path)) return 4;
    // Clears the error of an earlier file, so a nonzero value afterwards belongs to this one.
    reader.setReadError(0);
    // Binary mode hands over CR and LF unchanged on every platform; LineSourceC removes them
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return 4;
    // Cleared so that a code left by some earlier call is not reported as this read's error.
    errno = 0;
    const int32_t r = ReadFormatStream(reader, in);
    // A read the system failed ends the stream as its end would: the file could not be read,
    // whatever its lines read so far were taken for.
    if (in.bad()) {
        // The stream may fail without setting errno; EIO then keeps the stored error nonzero.
        reader.setReadError(errno != 0 ? errno : EIO);
        return 4;
    }
    return r;
}

}  // namespace TBX
