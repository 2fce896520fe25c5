// Option parsing, mode selection, exit-code texts and the extension check, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TabrixPC_Options.h"

namespace {

// Runs the command-line parser in process and checks what it returns, stores and prints.
// Constructing a Parse does the whole job: it puts a program name before the words, builds an argv
// over them, runs parseOptions() with stdout captured and keeps the result, the filled options and
// the printed text. The tests then only read those members. Most are tables of cases, each row
// parsed afresh, so no option value carries over from one row to the next.
struct Parse {
    // Members are initialized in declaration order, so words has to stay before argv, and argv
    // before options. argv points into the strings of this very object; a copied Parse would still
    // point into its source.
    std::vector<std::string> words;
    std::vector<char*> argv;
    CommandLineOptionsC options;
    int32_t result;
    std::string printed;

    explicit Parse(std::vector<std::string> args)
        : words(Prepend(std::move(args))), argv(Pointers(words)),
          options(static_cast<int32_t>(words.size()), argv.data()) {
        // The capture has to start before the parse and end in this constructor: gtest allows one
        // stdout capture at a time, and tests build several Parse objects side by side.
        testing::internal::CaptureStdout();
        result = options.parseOptions();
        printed = testing::internal::GetCapturedStdout();
    }
    static std::vector<std::string> Prepend(std::vector<std::string> a) {
        a.insert(a.begin(), "TabrixPC");
        return a;
    }
    // Takes the vector by reference because the pointers must outlive the call; pointers into a
    // by-value copy would dangle on return.
    static std::vector<char*> Pointers(std::vector<std::string>& w) {
        std::vector<char*> p;
        for (std::string& s : w) p.push_back(s.data());
        // Ends the array with null as a real argv does. The null isn't counted: for "/p x" the
        // parser gets a count of 3 while argv holds 4 entries.
        p.push_back(nullptr);
        return p;
    }
};

const char* const kInvalid = "Error 2:  Invalid or too much options\n";

TEST(Options, TextValues) {
    // Words that follow a text value are joined to it with one space, so an unquoted path with a
    // blank survives the shell's splitting. The option letter is accepted in either case.
    Parse a({"/p", "C:\\My", "Jobs", "/J", "job", "1"});
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.options.databaseLocation, "C:\\My Jobs");
    EXPECT_EQ(a.options.jobName, "job 1");

    // A repeated text option appends to its value instead of replacing it.
    Parse b({"/p", "a", "/p", "b"});
    EXPECT_EQ(b.options.databaseLocation, "a b");

    // Directly after /p a leading double backslash starts a value, and later words still join it.
    Parse net({"/p", "\\\\server\\share", "x"});
    EXPECT_EQ(net.result, 0);
    EXPECT_EQ(net.options.databaseLocation, "\\\\server\\share x");

    // A network path ends a job name and then fails as an option.
    Parse job({"/j", "name", "\\\\server"});
    EXPECT_EQ(job.result, 2);
    EXPECT_EQ(job.options.jobName, "name");
    EXPECT_EQ(job.printed, kInvalid);

    // Absolute Linux paths are values, not options.
    Parse abs({"/f", "/home/user/format.frt", "/o", "/tmp/out.txt"});
    EXPECT_EQ(abs.result, 0);
    EXPECT_EQ(abs.options.formatFile, "/home/user/format.frt");
    EXPECT_EQ(abs.options.outputFile, "/tmp/out.txt");

    // A text option followed by another option stays empty and leaves that word to be parsed,
    // unlike /a below, which takes "/k" as its value.
    Parse empty({"/p", "/l", "x"});
    EXPECT_EQ(empty.options.databaseLocation, "");
    EXPECT_EQ(empty.options.jobListFile, "x");

    Parse all({"/c", "c", "/d", "Dev", "/g", "g", "/l", "l", "/o", "o", "/f", "f"});
    EXPECT_EQ(all.options.lgrmLocation, "c");
    EXPECT_EQ(all.options.developerSwitch, "Dev");
    EXPECT_EQ(all.options.geoidLocation, "g");
}

TEST(Options, NumericValues) {
    // Options not given keep -1 in the first three fields, but 0 in append and setupMeasurements.
    Parse defaults({"/p", "x"});
    EXPECT_EQ(defaults.options.sorting, -1);
    EXPECT_EQ(defaults.options.highestPointClass, -1);
    EXPECT_EQ(defaults.options.pointClassFilter, -1);
    EXPECT_EQ(defaults.options.append, 0);
    EXPECT_EQ(defaults.options.setupMeasurements, 0);

    Parse set({"/a", "1", "/K", "255", "/r", "1", "/s", "1", "/t", "1"});
    EXPECT_EQ(set.result, 0);
    EXPECT_EQ(set.options.append, 1);
    EXPECT_EQ(set.options.pointClassFilter, 255);
    EXPECT_EQ(set.options.highestPointClass, 1);
    EXPECT_EQ(set.options.sorting, 1);
    EXPECT_EQ(set.options.setupMeasurements, 1);

    // 65537 is 65536 + 1 and would turn into the valid 1 if cut to 16 bits before the range check.
    // /k accepts trailing text ("12abc") where /a refuses it ("1x"). The message names the letter
    // in lower case even for "/A".
    struct Case {
        std::vector<std::string> args;
        int32_t result;
        const char* printed;
    } cases[] = {
        {{"/k", "0"}, 2, "Error 2: invalid value for option /k \n"},
        {{"/k", "256"}, 2, "Error 2: invalid value for option /k \n"},
        {{"/k", "65537"}, 2, "Error 2: invalid value for option /k \n"},
        {{"/k", "1"}, 0, ""},
        {{"/k", "12abc"}, 0, ""},
        {{"/a", "2"}, 2, "Error 2: invalid value for option /a \n"},
        {{"/A", "-1"}, 2, "Error 2: invalid value for option /a \n"},
        // The append switch takes 0 or 1 written as such: a value without digits is
        // refused, not read as 0 (which would overwrite the output the user meant to keep).
        {{"/a", "x"}, 2, "Error 2: invalid value for option /a \n"},
        {{"/a", "yes"}, 2, "Error 2: invalid value for option /a \n"},
        {{"/a", "1x"}, 2, "Error 2: invalid value for option /a \n"},
        {{"/a", "/k"}, 2, "Error 2: invalid value for option /a \n"},  // taken as the value, refused
        {{"/a", "0"}, 0, ""},
        {{"/a", "01"}, 0, ""},
        {{"/s", " 1"}, 0, ""},
        {{"/t", "3"}, 2, "Error 2: invalid value for option /t \n"},
        {{"/r", "9"}, 2, "Error 2: invalid value for option /r \n"},
        {{"/p", "x", "/s"}, 2, "Error 2: invalid value for option /s \n"},  // no value at all
        {{"/k"}, 2, "Error 2: invalid value for option /k \n"},
    };
    for (const Case& c : cases) {
        Parse p(c.args);
        EXPECT_EQ(p.result, c.result) << c.args[0];
        EXPECT_EQ(p.printed, c.printed) << c.args[0];
    }
}

// The option table (which the manual page is checked against) is what the parser takes:
// every letter of the table is an option and no other letter is, and a numeric option takes
// exactly the numbers of its row.
TEST(Options, TheTableIsWhatTheParserTakes) {
    std::string letters = "?";
    for (char c = 'a'; c <= 'z'; ++c) letters += c;
    for (const char letter : letters) {
        SCOPED_TRACE(std::string(1, letter));
        const OptionRowT* row = findOption(letter);
        Parse p({std::string("/") + letter, "1"});
        if (!row) {
            EXPECT_EQ(p.result, 2);
            EXPECT_EQ(p.printed, kInvalid);
            continue;
        }
        // Only the "invalid option" text is ruled out here, as "1" need not suit every row and
        // help and version return 1.
        EXPECT_NE(p.printed, kInvalid);
        if (!row->numeric) continue;
        const std::string refused = std::string("Error 2: invalid value for option /") + letter + " \n";
        // Just outside the row's range on both sides: for /k, which takes 1 to 255, these are 0
        // and 256.
        for (const int value : {row->low - 1, row->high + 1}) {
            Parse out({std::string("/") + letter, std::to_string(value)});
            EXPECT_EQ(out.result, 2) << value;
            EXPECT_EQ(out.printed, refused) << value;
        }
        // The bounds themselves must pass. int{} gives both list elements the type int, whatever
        // the row's field type.
        for (const int value : {int{row->low}, int{row->high}}) {
            Parse in({std::string("/") + letter, std::to_string(value)});
            EXPECT_EQ(in.result, 0) << value;
            EXPECT_EQ(in.printed, "") << value;
        }
    }
}

TEST(Options, Errors) {
    // Each row breaks a different rule, yet all give the same code and text: a wrong or missing
    // lead character, a path with no option before it, an unknown letter, a digit, a bare slash,
    // two letters, a bad option after a good one, and a second word after a numeric value.
    const std::vector<std::vector<std::string>> cases = {
        {"-p", "x"},       {"p"},        {"/home/user"}, {"/x"},        {"/1"},
        {"/"},             {"/pp", "x"}, {"/p", "x", "/z"}, {"/a", "1", "extra"},
    };
    for (const auto& args : cases) {
        Parse p(args);
        EXPECT_EQ(p.result, 2) << args[0];
        EXPECT_EQ(p.printed, kInvalid) << args[0];
    }
}

TEST(Options, HelpAndVersion) {
    Parse v({"/V"});
    EXPECT_EQ(v.result, 1);
    EXPECT_EQ(v.printed, "\nVersion= 3.47\nPress any key to continue!\n");
    // Values parsed before the help option are kept.
    Parse h({"/p", "x", "/?"});
    EXPECT_EQ(h.result, 1);
    EXPECT_EQ(h.options.databaseLocation, "x");
    // rfind with position 0 tests for a prefix, so the rest of the help text can change freely.
    EXPECT_EQ(h.printed.rfind("\n------", 0), 0u);
    // Parsing stops at the help option.
    Parse stop({"/?", "/x"});
    EXPECT_EQ(stop.result, 1);
}

TEST(Options, SelectMode) {
    // Mode 1 needs /p and /l and is lost when /f joins them; mode 2 needs /j, /f, /o and /p
    // without /l; mode 3 needs /p and exactly "Dev" for /d. Where 2 and 3 both fit, 2 wins. A
    // stray "x" makes the switch "Dev x", which matches nothing and gives 0.
    struct Case {
        std::vector<std::string> args;
        int32_t mode;
    } cases[] = {
        {{"/p", "db", "/l", "list"}, 1},
        {{"/p", "db", "/l", "list", "/g", "g", "/a", "1", "/d", "x"}, 1},
        {{"/p", "db", "/l", "list", "/f", "f"}, 0},
        {{"/j", "j", "/f", "f", "/o", "o", "/p", "p"}, 2},
        {{"/j", "j", "/f", "f", "/o", "o", "/p", "p", "/l", "l"}, 0},
        {{"/j", "j", "/f", "f", "/o", "o", "/p", "p", "/d", "Dev"}, 2},
        {{"/p", "p", "/d", "Dev"}, 3},
        {{"/p", "p", "/d", "Dev", "/f", "f"}, 3},
        {{"/p", "p", "/d", "dev"}, 0},
        {{"/p", "p", "/d", "Dev", "x"}, 0},
        {{"/d", "Dev"}, 0},
        {{"/j", "j", "/f", "f", "/o", "o"}, 0},
    };
    for (const Case& c : cases) {
        Parse p(c.args);
        // Stops the test at a failed parse, since the mode of half-filled options would say
        // nothing.
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(p.options.selectMode(), c.mode) << c.args.size();
    }
}

TEST(Options, ExitCodeTexts) {
    EXPECT_EQ(exitCodeText(0), "0:  Conversion OK");
    EXPECT_EQ(exitCodeText(1), "Error 1:  Conversion failed");
    EXPECT_EQ(exitCodeText(7), "Error 7:  Job path does not exist");
    EXPECT_EQ(exitCodeText(14), "Error 14: Wrong LGRM model");
    // Codes without a text give an empty string, 2 among them: the parser prints its own "Error 2"
    // messages.
    for (int32_t code : {2, 8, 15, 16, 17, -1, 100}) EXPECT_EQ(exitCodeText(code), "") << code;
    for (int32_t code : {3, 4, 5, 6, 9, 10, 11, 12, 13}) {
        EXPECT_EQ(exitCodeText(code).rfind("Error " + std::to_string(code) + ":", 0), 0u);
    }
}

TEST(Options, FileExtension) {
    // Names of up to four characters pass whatever they hold. The longer ones that pass have their
    // dot fourth from the end, as in "f.frt"; in "f.frtx" an "f" stands there.
    const std::pair<const char*, bool> cases[] = {
        {"", true},          {"a.ft", true},     {"abcd", true},   {"f.frt", true},
        {"/x/y/f.frt", true}, {"format", false}, {"f.frtx", false}, {"dir.x/frt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(checkFileExtension(c.first), c.second) << c.first;
}

TEST(Options, OptionArguments) {
    EXPECT_TRUE(isOptionArgument("/p"));
    EXPECT_TRUE(isOptionArgument("\\P"));
    EXPECT_TRUE(isOptionArgument("/?"));
    EXPECT_FALSE(isOptionArgument("/"));
    EXPECT_FALSE(isOptionArgument("/pp"));
    EXPECT_FALSE(isOptionArgument("/1"));
    // Two backslashes are no option, which lets a network path be told from one.
    EXPECT_FALSE(isOptionArgument("\\\\"));
    EXPECT_FALSE(isOptionArgument("-p"));
    EXPECT_FALSE(isOptionArgument(nullptr));
}

}  // namespace
