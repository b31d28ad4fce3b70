// The command protocol against the simulated FX3: what each command puts on the wire, how its
// acknowledgement is judged, retries, time-outs and the endpoint layout.

#include <functional>

#include "Fx3ChannelFixture.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/Fx3AbandonedCommands.h"

using namespace ZandrelTest;
using Zandrel::CFx3SlaveFifoChannel;

namespace
{

// One channel method with the traffic it must cause. The same entry serves a clean run, a run with
// a bad status and a run with a wrong echo.
struct CommandCase_t
{
    const char* name;
    std::uint32_t acknowledgedCommand; // the command whose ACK decides the result; 0 when none is read
    unsigned faultCount;               // answers of that command before and with the ACK (progress packets)
    std::function<ZANDREL_RESULT(CFx3SlaveFifoChannel&)> run;
    // The space that ends many of these prefixes is needed: without it "command 1" would also
    // match command 10 or 17.
    std::vector<std::string> expectedCommands; // trace lines, each compared as a prefix
};

const std::vector<CommandCase_t>& commandCases()
{
    // The expected words follow from the arguments. Erasing 0x1F000 bytes from 0x1000 ends at
    // 0x20000, which touches the 64 KiB blocks 0 and 1, so the line is "command 6 1 0 2": module
    // 1, first block 0, two blocks. That case has a fault count of 3 for its two progress packets
    // and the final acknowledgement.
    static const std::vector<CommandCase_t> cases = {
        {"firmware version",
         1,
         1,
         [](CFx3SlaveFifoChannel& channel) {
             std::uint8_t version[4] = {};
             ZANDREL_RESULT result = channel.GetFirmwareVersion(version);
             // The version is given before its acknowledgement is judged.
             EXPECT_EQ(Bytes(version, version + 4), (Bytes{2, 1, 0, 1}));
             return result;
         },
         {"command 1 "}},
        {"slave FIFO 32-bit",
         2,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.InitialiseSlaveFifo(1); },
         {"command 2 1 "}},
        {"data width x4",
         10,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.SetModuleSpiFlashDataWidth(1); },
         {"command 9 1 ", "command 10 1 "}},
        {"data width unknown is still sent",
         10,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.SetModuleSpiFlashDataWidth(2); },
         {"command 9 1 ", "command 10 2 "}},
        {"boot FPGA from flash",
         17,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.BootFpgaFromFlash(250); },
         {"command 17 250 "}},
        {"drive SDA low",
         14,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.DriveI2cSdaLow(5); },
         {"command 14 5 "}},
        {"module flash ID",
         9,
         1,
         [](CFx3SlaveFifoChannel& channel) {
             std::uint32_t id = 0;
             ZANDREL_RESULT result = channel.ReadModuleSpiFlashId(id);
             // Checked only on success, because this lambda also runs with faulty
             // acknowledgements, when no ID is promised.
             if (result == ZANDREL_SUCCESS)
             {
                 EXPECT_EQ(id, 0x20BA19u);
             }
             return result;
         },
         {"command 9 1 "}},
        {"FX3 flash ID",
         9,
         1,
         [](CFx3SlaveFifoChannel& channel) {
             std::uint32_t id = 0;
             ZANDREL_RESULT result = channel.ReadFx3SpiFlashId(id);
             // Checked whatever the result, so this ID has to be delivered even when its
             // acknowledgement is bad, unlike the module flash ID above.
             EXPECT_EQ(id, 0xEF4018u);
             return result;
         },
         {"command 9 0 "}},
        {"erase module chip",
         7,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.EraseChip(1); },
         {"command 9 1 ", "command 7 1 "}},
        {"erase two 64k blocks",
         6,
         3,
         [](CFx3SlaveFifoChannel& channel) { return channel.EraseRange(1, 0x1000, 0x1F000, false); },
         {"command 9 1 ", "command 6 1 0 2"}},
        {"program one page",
         4,
         1,
         [](CFx3SlaveFifoChannel& channel) {
             // Address 0x10100 lies in 64 KiB block 1 and is page 0x10100 / 256 = 257, hence the
             // erase "6 1 1 1" and the program command "4 1 257 1" for a single page.
             return channel.ProgramFlash(1, 0x10100, Bytes(256, 0x5A), false, false);
         },
         {"command 9 1 ", "command 6 1 1 1", "command 4 1 257 1"}},
        {"read flash",
         8,
         1,
         [](CFx3SlaveFifoChannel& channel) {
             // The trace prints its words in decimal, so address 0x20 appears as 32.
             Bytes data;
             return channel.ReadFlash(1, 0x20, 100, data);
         },
         {"command 9 1 ", "command 8 1 32 100"}},
        {"program FPGA",
         11,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.ProgramFpga(FpgaBitstream(3000)); },
         {"command 11 3000 "}},
        {"hardware configuration",
         18,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.ReadHardwareConfiguration(); },
         {"command 18 "}},
        {"start boot loader",
         0,
         1,
         [](CFx3SlaveFifoChannel& channel) { return channel.StartBootloader(); },
         {"command 3 "}},
    };
    return cases;
}

// Stands for the marker command of a recovery, whose code is drawn anew each time.
const std::string kStepMarker = "a step marker";

// Compares the whole sequence, so an additional command fails the check as surely as a missing
// one.
void expectCommands(const std::vector<std::string>& seen, const std::vector<std::string>& expected,
                    const char* name)
{
    // Guards the indexing of seen below. In a helper an ASSERT ends only the helper, and the
    // calling test goes on.
    ASSERT_EQ(seen.size(), expected.size()) << name;
    // An expected line matches when the seen line begins with it. A step marker has no fixed code
    // and is recognised by its form instead.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == kStepMarker ? TestSupport::IsFx3StepMarker(seen[i])
                                               : seen[i].rfind(expected[i], 0) == 0)
            << name << ": " << seen[i] << " is not " << expected[i];
}
} // namespace

class Fx3CommandTransport : public Fx3ChannelTest
{
};

TEST_F(Fx3CommandTransport, EachCommandSendsItsWordsAndIsJudgedByItsAcknowledgement)
{
    moduleFlash->load(0, FpgaBitstream(3000)); // for the boot from flash
    // A fresh, open channel for every run, so that flash information is read again as on first use.
    auto reopen = [this](const char* name) {
        channel = makeChannel();
        EXPECT_EQ(channel->Open(), ZANDREL_SUCCESS) << name;
        // Drops what the open itself sent, its marker and the hardware configuration command, so
        // that only the tested command's lines remain.
        fx3->clearTrace();
    };
    for (const auto& command : commandCases())
    {
        reopen(command.name);
        EXPECT_EQ(command.run(*channel), ZANDREL_SUCCESS) << command.name;
        expectCommands(commands(), command.expectedCommands, command.name);
        // No acknowledgement is read for such a command, so there is nothing for the two faults
        // below to act on.
        if (command.acknowledgedCommand == 0)
            continue;

        reopen(command.name);
        // The bad status goes on every answer counted in faultCount. For the erase of two blocks
        // that is all three, so the first progress packet already carries it.
        fx3->injectAckFault(
            {Simulator::EFx3AckFault::Status, command.acknowledgedCommand, 0x00000100, command.faultCount});
        EXPECT_EQ(command.run(*channel), ZANDREL_ERROR_ACK_STATUS) << command.name;
        reopen(command.name);
        // A single wrong echo hits the first answer. For an erase that is a progress packet, with
        // more answers still on their way.
        fx3->injectAckFault({Simulator::EFx3AckFault::WrongEcho, command.acknowledgedCommand, 0, 1});
        EXPECT_EQ(command.run(*channel), ZANDREL_ERROR_ACK_COMMAND_MISMATCH) << command.name;
        // The channel stays usable after a negative acknowledgement, also when a wrong progress packet
        // ended the operation before the firmware had sent the rest of its answers.
        std::uint8_t version[4] = {};
        EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS) << command.name;
        EXPECT_EQ(Bytes(version, version + 4), (Bytes{2, 1, 0, 1})) << command.name;
    }
}

TEST_F(Fx3CommandTransport, StartingTheBootLoaderHandsTheDeviceOverAndPauses)
{
    // The pause is measured by the total that Os has slept, so the count starts from zero just
    // before the call.
    Os::resetSleepTotal();
    EXPECT_EQ(channel->StartBootloader(), ZANDREL_SUCCESS);
    EXPECT_GE(Os::totalSlept(), std::chrono::seconds(1));
    // The device leaves the bus to start its boot loader, so it needs time to return before its
    // state is read.
    settle();
    EXPECT_EQ(fx3->running(), Simulator::EFx3Running::BootLoader);
}

TEST_F(Fx3CommandTransport, SlaveFifoModeIsStoredAndFollowedByItsSettlingPause)
{
    Os::resetSleepTotal();
    EXPECT_EQ(channel->InitialiseSlaveFifo(1), ZANDREL_SUCCESS);
    EXPECT_EQ(fx3->slaveFifoMode(), 1u);
    // The pause belongs to the call itself: when InitialiseSlaveFifo returns, the five seconds
    // have already been spent.
    EXPECT_GE(Os::totalSlept(), std::chrono::milliseconds(5000));
}

TEST_F(Fx3CommandTransport, CommandIsRetriedAfterATimeOutWithAPipeReset)
{
    CLogCapture log;
    // Opened first because a fault hits the next transfer on its endpoint, and the open has
    // commands of its own that would use it up.
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    // Only the difference counts, since there may have been resets before the command.
    const unsigned resetsBefore = fx3->counters().pipeResets;
    // Two unanswered transfers cost two attempts and two pipe resets. The third attempt succeeds,
    // and no log line names an attempt 3.
    fx3->injectTransferFault({Simulator::kFx3CommandOutEndpoint, Simulator::EFx3TransferFault::NoAnswer, 2});
    std::uint8_t version[4] = {};
    EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS);
    EXPECT_EQ(version[0], 2);
    EXPECT_EQ(fx3->counters().pipeResets - resetsBefore, 2u);
    EXPECT_TRUE(log.contains("Device 0: Sending command Get firmware version, attempt 1"));
    EXPECT_TRUE(log.contains("Device 0: Sending command Get firmware version, attempt 2"));
    EXPECT_FALSE(log.contains("attempt 3"));
}

TEST_F(Fx3CommandTransport, CommandEndpointThatNeverAnswersFailsAfterFiveAttempts)
{
    CLogCapture log;
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    // Far more faults than there are attempts, so the retry limit ends the call and not the end of
    // the faults.
    fx3->injectTransferFault(
        {Simulator::kFx3CommandOutEndpoint, Simulator::EFx3TransferFault::NoAnswer, 100});
    Os::resetSleepTotal();
    std::uint8_t version[4] = {};
    EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_ERROR_TRANSFER_TO_DEVICE);
    // The text stops before the number, so every attempt is counted whatever its number is.
    EXPECT_EQ(log.count("Sending command Get firmware version, attempt "), 5u);
    EXPECT_TRUE(log.contains("Failed to transfer command Get firmware version"));
    EXPECT_TRUE(log.contains("Bytes to transfer = 1024"));
    // Five pauses of a second between the attempts, beside the five time-outs of 3 s.
    EXPECT_GE(Os::totalSlept(), std::chrono::seconds(5));
}

TEST_F(Fx3CommandTransport, ReplyIsReadAgainAfterAStall)
{
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    // The stall takes one read. The answer must still be waiting for the next one, or the ID would
    // be lost.
    fx3->injectTransferFault({Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::Stall, 1});
    std::uint32_t id = 0;
    EXPECT_EQ(channel->ReadModuleSpiFlashId(id), ZANDREL_SUCCESS);
    EXPECT_EQ(id, 0x20BA19u);
}

TEST_F(Fx3CommandTransport, AcknowledgementThatNeverComesEndsInATransferFailure)
{
    // A chip erase waits long for its acknowledgement, but not for ever: each of the five reads of it.
    ASSERT_EQ(channel->EnsureFlashInfo(1), ZANDREL_SUCCESS);
    // The flash information was read above. Otherwise the first of these faults would hit the
    // answer to the flash ID command and not that of the erase.
    fx3->injectTransferFault({Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::NoAnswer, 5});
    const Os::Duration start = Os::now();
    EXPECT_EQ(channel->EraseChip(1), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    // Each of the five reads has to wait its full time, so a shorter limit on any of them would
    // break this bound.
    EXPECT_GE(Os::now() - start, 5 * std::chrono::milliseconds(Zandrel::kLongestWaitMilliseconds));
}

TEST_F(Fx3CommandTransport, ShortAcknowledgementReadsAsAWrongEcho)
{
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    // Three bytes cannot hold a whole 32-bit command word. The transfer itself counts as done, and
    // the incomplete echo is what fails.
    fx3->injectTransferFault(
        {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 3});
    EXPECT_EQ(channel->DriveI2cSdaLow(1), ZANDREL_ERROR_ACK_COMMAND_MISMATCH);
}

TEST_F(Fx3CommandTransport, ReadThatLosesAPacketLeavesNothingForTheNextRead)
{
    // Three packets of one range, then the same length from another: the second read must not return
    // what was left of the first one.
    moduleFlash->load(0, pattern(3 * 1024, 0x10));
    // The seeds 0x10 and 0x80 make every byte differ by 0x70 from the byte at the same place in
    // the other range, so leftovers cannot pass for the right data.
    moduleFlash->load(0x10000, pattern(3 * 1024, 0x80));
    ASSERT_EQ(channel->EnsureFlashInfo(1), ZANDREL_SUCCESS);
    // Cuts the first packet to 100 bytes, while the firmware still has the other packets of the
    // read to deliver.
    fx3->injectTransferFault(
        {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 100});
    Bytes data;
    EXPECT_EQ(channel->ReadFlash(1, 0, 3 * 1024, data), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    EXPECT_EQ(channel->ReadFlash(1, 0x10000, 2 * 1024, data), ZANDREL_SUCCESS);
    EXPECT_EQ(data, pattern(2 * 1024, 0x80));

    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    device->loadRegisters(0, pattern(256, 0x33));
    fx3->attachI2cDevice(device);
    // The same for a small I2C read: 2 of its 16 bytes arrive, and the version read afterwards
    // shows that nothing of it is taken as an answer.
    fx3->injectTransferFault(
        {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 2});
    EXPECT_EQ(channel->ReadI2c(0x50, 0, 1, 16, data), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    std::uint8_t version[4] = {};
    EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{2, 1, 0, 1}));
}

TEST_F(Fx3CommandTransport, NegativeAcknowledgementIsLoggedWithBothStatusParts)
{
    CLogCapture log;
    // Only the upper part of this status is set. The primary part therefore reads as Success in
    // the log, yet the command fails because of the secondary part.
    fx3->injectAckFault({Simulator::EFx3AckFault::Status, 14, 0x00000100, 1});
    EXPECT_EQ(channel->DriveI2cSdaLow(1), ZANDREL_ERROR_ACK_STATUS);
    EXPECT_TRUE(
        log.contains("Command not successfully acknowledged: sent command = Drive I2C SDA low, ACK = Drive "
                     "I2C SDA low, status = Success, secondary status = 0x00000100"));
}

TEST_F(Fx3CommandTransport, EndpointLayoutOtherThanFourIsRefusedBeforeAnyCommand)
{
    // One endpoint too few and one too many, so a check for a minimum or a maximum alone would not
    // be enough.
    for (unsigned count : {3u, 5u})
    {
        // The count is set before the firmware is started again, and the channel is made after the
        // device has settled, so that it sees the new layout.
        fx3->setFirmwareEndpointCount(count);
        fx3->runFirmware(Simulator::EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 1});
        settle();
        channel = makeChannel();
        fx3->clearTrace();
        EXPECT_EQ(channel->Open(), ZANDREL_ERROR_ENDPOINT_LAYOUT) << count;
        // The refused open must leave the channel closed and not half open.
        EXPECT_FALSE(channel->isOpen());
        EXPECT_TRUE(commands().empty()) << count;
    }
}

TEST_F(Fx3CommandTransport, OpenReadsTheHardwareConfigurationOncePerChannel)
{
    // Clears what the set-up left in the trace, so that the list below begins with the first open.
    // The second open sends no command 18, because the channel keeps the configuration across
    // Close.
    fx3->clearTrace();
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    channel->Close();
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->hardwareConfiguration(), 2);
    // Each open sends its marker first, behind which nothing earlier is left.
    expectCommands(commands(), {kStepMarker, "command 18 ", kStepMarker}, "open twice");
}

TEST_F(Fx3CommandTransport, EraseReportsProgressPerBlock)
{
    ProgressReports reports;
    // Set before the erase, so that its opening report at 0 percent is collected too.
    recordProgress(ZandrelProgressFlashErase, reports);
    EXPECT_EQ(channel->EraseRange(1, 0, 3 * 0x10000, false), ZANDREL_SUCCESS);
    // The percentage is whole-number division over finished blocks: 1 of 3 gives 33 and 2 of 3
    // gives 66. The third block is reported as 100, together with the change of the middle field
    // to 2.
    EXPECT_EQ(reports, (ProgressReports{{1, 0, 0}, {1, 1, 0}, {1, 1, 33}, {1, 1, 66}, {1, 2, 100}}));
}

TEST_F(Fx3CommandTransport, ProgressPacketNamingAnotherCommandStopsTheErase)
{
    // Spoils the first progress packet of the block erase, so the erase has to stop with the
    // mismatch while the second block's answers are still to come.
    fx3->injectAckFault({Simulator::EFx3AckFault::WrongEcho, 6, 0, 1});
    EXPECT_EQ(channel->EraseRange(1, 0, 2 * 0x10000, false), ZANDREL_ERROR_ACK_COMMAND_MISMATCH);
}

TEST_F(Fx3CommandTransport, BadStatusInAnyProgressPacketFailsTheErase)
{
    struct Case_t
    {
        const char* name;
        std::uint32_t command;
        unsigned packetsBefore; // progress packets of the erase that pass before the bad one
        std::uint32_t status;
    };
    // Three units each: 4 KiB sectors when the bytes around the range are kept on this flash, 64 KiB
    // blocks otherwise. A status with only its secondary part set is as bad as in an acknowledgement.
    const Case_t cases[] = {
        {"first sector", 5, 0, 74},  {"middle sector", 5, 1, 74},   {"last sector", 5, 2, 0x100},
        {"first block", 6, 0, 0x45}, {"middle block", 6, 1, 0x100}, {"last block", 6, 2, 74},
    };
    for (const auto& c : cases)
    {
        // A new channel has no flash information yet, which is why command 9 comes before each
        // erase in the expected list.
        channel = makeChannel();
        ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS) << c.name;
        fx3->clearTrace();
        // Hits one answer only, after skip good ones. With skip 1 the first progress packet
        // passes, the second fails and the third would be good again, so a check of the last
        // packet alone would miss it.
        Simulator::Fx3AckFault_t fault{Simulator::EFx3AckFault::Status, c.command, c.status, 1};
        fault.skip = c.packetsBefore;
        fx3->injectAckFault(fault);
        // With the surroundings kept, 0x3000 bytes from 0x1000 make three 4 KiB sectors, erased by
        // command 5. Without that, 3 * 0x10000 bytes make three 64 KiB blocks, erased by command
        // 6.
        const ZANDREL_RESULT result = c.command == 5 ? channel->EraseRange(1, 0x1000, 0x3000, true)
                                                     : channel->EraseRange(1, 0, 3 * 0x10000, false);
        EXPECT_EQ(result, ZANDREL_ERROR_ACK_STATUS) << c.name;
        // Then a marker, behind whose acknowledgement the erase's remaining answers are dropped.
        expectCommands(commands(),
                       {"command 9 1 ", "command " + std::to_string(c.command) + " 1 ", kStepMarker}, c.name);
        // The erase's remaining answers are not taken for the next command's.
        std::uint8_t version[4] = {};
        // A progress packet left in the queue would be read here as the answer and fail the echo
        // check.
        EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS) << c.name;
        EXPECT_EQ(Bytes(version, version + 4), (Bytes{2, 1, 0, 1})) << c.name;
    }
}

class Fx3HighSpeedCounters : public Fx3ChannelTest
{
protected:
    // Does not call the base SetUp, which would first build a super-speed bench. startBench makes
    // the bench and the channel by itself.
    void SetUp() override
    {
        BenchOptions_t options;
        options.speed = Simulator::EFx3Speed::High;
        startBench(options);
    }
};

TEST_F(Fx3CommandTransport, EachCountIsReadFromItsOwnWord)
{
    // Four different values, so that swapped words show. The different bytes within the first two
    // would also reveal a wrong byte order, and the top byte of 0x01000009 a count cut short.
    fx3->setCounter("phyErrors", 0x11223344);
    fx3->setCounter("linkErrors", 0x55667788);
    fx3->setCounter("upstreamResets", 7);
    fx3->setCounter("downstreamResets", 0x01000009);
    std::uint32_t phy = 0;
    std::uint32_t link = 0;
    EXPECT_EQ(channel->GetErrorCounts(phy, link), ZANDREL_SUCCESS);
    EXPECT_EQ(phy, 0x11223344u);
    EXPECT_EQ(link, 0x55667788u);
    std::uint32_t upstream = 0;
    std::uint32_t downstream = 0;
    EXPECT_EQ(channel->GetSuperSpeedResetEventCounts(upstream, downstream), ZANDREL_SUCCESS);
    EXPECT_EQ(upstream, 7u);
    EXPECT_EQ(downstream, 0x01000009u);
}

TEST_F(Fx3CommandTransport, ErrorCountsArePrintedToTheConsoleAsSignedNumbers)
{
    Os::attachConsole();
    // All 32 bits set is 4294967295 as an unsigned number and -1 as a signed one, so the printed
    // text tells the two apart.
    fx3->setCounter("phyErrors", 0xFFFFFFFF);
    fx3->setCounter("linkErrors", 7);
    std::uint32_t phy = 0;
    std::uint32_t link = 0;
    ::testing::internal::CaptureStderr();
    const ZANDREL_RESULT result = channel->GetErrorCounts(phy, link);
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ZANDREL_SUCCESS);
    EXPECT_NE(console.find("PHY error count = -1, LINK error count = 7\n"), std::string::npos) << console;
}

TEST_F(Fx3HighSpeedCounters, UsbThreeCountsAreNotAskedForBelowSuperSpeed)
{
    ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
    // Cleared after the open, whose own commands would otherwise make the trace non-empty.
    fx3->clearTrace();
    // Values that the call must leave alone: below super speed it returns success without writing
    // to either output, so a caller has to set them beforehand.
    std::uint32_t phy = 0xAAAA;
    std::uint32_t link = 0xBBBB;
    EXPECT_EQ(channel->GetErrorCounts(phy, link), ZANDREL_SUCCESS);
    EXPECT_EQ(phy, 0xAAAAu);
    EXPECT_EQ(link, 0xBBBBu);
    EXPECT_TRUE(commands().empty());
}
