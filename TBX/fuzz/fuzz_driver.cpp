// libFuzzer entry for the driver: the bytes are a format file, read and run against a small
// fixed walk of records (points, line points, a free code, images, record code 00) and two
// application records, into a device that discards the lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Bss_Os/BSS_OS_Path.h"
#include "TBX_Controller.h"
#include "TBX_ControllerDevices.h"
#include "TBX_Driver.h"

namespace {

struct StepT {
    uint32_t type;
    uint8_t partBreak;
    uint32_t imageState;
};
// Type 0 at index 9 comes in mid-walk and is also the answer outside the walk, so only isValid
// tells the end.
constexpr StepT kSteps[] = {{14, 0, 0},  {161, 0, 1}, {161, 0, 1}, {14, 0, 0}, {37, 1, 0},
                            {142, 0, 0}, {75, 0, 0},  {37, 1, 0},  {72, 1, 0}, {0, 0, 0},
                            {161, 0, 2}, {140, 0, 0}, {11, 0, 0}};

// Stands before the first step after start, so next must run once before a record can be read.
// Each step rewrites the same few variables, whatever its type.
class FixedWalkC : public TBX::RecordWalkC {
public:
    void start(ODM::DbDatabaseC*, uint32_t) override { m_index = -1; }
    void next() override {
        ++m_index;
        // Past the last step nothing is written, so the variables keep what the last step left.
        if (!isValid()) return;
        TBX::BasisDataC data;
        data.clearFlags();
        data.fillRecordNumber();
        // Runs from 0 at the first step to 15 at the last (12 * 1.25).
        data.put<7>(1.25 * m_index);
        data.put<600>(-3.5e7);
        // The euro sign, U+20AC, does not fit in one byte, so text conversion meets a wide
        // character.
        data.putText<5>(u"name \u00e9\u20ac");
        // Steps 0, 3, 6, 9 and 12 leave 21 unwritten after clearFlags, so formats also meet a
        // missing value.
        if (m_index % 3) data.put<21>(0.5);
    }
    // The cast keeps the comparison signed: against an unsigned size, the starting index -1 would
    // become huge and end the walk at once. Since -1 counts as valid here, the getters that index
    // kSteps test m_index >= 0 themselves.
    bool isValid() const override { return m_index < static_cast<int>(std::size(kSteps)); }
    uint32_t getRecordType() const override { return m_index >= 0 && isValid() ? kSteps[m_index].type : 0; }
    uint8_t isFirstVertex() const override { return m_index % 2; }
    uint8_t hasPartBreak() const override { return m_index >= 0 && isValid() ? kSteps[m_index].partBreak : 0; }
    uint32_t getImageGroupState(uint32_t type) override {
        return type == 161 && m_index >= 0 && isValid() ? kSteps[m_index].imageState : 0;
    }
    uint32_t getPointCount() const override { return 3; }
    void getLastError(ODM::DbErrorC& out) const override { out = ODM::DbErrorC(); }

private:
    int m_index = -1;
};

// Unlike the record walk, this one stands on its first id right after start.
class FixedApplicationsC : public TBX::ApplicationWalkC {
public:
    void start(ODM::DbDatabaseC*) override { m_index = 0; }
    void next() override { ++m_index; }
    // The 5 is the length of the ids array below; the two must change together.
    bool isValid() const override { return m_index < 5; }
    uint32_t getCurrentBlockId() const override {
        constexpr uint32_t ids[] = {0, 1300, 1301, 1302, 0};
        return isValid() ? ids[m_index] : 0;
    }
    void getLastError(ODM::DbErrorC& out) const override { out = ODM::DbErrorC(); }

private:
    int m_index = 0;
};

struct StateT {
    TBX::ControllerC controller{boost::shared_ptr<TBX::BridgeTargetI>(), 0, -1, 1};
    std::string path;
    StateT() {
        path = BSS::OS::TempDir() + "/tbx_fuzz_driver_XXXXXX";
        // mkstemp replaces the X characters in path itself. The descriptor is closed at once
        // because each input reopens the file by name.
        const int fd = ::mkstemp(path.data());
        if (fd >= 0) ::close(fd);
    }
    ~StateT() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made at the first input and kept, so one file and one controller serve the whole run.
    static StateT state;
    // Mode "wb" empties the file, so a short input keeps no tail of a longer one before it.
    FILE* f = std::fopen(state.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the bytes, which must be on file before the driver reads it.
    std::fclose(f);
    TBX::DriverC* driver = TBX::DriverC::acquire();
    // Both walks are made anew for each input and handed over to the driver.
    driver->setRecordWalk(std::make_unique<FixedWalkC>());
    driver->setApplicationWalk(std::make_unique<FixedApplicationsC>());
    driver->setFormatFileName(state.path.c_str());
    TBX::NullDeviceOutputC device;
    driver->run(nullptr, 2, &device);
    // The answer of run is ignored: a rejected format is an ordinary outcome, and libFuzzer
    // reports crashes, not return codes.
    return 0;
}
