/*
 * Converts names between UTF-16 and the UTF-8 of the file system, and turns Windows-style paths
 * into native ones. Neither direction fails: malformed input is replaced or carried over unit by
 * unit. Such names therefore don't survive a round trip unchanged.
 */
#include "Bss_Os/BSS_OS_FsName.h"

#include <cstdint>

namespace BSS::OS {

namespace {
void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string WideToFsName(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form and becomes the replacement
            // character.
            c = 0xFFFD;
        }
        PutUtf8(out, c);
    }
    return out;
}

std::u16string FsNameToWide(std::string_view name) {
    std::u16string out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        // The leading bits give the sequence length; 0 marks a byte that can't start one.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        uint32_t cp = 0;
        bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
        if (ok) {
            cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
            for (int k = 1; k < len && ok; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
            }
            // No overlong forms, surrogates or values beyond U+10FFFF.
            static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        }
        // Only the first byte is taken over, as the character of the same value, and decoding
        // resumes at the next. A lone E9 becomes U+00E9, which WideToFsName would write as C3 A9.
        if (!ok) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

// "C:\a\b" gives "/a/b", but "C:a" gives the relative "a".
std::string NativeFsPath(std::u16string_view path) {
    if (path.size() >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        path.remove_prefix(2);
    std::string out = WideToFsName(path);
    // Working on bytes is sound here, since every byte of a multi-byte UTF-8 sequence is 0x80 or
    // above and can't equal a backslash.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace BSS::OS
