// Shared pieces of the driver and controller tests: format texts, a device that records its
// lines and answers as told, scripted record and application walks, a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TBX_ApplicationIteratorBase.h"
#include "TBX_BasisData.h"
#include "TBX_DriverOutput.h"
#include "TBX_RecordIteratorBase.h"

namespace TBX::TEST {

struct TempDirT {
    std::string path;
    TempDirT() {
        std::string p = (std::filesystem::temp_directory_path() / "tbx_drv_XXXXXX").string();
        if (mkdtemp(p.data())) path = p;
    }
    ~TempDirT() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        return out;
    }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two characters of a record code.
inline std::string RecordCode(uint32_t id) {
    if (id < 100) {
        char b[3] = {char('0' + id / 10), char('0' + id % 10), 0};
        return b;
    }
    const uint32_t v = id - 100;
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return std::string(1, char('A' + v / 36)) + digits[v % 36];
}

// A version-1 format with four-digit variable numbers; `body` holds the block lines.
// Missing values print "?" (texts), "-.-" (floating) and "--" (integers).
inline std::string Format(const std::string& body) {
    return "@t:FRT\n@i:SYS7400\nfree\nfree\nfree\nfree\nfree\n@l:System 7400_Field\n"
           "#W G\n#L M\n#T C\n#P T\n&W 1.0\n&L 1.0\n&T 1.0\n&P 1.0\n@Dd--\n@Df-.-\n@Ds?\n" +
           body;
}

// An item: category, value type, unit code, flags, variable (four-digit width).
inline std::string Item(uint32_t variable, uint32_t category = 0, uint32_t flags = 0,
                        uint32_t unitCode = 0, uint32_t type = 8) {
    char b[16];
    std::snprintf(b, sizeof b, "%01u%02u%02u%02u%04u", category, type, unitCode, flags, variable);
    return b;
}

// A kind-1 block line; "\x12" in the text is a line feed.
inline std::string Block(uint32_t role, uint32_t id, const std::string& text,
                         const std::string& items = "") {
    return "$1" + std::to_string(role) + RecordCode(id) + "000\"" + text + "\"" + items + "\n";
}
inline std::string AppBlock(uint32_t role, uint32_t id, const std::string& text,
                            const std::string& items = "") {
    char b[8];
    std::snprintf(b, sizeof b, "%04u", id);
    return "$3" + std::to_string(role) + b + "000\"" + text + "\"" + items + "\n";
}

inline std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(static_cast<char>(c));
    return out;
}

// Records the lines; answers `answer` at open or at the line of index `failAt`.
class RecordingDeviceC : public BasisOutputC {
public:
    int32_t openAnswer = 1;
    int32_t lineAnswer = 1;
    int failAt = -1;
    int32_t closeAnswer = 1;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> lines;

    int32_t open() override {
        ++opens;
        return openAnswer;
    }
    int32_t writeLine(const char16_t* text) override {
        if (failAt >= 0 && static_cast<int>(lines.size()) == failAt) return lineAnswer;
        lines.push_back(Narrow(text));
        return 1;
    }
    int32_t close() override {
        ++closes;
        return closeAnswer;
    }
    std::string text() const {
        std::string all;
        for (const auto& l : lines) all += l;
        return all;
    }
};

// One step of a scripted record walk: its type, flags, the image group state it answers and
// the values it writes.
struct StepT {
    uint32_t type = 0;
    uint8_t partBreak = 0;
    uint8_t firstVertex = 1;
    uint32_t imageState = 0;
    std::function<void(BasisDataC&)> fill;
};

class ScriptedRecordWalkC : public RecordWalkC {
public:
    explicit ScriptedRecordWalkC(std::vector<StepT> steps, uint32_t pointCount = 0)
        : m_steps(std::move(steps)), m_pointCount(pointCount) {}
    std::function<void()> onNext;  // e.g. a database error raised by a step
    ODM::DbErrorC lastError;
    bool started = false;

    void start(ODM::DbDatabaseC*, uint32_t) override {
        started = true;
        m_index = -1;
    }
    void next() override {
        if (onNext) onNext();
        ++m_index;
        if (current()) {
            BasisDataC data;
            data.clearFlags();
            if (current()->fill) current()->fill(data);
        }
    }
    bool isValid() const override {
        return m_index < static_cast<int>(m_steps.size());
    }
    uint32_t getRecordType() const override { return current() ? current()->type : 0; }
    uint8_t isFirstVertex() const override { return current() ? current()->firstVertex : 1; }
    uint8_t hasPartBreak() const override { return current() ? current()->partBreak : 0; }
    uint32_t getImageGroupState(uint32_t type) override {
        return current() && type == 161 ? current()->imageState : 0;
    }
    uint32_t getPointCount() const override { return m_pointCount; }
    void getLastError(ODM::DbErrorC& out) const override { out = lastError; }

private:
    const StepT* current() const {
        return m_index >= 0 && m_index < static_cast<int>(m_steps.size()) ? &m_steps[m_index]
                                                                           : nullptr;
    }
    std::vector<StepT> m_steps;
    uint32_t m_pointCount;
    int m_index = -1;
};

// Yields the given block ids, one per step.
class ScriptedApplicationWalkC : public ApplicationWalkC {
public:
    explicit ScriptedApplicationWalkC(std::vector<uint32_t> ids) : m_ids(std::move(ids)) {}
    ODM::DbErrorC lastError;
    void start(ODM::DbDatabaseC*) override { m_index = 0; }
    void next() override { ++m_index; }
    bool isValid() const override { return m_index < m_ids.size(); }
    uint32_t getCurrentBlockId() const override { return isValid() ? m_ids[m_index] : 0; }
    void getLastError(ODM::DbErrorC& out) const override { out = lastError; }

private:
    std::vector<uint32_t> m_ids;
    size_t m_index = 0;
};

}  // namespace TBX::TEST
