#include "TabrixPC_Failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TabrixPC_Texts.h"

namespace TabrixFailure {
namespace {
NoteT g_note;
}  // namespace

void Note(std::string what, std::string subject, std::string cause) {
    g_note = NoteT{std::move(what), std::move(subject), std::move(cause)};
}

const NoteT& Last() { return g_note; }

void Clear() { g_note = NoteT{}; }

std::string ErrnoText(int err) { return std::strerror(err != 0 ? err : EIO); }

std::string Line(int32_t code) {
    NoteT note = g_note;
    if (note.what.empty()) {
        // Nothing noted: the code's text without its number.
        const std::string text = TabrixTexts::CodeText(code);
        const size_t colon = text.find(':');
        note.what = "exit code " + std::to_string(code);
        note.cause = colon == std::string::npos ? text : text.substr(text.find_first_not_of(' ', colon + 1));
    }
    std::string line = "TabrixPC: " + note.what;
    if (!note.subject.empty()) line += ": " + note.subject;
    line += ": " + (note.cause.empty() ? std::string("failed") : note.cause);
    // One line: a cause that holds line breaks (a database text) keeps them out.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

void Print(int32_t code) {
    if (code == 0) return;
    std::fflush(stdout);
    const std::string line = Line(code) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace TabrixFailure
