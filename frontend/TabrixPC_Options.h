// The command line: options record, parser, mode selection, help text and exit-code texts.
//
// An argument is an option when it is exactly two characters, "/" or "\" followed by a
// letter or "?"; every other argument is a value word, so absolute paths are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The options the parser takes: the letter, the placeholder of its value (empty without a
// value), whether the value is a number, and the numbers it accepts.
struct OptionRowT {
    char letter;
    const char* placeholder;
    bool numeric;
    int16_t low;
    int16_t high;
};
extern const OptionRowT kOptionTable[];
extern const size_t kOptionCount;
// The row of an option letter (lower case), or null.
const OptionRowT* findOption(char letter);

class CommandLineOptionsC {
public:
    CommandLineOptionsC(int32_t argc, char** argv);
    ~CommandLineOptionsC();

    // 0 continue, 1 stop (help or version shown), 2 stop (error printed).
    int32_t parseOptions();
    // 1 job list, 2 convert one job, 3 developer batch, 0 no mode fits.
    int32_t selectMode() const;

    std::string formatFile;        // /f
    std::string lgrmLocation;      // /c
    std::string geoidLocation;     // /g
    std::string jobName;           // /j
    std::string outputFile;        // /o
    std::string databaseLocation;  // /p
    std::string developerSwitch;   // /d
    int16_t sorting = -1;          // /s
    int16_t highestPointClass = -1;  // /r
    int16_t pointClassFilter = -1;   // /k
    int16_t append = 0;            // /a
    int16_t setupMeasurements = 0;  // /t
    std::string jobListFile;       // /l
    int32_t argc = 0;
    char** argv = nullptr;
};

// True for an option argument (see above).
bool isOptionArgument(const char* arg);
// Prints the help text and waits for a key (only when standard input and output are both
// terminals); "Press any key to continue!" ends with a line break.
void printHelp();
// "0:  Conversion OK" for 0; "Error " and the code's text for 1, 3, 4, 5, 6, 7, 9, 10,
// 11, 12, 13 and 14; empty for every other code.
std::string exitCodeText(int32_t code);
// True when the path has fewer than five characters or its fourth character from the end
// is "." (a three-character extension).
bool checkFileExtension(std::string path);
// Prints a text to standard output, unchanged.
void printText(const std::string& text);
// Flushes standard output and waits for one key when standard input and standard output
// are both terminals.
void waitForKey();
