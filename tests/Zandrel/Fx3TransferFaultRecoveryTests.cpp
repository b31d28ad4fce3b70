// A transfer that fails at any point of a flash read, a flash program, an FPGA configuration or an I2C
// transfer (a stalled pipe, an answer that never comes, a short packet) fails that call only: the calls after
// it on the same channel, and a new enumeration and its channel, get their own answers. And what a device
// still holds when no channel took it (a program that ended in the middle of a read) does not reach the next
// channel that opens it.

#include <functional>
#include <memory>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/LibUsbBackend.h"
#include "Fx3ChannelFixture.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/LibUsbStandIn.h"
#include "TestSupport/TransferFaults.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"
#include "Zandrel/Fx3CommandProtocol.h"

namespace ZandrelTest
{
namespace
{
using TestSupport::Fx3FaultPoint_t;
constexpr std::uint8_t kCommandOut = Simulator::kFx3CommandOutEndpoint;
constexpr std::uint8_t kResponseIn = Simulator::kFx3ResponseInEndpoint;
constexpr int kModule = ZandrelFlashTargetModule;
constexpr std::uint32_t kReadAddress = 0x10000;
// Three full packets and a remainder.
constexpr std::uint32_t kReadLength = 3 * 1024 + 100;
constexpr std::uint8_t kI2cAddress = 0x50;

class Fx3TransferFaultRecovery : public Fx3ChannelTest
{
protected:
    void SetUp() override
    {
        Fx3ChannelTest::SetUp();
        moduleFlash->load(kReadAddress, pattern(kReadLength, 0x21));
        registers = std::make_shared<Simulator::CI2cRegisterDevice>(kI2cAddress, 1, 256);
        registers->loadRegisters(0, pattern(256, 0x5A));
        fx3->attachI2cDevice(registers);
        // The flash identified already, so that the points below count the transfers of the call itself.
        ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
    }

    // What a channel reads from the module flash where the test put its pattern.
    static void expectReadsRight(Zandrel::CFx3SlaveFifoChannel& reader)
    {
        Bytes data;
        EXPECT_EQ(reader.ReadFlash(kModule, kReadAddress, kReadLength, data), ZANDREL_SUCCESS);
        EXPECT_EQ(data, pattern(kReadLength, 0x21));
    }

    // A new enumeration lists the device, and the channel it makes reads right.
    static void expectNewEnumerationReadsRight()
    {
        Zandrel::CCypressFx3DeviceEnumerator enumerator;
        ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);
        ASSERT_EQ(enumerator.Count(), 1u);
        std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> listed;
        ASSERT_EQ(enumerator.CreateChannel(0, listed), ZANDREL_SUCCESS);
        expectReadsRight(*listed);
    }

    // A program that sent a command and took that many packets of its answer before it ended: the rest waits
    // on the response endpoint.
    static void leaveAnswerQueued(std::uint32_t code, const std::vector<std::uint32_t>& parameters,
                                  int packetsTaken)
    {
        CCyUSBDevice device(ZANDREL_APPLICATION_GUID);
        ASSERT_TRUE(device.Open(0));
        const std::int32_t packetSize = device.EndPoints(3)->MaxPktSize();
        Bytes command = Zandrel::Fx3CommandProtocol::commandWords(code, parameters);
        command.resize(static_cast<std::size_t>(packetSize), 0xFF);
        std::int32_t transferred = packetSize;
        ASSERT_TRUE(device.EndPoints(3)->XferData(command.data(), transferred));
        for (int i = 0; i < packetsTaken; ++i)
        {
            Bytes packet(static_cast<std::size_t>(packetSize));
            transferred = packetSize;
            ASSERT_TRUE(device.EndPoints(4)->XferData(packet.data(), transferred));
        }
        device.Close();
    }

    std::shared_ptr<Simulator::CI2cRegisterDevice> registers;
};

// The same through the kit's libusb backend, over a stand-in of libusb that answers from the bench: there a
// halt is cleared with libusb's clear-halt.
enum class EBackend
{
    Bench,
    LibUsb
};

const char* backendName(EBackend backend)
{
    return backend == EBackend::LibUsb ? "LibUsb" : "Bench";
}

void PrintTo(EBackend backend, std::ostream* os)
{
    *os << backendName(backend);
}

class Fx3TransferFaultRecoveryOn : public Fx3TransferFaultRecovery,
                                   public ::testing::WithParamInterface<EBackend>
{
protected:
    void SetUp() override
    {
        Fx3TransferFaultRecovery::SetUp();
        if (GetParam() != EBackend::LibUsb)
            return;
        channel.reset();
        m_standIn = std::make_unique<TestSupport::CLibUsbStandIn>(CyUsb::currentBackend());
        auto backend = CyUsb::CLibUsbBackend::create(m_standIn->api());
        ASSERT_NE(backend, nullptr);
        CyUsb::installBackend(backend);
        channel = makeChannel();
        ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
    }

    void TearDown() override
    {
        channel.reset();
        if (m_standIn)
        {
            EXPECT_GT(m_standIn->counters().clearHalts, 0u);
            CyUsb::installBackend(nullptr);
            m_standIn.reset();
        }
        Fx3TransferFaultRecovery::TearDown();
    }

private:
    std::unique_ptr<TestSupport::CLibUsbStandIn> m_standIn;
};

TEST_P(Fx3TransferFaultRecoveryOn, FailedTransferAtAnyPointFailsOnlyItsOwnCall)
{
    constexpr std::uint32_t kProgramAddress = 0x40000;
    // Thirteen pages: three full command packets and a remainder, in one 64 KiB block.
    constexpr std::size_t kProgramLength = 13 * 256;
    struct Operation_t
    {
        const char* name;
        std::vector<Fx3FaultPoint_t> points;
        // One call with data of its own (seed); false when it did not succeed with the right data.
        std::function<bool(std::uint8_t seed)> run;
    };
    const std::vector<Operation_t> operations{
        {"flash read",
         {{"the read command", kCommandOut, 0, true},
          {"the first data packet", kResponseIn, 0, false},
          {"a middle data packet", kResponseIn, 1, false},
          {"the end data packet", kResponseIn, 3, false},
          {"the acknowledgement", kResponseIn, 4, true}},
         [this](std::uint8_t) {
             Bytes data;
             return channel->ReadFlash(kModule, kReadAddress, kReadLength, data) == ZANDREL_SUCCESS &&
                    data == pattern(kReadLength, 0x21);
         }},
        {"flash program",
         {{"the erase command", kCommandOut, 0, true},
          {"the erase progress packet", kResponseIn, 0, true},
          {"the erase acknowledgement", kResponseIn, 1, true},
          {"the program command", kCommandOut, 1, true},
          {"the first page packet", kCommandOut, 2, false},
          {"a middle page packet", kCommandOut, 3, false},
          {"the end page packet", kCommandOut, 5, false},
          {"the program acknowledgement", kResponseIn, 2, true}},
         [this](std::uint8_t seed) {
             const Bytes data = pattern(kProgramLength, seed);
             return channel->ProgramFlash(kModule, kProgramAddress, data, false, false) == ZANDREL_SUCCESS &&
                    moduleFlash->contents(kProgramAddress, kProgramLength) == data;
         }},
        {"FPGA configuration",
         {{"the program command", kCommandOut, 0, true},
          {"the first bitstream packet", kCommandOut, 1, false},
          {"a middle bitstream packet", kCommandOut, 2, false},
          {"the end bitstream packet", kCommandOut, 4, false},
          {"the acknowledgement", kResponseIn, 0, true}},
         [this](std::uint8_t) {
             return channel->ProgramFpga(FpgaBitstream(3 * 1024 + 200)) == ZANDREL_SUCCESS && fx3->fpgaDone();
         }},
        {"I2C write",
         {{"the write packet", kCommandOut, 0, false}, {"the acknowledgement", kResponseIn, 0, true}},
         [this](std::uint8_t seed) {
             const Bytes data = pattern(16, seed);
             if (channel->WriteI2c(kI2cAddress, 0x40, 1, data, false) != ZANDREL_SUCCESS)
                 return false;
             const Bytes written = registers->registers();
             return Bytes(written.begin() + 0x40, written.begin() + 0x50) == data;
         }},
        {"I2C read",
         {{"the read command", kCommandOut, 0, true},
          {"the data packet", kResponseIn, 0, false},
          {"the acknowledgement", kResponseIn, 1, true}},
         [this](std::uint8_t) {
             Bytes data;
             const Bytes expected = pattern(256, 0x5A);
             return channel->ReadI2c(kI2cAddress, 0x10, 1, 16, data) == ZANDREL_SUCCESS &&
                    data == Bytes(expected.begin() + 0x10, expected.begin() + 0x20);
         }},
    };

    for (const Operation_t& operation : operations)
        for (const Fx3FaultPoint_t& point : operation.points)
            for (const auto& fault : TestSupport::Fx3TransferFaultKinds())
            {
                // Over libusb only the stall, whose cure is the backend's own (clear-halt): the other faults
                // take the same way through the kit.
                if (!TestSupport::Fx3FaultApplies(point, fault.kind) ||
                    (GetParam() == EBackend::LibUsb && fault.kind != Simulator::EFx3TransferFault::Stall))
                    continue;
                SCOPED_TRACE(std::string(operation.name) + ", " + fault.name + " at " + point.name);
                fx3->injectTransferFault(TestSupport::Fx3FaultAt(point, fault.kind));
                EXPECT_FALSE(operation.run(0x30));
                for (std::uint8_t later = 1; later <= 5; ++later)
                    EXPECT_TRUE(operation.run(static_cast<std::uint8_t>(0x30 + later)))
                        << "later call " << +later;
                expectNewEnumerationReadsRight();
            }
}

TEST_P(Fx3TransferFaultRecoveryOn, WhatAnEndedProgramLeftQueuedDoesNotReachTheNextChannel)
{
    // A program that ended in the middle of a read.
    channel->Close();
    leaveAnswerQueued(8, {1, kReadAddress, kReadLength}, 1);
    expectNewEnumerationReadsRight();

    // The same for a channel that opens without an enumeration; its first command reads the hardware
    // configuration.
    leaveAnswerQueued(8, {1, kReadAddress, kReadLength}, 0);
    auto reopened = makeChannel();
    expectReadsRight(*reopened);
    EXPECT_EQ(reopened->hardwareConfiguration(), fx3->config().hardwareConfiguration);
}
// What a call gave: its own answer and work, a failure, or success on what was not its own.
enum class EOutcome
{
    Right,
    Failed,
    Wrong
};

EOutcome outcomeOf(ZANDREL_RESULT result, bool right)
{
    if (result != ZANDREL_SUCCESS)
        return EOutcome::Failed;
    return right ? EOutcome::Right : EOutcome::Wrong;
}

const char* endpointName(std::uint8_t endpoint)
{
    return endpoint == kCommandOut ? "command-OUT" : "response-IN";
}

TEST_F(Fx3TransferFaultRecovery, FaultsInARowAtEveryTransferLetNoLaterCallSucceedOnAnotherCommandsData)
{
    // Each call reads or writes where its seed says, so that another call's data never pass for its own.
    constexpr std::uint32_t kProgramAddress = 0x40000;
    constexpr std::size_t kProgramLength = 13 * 256; // three full packets and a remainder
    moduleFlash->load(kReadAddress, pattern(0x10000, 0x21));
    const Bytes flashBytes = pattern(0x10000, 0x21);
    const Bytes bitstream = FpgaBitstream(3 * 1024 + 200);
    struct Call_t
    {
        const char* name;
        std::function<EOutcome(std::uint8_t seed)> run;
    };
    const std::vector<Call_t> calls{
        {"flash read",
         [&](std::uint8_t seed) {
             const std::uint32_t offset = (seed % 12u) * 0x1000u;
             Bytes data;
             const ZANDREL_RESULT result =
                 channel->ReadFlash(kModule, kReadAddress + offset, kReadLength, data);
             return outcomeOf(result, data == Bytes(flashBytes.begin() + offset,
                                                    flashBytes.begin() + offset + kReadLength));
         }},
        {"flash program",
         [&](std::uint8_t seed) {
             const Bytes data = pattern(kProgramLength, seed);
             const ZANDREL_RESULT result =
                 channel->ProgramFlash(kModule, kProgramAddress, data, false, false);
             return outcomeOf(result, moduleFlash->contents(kProgramAddress, kProgramLength) == data);
         }},
        {"FPGA configuration",
         [&](std::uint8_t) {
             const std::size_t before = fx3->fpgaConfigurations();
             const ZANDREL_RESULT result = channel->ProgramFpga(bitstream);
             return outcomeOf(result, fx3->fpgaConfigurations() == before + 1 && fx3->fpgaDone());
         }},
        {"I2C write",
         [&](std::uint8_t seed) {
             const Bytes data = pattern(16, seed);
             const ZANDREL_RESULT result = channel->WriteI2c(kI2cAddress, 0x40, 1, data, false);
             const Bytes written = registers->registers();
             return outcomeOf(result, Bytes(written.begin() + 0x40, written.begin() + 0x50) == data);
         }},
        {"I2C read",
         [&](std::uint8_t seed) {
             const std::size_t subaddress = (seed % 16u) * 16u;
             Bytes data;
             const ZANDREL_RESULT result =
                 channel->ReadI2c(kI2cAddress, static_cast<std::uint16_t>(subaddress), 1, 16, data);
             const Bytes held = registers->registers();
             return outcomeOf(result,
                              data == Bytes(held.begin() + static_cast<std::ptrdiff_t>(subaddress),
                                            held.begin() + static_cast<std::ptrdiff_t>(subaddress + 16)));
         }},
    };
    std::uint8_t seed = 1;
    for (const Call_t& call : calls)
    {
        // The transfers of a call that goes well, on each endpoint.
        auto before = fx3->counters().transfersByEndpoint;
        ASSERT_EQ(call.run(seed++), EOutcome::Right) << call.name;
        auto after = fx3->counters().transfersByEndpoint;
        for (const std::uint8_t endpoint : {kCommandOut, kResponseIn})
            for (unsigned transfer = 0; transfer < after[endpoint] - before[endpoint]; ++transfer)
                for (const auto& fault : TestSupport::Fx3TransferFaultKinds())
                    for (const unsigned times : {1u, 2u, 5u})
                    {
                        if (fault.kind == Simulator::EFx3TransferFault::ShortPacket &&
                            endpoint == kCommandOut)
                            continue;
                        const std::string placement =
                            std::string(call.name) + ": " + fault.name + " " + std::to_string(times) +
                            " times in a row from transfer " + std::to_string(transfer) + " on " +
                            endpointName(endpoint);
                        SCOPED_TRACE(placement);
                        fx3->injectTransferFault({endpoint, fault.kind, times, 3, transfer});
                        EXPECT_NE(call.run(seed++), EOutcome::Wrong) << "the call itself";
                        for (int later = 1; later <= 5; ++later)
                            EXPECT_NE(call.run(seed++), EOutcome::Wrong) << "later call " << later;
                        fx3->clearTransferFaults();
                        channel->Close();
                        ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
                        for (int reopened = 1; reopened <= 5; ++reopened)
                            EXPECT_EQ(call.run(seed++), EOutcome::Right)
                                << "call " << reopened << " after a reopen";
                    }
    }
}

TEST_F(Fx3TransferFaultRecovery, ResponseEndpointThatNeverFallsQuietFailsTheOpen)
{
    // An erase of more units than the bound of what is discarded, all past the end of the boot flash, so the
    // firmware counts them without erasing; small packets at full speed keep the queue small.
    startBench(BenchOptions_t{"N25Q256A", "W25Q128JV", Simulator::EFx3Speed::Full});
    leaveAnswerQueued(6, {0, 0x10000, 70000}, 0);
    CLogCapture log;
    EXPECT_EQ(channel->Open(), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    EXPECT_FALSE(channel->isOpen());
    EXPECT_TRUE(log.contains("Device 0: Response endpoint did not fall quiet after 65536 discarded packets"));
}
INSTANTIATE_TEST_SUITE_P(Backends, Fx3TransferFaultRecoveryOn,
                         ::testing::Values(EBackend::Bench, EBackend::LibUsb),
                         [](const ::testing::TestParamInfo<EBackend>& info) {
                             return backendName(info.param);
                         });
} // namespace
} // namespace ZandrelTest
