// The manual page against the program's own tables: every option the parser takes, with its
// value and the numbers it accepts, and every exit code with its text; nothing more.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TabrixPC_Options.h"
#include "TabrixPC_Texts.h"

namespace {

std::vector<std::string> Lines() {
    std::ifstream in(TABRIX_MAN_PAGE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a section (".SH NAME" up to the next ".SH").
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : lines) {
        if (l.rfind(".SH", 0) == 0) in = l == ".SH " + name;
        else if (in) out.push_back(l);
    }
    return out;
}

// The entries of a section: the tag line after each ".TP" and the lines up to the next ".TP"
// or ".PP".
std::map<std::string, std::string> Entries(const std::vector<std::string>& section) {
    std::map<std::string, std::string> out;
    std::string* body = nullptr;
    for (size_t i = 0; i < section.size(); ++i) {
        if (section[i] == ".TP" && i + 1 < section.size()) {
            body = &out[section[i + 1]];
            ++i;
        } else if (section[i] == ".PP") {
            body = nullptr;
        } else if (body) {
            *body += section[i] + "\n";
        }
    }
    return out;
}

TEST(ManualPage, OptionsAreThoseOfTheParser) {
    const auto entries = Entries(Section(Lines(), "OPTIONS"));
    ASSERT_EQ(entries.size(), kOptionCount);
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionRowT& row = kOptionTable[i];
        const std::string tag = row.placeholder[0]
                                    ? std::string(".BI /") + row.letter + " \" " + row.placeholder + "\""
                                    : std::string(".B /") + row.letter;
        SCOPED_TRACE(tag);
        const auto it = entries.find(tag);
        ASSERT_NE(it, entries.end());
        if (!row.numeric) continue;
        const std::string values = row.low == 0 && row.high == 1
                                       ? std::string("Values 0 or 1.")
                                       : "Values " + std::to_string(row.low) + " to " + std::to_string(row.high) + ".";
        EXPECT_NE(it->second.find(values), std::string::npos) << it->second;
    }
}

TEST(ManualPage, ExitCodesAreThoseOfTheProgram) {
    const auto entries = Entries(Section(Lines(), "EXIT STATUS"));
    ASSERT_EQ(entries.size(), static_cast<size_t>(TabrixTexts::kExitCodeCount));
    for (int32_t code = 0; code < TabrixTexts::kExitCodeCount; ++code) {
        const auto it = entries.find(".B " + std::to_string(code));
        ASSERT_NE(it, entries.end()) << code;
        EXPECT_EQ(it->second, std::string(TabrixTexts::kExitCodeTexts[code]) + "\n");
    }
}

TEST(ManualPage, HasTheSectionsOfAManualPage) {
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(".TH TABRIXPC 1 ", 0), 0u);
    EXPECT_NE(lines[0].find(TabrixTexts::kVersion), std::string::npos);
    for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "MODES", "OPTIONS", "EXIT STATUS", "FILES",
                             "ENVIRONMENT", "EXAMPLES"})
        EXPECT_FALSE(Section(lines, name).empty()) << name;
}

}  // namespace
