// Constant texts shared by the front-end modules: version, date, folder names and the
// texts of the exit codes 0 to 16.
#pragma once

#include <cstdint>
#include <string>

namespace TabrixTexts {

inline constexpr const char* kVersion = "3.47";
inline constexpr const char* kDate = "01.04.2011";
inline constexpr const char* kMaker = "Vorla Kelvaro";
inline constexpr const char* kJobFolder = "\\JOX";
inline constexpr const char* kFormatFolder = "\\CONVERT";
inline constexpr const char* kGeoidFolder = "\\DATA\\GPS\\GEOID";
inline constexpr const char* kLgrmFolder = "\\DATA\\GPS\\LGRM";
inline constexpr const char* kOutputFolder = "\\DATA";
inline constexpr const char* kJobListFile = "\\JobList.txt";
inline constexpr const char* kErrorPrefix = "Error ";

inline constexpr int32_t kExitCodeCount = 17;
inline constexpr const char* kExitCodeTexts[kExitCodeCount] = {
    "0:  Conversion OK",
    "1:  Conversion failed",
    "2:  Invalid or too much options",
    "3:  File generation failed",
    "4:  Wrong job type",
    "5:  Database could not be accessed",
    "6:  Format file could not be found",
    "7:  Job path does not exist",
    "8:  Location for output file does not exist",
    "9:  Location for joblist file does not exist",
    "10: Job not found",
    "11: Geoid file not found",
    "12: LGRM file not found",
    "13: Wrong Geoid model",
    "14: Wrong LGRM model",
    "15: Path for JOX-Folder is too long (more than 169 characters)",
    "16: No Jobs found",
};

// The text of an exit code (empty outside 0 to 16).
inline const char* CodeText(int32_t code) {
    return code >= 0 && code < kExitCodeCount ? kExitCodeTexts[code] : "";
}

}  // namespace TabrixTexts
