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

void NoteVerbatim(std::string what, std::string subject, std::string cause) {
    g_note = NoteT{std::move(what), std::move(subject), std::move(cause), true};
}

const NoteT& Last() { return g_note; }

void Clear() { g_note = NoteT{}; }

std::string ErrnoText(int err) { return std::strerror(err != 0 ? err : EIO); }

std::string Describe(const NoteT& note) {
    std::string text = note.what;
    if (!note.subject.empty()) text += ": " + note.subject;
    return text + ": " + (note.cause.empty() ? std::string("failed") : note.cause);
}

namespace {

std::string Compose(const NoteT& note) {
    std::string line = "TabrixPC: " + Describe(note);
    // One line: a cause that holds line breaks (a database text) keeps them out. Paths are
    // written as the system names them: the store composes its file names with "\\".
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
        if (c == '\\' && !note.verbatim) c = '/';
    }
    return line;
}

void Write(const std::string& line) {
    std::fflush(stdout);
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string Line(int32_t code) {
    NoteT note = g_note;
    if (note.what.empty()) {
        // Nothing noted: the code's text without its number.
        const std::string text = TabrixTexts::CodeText(code);
        const size_t colon = text.find(':');
        note.what = "exit code " + std::to_string(code);
        note.cause = colon == std::string::npos ? text : text.substr(text.find_first_not_of(' ', colon + 1));
    }
    return Compose(note);
}

void Print(int32_t code) {
    if (code == 0) return;
    Write(Line(code));
}

void Report(std::string what, std::string subject, std::string cause) {
    Write(Compose(NoteT{std::move(what), std::move(subject), std::move(cause)}));
}

}  // namespace TabrixFailure
