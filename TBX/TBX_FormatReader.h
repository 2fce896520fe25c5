// Reader of format files (*.frt), versions 1 ("@t:FRT") and 2 ("@frt_orig").
//
// A format file is read as bytes, each byte one character of the same code. Lines end at
// LF; a CR directly before the LF is removed, so files written on either system read
// alike. A line holds at most 2047 characters. Line 0 is the type line, line 1 the
// instrument line (it selects 3- or 4-digit variable numbers), lines 2 to 6 are free,
// line 7 is the product line, the body follows.
// Two things are refused although a line-by-line reading would take them, because they
// would silently print less than the file asks for: a line of 2048 or more characters
// (the rest of the file would be dropped unread), and a block with a conversion whose
// width or precision the print engine cannot print (CTabrixImpl::checkBlock). Either ends
// the reading with 0, and getRefusal names the line (counted from 1) and the reason.
// Every line operation returns 1 for success or an error code:
//   2 block list full, 6 format not initialised, 13 no line, 19 syntax error or repeated
//   directive, 20 missing instrument or product line, 25 repeated filter id,
//   30/31/32 unit letters / scale factors / default texts missing at the end.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>

#include "TBX_FormatFile.h"

namespace TBX {

class FormatReaderC {
public:
    static constexpr size_t kMaxLine = 2047;

    // Bits of the directives seen.
    enum : uint32_t {
        kSeenName = 1,
        kSeenLetterW = 4,
        kSeenLetterL = 8,
        kSeenLetterT = 16,
        kSeenLetterP = 32,
        kSeenFactorW = 64,
        kSeenFactorL = 128,
        kSeenFactorT = 256,
        kSeenFactorP = 512,
        kSeenDefaultInt = 2048,
        kSeenDefaultFloat = 4096,
        kSeenDefaultText = 8192,
    };

    void setFormat(CFormat* format) { m_format = format; }
    CFormat* getFormat() const { return m_format; }
    void setInitialised(bool on) { m_initialised = on; }

    int32_t checkTypeLine(const char16_t* line);
    int32_t checkInstrumentLine(const char16_t* line);
    static int32_t classifyInstrument(const char16_t* line);
    int32_t parseLine(const char16_t* line);
    int32_t checkCompleteness() const;
    static int32_t parseRecordCode(const char16_t* two, uint32_t& id);
    static char16_t mapEscape(char16_t c);

    // Why the reading refused the file (line 0: nothing refused).
    struct RefusalT {
        int32_t line = 0;
        std::string reason;
    };
    void refuse(int32_t line, std::string reason) { m_refusal = RefusalT{line, std::move(reason)}; }
    const RefusalT& getRefusal() const { return m_refusal; }
    // Where a whole-file reading stopped when it did not read the file whole: the line
    // (counted from 1) and the answer of the check that stopped it (the body line's, or the
    // completeness check's 30 to 32); line 0 when it did not stop early.
    struct StopT {
        int32_t line = 0;
        int32_t answer = 0;
    };
    void setStop(int32_t line, int32_t answer) { m_stop = StopT{line, answer}; }
    const StopT& getStop() const { return m_stop; }
    // The system's error of a read of the format file that failed (0: none failed).
    void setReadError(int err) { m_readErrno = err; }
    int getReadError() const { return m_readErrno; }

    int32_t getVersion() const { return m_version; }
    int32_t getNumberWidth() const { return m_width; }
    uint32_t getSeen() const { return m_seen; }

private:
    int32_t parseVersion1Line(const std::u16string& line);
    int32_t parseVersion2Line(const std::u16string& line);
    int32_t parseBlockLine1(const std::u16string& line, size_t pos);
    int32_t markSeen(uint32_t bit);

    CFormat* m_format = nullptr;
    bool m_initialised = false;
    bool m_typeSeen = false;
    bool m_instrumentSeen = false;
    int32_t m_version = 0;
    uint32_t m_seen = 0;
    int32_t m_width = 3;
    RefusalT m_refusal;
    StopT m_stop;
    int m_readErrno = 0;
};

// Reads a whole format file through the reader into its format (the format must have been
// initialised and the reader marked so). 1 read and complete, 4 cannot be opened, 19 bad
// type line, 20 bad product line, 0 any error in the body or directives missing.
// The driver's readFormatFile is this function.
int32_t ReadFormatFile(FormatReaderC& reader, const char* fileName);
// The same over an open byte stream (the file's content).
int32_t ReadFormatStream(FormatReaderC& reader, std::istream& in);

}  // namespace TBX
