// Collects the assertion lines of the system error logger for the scope of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Bss_Dbg/BSS_DBG_LogFramework.h"

// Registers itself as a log output while it lives and gathers the lines under a mutex, so Write
// and Take may run on different threads; Take empties the list, so a second call returns just the
// lines that came in between.
class AssertCapture : public BSS::DBG::LogOutputI {
public:
    AssertCapture() : LogOutputI(0) {
        BSS::DBG::LogFramework::Instance()->AddOutput("SystemErrorLogger", 0, this);
    }
    ~AssertCapture() override { BSS::DBG::LogFramework::Instance()->RemoveOutput(this); }
    void Write(const char* line, int32_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> r;
        r.swap(m_lines);
        return r;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
