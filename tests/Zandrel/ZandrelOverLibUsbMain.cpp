// The main of a client program whose scenarios run through the kit's libusb backend: after the program's
// own environment has named its bench in KIV_BENCH, this one loads that bench and puts the libusb backend,
// over a stand-in of libusb that answers from the bench's devices, in the place of the bench's own backend.
// So the same scenarios that run on the simulated backend run through the real one.
#include <gtest/gtest.h>

#include <memory>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/LibUsbBackend.h"
#include "Os/Os.h"
#include "TestSupport/LibUsbStandIn.h"

namespace
{
class CLibUsbStandInEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(Os::loadBenchFromEnvironment()) << "the program's bench must be named in KIV_BENCH first";
        m_standIn = std::make_unique<TestSupport::CLibUsbStandIn>(CyUsb::currentBackend());
        auto backend = CyUsb::CLibUsbBackend::create(m_standIn->api());
        ASSERT_NE(backend, nullptr);
        CyUsb::installBackend(backend);
    }

    void TearDown() override
    {
        const auto counters = m_standIn->counters();
        EXPECT_GT(counters.submits, 0u) << "the scenarios did not reach the libusb backend";
        CyUsb::installBackend(nullptr);
        m_standIn.reset();
    }

private:
    std::unique_ptr<TestSupport::CLibUsbStandIn> m_standIn;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Registered after the environments of the program's own sources, so that it sets up after them.
    ::testing::AddGlobalTestEnvironment(new CLibUsbStandInEnvironment);
    return RUN_ALL_TESTS();
}
