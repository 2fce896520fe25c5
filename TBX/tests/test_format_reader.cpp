// Format-file reader: both versions, every error code, block keys, items and filters,
// line handling, block lookups and a bounded random-mutation run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "TBX_FormatReader.h"
#include "TBX_PrintEngine.h"

namespace {

using TBX::FormatReaderC;

const char* const kV1Directives =
    "#W R\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n";
const char* const kV2Directives = "#W D\n#L M\n&W 1\n&L 1\n";

std::string Header(const std::string& type, const std::string& instrument,
                   const std::string& product = "@l:System 7400_Field") {
    return type + "\n" + instrument + "\nfree\nfree\nfree\nfree\nfree\n" + product + "\n";
}
// The default instrument gives three-digit variable numbers, so an item in the body takes nine
// digits: one for the category, two for the value type, two for the unit code, one for the flags
// and three for the variable.
std::string V1(const std::string& body, const std::string& instrument = "@i:LVX") {
    return Header("@t:FRT", instrument) + kV1Directives + body;
}
// Same file with an instrument that gives four-digit numbers. An item then takes eleven digits and
// a filter id five, so bodies written for V1 do not carry over unchanged.
std::string V1Four(const std::string& body) { return V1(body, "@i:SYS7400"); }
std::string V2(const std::string& body) {
    return Header("@frt_orig", "@i:whatever", "@l:GPS 640_Field") + kV2Directives + body;
}

// Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed, a direct
// push_back would widen it to 0xFFE9.
std::u16string Wide(const std::string& s) {
    std::u16string r;
    for (unsigned char c : s) r.push_back(c);
    return r;
}

// Reads one text into a fresh format and keeps everything the checks look at. The reader is given
// the address of the format beside it, so the format is declared first and outlives the reader,
// and a copy of this struct would still refer to the format of the original.
struct Parsed {
    CFormat format;
    FormatReaderC reader;
    // A value that no case expects, so a result that was not set cannot pass for a reader code.
    int32_t result = -1;

    explicit Parsed(const std::string& content) {
        // Has to come before the reading: a format without its block list answers addBlock with 2.
        format.init();
        reader.setFormat(&format);
        reader.setInitialised(true);
        // Built from the std::string, not from a C string, so NUL bytes inside the content reach
        // the reader.
        std::istringstream in(content);
        result = TBX::ReadFormatStream(reader, in);
    }
    const CFormatBlock* block(int i) const { return format.getBlockAt(i); }
};

// One row of the table. The expected code is the result of the whole reading; check may be null
// and otherwise looks at the reader and the format afterwards, for refused files too.
struct FileCase {
    const char* name;
    std::string content;
    int32_t expected;
    std::function<void(Parsed&)> check;
};

// An array, so that sizeof counts the characters behind the embedded NUL. The user of it takes one
// off for the closing terminator; a std::string made from the bare pointer would stop at the NUL
// and the garbage would never be tested.
const char kNulLine[] = "$1114000\"x\"\0garbage\n";

// Four results occur here: 1 for an accepted file, 19 for a missing or wrong type line, 20 for a
// header that is too short or has a wrong product line, and 0 for errors after the header. Since 0
// hides the exact code, the missing-directive cases ask checkCompleteness, which gives 30 for a
// letter, 31 for a factor and 32 for a default text.
TEST(FormatReader, TableOfFiles) {
    // One character over the longest block text. The line around it has 9 characters before the
    // text and 1 after it, 1938 in all, so it is the text limit that refuses it and not the
    // 2048-character line limit.
    const std::string long1928(1928, 'x');
    const std::string long1927(1927, 'x');
    std::string blocks301;
    // One block more than a format holds. The last one fails the file, and the 300 before it stay
    // in the format.
    for (int i = 0; i < 301; ++i) blocks301 += "$1114000\"x\"\n";

    const std::vector<FileCase> cases = {
        {"complete v1", V1(""), 1,
         [](Parsed& p) {
             EXPECT_EQ(p.reader.getVersion(), 1);
             EXPECT_EQ(p.reader.getNumberWidth(), 3);
             // Several value types share the text of one directive: 8 reads the @Df text, 3 the
             // @Dd text and 12 the @Ds text. A later case reads the @Dd text through type 4.
             EXPECT_EQ(std::u16string(p.format.getDefaultText(8)), u"-.-");
             EXPECT_EQ(std::u16string(p.format.getDefaultText(3)), u"--");
             EXPECT_EQ(std::u16string(p.format.getDefaultText(12)), u"?");
         }},
        {"complete v2", V2(""), 1,
         [](Parsed& p) {
             EXPECT_EQ(p.reader.getVersion(), 2);
             char16_t l = 0;
             // Slot 1 holds the letter of #W; slot 2, used in other cases, that of #L.
             p.format.getUnitLetter(1, l);
             EXPECT_EQ(l, u'D');
         }},
        {"empty file", "", 19, nullptr},
        {"bad type line", Header("@t:FRX", "") + kV1Directives, 19, nullptr},
        {"fewer than eight lines", "@t:FRT\n@i:LVX\n", 20, nullptr},
        {"type line with suffix", Header("@t:FRT extra", "") + kV1Directives, 1, nullptr},
        {"v2 type line with suffix", Header("@frt_original", "", "@l:GPS 640_Field") + kV2Directives,
         1, [](Parsed& p) { EXPECT_EQ(p.reader.getVersion(), 2); }},
        {"product line with suffix", Header("@t:FRT", "", "@l:GPS 640_Field v2") + kV1Directives,
         1, nullptr},
        {"product line third kind", Header("@t:FRT", "", "@l:Quarzonix Orla_Standard") + kV1Directives,
         1, nullptr},
        {"product line wrong case", Header("@t:FRT", "", "@l:GPS 640_field") + kV1Directives, 20,
         nullptr},
        {"empty instrument line: three digits", Header("@t:FRT", "") + kV1Directives, 1,
         [](Parsed& p) { EXPECT_EQ(p.reader.getNumberWidth(), 3); }},
        {"instrument with further text: four digits", V1("", "@i:OTS2900 extra"), 1,
         [](Parsed& p) { EXPECT_EQ(p.reader.getNumberWidth(), 4); }},
        {"CR LF lines keep the instrument match",
         [] {
             // Every line break gets a CR, the instrument line included. classifyInstrument
             // answers 4 for "@i:LVX\r", so the width of 3 expected below holds only if the CR is
             // gone before the line is classified.
             std::string s = V1("$1114000\"a\"100000101\n");
             std::string r;
             for (char c : s) {
                 if (c == '\n') r += "\r\n";
                 else r += c;
             }
             return r;
         }(),
         1,
         [](Parsed& p) {
             EXPECT_EQ(p.reader.getNumberWidth(), 3);
             ASSERT_EQ(p.format.getBlockCount(), 1);
             EXPECT_EQ(p.block(0)->getText(), u"a");
         }},
        {"no final line break", V1("$1114000\"last\""), 1,
         [](Parsed& p) { ASSERT_EQ(p.format.getBlockCount(), 1); }},
        {"blank and indented lines", V1("\n   \n\t$1114000\"x\"\n"), 1, nullptr},
        {"v1 comments anywhere", V1("// a comment\n  // another\n"), 1, nullptr},
        {"v1 single slash", V1("/ x\n"), 0, nullptr},
        {"v2 comment rejected", V2("// comment\n"), 0, nullptr},
        {"unknown first character", V1("!x\n"), 0, nullptr},
        {"directive twice", V1("#W G\n"), 0, nullptr},
        {"name twice", V1("%N one\n%N two\n"), 0, nullptr},
        {"name", V1("%N   My format\n"), 1,
         [](Parsed& p) { EXPECT_EQ(p.format.getName(), u"My format"); }},
        {"name of 200 characters", V1("%N " + std::string(200, 'n') + "\n"), 0, nullptr},
        {"bad directive letter", V1("#Q x\n"), 0, nullptr},
        {"blank inside directive name", V1("@ Dd x\n"), 0, nullptr},
        {"v1 missing #T", Header("@t:FRT", "") + "#W R\n#L M\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n@Ds-\n",
         0, [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 30); }},
        {"v1 missing &P", Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n@Dd-\n@Df-\n@Ds-\n",
         0, [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 31); }},
        {"v1 missing @Ds", Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n",
         0, [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 32); }},
        {"v2 missing #L", Header("@frt_orig", "") + "#W D\n&W 1\n&L 1\n", 0,
         [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 30); }},
        {"v2 missing &L", Header("@frt_orig", "") + "#W D\n#L M\n&W 1\n", 0,
         [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 31); }},
        {"v2 needs no #T, &T or defaults", V2(""), 1, nullptr},
        {"v1 letter without blank and NUL letter",
         Header("@t:FRT", "") + "#WG\n#L\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n@Ds-\n", 1,
         [](Parsed& p) {
             // Both start values differ from the expected ones. For l that matters: #L without a
             // letter has to store 0, and a start value of 0 would hide a getter that writes
             // nothing.
             char16_t w = 0, l = 1;
             p.format.getUnitLetter(1, w);
             p.format.getUnitLetter(2, l);
             EXPECT_EQ(w, u'G');
             EXPECT_EQ(l, 0);
         }},
        {"v1 factor with text after it",
         Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 2\n&L 0.3048 feet\n&T 1\n&P 1\n@Dd-\n@Df-\n@Ds-\n",
         1, [](Parsed& p) { EXPECT_DOUBLE_EQ(p.format.getUnitFactor(2), 0.3048); }},
        {"v1 factor without number",
         Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W x\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n@Ds-\n", 0,
         nullptr},
        {"v2 factor with text after it", Header("@frt_orig", "") + "#W D\n#L M\n&W 1\n&L 2.5 m\n", 0,
         nullptr},
        {"v2 factor with trailing blank", Header("@frt_orig", "") + "#W D\n#L M\n&W 1\n&L 2.5 \n", 0,
         nullptr},
        {"v2 &C and &P ignored, repeatable", V2("&C x\n&C y\n&P 3\n"), 1, nullptr},
        {"v2 bad angle letter", Header("@frt_orig", "") + "#W M\n#L M\n&W 1\n&L 1\n", 0, nullptr},
        {"v2 letter X", Header("@frt_orig", "") + "#W X\n#L X\n&W 1\n&L 1\n", 1, nullptr},
        {"default text keeps its blank",
         Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd x\n@Df-\n@Ds-\n", 1,
         [](Parsed& p) { EXPECT_EQ(std::u16string(p.format.getDefaultText(4)), u" x"); }},
        {"default text of 200 characters",
         Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd " +
             std::string(200, 'd') + "\n@Df-\n@Ds-\n",
         0, nullptr},
        {"block line, four-digit numbers", V1Four("$11AL000 \"%10.3f\"21020011234\n"), 1,
         [](Parsed& p) {
             ASSERT_EQ(p.format.getBlockCount(), 1);
             // The key "11AL000" splits into kind 1, role 1, record code AL and number 000. AL is
             // 100 + 0 * 36 + 21 = 121. The blank between the key and the quote is accepted.
             const CFormatBlock* b = p.block(0);
             EXPECT_EQ(b->getKey().kind, 1);
             EXPECT_EQ(b->getKey().role, 1);
             EXPECT_EQ(b->getKey().id, 121u);
             EXPECT_EQ(b->getKey().number, 0);
             EXPECT_EQ(b->getText(), u"%10.3f");
             ASSERT_EQ(b->getItemCount(), 1u);
             CFormatItem* it = nullptr;
             const_cast<CFormatBlock*>(b)->getItem(0, it);
             // The eleven digits 21020011234 split into 2, 10, 20, 01 and 1234: category, value
             // type, unit code, flags and variable.
             EXPECT_EQ(it->unitCategory, 2);
             EXPECT_EQ(it->valueType, 10);
             EXPECT_EQ(it->unitCode, 20);
             EXPECT_EQ(it->flags, 1);
             EXPECT_EQ(it->variable, 1234);
         }},
        {"same block line, three-digit numbers", V1("$11AL000 \"%10.3f\"21020011234\n"), 0,
         [](Parsed& p) {
             // The block was added before the items failed.
             ASSERT_EQ(p.format.getBlockCount(), 1);
             // With three-digit numbers the same digits split after nine: 2, 10, 20, 0 and 112.
             // That first item is stored, then the remaining "34" is too short for another one and
             // the line fails.
             ASSERT_EQ(p.block(0)->getItemCount(), 1u);
             CFormatItem* it = nullptr;
             const_cast<CFormatBlock*>(p.block(0))->getItem(0, it);
             EXPECT_EQ(it->variable, 112);
         }},
        {"three-digit items back to back", V1("$1114000\"%f %f\"108000012102100005;\n"), 1,
         [](Parsed& p) {
             // Items have no separator, so the 18 digits are cut by length alone: 1 08 00 0 012
             // and 1 02 10 0 005. The semicolon after them opens a filter list that may stay empty
             // in a role-1 block.
             ASSERT_EQ(p.block(0)->getItemCount(), 2u);
             CFormatItem* a = nullptr;
             CFormatItem* b = nullptr;
             const_cast<CFormatBlock*>(p.block(0))->getItem(0, a);
             const_cast<CFormatBlock*>(p.block(0))->getItem(1, b);
             EXPECT_EQ(a->unitCategory, 1);
             EXPECT_EQ(a->valueType, 8);
             EXPECT_EQ(a->unitCode, 0);
             EXPECT_EQ(a->flags, 0);
             EXPECT_EQ(a->variable, 12);
             EXPECT_EQ(b->unitCategory, 1);
             EXPECT_EQ(b->valueType, 2);
             EXPECT_EQ(b->unitCode, 10);
             EXPECT_EQ(b->variable, 5);
         }},
        {"unit code outside its category", V1("$1114000\"%f\"208311001\n"), 0, nullptr},
        {"unit code 0 and 1 for any category", V1("$1114000\"%f %f\"308000010408010012\n"), 1,
         nullptr},
        {"kind 3 block", V1("$311010000\"app\"\n"), 1,
         [](Parsed& p) {
             // A kind-3 key has a record number of four digits where kind 1 has a two-character
             // code: "311010000" is kind 3, role 1, id 1010, number 000.
             EXPECT_EQ(p.block(0)->getKey().kind, 3);
             EXPECT_EQ(p.block(0)->getKey().id, 1010u);
         }},
        {"role 4 ends at the quote", V1("$1400000\"head\"\n"), 1, nullptr},
        {"role 5 with trailing text", V1("$1500000\"foot\"x\n"), 0, nullptr},
        {"role 3 with empty filter list", V1("$1300000\"rh\";\n"), 1,
         [](Parsed& p) { EXPECT_TRUE(p.block(0)->getFilterIds().empty()); }},
        {"role 3 without filter list", V1("$1300000\"rh\"\n"), 0, nullptr},
        {"role 3 with items", V1("$1300000\"rh\"1080001\n"), 0, nullptr},
        {"role 3 filter ids, three digits", V1("$1300000\"rh\";001002300\n"), 1,
         [](Parsed& p) {
             // The nine digits are cut into 001, 002 and 300.
             EXPECT_EQ(p.block(0)->getFilterIds(), (std::vector<int16_t>{1, 2, 300}));
         }},
        {"filter ids, five digits, wrapped above 32767", V1Four("$1300000\"rh\";0000140000\n"), 1,
         [](Parsed& p) {
             // Five digits per id: 00001 and 40000. The ids are stored in 16 signed bits, so 40000
             // becomes 40000 - 65536 = -25536 and the line is still accepted.
             EXPECT_EQ(p.block(0)->getFilterIds(), (std::vector<int16_t>{1, -25536}));
         }},
        {"filter id cut short", V1("$1300000\"rh\";0010\n"), 0, nullptr},
        {"filter id twice", V1("$1114000\"x\"108000001;005005\n"), 0, nullptr},
        {"role 2 with filter list", V1("$1214000\"gh\"108000001;005\n"), 0, nullptr},
        {"role 2 with bare semicolon", V1("$1214000\"gh\";\n"), 0, nullptr},
        {"unterminated text", V1("$1114000\"open\n"), 0, nullptr},
        {"no quote", V1("$1114000 x\n"), 0, nullptr},
        {"line ends inside the key", V1("$111\n"), 0, nullptr},
        {"digit then letter record code", V1("$111A000\"x\"\n"), 0, nullptr},
        {"escapes", V1(std::string("$1114000\"a\x12" "b\x13" "c\x14" "d\x15" "\"\n")), 1,
         [](Parsed& p) { EXPECT_EQ(p.block(0)->getText(), u"a\nb\"c\rd\n"); }},
        {"v1 text of 1927 characters", V1("$1114000\"" + long1927 + "\"\n"), 1, nullptr},
        {"v1 text of 1928 characters", V1("$1114000\"" + long1928 + "\"\n"), 0, nullptr},
        {"v2 record block with item", V2("$S \"%s\"101\n"), 1,
         [](Parsed& p) {
             // Version 2 writes one letter for the whole key: S gives role 7 and id 11. Its items
             // are bare three-digit variables, so the flags of 1 and the zero category and unit
             // code are filled in by the reader, not read from the line.
             const CFormatBlock* b = p.block(0);
             EXPECT_EQ(b->getKey().role, 7);
             EXPECT_EQ(b->getKey().id, 11u);
             ASSERT_EQ(b->getItemCount(), 1u);
             CFormatItem* it = nullptr;
             const_cast<CFormatBlock*>(b)->getItem(0, it);
             EXPECT_EQ(it->variable, 101);
             EXPECT_EQ(it->flags, 1);
             EXPECT_EQ(it->unitCategory, 0);
             EXPECT_EQ(it->unitCode, 0);
         }},
        {"v2 two-character text ending the line", V2("$S \"%s\"\n"), 1, nullptr},
        {"v2 empty text ending the line", V2("$S \"\"\n"), 0, nullptr},
        {"v2 item cut short", V2("$S \"%s\"1011\n"), 0, nullptr},
        {"v2 bad record letter", V2("$Q \"%s\"\n"), 0, nullptr},
        {"v2 text of 1927 characters", V2("$S \"" + long1927 + "\"\n"), 1, nullptr},
        {"v2 text of 1928 characters", V2("$S \"" + long1928 + "\"\n"), 0, nullptr},
        {"v2 text of 1929 characters", V2("$S \"" + long1928 + "x\"\n"), 0, nullptr},
        {"v2 group header", V2("@_M\"gh\"ignored\n"), 1,
         [](Parsed& p) {
             // The letter M gives role 2 and id 10. Text after the closing quote is dropped here,
             // whereas a version-1 role-5 block with trailing text is refused.
             EXPECT_EQ(p.block(0)->getKey().role, 2);
             EXPECT_EQ(p.block(0)->getKey().id, 10u);
             EXPECT_EQ(p.block(0)->getText(), u"gh");
         }},
        {"v2 header text to the end of the line", V2("@BA\"head\n@BE\"foot\"\n"), 1,
         [](Parsed& p) {
             // The first line has no closing quote and its text runs to the end of the line; the
             // second one is closed. Both forms are accepted.
             EXPECT_EQ(p.block(0)->getKey().role, 4);
             EXPECT_EQ(p.block(0)->getText(), u"head");
             EXPECT_EQ(p.block(1)->getKey().role, 5);
         }},
        {"v2 application block", V2("@AR\"road\"\n"), 1,
         [](Parsed& p) {
             // The letter R does not go into the key: the id stays 0 and the letter becomes the
             // single filter id 106.
             EXPECT_EQ(p.block(0)->getKey().role, 3);
             EXPECT_EQ(p.block(0)->getKey().id, 0u);
             EXPECT_EQ(p.block(0)->getFilterIds(), (std::vector<int16_t>{106}));
         }},
        {"v2 quote not directly after the letter", V2("@_M \"gh\"\n"), 0, nullptr},
        {"v2 bad @B letter", V2("@BX\"x\"\n"), 0, nullptr},
        {"v2 bad application letter", V2("@AQ\"x\"\n"), 0, nullptr},
        {"301 blocks", V1(blocks301), 0,
         [](Parsed& p) { EXPECT_EQ(p.format.getBlockCount(), 300); }},
        {"line of 2047 characters", V1("//" + std::string(2045, 'c') + "\n$1114000\"x\"\n"), 1,
         [](Parsed& p) { EXPECT_EQ(p.format.getBlockCount(), 1); }},
        {"line of 2048 characters ends the reading",
         Header("@t:FRT", "") + "#W R\n#L M\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n//" +
             std::string(2046, 'c') + "\n@Ds-\n",
         0, [](Parsed& p) { EXPECT_EQ(p.reader.checkCompleteness(), 32); }},
        {"NUL ends a line's text", V1(std::string(kNulLine, sizeof kNulLine - 1)), 1, nullptr},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new format and reader for each row, so blocks and directives of one file cannot affect
        // the next.
        Parsed p(c.content);
        EXPECT_EQ(p.result, c.expected);
        // Runs even when the result was wrong, since the line above uses EXPECT. An ASSERT inside
        // a check leaves only that function, and the loop goes on with the next row.
        if (c.check) c.check(p);
    }
}

// One line with the state it is parsed in: version chooses the type line and width the instrument
// line that are handed to the reader first.
struct LineCase {
    int version;
    int width;
    const char* line;
    int32_t expected;
};

// Single lines straight through parseLine, for the codes that the file result hides.
TEST(FormatReader, LineResults) {
    // The codes behind a file result of 0: 25 for a filter id given twice (001001 is id 1 and
    // again id 1) and 19 for the other refusals. An empty or blank line counts as read and gives
    // 1.
    const LineCase cases[] = {
        {1, 3, "$1114000\"x\";001001", 25},
        {1, 3, "$1214000\"x\";001", 19},
        {1, 3, "#W R", 1},
        {1, 3, "   ", 1},
        {1, 3, "", 1},
        {1, 3, "?", 19},
        {1, 4, "$11AL000\"%f\"21020011234", 1},
        {1, 3, "$11AL000\"%f\"21020011234", 19},
        {2, 3, "$S\"%s\"", 1},
        {2, 3, "#W D", 1},
        {2, 3, "/", 19},
        {2, 3, "x", 19},
    };
    for (const LineCase& c : cases) {
        // A format per line, because a second "#W" on the same format would be refused as a
        // repeated directive.
        CFormat f;
        f.init();
        FormatReaderC r;
        r.setFormat(&f);
        r.setInitialised(true);
        // An ASSERT, because parseLine also answers 19 when no type line was accepted, and the
        // rows that expect 19 would then pass for the wrong reason.
        ASSERT_EQ(r.checkTypeLine(c.version == 1 ? u"@t:FRT" : u"@frt_orig"), 1);
        // The name without "@i:" counts like the one with it, so "LVX" gives width 3.
        r.checkInstrumentLine(c.width == 3 ? u"LVX" : u"@i:SYS7400");
        EXPECT_EQ(r.parseLine(Wide(c.line).c_str()), c.expected) << c.line;
    }
}

// One reader is taken through its states in order, so the calls cannot be rearranged: 6 before it
// is initialised, 13 for a null line, 19 until a type line is accepted, 20 until the instrument
// line is in, then 1.
TEST(FormatReader, ReadingStateErrors) {
    CFormat f;
    FormatReaderC r;
    r.setFormat(&f);
    EXPECT_EQ(r.parseLine(u"#W R"), 6);
    EXPECT_EQ(r.checkTypeLine(u"@t:FRT"), 6);
    f.init();
    r.setInitialised(true);
    EXPECT_EQ(r.parseLine(nullptr), 13);
    EXPECT_EQ(r.checkTypeLine(nullptr), 13);
    EXPECT_EQ(r.parseLine(u"#W R"), 19);  // no type line yet
    EXPECT_EQ(r.checkTypeLine(u"nothing"), 19);
    // A rejected type line leaves the version at 0, and the next parseLine still reports the
    // missing type line.
    EXPECT_EQ(r.getVersion(), 0);
    EXPECT_EQ(r.parseLine(u"#W R"), 19);
    EXPECT_EQ(r.checkTypeLine(u"@t:FRT"), 1);
    EXPECT_EQ(r.parseLine(u"#W R"), 20);  // no instrument line yet
    EXPECT_EQ(r.checkTypeLine(u"garbage"), 1);  // a type line was seen
    EXPECT_EQ(r.checkInstrumentLine(u""), 1);
    EXPECT_EQ(r.parseLine(u"#W R"), 1);

    // This reader has everything but a format. parseLine then answers 19, not the 6 of an
    // uninitialised reader.
    FormatReaderC noFormat;
    noFormat.setInitialised(true);
    noFormat.checkTypeLine(u"@t:FRT");
    noFormat.checkInstrumentLine(u"");
    EXPECT_EQ(noFormat.parseLine(u"#W R"), 19);
}

// Two digits are the number itself. A letter first gives 100 + 36 * letter + second place, with A
// as 0 in the first place and digits 0 to 9 followed by letters 10 to 35 in the second: B4 is 100
// + 36 + 4 = 140 and ZZ is 100 + 900 + 35 = 1035. Case does not matter; a digit followed by a
// letter is refused.
TEST(FormatReader, RecordCodes) {
    struct Case {
        const char16_t* code;
        int32_t result;
        uint32_t id;
    } cases[] = {
        {u"00", 1, 0},   {u"99", 1, 99},  {u"14", 1, 14},  {u"A0", 1, 100}, {u"AL", 1, 121},
        {u"al", 1, 121}, {u"B4", 1, 140}, {u"BP", 1, 161}, {u"ZZ", 1, 1035}, {u"zz", 1, 1035},
        {u"1A", 19, 0},  {u"#1", 19, 0},  {u"A#", 19, 0},  {u"A", 19, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(FormatReaderC::parseRecordCode(c.code, id), c.result);
        // The id is compared only on success; what it holds after a 19 is left open.
        if (c.result == 1) {
            EXPECT_EQ(id, c.id);
        }
    }
}

// The whole rest of the line has to equal a known name, in the same case and with or without
// "@i:". Nothing after the prefix counts as three digits too. One more character, even a blank and
// a letter or a CR, turns the answer into 4.
TEST(FormatReader, InstrumentClassification) {
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"", 3},          {u"@i:LVX", 3},    {u"@i:", 3},          {u"@i:OTS29", 3},
        {u"GPS350", 3},    {u"OTS240", 3},    {u"@i:OTS2900", 3},   {u"@i:OTS2900 x", 4},
        {u"@i:SYS7400", 4}, {u"lvx", 4},      {u"@i:LVX\r", 4},     {u"OTS2901", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatReaderC::classifyInstrument(c.first), c.second);
}

// Codes 18 to 21 stand for characters that a line cannot hold inside its quotes, a line break or
// the quote itself. Both 18 and 21 give a line feed; other characters pass through unchanged.
TEST(FormatReader, Escapes) {
    EXPECT_EQ(FormatReaderC::mapEscape(18), u'\n');
    EXPECT_EQ(FormatReaderC::mapEscape(19), u'"');
    EXPECT_EQ(FormatReaderC::mapEscape(20), u'\r');
    EXPECT_EQ(FormatReaderC::mapEscape(21), u'\n');
    EXPECT_EQ(FormatReaderC::mapEscape(u'a'), u'a');
}

TEST(FormatReader, Files) {
    CFormat f;
    f.init();
    FormatReaderC r;
    r.setFormat(&f);
    r.setInitialised(true);
    // A missing file, a directory and a null path all give 4. The same reader then reads the real
    // file, so a failed open must not change its state.
    EXPECT_EQ(TBX::ReadFormatFile(r, "/nonexistent/dir/x.frt"), 4);
    EXPECT_EQ(TBX::ReadFormatFile(r, "/tmp"), 4);
    EXPECT_EQ(TBX::ReadFormatFile(r, nullptr), 4);

    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/tbxfrtXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/Format.FRT";
    {
        // The inner scope closes the stream, which writes the text to disk before ReadFormatFile
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << V1("$1114000\"%s\"111000001\n");
    }
    // Backslashes and a different case still find the file.
    const std::string asWritten = std::string(dir) + "\\format.frt";
    EXPECT_EQ(TBX::ReadFormatFile(r, asWritten.c_str()), 1);
    EXPECT_EQ(f.getBlockCount(), 1);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

// Fills a format directly, without a reader, to test the lookups. They return 1 with the block in
// the out parameter, or 3 when nothing matches.
class FormatLookup : public ::testing::Test {
protected:
    // Adds a block and returns the format's own object, which the tests compare by address after
    // adding more blocks. So a block must not move when the list grows.
    CFormatBlock* Add(uint8_t kind, uint8_t role, uint32_t id, const char16_t* text,
                      uint16_t number = 0) {
        CFormatBlockKey k;
        k.kind = kind;
        k.role = role;
        k.id = id;
        k.number = number;
        CFormatBlock* b = nullptr;
        // EXPECT and not ASSERT, since an ASSERT can be used only in a function that returns void.
        EXPECT_EQ(f.addBlock(b, k), 1);
        b->setText(text);
        return b;
    }
    // The number is left at the key's default. It matches blocks added with number 0 and not the
    // one added with 1.
    static CFormatBlockKey K(uint8_t kind, uint8_t role, uint32_t id) {
        CFormatBlockKey k;
        k.kind = kind;
        k.role = role;
        k.id = id;
        return k;
    }
    void SetUp() override { f.init(); }
    CFormat f;
};

// The four blocks with id 14 differ in text and number. The search starts with findBlock and goes
// on with findNextBlock, which takes the block found last as its input and replaces it.
TEST_F(FormatLookup, RecordBlocksInFileOrder) {
    CFormatBlock* a = Add(1, 1, 14, u"a");
    Add(1, 1, 14, u"");  // empty texts are never found
    Add(1, 1, 14, u"other number", 1);
    CFormatBlock* c = Add(1, 1, 14, u"c");
    Add(1, 1, 11, u"x");
    CFormatBlock* out = nullptr;
    ASSERT_EQ(f.findBlock(out, K(1, 1, 14), -1), 1);
    EXPECT_EQ(out, a);
    // From a the search passes the block with the empty text and the one with number 1, and stops
    // at c.
    ASSERT_EQ(f.findNextBlock(out), 1);
    EXPECT_EQ(out, c);
    EXPECT_EQ(f.findNextBlock(out), 3);
    EXPECT_EQ(out, nullptr);
    // The pointer is null after the end was reached, and asking again from null gives 3 once more.
    EXPECT_EQ(f.findNextBlock(out), 3);
    EXPECT_EQ(f.findBlock(out, K(1, 1, 99), -1), 3);
}

// A search for role 1 that finds nothing takes a role-7 block of the same id instead. It gets the
// one added last, not the first, and there is no next one after it.
TEST_F(FormatLookup, RoleSevenFallback) {
    Add(1, 7, 11, u"first");
    CFormatBlock* second = Add(1, 7, 11, u"second");
    CFormatBlock* out = nullptr;
    ASSERT_EQ(f.findBlock(out, K(1, 1, 11), -1), 1);
    EXPECT_EQ(out, second);
    EXPECT_EQ(f.findNextBlock(out), 3);
    EXPECT_EQ(f.findBlock(out, K(1, 2, 11), -1), 3);  // only role 1 falls back
    // A role-1 block wins as soon as it exists, although it stands after both role-7 blocks.
    CFormatBlock* real = Add(1, 1, 11, u"role 1");
    ASSERT_EQ(f.findBlock(out, K(1, 1, 11), -1), 1);
    EXPECT_EQ(out, real);
}

TEST_F(FormatLookup, FilterIdsAndNamedLookups) {
    CFormatBlock* any = Add(1, 3, 0, u"no filter");
    CFormatBlock* f5 = Add(1, 3, 0, u"five");
    f5->addFilterId(5);
    // An id already in the list is refused with 25, the code that parseLine passes on for such a
    // line.
    EXPECT_EQ(f5->addFilterId(5), 25);
    CFormatBlock* out = nullptr;
    ASSERT_EQ(f.findRecordHeader(out, 5), 1);
    EXPECT_EQ(out, f5);
    ASSERT_EQ(f.findRecordHeader(out, 0), 1);  // id 0 matches an empty list
    EXPECT_EQ(out, any);
    // An id that no block lists gives 3; the block without a filter does not stand in for it.
    EXPECT_EQ(f.findRecordHeader(out, 6), 3);
    ASSERT_EQ(f.findRecordHeader(out, -1), 1);
    EXPECT_EQ(out, any);

    // With the flag set, a lookup for 142 finds the header with id 37, and one for 145 finds the
    // footer with id 72. Without the flag the id has to match as it is, so 142 gives 3.
    CFormatBlock* gh = Add(1, 2, 37, u"line group");
    CFormatBlock* gf = Add(1, 8, 72, u"area footer");
    EXPECT_EQ(f.findGroupHeader(out, 142, true), 1);
    EXPECT_EQ(out, gh);
    EXPECT_EQ(f.findGroupHeader(out, 142, false), 3);
    EXPECT_EQ(f.findGroupFooter(out, 145, true), 1);
    EXPECT_EQ(out, gf);
    // The same roles are added under kinds 1 and 3: role 4 for headers, 5 for footers, 9 for
    // record trailers. Each lookup below has to compare the kind as well, or it would return the
    // block of the other kind that was added earlier.
    CFormatBlock* fh = Add(1, 4, 0, u"fh");
    CFormatBlock* ff = Add(1, 5, 0, u"ff");
    CFormatBlock* ah = Add(3, 4, 0, u"ah");
    CFormatBlock* af = Add(3, 5, 0, u"af");
    CFormatBlock* arh = Add(3, 3, 1010, u"arh");
    CFormatBlock* art = Add(3, 9, 1010, u"art");
    CFormatBlock* rt = Add(1, 9, 0, u"rt");
    EXPECT_EQ(f.findFileHeader(out), 1);
    EXPECT_EQ(out, fh);
    EXPECT_EQ(f.findFileFooter(out), 1);
    EXPECT_EQ(out, ff);
    EXPECT_EQ(f.findApplicationHeader(out), 1);
    EXPECT_EQ(out, ah);
    EXPECT_EQ(f.findApplicationFooter(out), 1);
    EXPECT_EQ(out, af);
    EXPECT_EQ(f.findApplicationRecordHeader(out, 1010), 1);
    EXPECT_EQ(out, arh);
    EXPECT_EQ(f.findApplicationRecordTrailer(out, 1010), 1);
    EXPECT_EQ(out, art);
    EXPECT_EQ(f.findRecordTrailer(out, -1), 1);
    EXPECT_EQ(out, rt);
}

TEST_F(FormatLookup, SettersAndLimits) {
    // Factors have slots 1 to 4, and setting any other slot gives 11. Reading is more lenient:
    // slots 0 and 9 return the factor of slot 4, here 3.0, and a slot that was not set returns
    // 1.0.
    EXPECT_EQ(f.setUnitFactor(0, 2.0), 11);
    EXPECT_EQ(f.setUnitFactor(5, 2.0), 11);
    EXPECT_EQ(f.setUnitFactor(4, 3.0), 1);
    EXPECT_EQ(f.getUnitFactor(0), 3.0);
    EXPECT_EQ(f.getUnitFactor(9), 3.0);
    EXPECT_EQ(f.getUnitFactor(1), 1.0);
    // Letters behave differently from factors: setting slot 9 still reports 1, and reading it
    // leaves the caller's variable as it was.
    EXPECT_EQ(f.setUnitLetter(9, u'Q'), 1);
    char16_t l = u'z';
    f.getUnitLetter(9, l);
    EXPECT_EQ(l, u'z');
    EXPECT_EQ(f.setDefaultText(0, u"x", 1), 11);
    EXPECT_EQ(f.setDefaultText(13, u"x", 1), 11);
    // Default texts accept types 1 to 12. Type 11 shares the text set for 12, and reading a type
    // beyond the range, such as 99, gives that text too.
    EXPECT_EQ(f.setDefaultText(12, u"t", 1), 1);
    EXPECT_EQ(std::u16string(f.getDefaultText(11)), u"t");
    EXPECT_EQ(std::u16string(f.getDefaultText(99)), u"t");
    EXPECT_EQ(f.setName(nullptr, 0), 13);
    // Fills the format to its limit. The next addBlock gives 2 and sets the out pointer to null.
    for (int i = 0; i < CFormat::kMaxBlocks; ++i) Add(1, 1, 1, u"x");
    CFormatBlock* out = nullptr;
    EXPECT_EQ(f.addBlock(out, K(1, 1, 1)), 2);
    EXPECT_EQ(out, nullptr);
    // Gives up the list itself, not just its blocks, so adding fails with 2 although the format is
    // now empty.
    f.clearBlocks();
    EXPECT_EQ(f.getBlockCount(), 0);
    EXPECT_EQ(f.addBlock(out, K(1, 1, 1)), 2);  // no list until init
}

// Global, because the callback hands out its address and the engine reads the value after the
// callback has returned.
double g_printed = 1234.5678;
int32_t DeliverDouble(CFormatItem*, const void** value, uint32_t requested) {
    // Answers just the request that the %f conversions of the test make; returning 0 leaves any
    // other one without a value.
    if (requested != 8) return 0;
    *value = &g_printed;
    return 1;
}

// A read file printed by the engine: the unit letter of the file decides the item's unit
// code; a version-2 item has no category and keeps code 0.
TEST(FormatReader, ReadThenPrint) {
    // Written out instead of taken from V1, whose "#W R" would make the "#W G" here a repeated
    // directive. The item 200000001 is category 2 with unit code 00 and variable 001.
    const std::string v1 = Header("@t:FRT", "") +
                           "#W G\n#L F\n#T C\n#P T\n&W 1\n&L 1\n&T 1\n&P 1\n@Dd-\n@Df-\n@Ds-\n"
                           "$1114000\"P %10.3f;\x12\"200000001\n";
    Parsed p1(v1);
    ASSERT_EQ(p1.result, 1);
    CTabrixImpl engine;
    ASSERT_EQ(engine.setHandle(&p1.format), 1);
    // Set on the class, not on this engine, so it stays in force after the test. The last line of
    // the test takes it away again.
    CTabrixImpl::setValueCallback(&DeliverDouble);
    CFormatBlock* b = nullptr;
    ASSERT_EQ(p1.format.findBlock(b, CFormatBlockKey{1, 1, 14, 0}, -1), 1);
    char16_t line[CTabrixImpl::kLineBuffer];
    EXPECT_EQ(engine.formatLine(b, line, 1), 1);
    // 1234.5678 to three places is "1234.568", 8 characters, so the width of 10 adds two blanks to
    // the one after the P. The factors are 1, so the value is not scaled, and code 0x12 prints as
    // the line feed.
    EXPECT_EQ(std::u16string(line), u"P   1234.568;\n");
    CFormatItem* item = nullptr;
    b->getItem(0, item);
    // The line itself said 00. Category 2 takes its unit from the letter of #L, and F gives code
    // 21.
    EXPECT_EQ(item->unitCode, 21);

    Parsed p2(Header("@frt_orig", "") + "#W X\n#L X\n&W 1\n&L 1\n$S \"%.1f\"001\n");
    ASSERT_EQ(p2.result, 1);
    // The same engine changes to the second format, so the block has to be looked up again there.
    ASSERT_EQ(engine.setHandle(&p2.format), 1);
    ASSERT_EQ(p2.format.findBlock(b, CFormatBlockKey{1, 1, 11, 0}, -1), 1);
    EXPECT_EQ(engine.formatLine(b, line, 1), 1);
    // The text has no line feed code, and none is added.
    EXPECT_EQ(std::u16string(line), u"1234.6");
    b->getItem(0, item);
    EXPECT_EQ(item->unitCode, 0);
    CTabrixImpl::setValueCallback(nullptr);
}

// What the reader refuses although each line would parse: a line of 2048 or more
// characters anywhere (the reading would stop there and drop the blocks after it), and a
// block whose conversion has a width or precision the print engine cannot print for every
// value. The refusal names the line (counted from 1); the limits themselves are accepted.
TEST(FormatReader, RefusalsNameTheLine) {
    // The limits come from the engine's own constants, so the rows follow when these change. Each
    // limit is tried at its value, which is accepted, and one above it, which is refused.
    const std::string w = std::to_string(CTabrixImpl::kMaxWidth);
    const std::string wOver = std::to_string(CTabrixImpl::kMaxWidth + 1);
    const std::string fp = std::to_string(CTabrixImpl::kMaxFixedPrecision);
    const std::string fpOver = std::to_string(CTabrixImpl::kMaxFixedPrecision + 1);
    const std::string ep = std::to_string(CTabrixImpl::kMaxExponentPrecision);
    const std::string epOver = std::to_string(CTabrixImpl::kMaxExponentPrecision + 1);
    const std::string gp = std::to_string(CTabrixImpl::kMaxGeneralPrecision);
    const std::string gpOver = std::to_string(CTabrixImpl::kMaxGeneralPrecision + 1);
    const std::string ip = std::to_string(CTabrixImpl::kMaxIntegerPrecision);
    const std::string ipOver = std::to_string(CTabrixImpl::kMaxIntegerPrecision + 1);
    // Lines are counted over the whole file: 20 is the first body line after V1, 13 after V2, and
    // the second block of the three-line body is on 22. A CR does not count towards the length:
    // 2047 characters and CR LF are accepted, although the line holds 2048 with its CR.
    const struct {
        const char* name;
        std::string content;
        int32_t line;         // 0: accepted
        const char* reason;   // a part of the refusal's reason
    } rows[] = {
        {"long comment before valid blocks", V1("//" + std::string(10000, 'c') + "\n$1114000\"x\"\n"), 20,
         "a line of 2048 or more characters"},
        {"line of 2048 characters", V1("//" + std::string(2046, 'c') + "\n"), 20, "2048"},
        {"line of 2048 characters and CR LF", V1("//" + std::string(2046, 'c') + "\r\n"), 20, "2048"},
        {"line of 2047 characters and CR LF", V1("//" + std::string(2045, 'c') + "\r\n$1114000\"x\"\n"), 0, ""},
        {"long last line without a line break", V1("$1114000\"x\"\n//" + std::string(3000, 'c')), 21, "2048"},
        {"long free line of the header", "@t:FRT\n@i:LVX\n" + std::string(4000, 'f') + "\n", 3, "2048"},
        {"width of 2147483647", V1("$1114000\"%2147483647s\"011000001\n"), 20, "%2147483647s"},
        {"left-justified width of 2147483648", V1("$1114000\"%-2147483648s\"011000001\n"), 20,
         "%-2147483648s"},
        {"widest width", V1("$1114000\"%" + w + ".3f\"008000001\n"), 0, ""},
        {"width one over", V1("$1114000\"%" + wOver + ".3f\"008000001\n"), 20, "cannot be printed"},
        {"widest floating precisions", V1("$1114000\"%." + fp + "f %." + ep + "E %." + gp + "g\"008000001008000001008000001\n"),
         0, ""},
        {"fixed precision one over", V1("$1114000\"%." + fpOver + "lf\"008000001\n"), 20, "lf"},
        {"exponent precision one over", V1("$1114000\"%." + epOver + "e\"008000001\n"), 20, "e"},
        {"general precision one over", V1("$1114000\"%." + gpOver + "g\"008000001\n"), 20, "g"},
        {"widest integer precision", V1("$1114000\"%." + ip + "d %." + ip + "x\"004000001003000001\n"), 0, ""},
        {"integer precision one over", V1("$1114000\"%." + ipOver + "o\"003000001\n"), 20, "o"},
        {"any precision of a text", V1("$1114000\"%.99999999s%.5000c\"011000001012000001\n"), 0, ""},
        {"a conversion without an item never prints", V1("$1114000\"%d %99999999d\"004000001\n"), 0, ""},
        {"the second block's line is named", V1("$1114000\"%f\"008000001\n//\n$1114000\"%.9999f\"008000001\n"), 22,
         "%.9999f"},
        {"version 2", V2("$S \"%99999s\"101\n"), 13, "%99999s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Parsed p(row.content);
        EXPECT_EQ(p.reader.getRefusal().line, row.line) << p.reader.getRefusal().reason;
        if (row.line == 0) {
            EXPECT_EQ(p.result, 1);
            // An accepted file has no reason to compare.
            continue;
        }
        EXPECT_EQ(p.result, 0);
        EXPECT_NE(p.reader.getRefusal().reason.find(row.reason), std::string::npos) << p.reader.getRefusal().reason;
    }
}

// Random mutations of valid files: every result is a reader code, nothing crashes or
// hangs, and every bound holds.
TEST(FormatReaderFuzz, RandomMutations) {
    // Valid files, one for each item layout: three-digit, four-digit and version 2. A few edits
    // leave most of such a file intact, so the damage is often met deep in the block lines and not
    // just at the type line.
    const std::vector<std::string> seeds = {
        V1("$1114000\"%10.3f %s\"108000001110000001;\n$1300000\"h\";001\n$311010000\"a%d\"104000005\n"),
        V1Four("$11AL000 \"%10.3f\"21020011234\n$1214000\"g\"\n$1814000\"f\"\n"),
        V2("$S \"%s %f\"101102\n@_S\"gh\"\n@AR\"road\"\n@BA\"head\"\n@BE\"foot\n"),
    };
    // The characters that have a meaning in a format file, including the four escape codes, so
    // that many edits give nearly valid lines. The uses take one off sizeof to leave out the
    // terminator.
    const char alphabet[] = "$#&%@/\"; \n\r\t0123456789ALSWTPDdfsN_BEMCJFOR\x12\x13\x14\x15";
    // A fixed start value makes a failing run repeatable. It must not be 0, because shifts and
    // exclusive-ors of 0 would give 0 for ever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // Returns a number from 0 to n - 1 and moves the shared state on. n must not be 0, since it is
    // the divisor.
    auto rnd = [&state](uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    for (int iter = 0; iter < 15000; ++iter) {
        std::string s = seeds[rnd(seeds.size())];
        const int edits = 1 + static_cast<int>(rnd(8));
        // Erasing can empty the text, and the loop has to stop then, because rnd(0) would divide
        // by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const size_t pos = rnd(s.size());
            switch (rnd(5)) {
                case 0: s[pos] = alphabet[rnd(sizeof alphabet - 1)]; break;
                case 1: s.insert(pos, 1, alphabet[rnd(sizeof alphabet - 1)]); break;
                // Erases 1 to 4 characters; near the end std::string::erase takes just those that
                // are left.
                case 2: s.erase(pos, 1 + rnd(4)); break;
                // Any byte value, so NUL and bytes above 127 occur too.
                case 3: s[pos] = static_cast<char>(rnd(256)); break;
                // A run of up to 2999 equal characters, long enough to pass both the
                // 1927-character text limit and the 2048-character line limit.
                default: s.insert(pos, std::string(rnd(3000), alphabet[rnd(sizeof alphabet - 1)])); break;
            }
        }
        Parsed p(s);
        // An ASSERT ends the run at the first bad file, so the output is not flooded by thousands
        // of later ones. The finer codes, such as 25 or 30, must not come out as the result of a
        // file.
        ASSERT_TRUE(p.result == 0 || p.result == 1 || p.result == 19 || p.result == 20)
            << p.result;
        ASSERT_LE(p.format.getBlockCount(), CFormat::kMaxBlocks);
        for (int i = 0; i < p.format.getBlockCount(); ++i) {
            ASSERT_LE(p.block(i)->getText().size(), CFormatBlock::kMaxText);
        }
        ASSERT_LE(p.format.getName().size(), CFormat::kMaxShortText);
        // A file read whole prints every block it holds; a refused one says where.
        if (p.result == 1)
            for (int i = 0; i < p.format.getBlockCount(); ++i) ASSERT_EQ(CTabrixImpl::checkBlock(*p.block(i)), 1);
        // Checked in one direction only: a refusal with a line means result 0, but a result of 0
        // without a line is allowed here.
        if (p.reader.getRefusal().line != 0) ASSERT_EQ(p.result, 0);
    }
}

}  // namespace
