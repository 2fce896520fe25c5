// Print engine: turns one format block into a line of wide text. The block's text is a
// printf-like format; its n-th %-conversion prints the block's n-th value item, whose
// value comes from the process-wide value callback through Adaptor7400C. Unit codes are
// resolved from the format's unit letters, missing values print the format's default
// texts, and floating values go through formatDouble (at most 12 significant digits,
// rounded half up on the decimal digits).
//
// Results of formatLine: 1 formatted (last value delivered), 3 last value missing or
// fewer items than conversions (line cut there), 12 unaccepted value type (line cut),
// 13 no output buffer, 19 a width or precision that cannot be printed (line cut),
// 100 no default text, any other: the value source's answer for the last conversion.
// The output never exceeds the caller's buffer; a longer line is cut at its end.
//
// checkBlock tells before any printing whether every conversion that prints an item can be
// honoured for every value: a width up to kMaxWidth and a precision up to maxPrecision of
// its letter (c and s take any). A block that passes never makes formatLine answer 19, and
// each limit is the largest for which that holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "TBX_FormatFile.h"

// Item flag bits.
enum : int32_t {
    kItemScale = 1,          // scale by the category's factor (applied by the value source)
    kItemCut = 2,            // cut floating digits instead of rounding
    kItemCutKeepTail = 4,    // cut digits, and cut a text longer than the width to its end
    kItemForceMinus = 8,     // print a floating value with a minus sign
    kItemLineFlagOnly = 16,  // print only when the line flag is set
    kItemDropEmpty = 32,     // print nothing, not even padding, for an empty text
};

// Value callback: fills *value with a pointer to the value and answers 1, answers 3 when
// the variable has no value, anything else when it cannot serve the request. It may read
// and write the item (its value type says what it delivered).
using TabrixValueCallbackT = int32_t (*)(CFormatItem* item, const void** value,
                                         uint32_t requestedType);

class Adaptor7400C {
public:
    virtual ~Adaptor7400C() = default;
    // 13 without a format.
    int32_t setFormat(CFormat* format);
    CFormat* getFormat() const { return m_format; }
    // The callback's answer; 0 when no callback is registered.
    int32_t getValue(CFormatItem* item, const void** value, uint32_t requestedType);

    static Adaptor7400C& Instance();

private:
    CFormat* m_format = nullptr;
};

class CTabrixImpl {
public:
    static constexpr size_t kLineBuffer = 2048;
    static constexpr size_t kConversionBuffer = 1928;
    // The padding count is a signed 16-bit number.
    static constexpr int64_t kMaxWidth = 32767;
    // The largest precisions whose texts fit the conversion buffer for every value:
    // d, i, o, x: the digits, the octal "0" and the end;
    static constexpr int64_t kMaxIntegerPrecision = int64_t{kConversionBuffer} - 3;
    // f: 309 integer digits (the largest double), a carry, the point and the end;
    static constexpr int64_t kMaxFixedPrecision = int64_t{kConversionBuffer} - 312;
    // e, E: one digit, a carry, the point, an exponent of five and the end;
    static constexpr int64_t kMaxExponentPrecision = int64_t{kConversionBuffer} - 9;
    // g: the fixed text of a value of exponent -4 (four more digits than asked) or the
    // exponent text, whichever is longer.
    static constexpr int64_t kMaxGeneralPrecision = int64_t{kConversionBuffer} - 8;
    // The precision limit of a conversion letter; c and s have none (INT64_MAX).
    static constexpr int64_t maxPrecision(char16_t conversion) {
        switch (conversion) {
            case u'd': case u'i': case u'o': case u'x': return kMaxIntegerPrecision;
            case u'f': return kMaxFixedPrecision;
            case u'e': case u'E': return kMaxExponentPrecision;
            case u'g': return kMaxGeneralPrecision;
            default: return INT64_MAX;
        }
    }

    virtual ~CTabrixImpl() = default;
    // Binds the format (not owned); 1, or 13 without a format.
    virtual int32_t setHandle(CFormat* format);
    // Writes the block's output into `out` (kLineBuffer wide characters).
    virtual int32_t formatLine(CFormatBlock* block, char16_t* out, int32_t lineFlag);

    // 1 when every conversion of the block's text that has an item can be printed whatever
    // its value; otherwise 19, with the first conversion that cannot (from its "%" to its
    // letter) in *conversion.
    static int32_t checkBlock(const CFormatBlock& block, std::u16string* conversion = nullptr);

    // Stores the process-wide value callback; returns 1.
    static int32_t setValueCallback(TabrixValueCallbackT callback);
    static TabrixValueCallbackT getValueCallback();

private:
    uint32_t m_flags = 0;
    CFormat* m_format = nullptr;
};

// Writes the digits of |value| (no sign) for conversion 'e', 'f' or 'g' into out
// (capacity n, NUL included). NaN prints as 0, infinities as "inf". False when the text
// does not fit.
bool formatDouble(double value, char16_t* out, size_t n, char conversion, int32_t precision,
                  bool capital, bool stripZeros, bool keepPoint, bool noRounding);
