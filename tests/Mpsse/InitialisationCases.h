#pragma once
// Channel initialisation cases shared by the I2C and JTAG tests: each case opens a channel on port A of a
// bench with one bare FT2232H, initialises it and checks the clock that reached the port.

#include "Mpsse/Mpsse.h"

#include "TestSupport/BenchFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

struct InitialisationCase_t
{
    std::uint32_t rate;
    std::uint8_t latency;
    std::uint32_t options;
    FT_STATUS status;
    std::uint32_t clockHz; // of the port, 0 when the call is refused
};

// A bench with one FT2232H and nothing wired to it, installed for the object's lifetime.
struct CBareChipBench
{
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> chip = bench.addFt2232h();
};

template <typename OpenChannel, typename InitChannel, typename CloseChannel>
void expectInitialisations(Simulator::CFt2232h& chip, OpenChannel open, InitChannel init, CloseChannel close,
                           const std::vector<InitialisationCase_t>& cases)
{
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.rate);
        FT_HANDLE handle = 0;
        ASSERT_EQ(open(0, &handle), FT_OK);
        ChannelConfig config{item.rate, item.latency, item.options, 0, 0};
        EXPECT_EQ(init(handle, &config), item.status);
        if (item.clockHz != 0)
        {
            EXPECT_EQ(chip.portA().clockHz(), item.clockHz);
        }
        EXPECT_EQ(close(handle), FT_OK);
    }
}
