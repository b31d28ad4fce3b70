// The device enumerator against a bench of simulated FT2232H boards.
#include <gtest/gtest.h>

#include <cstring>
#include <system_error>

#include "Pellix/Channels/CFtdiSpiChannel.h"
#include "Pellix/Enumerator/CFtdiDeviceEnumerator.h"
#include "PellixTestSupport.h"
#include "Simulator/Ftdi/FtdiFaults.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"

using namespace PellixChannelsTest;
using Pellix::CFtdiDeviceEnumerator;

TEST(Enumerator, ListsBothPortsOfEveryBoard)
{
    TestSupport::CBenchFixture bench;
    bench.addFt2232h();
    bench.addFt2232h();
    CLogCapture log;
    CFtdiDeviceEnumerator enumerator;
    EXPECT_FALSE(enumerator.HasEnumerated());
    ASSERT_EQ(PELLIX_SUCCESS, enumerator.EnumerateDevices());
    EXPECT_TRUE(enumerator.HasEnumerated());
    ASSERT_EQ(4u, enumerator.DeviceCount());

    // The table is in the order the listing threads finished: find each port by its device index.
    std::vector<FtdiDeviceInfo_t> byIndex(4);
    for (std::uint8_t i = 0; i < 4; ++i)
    {
        // Zeroed first, so that an entry the call left alone would not show values from the round
        // before.
        FtdiDeviceInfo_t info{};
        enumerator.GetDeviceInfo(i, &info);
        ASSERT_LT(info.DeviceIndex, 4);
        byIndex[info.DeviceIndex] = info;
    }
    for (std::uint8_t index = 0; index < 4; ++index)
    {
        const FtdiDeviceInfo_t& info = byIndex[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(6u, info.Type);
        // Boards lie 0x100 apart and port B follows port A by one. Index 3 is port B of the second
        // board: 0x1011 + 0x100 + 1 = 0x1112.
        EXPECT_EQ(0x1011u + 0x100 * (index / 2) + index % 2, info.LocId);
        EXPECT_EQ(index % 2 ? 'B' : 'A', info.Description[std::strlen(info.Description) - 1]);
        // No COM port is -1, which becomes 0xFF in the byte-wide field; the log below prints it as
        // -1.
        EXPECT_EQ(0xFF, info.ComPortNumber);
        EXPECT_EQ(0u, info.Flags & FT_FLAGS_OPENED);
    }
    EXPECT_TRUE(log.contains("Detected 4 connected FTDI devices"));
    EXPECT_TRUE(log.contains("    COM port:     -1"));
    EXPECT_TRUE(log.contains("Enumeration time (multi-threaded) = "));

    // Four devices make 0 to 3 the valid positions. The marker 77 shows that position 4 leaves the
    // caller's structure as it was.
    FtdiDeviceInfo_t untouched{};
    untouched.Type = 77;
    enumerator.GetDeviceInfo(4, &untouched);
    EXPECT_EQ(77u, untouched.Type);
    EXPECT_EQ(nullptr, enumerator.CreateJtagChannel(4));
    EXPECT_TRUE(log.contains("Device index 4 out of range, cannot create JTAG channel"));
}

TEST(Enumerator, AnEmptyBenchIsAnEmptyCompletedListing)
{
    TestSupport::CBenchFixture bench;
    CFtdiDeviceEnumerator enumerator;
    EXPECT_EQ(PELLIX_SUCCESS, enumerator.EnumerateDevices());
    EXPECT_EQ(0u, enumerator.DeviceCount());
    // This flag is what tells a finished listing without devices from one that was not made yet.
    EXPECT_TRUE(enumerator.HasEnumerated());
}

TEST(Enumerator, DriverFailuresAreReturnedOrLeaveTheDeviceOut)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiDeviceEnumerator enumerator;

    // A failure of the library version query ends the whole enumeration, which then does not count
    // as done.
    board->listingFaults().inject({Simulator::EFtdiCall::GetLibraryVersion, FT_IO_ERROR, {}, 0, 1});
    EXPECT_EQ(PELLIX_ERROR_LIBRARY_VERSION, enumerator.EnumerateDevices());
    EXPECT_FALSE(enumerator.HasEnumerated());

    // A failure in one port's details merely drops that port. Port B remains and moves to table
    // position 0 while its device index stays 1, so the two numbers must not be mixed up.
    board->portA().faults().inject({Simulator::EFtdiCall::GetDeviceInfoDetail, FT_IO_ERROR, {}, 0, 1});
    EXPECT_EQ(PELLIX_SUCCESS, enumerator.EnumerateDevices());
    ASSERT_EQ(1u, enumerator.DeviceCount());
    FtdiDeviceInfo_t info{};
    enumerator.GetDeviceInfo(0, &info);
    EXPECT_EQ(1, info.DeviceIndex);
}

TEST(Enumerator, AListingThreadThatCannotStartFailsTheEnumeration)
{
    TestSupport::CBenchFixture bench;
    bench.addFt2232h();
    int started = 0;
    CFtdiDeviceEnumerator enumerator(
        std::make_unique<Pellix::CFtdiFtd2xxInterface>(), [&](std::function<void()> work) {
            // The first listing thread is already running when the second start throws, in the way
            // the std::thread constructor does. The enumerator has to join the first one before it
            // returns, because destroying a joinable thread terminates the process.
            if (++started == 2)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        });
    EXPECT_EQ(PELLIX_ERROR_DEVICE_LIST, enumerator.EnumerateDevices());
    EXPECT_EQ(0u, enumerator.DeviceCount());
    EXPECT_FALSE(enumerator.HasEnumerated());
}

TEST(Enumerator, APortOpenInAChannelIsClosedThroughThatChannel)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiDeviceEnumerator enumerator;
    ASSERT_EQ(PELLIX_SUCCESS, enumerator.EnumerateDevices());
    // The position of port B in the table depends on which listing thread finished first, so it is
    // looked up by device index.
    std::uint8_t portB = 0;
    for (std::uint8_t i = 0; i < 2; ++i)
    {
        FtdiDeviceInfo_t info{};
        enumerator.GetDeviceInfo(i, &info);
        if (info.DeviceIndex == 1)
            portB = i;
    }
    std::unique_ptr<Pellix::CFtdiBaseChannel> channel(enumerator.CreateSpiChannel(portB));
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());

    // Listing again closes the port through the channel object, so the channel's own state and the
    // simulated port agree afterwards.
    ASSERT_EQ(PELLIX_SUCCESS, enumerator.EnumerateDevices());
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_FALSE(board->portB().isOpen());
    for (std::uint8_t i = 0; i < 2; ++i)
    {
        FtdiDeviceInfo_t info{};
        enumerator.GetDeviceInfo(i, &info);
        EXPECT_EQ(0u, info.Flags & FT_FLAGS_OPENED);
    }

    // The channel opens the port again for its next operation.
    bool busy = true;
    // The cast holds because the channel came from CreateSpiChannel.
    auto& spi = static_cast<Pellix::CFtdiSpiChannel&>(*channel);
    EXPECT_EQ(PELLIX_SUCCESS, spi.IsBusy(busy));
    EXPECT_TRUE(channel->IsOpen());
}
