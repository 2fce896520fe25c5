// Log capture for tests. CaptureOutput keeps every line it is given, optionally echoing it
// to stderr (so that death tests can match a panic line).
#pragma once

#include "Bss_Dbg/BSS_DBG_LogFramework.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CaptureOutput : public BSS::DBG::LogOutputI {
public:
    explicit CaptureOutput(int32_t lineFormat = 0, bool echo = false)
        : LogOutputI(lineFormat), m_echo(echo) {}
    void Write(const char* line, int32_t level) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.emplace_back(line, level);
        if (m_echo) {
            std::fputs(line, stderr);
            std::fflush(stderr);
        }
    }
    std::vector<std::pair<std::string, int32_t>> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(lines, {});
    }
    std::vector<std::pair<std::string, int32_t>> lines;

private:
    std::mutex m_mutex;
    bool m_echo;
};

// Attaches an output to the channels matching a pattern for the scope of a test.
class ScopedOutput {
public:
    ScopedOutput(const std::string& pattern, int32_t level, BSS::DBG::LogOutputI* output)
        : m_output(output) {
        BSS::DBG::LogFramework::Instance()->AddOutput(pattern, level, output);
    }
    ~ScopedOutput() { BSS::DBG::LogFramework::Instance()->RemoveOutput(m_output); }

private:
    BSS::DBG::LogOutputI* m_output;
};

// Collects the lines of the system error logger (assertions and panics) for the scope of a
// test.
class AssertCapture {
public:
    AssertCapture() : m_scope("SystemErrorLogger", 0, &m_output) {}
    std::vector<std::string> Take() {
        std::vector<std::string> r;
        for (auto& l : m_output.Take()) r.push_back(std::move(l.first));
        m_count += r.size();
        if (!r.empty()) m_last = r.back();
        return r;
    }
    // Lines seen so far, and the last of them.
    size_t Count() { Take(); return m_count; }
    std::string Last() { Take(); return m_last; }

private:
    CaptureOutput m_output;
    ScopedOutput m_scope;
    size_t m_count = 0;
    std::string m_last;
};
