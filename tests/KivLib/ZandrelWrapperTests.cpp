// The core library's wrappers of the FX3 access library, over the real shared library on a simulated FX3
// running the slave-FIFO firmware, whose data endpoints loop back what they are sent.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "KivLib/Wrappers/ZandrelApi.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"

namespace
{
using Zandrel::ByteBuffer;

// Multiplying by the odd 13 keeps every value distinct across 256 consecutive positions, so data
// shifted by even one byte compares unequal. With seed 0x21 the bytes run 0x21, 0x2E, 0x3B and so
// on.
ByteBuffer pattern(std::size_t length, std::uint8_t seed)
{
    ByteBuffer bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

class ZandrelWrappers : public ::testing::Test
{
protected:
    // The board has to be on the bench before EnumerateDevices, since CreateChannel picks its
    // device by index from that listing. A fatal assertion here keeps the test body from running,
    // so the tests use enumerator and channel without checking them again. The channel is bound to
    // device 0 but not opened.
    void SetUp() override
    {
        TestSupport::Fx3Options_t options;
        options.start = TestSupport::EFx3Start::Firmware;
        const TestSupport::Fx3Board_t board = bench.addFx3(options);
        fx3 = board.fx3;
        moduleFlash = board.moduleFlash;
        bench.settle();

        enumerator = Zandrel::CreateCypressFx3EnumeratorApi();
        ASSERT_TRUE(enumerator);
        ASSERT_EQ(ZANDREL_SUCCESS, enumerator->EnumerateDevices(ZANDREL_APPLICATION_GUID));
        channel = Zandrel::CreateCypressFx3ChannelApi();
        ASSERT_TRUE(channel);
        ASSERT_EQ(ZANDREL_SUCCESS, enumerator->CreateChannel(0, *channel));
        ASSERT_NE(nullptr, channel->Handle());
    }

    // Lets go of the channel before the enumerator, and of both while the bench still stands. A
    // test may have reset channel already; a second reset does nothing.
    void TearDown() override
    {
        channel.reset();
        enumerator.reset();
    }

    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFx3Device> fx3;
    std::shared_ptr<Simulator::CSpiFlash> moduleFlash;
    std::shared_ptr<Zandrel::CCypressFx3EnumeratorApi> enumerator;
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel;
};

TEST_F(ZandrelWrappers, EnumeratorPassesTheFixedRecordSize)
{
    std::uint8_t count = 0;
    ASSERT_EQ(ZANDREL_SUCCESS, enumerator->GetConnectedDeviceCount(&count));
    EXPECT_EQ(1, count);
    CypressFx3DeviceInfo_t info{};
    ASSERT_EQ(ZANDREL_SUCCESS, enumerator->GetDeviceInfo(0, &info));
    // The record starts zeroed, so finding the simulator's mark in the serial number shows that
    // the call filled it in.
    EXPECT_NE(std::string(info.SerialNumber).find("SIM"), std::string::npos) << info.SerialNumber;
}

// One call on a buffer of size bytes. The length and offset arguments are 32 bits wide, which is
// what lets their sum wrap.
struct BulkCase_t
{
    const char* name;
    std::size_t size;
    std::uint32_t length;
    std::uint32_t offset;
    bool accepted;
};

// Sending takes length bytes from offset on; what the loop-back returns shows which bytes left. Offsets
// near 2^32 would wrap past a bounds check summed in 32 bits.
TEST_F(ZandrelWrappers, BulkSendStaysInsideItsBuffer)
{
    // In the wrapping rows a 32-bit sum looks harmless: 6 + 0xFFFFFFFF gives 5 and 6 + 0xFFFFFFFA
    // gives 0, both within 10. The empty buffer is refused although 0 bytes from offset 0 would
    // fit.
    const std::vector<BulkCase_t> cases = {
        {"whole buffer", 10, 10, 0, true},
        {"tail ending at the last byte", 10, 6, 4, true},
        {"one byte past the end", 10, 6, 5, false},
        {"length beyond the buffer", 10, 11, 0, false},
        {"empty buffer", 0, 0, 0, false},
        {"offset wrapping in 32 bits", 10, 6, 0xFFFFFFFFu, false},
        {"offset wrapping to zero", 10, 6, 0xFFFFFFFAu, false},
    };
    for (const BulkCase_t& c : cases)
    {
        const ByteBuffer data = pattern(c.size, 0x21);
        // Taken before each call: a refusal must leave this count unchanged, which proves that the
        // wrapper turned the call down before any bulk transfer took place.
        const unsigned transfersBefore = fx3->counters().bulkTransfers;
        const ZANDREL_RESULT result = channel->BulkTransfer_Send(data, c.length, c.offset);
        if (!c.accepted)
        {
            EXPECT_EQ(Zandrel::kWrapperBufferRefused, result) << c.name;
            EXPECT_EQ(transfersBefore, fx3->counters().bulkTransfers) << c.name;
            continue;
        }
        ASSERT_EQ(ZANDREL_SUCCESS, result) << c.name;
        ByteBuffer echoed(c.length);
        ASSERT_EQ(ZANDREL_SUCCESS, channel->BulkTransfer_Receive(echoed, c.length, 0)) << c.name;
        // For the tail case (length 6, offset 4) the echo must be bytes 4 to 9, starting with 4 *
        // 13 + 0x21 = 0x55. A send that ignored the offset would return 0x21 first.
        EXPECT_EQ(ByteBuffer(data.begin() + c.offset, data.begin() + c.offset + c.length), echoed) << c.name;
    }
}

TEST_F(ZandrelWrappers, BulkReceiveStaysInsideItsBuffer)
{
    // Here 6 + 0xFFFFFFFC wraps to 2, and 0xFFFFFFFF + 2 wraps to 1, so the last row reaches the
    // same wrap through the length instead of the offset.
    const std::vector<BulkCase_t> cases = {
        {"tail ending at the last byte", 10, 6, 4, true},
        {"one byte past the end", 10, 6, 5, false},
        {"offset wrapping in 32 bits", 10, 6, 0xFFFFFFFCu, false},
        {"length wrapping in 32 bits", 10, 0xFFFFFFFFu, 2, false},
    };
    for (const BulkCase_t& c : cases)
    {
        // The loop-back needs something to return, even for a call that will be refused. The row
        // with length 0xFFFFFFFF sends 6 bytes instead, as a pattern of its own length would take
        // almost 4 GiB.
        const ByteBuffer sent = pattern(c.length < 64 ? c.length : 6, 0x33);
        ASSERT_EQ(ZANDREL_SUCCESS,
                  channel->BulkTransfer_Send(sent, static_cast<std::uint32_t>(sent.size()), 0));
        // 0xEE does not occur in the six bytes sent, so any position still holding it was not
        // written.
        ByteBuffer buffer(c.size, 0xEE);
        const ZANDREL_RESULT result = channel->BulkTransfer_Receive(buffer, c.length, c.offset);
        if (!c.accepted)
        {
            EXPECT_EQ(Zandrel::kWrapperBufferRefused, result) << c.name;
            EXPECT_EQ(ByteBuffer(c.size, 0xEE), buffer) << c.name;
            // Take back what the loop-back holds, so the next case starts clean.
            ByteBuffer drain(sent.size());
            ASSERT_EQ(ZANDREL_SUCCESS,
                      channel->BulkTransfer_Receive(drain, static_cast<std::uint32_t>(sent.size()), 0));
            continue;
        }
        ASSERT_EQ(ZANDREL_SUCCESS, result) << c.name;
        // The bytes in front of the offset must keep their fill. The literal 4 is the offset of
        // the single accepted row, and the next check expects the data to reach the buffer's end;
        // another accepted row has to fit both.
        EXPECT_EQ(ByteBuffer(4, 0xEE), ByteBuffer(buffer.begin(), buffer.begin() + c.offset)) << c.name;
        EXPECT_EQ(sent, ByteBuffer(buffer.begin() + c.offset, buffer.end())) << c.name;
    }
}

// First come the calls refused for their buffer: an empty bitstream, 4 bytes asked of a 3-byte
// buffer, and an empty I2C write. The single counter check after them covers all three.
TEST_F(ZandrelWrappers, WriteCheckReadResizeAndTheEmptyBitstream)
{
    const ByteBuffer three = pattern(3, 0x05);
    const unsigned transfersBefore = fx3->counters().bulkTransfers;
    EXPECT_EQ(Zandrel::kWrapperBufferRefused, channel->ProgramFpga(ByteBuffer{}));
    EXPECT_EQ(Zandrel::kWrapperBufferRefused,
              channel->ProgramSpiFlash(ZandrelFlashTargetModule, 0, 4, three, false, false));
    EXPECT_EQ(Zandrel::kWrapperBufferRefused,
              channel->WriteI2c(0x50, 0, I2cSubaddressOneByte, ByteBuffer{}, 0, false));
    EXPECT_EQ(transfersBefore, fx3->counters().bulkTransfers);

    ASSERT_EQ(ZANDREL_SUCCESS,
              channel->ProgramSpiFlash(ZandrelFlashTargetModule, 0x10000, 3, three, false, true));
    // Looks into the simulated flash directly, so the write is proven without relying on
    // ReadSpiFlash, which is tested next.
    EXPECT_EQ(three, moduleFlash->contents(0x10000, 3));

    // ReadSpiFlash grows a buffer that is too short, here from 0 to 3 bytes, but does not shrink a
    // longer one: the 100-byte buffer keeps its size, and index 3, the first byte after the data,
    // keeps its 0xAA.
    ByteBuffer empty;
    ASSERT_EQ(ZANDREL_SUCCESS, channel->ReadSpiFlash(ZandrelFlashTargetModule, 0x10000, 3, empty));
    EXPECT_EQ(three, empty);
    ByteBuffer large(100, 0xAA);
    ASSERT_EQ(ZANDREL_SUCCESS, channel->ReadSpiFlash(ZandrelFlashTargetModule, 0x10000, 3, large));
    ASSERT_EQ(100u, large.size());
    EXPECT_EQ(three, ByteBuffer(large.begin(), large.begin() + 3));
    EXPECT_EQ(0xAA, large[3]);
}

// The last owner's release destroys the lower channel, which closes the device; a copy keeps it alive.
TEST_F(ZandrelWrappers, LastReleaseDestroysTheLowerChannel)
{
    ASSERT_EQ(ZANDREL_SUCCESS, channel->OpenChannel());
    // Shares ownership through the interface type, so the call after channel.reset() still reaches
    // the open device. Only copy.reset() is the last release.
    std::shared_ptr<Zandrel::ICypressFx3ChannelApi> copy = channel;
    channel.reset();
    int speed = 0;
    EXPECT_EQ(ZANDREL_SUCCESS, copy->GetOperationalUsbSpeed(&speed));
    EXPECT_EQ(ZandrelUsbSpeedSuper, speed);
    copy.reset();

    // The device is free for a new channel.
    auto next = Zandrel::CreateCypressFx3ChannelApi();
    // Index 0 still refers to the listing made in SetUp; no new enumeration is needed. The
    // OpenChannel that follows succeeds only if the first channel gave the device up.
    ASSERT_EQ(ZANDREL_SUCCESS, enumerator->CreateChannel(0, *next));
    EXPECT_EQ(ZANDREL_SUCCESS, next->OpenChannel());

    // A wrapper without a lower channel meets the library's null-handle status.
    auto unbound = Zandrel::CreateCypressFx3ChannelApi();
    EXPECT_EQ(ZANDREL_ERROR_NULL_HANDLE, unbound->OpenChannel());
}
} // namespace
