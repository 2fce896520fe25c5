// The output-device holder: the few settings that the host of a conversion hands down to the
// places that need them, held process-wide from the creation of a controller to its
// destruction (TBX::ControllerC::getDeviceHolder gives it, making an empty one when none
// exists): the bridge target, whether the driver reports the database errors of its
// iterators, the vertex limit of the record iterator and the text switch of the blocks.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/shared_ptr.hpp>

namespace TBX {

// The receiver of the bridge device's lines, a seam for a host that embeds the converter.
// Each operation answers 0 for success, anything else for failure.
class BridgeTargetI {
public:
    virtual ~BridgeTargetI() = default;
    virtual int32_t open() = 0;
    virtual int32_t writeLine(const char16_t* text) = 0;
    virtual int32_t close() = 0;
};

class OutputDeviceHolderC {
public:
    // The empty holder: no target, flag 0, no vertex limit, text switch set.
    OutputDeviceHolderC() = default;
    OutputDeviceHolderC(boost::shared_ptr<BridgeTargetI> target, uint8_t databaseErrorFlag,
                        int32_t vertexLimit, int32_t textSwitch)
        : m_target(std::move(target)), m_databaseErrorFlag(databaseErrorFlag),
          m_vertexLimit(vertexLimit), m_textSwitch(textSwitch != 0 ? 1 : 0) {}

    // The holder's copy counts as one use of the target.
    const boost::shared_ptr<BridgeTargetI>& getTarget() const { return m_target; }
    bool hasTarget() const { return static_cast<bool>(m_target); }
    // Gives up the holder's use of the target.
    void releaseTarget() { m_target.reset(); }
    // Set: the driver reports a database error that ended an iterator as run code 8.
    uint8_t getDatabaseErrorFlag() const { return m_databaseErrorFlag; }
    // Below 0: no limit.
    int32_t getVertexLimit() const { return m_vertexLimit; }
    // Set: the blocks write their fixed texts in built-in English.
    bool getTextSwitch() const { return m_textSwitch != 0; }

private:
    boost::shared_ptr<BridgeTargetI> m_target;
    uint8_t m_databaseErrorFlag = 0;
    int32_t m_vertexLimit = -1;
    uint8_t m_textSwitch = 1;
};

}  // namespace TBX
