// Why a run ends with a code other than 0, and the one line on standard error that says so:
//
//   TabrixPC: <what failed>: <the path, file or job>: <cause>
//
// Paths in the line are written with "/".
//
// The layer that met the failure notes it (the option parser, a mode's checks, the converter
// with what the controller, the device and the database error handed up); the program's
// entry prints the last note once, when it ends with a code other than 0. The console texts
// of the exit codes on standard output stay as they are.
#pragma once

#include <cstdint>
#include <string>

namespace TabrixFailure {

struct NoteT {
    std::string what;
    std::string subject;
    std::string cause;
    // The subject and cause are the user's words and the program's own text as they stand
    // (an argument, the option rules with their "\\"), not paths to write with "/".
    bool verbatim = false;
};

// Replaces the note of the run.
void Note(std::string what, std::string subject, std::string cause);
// The same for a note whose subject and cause are not paths (NoteT::verbatim).
void NoteVerbatim(std::string what, std::string subject, std::string cause);
const NoteT& Last();
void Clear();

// errno's text of an error number.
std::string ErrnoText(int err);

// The line of a run that ends with the code: the note, or, when nothing was noted, the code's
// own text as the cause.
std::string Line(int32_t code);
// A note as the line gives it, without the program's name: "<what>: [<subject>: ]<cause>".
std::string Describe(const NoteT& note);
// Writes Line(code) and a line break to standard error; nothing for code 0.
void Print(int32_t code);
// Writes a line of the same form at once, for a failure the run goes on after (a job the
// job list leaves out, a failed conversion of the batch); the run's note stays.
void Report(std::string what, std::string subject, std::string cause);

}  // namespace TabrixFailure
