// The process-wide output-device holder: made empty on demand, replaced and deleted by the
// controller, and holding one counted use of the bridge target.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "TBX_Controller.h"

using namespace TBX;

namespace {

class CountedTarget : public BridgeTargetI {
public:
    explicit CountedTarget(bool& alive) : m_alive(alive) { m_alive = true; }
    ~CountedTarget() override { m_alive = false; }
    int32_t open() override { return 0; }
    int32_t writeLine(const char16_t*) override { return 0; }
    int32_t close() override { return 0; }

private:
    bool& m_alive;
};

TEST(OutputDeviceHolder, EmptyOneBeforeAnyController) {
    OutputDeviceHolderC* h = ControllerC::getDeviceHolder();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->hasTarget());
    EXPECT_EQ(h->getDatabaseErrorFlag(), 0);
    EXPECT_EQ(h->getVertexLimit(), -1);
    EXPECT_TRUE(h->getTextSwitch());
    EXPECT_EQ(ControllerC::getDeviceHolder(), h);  // the same one on every call
    ControllerC::deleteDeviceHolder();
    ControllerC::deleteDeviceHolder();  // none left: nothing to do
}

TEST(OutputDeviceHolder, ReplacedByTheControllersSettings) {
    ControllerC::getDeviceHolder();
    OutputDeviceHolderC* h = ControllerC::replaceDeviceHolder(nullptr, 1, 500, 0);
    EXPECT_EQ(ControllerC::getDeviceHolder(), h);
    EXPECT_EQ(h->getDatabaseErrorFlag(), 1);
    EXPECT_EQ(h->getVertexLimit(), 500);
    EXPECT_FALSE(h->getTextSwitch());
    ControllerC::deleteDeviceHolder();
    EXPECT_TRUE(ControllerC::getDeviceHolder()->getTextSwitch());  // a fresh empty one
    ControllerC::deleteDeviceHolder();
}

TEST(OutputDeviceHolder, TargetGoesWithItsLastUse) {
    bool alive = false;
    {
        auto target = boost::make_shared<CountedTarget>(alive);
        ControllerC::replaceDeviceHolder(target, 0, -1, 1);
    }
    ASSERT_TRUE(alive);  // the holder's use keeps it
    EXPECT_EQ(ControllerC::getDeviceHolder()->getTarget()->writeLine(u"line"), 0);
    ControllerC::deleteDeviceHolder();
    EXPECT_FALSE(alive);

    // A copy held elsewhere (a bridge device's) keeps the target past the holder.
    {
        auto target = boost::make_shared<CountedTarget>(alive);
        ControllerC::replaceDeviceHolder(target, 0, -1, 1);
    }
    boost::shared_ptr<BridgeTargetI> device = ControllerC::getDeviceHolder()->getTarget();
    ControllerC::deleteDeviceHolder();
    EXPECT_TRUE(alive);
    EXPECT_EQ(device.use_count(), 1);
    device.reset();
    EXPECT_FALSE(alive);
}

}  // namespace
