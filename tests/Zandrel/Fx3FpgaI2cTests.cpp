// FPGA configuration and I2C transfers against the simulated FX3.

#include <algorithm>

#include "Fx3ChannelFixture.h"
#include "Simulator/I2c/I2cRegisterDevice.h"

using namespace ZandrelTest;

namespace
{
// Acknowledges every write and keeps nothing: reads give zeros.
class CReadOnlyI2cDevice : public Simulator::II2cDevice
{
public:
    explicit CReadOnlyI2cDevice(std::uint8_t address) : m_address(address) {}
    std::uint8_t address() const override { return m_address; }
    bool start(bool) override { return true; }
    bool writeByte(std::uint8_t) override { return true; }
    // Zeros differ from the 1 and 2 that the verification test writes, so the comparison after an
    // acknowledged write has to fail.
    std::uint8_t readByte() override { return 0; }
    void stop() override {}

private:
    std::uint8_t m_address;
};
} // namespace

class Fx3Fpga : public Fx3ChannelTest
{
};

TEST_F(Fx3Fpga, ConfigurationRaisesDoneForEveryStreamLength)
{
    // Less than a packet, whole packets (no padding packet may follow), and a remainder.
    for (std::size_t length : {std::size_t{700}, std::size_t{4096}, std::size_t{5000}})
    {
        // With 1024-byte packets, 700 fits in one, 4096 is exactly four, and 5000 is four plus 904
        // bytes. A new list for each length keeps front() and back() on that run's reports.
        ProgressReports reports;
        recordProgress(ZandrelProgressFpgaProgramming, reports);
        EXPECT_EQ(channel->ProgramFpga(FpgaBitstream(length)), ZANDREL_SUCCESS) << length;
        EXPECT_TRUE(fx3->fpgaDone()) << length;
        EXPECT_EQ(reports.front(), (std::vector<int>{0, 0, 0})) << length;
        EXPECT_EQ(reports.back(), (std::vector<int>{0, 2, 100})) << length;
        std::uint8_t version[4] = {};
        // The version query shows that the channel still takes commands once the stream has ended,
        // which DONE alone does not tell.
        EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS) << length;
    }
}

TEST_F(Fx3Fpga, BitstreamWithoutSynchronisationFailsOnTheAcknowledgement)
{
    EXPECT_EQ(channel->ProgramFpga(FpgaBitstream(2000, false)), ZANDREL_ERROR_ACK_STATUS);
    EXPECT_FALSE(fx3->fpgaDone());
}

TEST_F(Fx3Fpga, BootFromFlashWaitsBeforeTheAcknowledgement)
{
    // The bitstream goes straight into the simulated flash, so the boot is tested without the
    // channel's own flash programming.
    moduleFlash->load(0, FpgaBitstream(1000));
    // Resetting the total leaves out earlier sleeps. The check below is a lower bound, since the
    // boot may sleep for more than the requested wait.
    Os::resetSleepTotal();
    EXPECT_EQ(channel->BootFpgaFromFlash(1500), ZANDREL_SUCCESS);
    EXPECT_GE(Os::totalSlept(), std::chrono::milliseconds(1500));
    EXPECT_TRUE(fx3->fpgaDone());
}

TEST_F(Fx3Fpga, ProgramFromMissingFile)
{
    EXPECT_EQ(channel->ProgramFpgaFromFile("/nonexistent/design.bit"), ZANDREL_ERROR_FILE_NOT_FOUND);
}

class Fx3I2c : public Fx3ChannelTest
{
};

TEST_F(Fx3I2c, WriteAndReadBackWithEachSubaddressWidth)
{
    struct Case_t
    {
        // Also passed to the simulated device as its number of sub-address bytes: 0, 1 or 2.
        int subaddressType;
        std::uint8_t address;
        std::uint16_t subaddress;
    };
    // The two bytes of 0x0123 differ, so sending them in the wrong order would put the data
    // elsewhere in the register file.
    for (const Case_t& width : {Case_t{0, 0x20, 0}, Case_t{1, 0x50, 0x10}, Case_t{2, 0x54, 0x0123}})
    {
        // Without a sub-address the pointer runs on; a file of exactly the data's size brings it back to 0.
        const Bytes data = pattern(40, static_cast<std::uint8_t>(width.subaddressType));
        auto device = std::make_shared<Simulator::CI2cRegisterDevice>(
            width.address, width.subaddressType, width.subaddressType == 0 ? data.size() : 0x400);
        fx3->attachI2cDevice(device);
        EXPECT_EQ(channel->WriteI2c(width.address, width.subaddress, width.subaddressType, data, true),
                  ZANDREL_SUCCESS)
            << width.subaddressType;
        // The registers are read from the device itself, so an error that the write and the read
        // share cannot cancel out.
        const Bytes registers = device->registers();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), registers.begin() + width.subaddress))
            << width.subaddressType;
        Bytes readBack;
        EXPECT_EQ(channel->ReadI2c(width.address, width.subaddress, width.subaddressType, 40, readBack),
                  ZANDREL_SUCCESS);
        EXPECT_EQ(readBack, data) << width.subaddressType;
    }
}

TEST_F(Fx3I2c, LongTransfersAreCutIntoChunksAndEachWriteChunkLandsAtItsOwnSubaddress)
{
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 2, 0x1000);
    fx3->attachI2cDevice(device);
    const Bytes data = pattern(2000, 0x21);
    // Opening sends commands of its own. It has to come before clearTrace(), or they would be
    // counted with the transfer's.
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    fx3->clearTrace();
    EXPECT_EQ(channel->WriteI2c(0x50, 0x0100, 2, data, false), ZANDREL_SUCCESS);
    // 1000 bytes per chunk with 1024-byte packets.
    const auto seen = commands();
    ASSERT_EQ(seen.size(), 2u);
    // rfind() from position 0 tests for a prefix, so whatever follows these three values in the
    // trace is left open. Each write packet spends 24 bytes ahead of its data, which leaves 1024 -
    // 24 = 1000.
    EXPECT_EQ(seen[0].rfind("command 12 1000 200", 0), 0u);
    EXPECT_EQ(seen[1].rfind("command 12 1000 200", 0), 0u);
    const Bytes registers = device->registers();
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, registers.begin() + 0x100));
    // The second chunk has to carry its own sub-address, 0x100 + 1000 = 0x4E8. Repeating 0x100
    // would overwrite the first chunk.
    EXPECT_TRUE(std::equal(data.begin() + 1000, data.end(), registers.begin() + 0x100 + 1000));
    EXPECT_EQ(registers[0x100 + 2000], 0x00) << "nothing written past the data";

    // A read continues on the device without a sub-address after the first chunk.
    device->loadRegisters(0x100, data);
    Bytes readBack;
    fx3->clearTrace();
    EXPECT_EQ(channel->ReadI2c(0x50, 0x0100, 2, 2000, readBack), ZANDREL_SUCCESS);
    EXPECT_EQ(readBack, data);
    // Read data arrives in packets of its own, so a read chunk can fill all 1024 bytes where a
    // write chunk stops at 1000.
    EXPECT_EQ(commands().size(), 2u); // 1024 and 976 bytes
}

TEST_F(Fx3I2c, VerificationFindsADifference)
{
    fx3->attachI2cDevice(std::make_shared<CReadOnlyI2cDevice>(0x51));
    EXPECT_EQ(channel->WriteI2c(0x51, 0x10, 1, Bytes{1, 2}, true), ZANDREL_ERROR_I2C_VERIFY_FAILED);
    // The same write passes without verification, so the failure above comes from the comparison
    // and not from the transfer.
    EXPECT_EQ(channel->WriteI2c(0x51, 0x10, 1, Bytes{1, 2}, false), ZANDREL_SUCCESS);
}

TEST_F(Fx3I2c, UnknownSubaddressTypeIsRefusedAfterTheStartReportAndBeforeAnyPacket)
{
    ProgressReports reports;
    recordProgress(ZandrelProgressI2cWrite, reports);
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    fx3->clearTrace();
    // Types 0 to 2 are the valid ones, so 3 is the first value out of range. No device is attached
    // in this test, and the refusal does not depend on one.
    EXPECT_EQ(channel->WriteI2c(0x50, 0, 3, Bytes{1}, false), ZANDREL_ERROR_INVALID_ARGUMENT);
    Bytes readBack;
    EXPECT_EQ(channel->ReadI2c(0x50, 0, 3, 1, readBack), ZANDREL_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(commands().empty());
    // The start report is expected even though the write is refused, so the argument check has to
    // stay behind it.
    EXPECT_EQ(reports.front(), (std::vector<int>{4, 0, 0}));
}

TEST_F(Fx3I2c, DeviceThatDoesNotAnswerFailsTheAcknowledgement)
{
    EXPECT_EQ(channel->WriteI2c(0x33, 0, 1, Bytes{1}, false), ZANDREL_ERROR_ACK_STATUS);
}

class Fx3FullSpeedI2c : public Fx3ChannelTest
{
protected:
    // Replaces the base SetUp without calling it, because the speed has to be in the options
    // before the bench starts.
    void SetUp() override
    {
        BenchOptions_t options;
        options.speed = Simulator::EFx3Speed::Full; // 64-byte packets: 40 data bytes per write chunk
        startBench(options);
    }
};

TEST_F(Fx3FullSpeedI2c, WriteOfSeveralChunksToAOneByteSubaddressDeviceReadsBackWhole)
{
    // 256 registers are exactly what a one-byte sub-address can reach.
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    fx3->attachI2cDevice(device);
    const Bytes data = pattern(100, 0x5A);
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    fx3->clearTrace();
    EXPECT_EQ(channel->WriteI2c(0x50, 0x20, 1, data, true), ZANDREL_SUCCESS);
    // The write goes out as 40 + 40 + 20 bytes, and its verification reads 64 + 36. Both are
    // counted because the last argument asks for verification.
    EXPECT_EQ(commands().size(), 3u + 2u) << "write chunks of 40 bytes, read chunks of 64";
    const Bytes registers = device->registers();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), registers.begin() + 0x20));
    // The registers on either side of the block, 0x1F and 0x84, must keep their zero, which
    // catches a chunk placed too low or running too far.
    EXPECT_EQ(registers[0x1F], 0x00);
    EXPECT_EQ(registers[0x20 + 100], 0x00);
    Bytes readBack;
    EXPECT_EQ(channel->ReadI2c(0x50, 0x20, 1, 100, readBack), ZANDREL_SUCCESS);
    EXPECT_EQ(readBack, data);
}

TEST_F(Fx3FullSpeedI2c, OneByteSubaddressOfALaterChunkWrapsWithTheDevicesPointer)
{
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    fx3->attachI2cDevice(device);
    const Bytes data = pattern(60, 0x11);
    // The first chunk of 40 bytes fills 0xF0 to 0xFF and goes on through 0x00 to 0x17. The second
    // starts at 0xF0 + 40 = 0x118, which must be cut to 0x18 in one byte to join up, and its 20
    // bytes end at 0x2B.
    EXPECT_EQ(channel->WriteI2c(0x50, 0xF0, 1, data, false), ZANDREL_SUCCESS);
    const Bytes registers = device->registers();
    // 16 bytes fit below the end of the register file. The other 44 are expected from register 0
    // without a gap, across the chunk boundary.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16, registers.begin() + 0xF0));
    EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), registers.begin()));
}
