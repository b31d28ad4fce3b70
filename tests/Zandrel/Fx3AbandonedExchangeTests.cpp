// What another program left half-done on the device when it ended: a flash read whose data look like the
// answers that end a recovery, and a data phase that the firmware still counts. The next channel to open gets
// its own answers, soon, and nothing of the abandoned command passes for its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fx3ChannelFixture.h"
#include "TestSupport/Fx3AbandonedCommands.h"
#include "TestSupport/TransferFaults.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"

namespace ZandrelTest
{
namespace
{
constexpr int kModule = ZandrelFlashTargetModule;
constexpr std::size_t kPacket = 1024; // at super speed
// Where the abandoned read was, and where the calls after it read.
constexpr std::uint32_t kAbandonedAddress = 0x100000;
// 64 packets of kPacket bytes, so a reader that stops after the first leaves nearly the whole
// answer behind.
constexpr std::uint32_t kAbandonedLength = 0x10000;
constexpr std::uint32_t kReadArea = 0x200000;
// 3172 bytes, which is three whole packets and 100 bytes over, so a round covers both full packets
// and an uneven end.
constexpr std::uint32_t kReadLength = 3 * 1024 + 100;

// Keeps the channel closed between rounds, so that each round has to open the device again and
// meets whatever was left there.
class Fx3AbandonedExchange : public Fx3ChannelTest
{
protected:
    void SetUp() override
    {
        Fx3ChannelTest::SetUp();
        moduleFlash->load(kReadArea, pattern(0x10000, 0x21));
        // The first use of the flash happens here, while nothing is abandoned yet. Closing
        // afterwards makes the first round go through an open.
        ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
        channel->Close();
    }

    // One open-read-close round at a place the seed picks: right, failed, or wrong (success on bytes that are
    // not its own).
    std::string readRound(std::uint8_t seed)
    {
        // Twelve places 4 KiB apart: seed 1 reads at 0x1000, seed 12 at 0 again. The last read
        // ends at 0xB000 + 3172 = 48228, inside the 65536 bytes loaded. In the pattern, a step of
        // 0x1000 leaves i * 7 unchanged modulo 256 and raises i >> 8 by 16, so each byte differs
        // from its counterpart at the other places and data left from another round cannot pass as
        // right.
        const std::uint32_t offset = (seed % 12u) * 0x1000u;
        const Bytes expected = pattern(0x10000, 0x21);
        Bytes data;
        const ZANDREL_RESULT result = channel->ReadFlash(kModule, kReadArea + offset, kReadLength, data);
        // Closed after a failure too, so the next round starts with an open in either case.
        channel->Close();
        // A failure is kept apart from wrong data, because the tests with faults accept the first
        // and never the second.
        if (result != ZANDREL_SUCCESS)
            return "failed";
        return data == Bytes(expected.begin() + offset, expected.begin() + offset + kReadLength) ? "right"
                                                                                                 : "wrong";
    }

    void expectTenRightRounds()
    {
        // The ten seeds read ten different places. The plus sign in the message turns the 8-bit
        // seed into an int, which prints as a number and not as a character.
        for (std::uint8_t seed = 1; seed <= 10; ++seed)
            EXPECT_EQ(readRound(seed), "right") << "round " << +seed;
    }

    void expectEnumerationListsTheDevice()
    {
        // Finds the device through an enumerator of its own, while the fixture's channel is closed
        // after the last round.
        Zandrel::CCypressFx3DeviceEnumerator enumerator;
        ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);
        EXPECT_EQ(enumerator.Count(), 1u);
    }
};

TEST_F(Fx3AbandonedExchange, FlashDataThatLookLikeTheEndOfARecoveryDoNotEndIt)
{
    // A round on an undisturbed device puts a marker into the trace, from which the lookalike data
    // are then built.
    ASSERT_EQ(readRound(0), "right");
    const std::vector<std::uint32_t> seen = TestSupport::Fx3StepMarkersIn(fx3->trace());
    ASSERT_FALSE(seen.empty()) << "each open ends what is queued with a command the firmware does not know";
    const std::uint32_t lastMarker = seen.back();
    struct Abandonment_t
    {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Abandonment_t> abandonments{
        {"a program ended after one packet of the read",
         [] {
             // Command 8 is the flash read, with the same words that ReadFlash sends: module,
             // address and length.
             TestSupport::AbandonFx3Command(ZANDREL_APPLICATION_GUID, 8,
                                            {1, kAbandonedAddress, kAbandonedLength}, 0, 1);
         }},
        {"a read lost its second packet",
         [this] {
             // Opened before the fault is set, so that the fault meets the read and not the
             // exchanges of the open.
             ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
             // The last field lets one transfer on the endpoint pass, so it is the second that
             // gets no answer.
             fx3->injectTransferFault(
                 {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::NoAnswer, 1, 0, 1});
             Bytes data;
             EXPECT_EQ(channel->ReadFlash(kModule, kAbandonedAddress, kAbandonedLength, data),
                       ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
             channel->Close();
         }},
    };
    for (const TestSupport::Fx3Lookalike_t& lookalike : TestSupport::Fx3Lookalikes(lastMarker, kPacket))
        for (const Abandonment_t& abandonment : abandonments)
        {
            SCOPED_TRACE(std::string(lookalike.name) + ", " + abandonment.name);
            // The lookalike has to be in the flash before the read is started and abandoned, since
            // the read carries it to the host.
            moduleFlash->load(kAbandonedAddress,
                              TestSupport::Fx3RegionWithLookalike(lookalike, kAbandonedLength, kPacket));
            abandonment.leave();
            expectTenRightRounds();
            expectEnumerationListsTheDevice();
        }
}

TEST_F(Fx3AbandonedExchange, DeviceLeftInsideADataPhaseComesBackAtTheNextCall)
{
    constexpr std::uint32_t kProgramAddress = 0x300000;
    struct DataPhase_t
    {
        const char* name;
        std::function<void(std::size_t packets)> leave;
        // A call after the recovery that gets only its own answer and does its own work.
        std::function<void()> checkLaterCall;
    };
    const std::vector<DataPhase_t> phases{
        {"FPGA configuration",
         [](std::size_t packets) {
             TestSupport::AbandonFx3FpgaConfiguration(ZANDREL_APPLICATION_GUID, packets, kPacket);
         },
         [this] {
             EXPECT_FALSE(fx3->fpgaDone()) << "nothing of the abandoned bitstream configured the FPGA";
             // The bitstream without its sync word must fail. Success here would mean that some
             // other command's answer was taken for this one's.
             EXPECT_NE(channel->ProgramFpga(FpgaBitstream(3 * 1024 + 200, false)), ZANDREL_SUCCESS);
             EXPECT_FALSE(fx3->fpgaDone());
             EXPECT_EQ(channel->ProgramFpga(FpgaBitstream(3 * 1024 + 200)), ZANDREL_SUCCESS);
             EXPECT_TRUE(fx3->fpgaDone());
             channel->Close();
         }},
        {"flash program",
         [](std::size_t packets) {
             TestSupport::AbandonFx3FlashProgram(ZANDREL_APPLICATION_GUID, kProgramAddress, packets, kPacket);
         },
         [this] {
             // Programs the same address as the abandoned command, so anything of that command
             // written late would show in the contents.
             const Bytes data = pattern(5 * 1024 + 10, 0x4D);
             EXPECT_EQ(channel->ProgramFlash(kModule, kProgramAddress, data, false, true), ZANDREL_SUCCESS);
             EXPECT_EQ(moduleFlash->contents(kProgramAddress, data.size()), data);
             channel->Close();
         }},
    };
    // After one packet the firmware still waits for 1, 15 or 4095 more. The time limit below is
    // the same for all three.
    for (const DataPhase_t& phase : phases)
        for (const std::size_t packets : {std::size_t{2}, std::size_t{16}, std::size_t{4096}})
        {
            SCOPED_TRACE(std::string(phase.name) + " of " + std::to_string(packets) +
                         " packets abandoned after one");
            phase.leave(packets);
            const Os::Duration start = Os::now();
            // This round's open does the recovery, so its time is measured alone, before the later
            // calls.
            EXPECT_EQ(readRound(1), "right");
            EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Os::now() - start).count(), 2000)
                << "modelled milliseconds";
            phase.checkLaterCall();
            expectTenRightRounds();
        }
}

TEST_F(Fx3AbandonedExchange, FaultsWhileTheDataPhaseIsFilledLetNoCallSucceedWrongly)
{
    // Being constexpr, it can be used in the lambdas below without a capture.
    constexpr std::size_t kPackets = 16;
    constexpr std::uint32_t kProgramAddress = 0x300000;
    const std::vector<std::pair<const char*, std::function<void()>>> phases{
        {"FPGA configuration",
         [] { TestSupport::AbandonFx3FpgaConfiguration(ZANDREL_APPLICATION_GUID, kPackets, kPacket); }},
        {"flash program",
         [] {
             TestSupport::AbandonFx3FlashProgram(ZANDREL_APPLICATION_GUID, kProgramAddress, kPackets,
                                                 kPacket);
         }},
    };
    // Runs on through all the rounds, so that successive reads use different places. When it wraps
    // from 255 to 0 the offset goes from 0x3000 to 0, which is still a change.
    std::uint8_t seed = 1;
    for (const auto& [phase, leave] : phases)
    {
        // The transfers of the call that brings the device back when nothing fails, on each endpoint.
        leave();
        // Copied after leave(), so the difference to the later copy counts the round's transfers
        // and not those of the abandoned command. A difference of n gives the fault positions 0 to
        // n - 1.
        auto before = fx3->counters().transfersByEndpoint;
        ASSERT_EQ(readRound(seed++), "right") << phase;
        auto after = fx3->counters().transfersByEndpoint;
        for (const std::uint8_t endpoint :
             {Simulator::kFx3CommandOutEndpoint, Simulator::kFx3ResponseInEndpoint})
            for (unsigned transfer = 0; transfer < after[endpoint] - before[endpoint]; ++transfer)
                for (const auto& fault : TestSupport::Fx3TransferFaultKinds())
                    for (const unsigned times : {1u, 2u, 5u})
                    {
                        if (fault.kind == Simulator::EFx3TransferFault::ShortPacket &&
                            endpoint == Simulator::kFx3CommandOutEndpoint)
                            continue;
                        SCOPED_TRACE(
                            std::string(phase) + ": " + fault.name + " " + std::to_string(times) +
                            " times in a row from transfer " + std::to_string(transfer) + " on " +
                            (endpoint == Simulator::kFx3CommandOutEndpoint ? "command-OUT" : "response-IN"));
                        leave();
                        // The fields after the kind are the number of transfers hit in a row, the
                        // bytes a short packet keeps, and the transfers let through first. With
                        // times 2 and transfer 4, four pass and the fifth and sixth are hit.
                        fx3->injectTransferFault({endpoint, fault.kind, times, 3, transfer});
                        // A call that meets a fault may fail, but it must not report success with
                        // bytes that are not its own.
                        EXPECT_NE(readRound(seed++), "wrong") << "the call that met the device";
                        for (int later = 1; later <= 3; ++later)
                            EXPECT_NE(readRound(seed++), "wrong") << "later call " << later;
                        // A call that ended early may have left faults unused, and these would hit
                        // the rounds below that have to succeed.
                        fx3->clearTransferFaults();
                        // Whatever the faults left, the next open brings the device back.
                        for (int reopened = 1; reopened <= 3; ++reopened)
                            EXPECT_EQ(readRound(seed++), "right")
                                << "call " << reopened << " after the faults";
                    }
    }
}
} // namespace
} // namespace ZandrelTest
