// The three output devices of the controller: the null device, the file device and the
// bridge to a host's target.
//
// The file device never leaves a half-written output: open makes a private temporary file in
// the output's folder (mode of the file it replaces, else 0666 less the umask), the lines go
// through a buffer into it, close flushes it, and only commit puts it in place of the output
// (an atomic rename). A device destroyed without a commit removes its temporary file, so the
// output is either the complete new file or untouched; open first removes the temporary
// files that dead runs left beside the output (BSS_OS_Replacement.h). Each character of a text becomes one
// byte (code units above 255 a blank), a line feed becomes CR LF; at most 4094 characters
// of a text are written.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Bss_Os/BSS_OS_Replacement.h"
#include "TBX_DriverOutput.h"
#include "TBX_OutputDeviceHolder.h"

namespace TBX {

class NullDeviceOutputC : public BasisOutputC {
public:
    int32_t open() override { return 1; }
    int32_t writeLine(const char16_t*) override { return 1; }
    int32_t close() override { return 1; }
};

class FileOutputC : public BasisOutputC {
public:
    static constexpr size_t kMaxFileName = 239;
    static constexpr size_t kMaxLineCharacters = 4094;

    FileOutputC() = default;
    ~FileOutputC() override;
    FileOutputC(const FileOutputC&) = delete;
    FileOutputC& operator=(const FileOutputC&) = delete;

    // Copies at most 239 characters.
    void setFileName(const char* name);
    const std::string& getFileName() const { return m_name; }
    // Set: the new content follows the output's old content (when there is one), and ends
    // with a line break (CR LF added when the run's last line has none). An appending device
    // holds a lock on the output's name from open to commit or discard, so that appending
    // runs into one output take their turns and none replaces the output another has read.
    void setAppend(uint8_t on) { m_append = on; }

    // 1 when the temporary file is open, else 0.
    int32_t open() override;
    // 1 when the text went into the buffer or the file, 0 when the file is not open or a
    // write failed (every later write fails too).
    int32_t writeLine(const char16_t* text) override;
    // Flushes and closes; 1 when the file was open and every byte reached it, else 0.
    int32_t close() override;
    // Renames the closed temporary file over the output and syncs its folder; false when the
    // device did not close cleanly or the rename fails (temporary removed, output untouched),
    // or when the folder could not be synced after the rename (placed() then true).
    bool commit();
    bool placed() const { return m_file.placed(); }
    // The temporary file while one exists (empty otherwise).
    const std::string& getTemporaryName() const { return m_file.temporaryName(); }
    // The errno of the first step that failed (creating the temporary file, copying the old
    // output, a write, the close or the rename); 0 when none failed.
    int getErrno() const { return m_errno; }
    // Whether the first failure was in reading the old output of an appending run.
    bool failedReadingOld() const { return m_failedReadingOld; }

private:
    bool flush();
    void discard();
    void noteErrno(int err, bool readingOld = false);

    std::string m_name;
    BSS::OS::ReplacementFileC m_file;
    BSS::OS::NameLockC m_lock;  // an appending run's turn on the output
    bool m_failed = false;
    int m_errno = 0;
    bool m_failedReadingOld = false;
    uint8_t m_append = 0;
    bool m_appended = false;  // the old content was copied: this run is appended
    char m_last = 0;          // the last byte this run wrote, 0 before the first
    size_t m_used = 0;
    char m_buffer[1 << 16];
};

class OutputBridgeC : public BasisOutputC {
public:
    explicit OutputBridgeC(boost::shared_ptr<BridgeTargetI> target) : m_target(std::move(target)) {}
    // 1 when the target answers 0; 0 otherwise or without a target.
    int32_t open() override { return m_target && m_target->open() == 0 ? 1 : 0; }
    int32_t writeLine(const char16_t* text) override {
        return m_target && m_target->writeLine(text) == 0 ? 1 : 0;
    }
    int32_t close() override { return m_target && m_target->close() == 0 ? 1 : 0; }

private:
    boost::shared_ptr<BridgeTargetI> m_target;
};

}  // namespace TBX
