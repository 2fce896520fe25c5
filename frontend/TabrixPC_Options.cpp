/*
 * Turns the argument vector into the public fields of CommandLineOptionsC and derives from them
 * the mode the program runs in. parseOptions walks the arguments once: a letter picks a text
 * field, a number field or an immediate stop. selectMode then looks at which text fields are
 * filled, so it depends on a parse that has returned 0. A refusal goes two ways, as a short error
 * on standard output and as a detailed note to TabrixFailure.
 */
#include "TabrixPC_Options.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "Bss_Os/BSS_OS_Sync.h"
#include "TabrixPC_Failure.h"
#include "TabrixPC_Texts.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void PrintError(int32_t code) {
    printText(std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::CodeText(code) + "\n");
}

// "Press any key to continue!", the wait, and the line end after it.
void PromptForKey() {
    // The prompt appears even when waitForKey decides not to wait; the flush there brings the text
    // out before the program blocks.
    printText("Press any key to continue!");
    waitForKey();
    printText("\n");
}

// The value of a numeric option that is refused, on both outputs.
int32_t RefuseValue(char letter, const char* value, const OptionRowT& row) {
    printText(std::string("Error 2: invalid value for option /") + letter + " \n");
    const std::string range = row.low == 0 && row.high == 1 ? std::string("0 or 1")
                              : std::to_string(row.low) + " to " + std::to_string(row.high);
    TabrixFailure::NoteVerbatim("option /" + std::string(1, letter), value ? std::string("\"") + value + "\"" : std::string(),
                        value ? "the value must be " + range : "the option has no value; it takes " + range);
    return 2;
}

// True when the whole text is a decimal number (an optional sign, then digits only).
bool IsWholeNumber(const char* s) {
    if (*s == '+' || *s == '-') ++s;
    // A sign alone or an empty text has no digit and is refused; "+1" passes, "1x" and " 1" do
    // not.
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Leading digits in the manner of atoi (white space, a sign, digits; none give 0), kept
// in 64 bits so that the range check sees the value as written.
int64_t LeadingInteger(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Further digits are dropped once v reaches 10^12, so v stays below 10^13 and cannot
        // overflow, however long the text. Such a value is still far above the limits in the table
        // and is refused. The 64 bits matter: 65537 cut to int16_t would be 1 and pass.
        if (v < 1000000000000LL) v = v * 10 + (*s - '0');
    }
    return negative ? -v : v;
}

bool StartsWithTwoBackslashes(const char* s) { return s[0] == '\\' && s[1] == '\\'; }

}  // namespace

// The numeric rows hold the limits parseOptions checks, but its switch ties the letters to fields,
// so a new option needs a row here and a case there. parseOptions dereferences findOption for a
// numeric letter without a null check, so those rows must exist.
const OptionRowT kOptionTable[] = {
    {'a', "Append", true, 0, 1},
    {'c', "LGRMLocation", false, 0, 0},
    {'d', "Dev", false, 0, 0},
    {'f', "FormatFile", false, 0, 0},
    {'g', "GeoidLocation", false, 0, 0},
    {'j', "JobName", false, 0, 0},
    {'k', "PointClassFilter", true, 1, 255},
    {'l', "JoblistFile", false, 0, 0},
    {'o', "OutputFile", false, 0, 0},
    {'p', "DatabaseLocation", false, 0, 0},
    {'r', "HighestPointClassFilter", true, 0, 1},
    {'s', "Sorting", true, 0, 1},
    {'t', "SetupMeasurements", true, 0, 1},
    {'v', "", false, 0, 0},
    {'?', "", false, 0, 0},
};
const size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

const OptionRowT* findOption(char letter) {
    for (const OptionRowT& row : kOptionTable)
        if (row.letter == letter) return &row;
    return nullptr;
}

void printText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void waitForKey() {
    // The flush comes before the terminal test, so redirected output is pushed out too.
    std::fflush(stdout);
    // Only someone at a terminal can press a key: with the output redirected or piped (or
    // the input not a terminal) the program does not wait.
    if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) BSS::OS::WaitForKey();
}

bool isOptionArgument(const char* arg) {
    if (!arg || (arg[0] != '/' && arg[0] != '\\')) return false;
    // The tests run left to right and stop early: for "/" the second character is the terminator,
    // so the third is not read. "/tmp" fails at the third character and stays a value.
    return (IsAsciiLetter(arg[1]) || arg[1] == '?') && arg[2] == '\0';
}

std::string exitCodeText(int32_t code) {
    // Codes 2, 8, 15 and 16 fall to the default and give an empty text, though kExitCodeTexts has
    // entries for them. Code 7 gives "Error 7:  Job path does not exist".
    switch (code) {
        case 0: return TabrixTexts::kExitCodeTexts[0];
        case 1:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14: return std::string(TabrixTexts::kErrorPrefix) + TabrixTexts::kExitCodeTexts[code];
        default: return std::string();
    }
}

bool checkFileExtension(std::string path) {
    // Short paths pass unchecked, which also keeps size() - 4 from wrapping round; "a.frt" has
    // five characters and its dot at index 1.
    if (path.size() < 5) return true;
    return path[path.size() - 4] == '.';
}

void printHelp() {
    std::string t;
    auto line = [&t](const std::string& s) {
        t += s;
        t += '\n';
    };
    const std::string dashes(34, '-');
    line("");
    line(dashes);
    line(std::string(" Tabrix-PC - ") + TabrixTexts::kMaker);
    line(std::string(" Version: ") + TabrixTexts::kVersion);
    line(std::string(" Date:    ") + TabrixTexts::kDate);
    line(dashes);
    line("");
    line("Tabrix-PC creates an ASCII file from a JOX database");
    line("");
    line("");
    line("");
    line("possible options:");
    line("");
    line(" /a Append/Overwrite Output");
    line("                             0: Overwrite (default)");
    line("                             1: Append");
    line(" /c \"LGRMLocation\"         The location (path) of the LGRM file");
    line(" /f \"FormatFile\"           The format file (path and filename) to be used");
    line("                             in conversion");
    line(" /g \"GeoidLocation\"        The location (path) of the geoid file");
    line(" /k PointClassFilter         Filter for specific point class combinations");
    line("                             1  : NONE");
    line("                             2  : CTRL");
    line("                             4  : ADJ");
    line("                             8  : REF");
    line("                             16 : AVGE");
    line("                             32 : MEAS");
    line("                             64 : NAV");
    line("                             128: EST");
    line(" /l \"JoblistFile\"          A temporary file (path and filename), which contains");
    line("                             a list of jobs from the location of the databases");
    line(" /j \"JobName\"              The name of the job");
    line(" /o \"OutputFile\"           The output file (path and filename) to be created");
    line(" /p \"DatabaseLocation\"     The location (path) of the databases");
    line(" /r HighestPointClassFilter  Filter for highest point class");
    line("                             0: Highest point class (default)");
    line("                             1: All point classes");
    line(" /s Sorting                  The type of sorting used");
    line("                             0: Forward time (default)");
    line("                             1: Database Id");
    line(" /t SetupMeasurements        Kind of Setup measurements output");
    line("                             0: All Blocks (default)");
    line("                             1: Setup only");
    line(" /v Version                  Shows the Tabrix-PC version number");
    line(" /? Information");
    line("");
    line("");
    line("return codes:");
    line("");
    for (int32_t code = 0; code < TabrixTexts::kExitCodeCount; ++code) {
        line(std::string(" ") + TabrixTexts::kExitCodeTexts[code]);
    }
    line("");
    printText(t);
    PromptForKey();
}

// Keeps the caller's argv pointer without copying the strings, so they must stay valid until
// parseOptions has run.
CommandLineOptionsC::CommandLineOptionsC(int32_t argCount, char** argVector)
    : argc(argCount), argv(argVector) {}

CommandLineOptionsC::~CommandLineOptionsC() = default;

int32_t CommandLineOptionsC::parseOptions() {
    if (argc < 2 || !argv) {
        printHelp();
        return 0;
    }
    if (!isOptionArgument(argv[1])) {
        PrintError(2);
        TabrixFailure::NoteVerbatim("options", std::string("\"") + argv[1] + "\"",
                            "the first argument is not an option (\"/\" or \"\\\" and a letter)");
        return 2;
    }
    int32_t i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        if (!isOptionArgument(arg)) {
            PrintError(2);
            TabrixFailure::NoteVerbatim("options", std::string("\"") + arg + "\"", "not an option (\"/\" or \"\\\" and a letter)");
            return 2;
        }
        const char letter = Lower(arg[1]);
        std::string* text = nullptr;
        // For /d and /j a word beginning with two backslashes ends the value. The outer loop then
        // meets that word, finds it is no option and returns 2.
        bool networkPathIsValue = true;
        int16_t* number = nullptr;
        switch (letter) {
            case 'c': text = &lgrmLocation; break;
            case 'd': text = &developerSwitch; networkPathIsValue = false; break;
            case 'f': text = &formatFile; break;
            case 'g': text = &geoidLocation; break;
            case 'j': text = &jobName; networkPathIsValue = false; break;
            case 'l': text = &jobListFile; break;
            case 'o': text = &outputFile; break;
            case 'p': text = &databaseLocation; break;
            case 'a': number = &append; break;
            case 'k': number = &pointClassFilter; break;
            case 'r': number = &highestPointClass; break;
            case 's': number = &sorting; break;
            case 't': number = &setupMeasurements; break;
            case '?':
                // Stops at once: arguments after /? or /v are not checked, and fields filled by
                // earlier options keep their values.
                printHelp();
                return 1;
            case 'v':
                printText(std::string("\nVersion= ") + TabrixTexts::kVersion + "\n");
                PromptForKey();
                return 1;
            default:
                PrintError(2);
                TabrixFailure::NoteVerbatim("options", std::string("\"") + arg + "\"", "no such option");
                return 2;
        }
        if (text) {
            int32_t j = i + 1;
            // Words up to the next option are joined with single spaces, so /j Site North gives
            // "Site North" without quotes. The field is not cleared first: /j A /j B ends as "A
            // B". With no words the field stays empty, which selectMode treats as not given.
            for (; j < argc; ++j) {
                const char* word = argv[j];
                if (isOptionArgument(word)) break;
                if (!networkPathIsValue && StartsWithTwoBackslashes(word)) break;
                if (text->empty()) {
                    *text = word;
                } else {
                    *text += ' ';
                    *text += word;
                }
            }
            // j is at least i + 1, so the walk moves on even for an option without a value.
            i = j;
            continue;
        }
        // A numeric option takes the next argument whatever it is; without one the
        // option has no value.
        const OptionRowT& row = *findOption(letter);
        if (i + 1 >= argc) return RefuseValue(letter, nullptr, row);
        const int64_t value = LeadingInteger(argv[i + 1]);
        // Text without digits reads as 0, so /s abc is taken as 0, while /k abc falls below its
        // low limit of 1 and is refused.
        if (value < row.low || value > row.high) return RefuseValue(letter, argv[i + 1], row);
        // The append switch decides whether the old output is kept: a value that is not
        // plainly 0 or 1 ("yes", "1x") is refused instead of being read as a number.
        if (letter == 'a' && !IsWholeNumber(argv[i + 1])) return RefuseValue(letter, argv[i + 1], row);
        *number = static_cast<int16_t>(value);
        i += 2;
    }
    return 0;
}

int32_t CommandLineOptionsC::selectMode() const {
    const bool p = !databaseLocation.empty();
    const bool l = !jobListFile.empty();
    const bool f = !formatFile.empty();
    const bool j = !jobName.empty();
    const bool o = !outputFile.empty();
    // Mode 1 tolerates no option of a single conversion beside /p and /l; numeric options do not
    // count here.
    if (p && l && !f && !j && !o) return 1;
    if (j && f && o && p && !l) return 2;
    // Tested last, so /p and /l together with /d Dev still give mode 1. The compare is exact and
    // case-sensitive: "dev" or "Dev x" does not match.
    if (p && developerSwitch == "Dev") return 3;
    return 0;
}
