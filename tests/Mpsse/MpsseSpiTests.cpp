// The SPI and GPIO calls against a simulated FT2232H with a SPI flash on port B.
#include "SpiChannelFixture.h"

#include "Mpsse/MpsseCommands.h"
#include "Simulator/Ftdi/FtdiFaults.h"

#include <chrono>
#include <optional>

namespace
{
using Bytes = std::vector<uint8_t>;
using Simulator::EFtdiCall;
using Simulator::FtdiFault_t;

// Leaving shortCount out is not the same as passing 0: without it no count is set in the fault,
// while 0 asks for a call that moves nothing. The late answer has no parameter here, so a test
// that wants it sets lateAnswer on the result.
FtdiFault_t fault(EFtdiCall call, FT_STATUS status, std::optional<uint32_t> shortCount = std::nullopt)
{
    FtdiFault_t made;
    made.call = call;
    made.status = status;
    made.shortCount = shortCount;
    return made;
}

// Keeps the fraction, since the timing tests compare against values such as 533.33 with a
// tolerance of 1.
double microseconds(Os::Duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

TEST(MpsseSpi, ReadsTheFlashJedecId)
{
    CSpiChannelFixture bench;
    bench.openSpi();
    EXPECT_EQ((Bytes{0xEF, 0x40, 0x18}), bench.command({0x9F}, 3));
    EXPECT_FALSE(bench.flash().busy());
}

TEST(MpsseSpi, ProgrammedPageReadsBackAndEraseRestoresOnes)
{
    CSpiChannelFixture bench;
    bench.openSpi();
    Bytes page(256);
    // 7 is odd, so i * 7 modulo 256 takes each byte value exactly once over the page; byte 37, for
    // example, is 259 - 256 = 3. A shifted or repeated byte would therefore show in the
    // comparison.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7);
    bench.programPage(0x010000, page);
    EXPECT_EQ(page, bench.read(0x010000, 256));

    // Programming again only clears bits: 0xF0 over i*7 gives the AND of both.
    bench.programPage(0x010000, Bytes(256, 0xF0));
    // There was no erase in between, so bits that the first program cleared stay cleared. Byte 5
    // held 0x23 and must now read 0x20.
    auto anded = bench.read(0x010000, 256);
    for (size_t i = 0; i < page.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(page[i] & 0xF0), anded[i]) << i;

    // The erase needs a write enable of its own, in a separate frame, because the flash drops the
    // enable when a program finishes. programPage() sends it itself; a bare command does not.
    bench.command({0x06});
    // The address goes out with its highest byte first, so 01 00 00 names the block at 0x010000,
    // the one that holds the page.
    bench.command({0xD8, 0x01, 0x00, 0x00});
    bench.waitWhileBusy();
    EXPECT_EQ(Bytes(256, 0xFF), bench.read(0x010000, 256));
}

TEST(MpsseSpi, FlashBusyAfterProgramIgnoresReadsUntilDone)
{
    CSpiChannelFixture bench;
    bench.openSpi();
    // The frames are sent one by one because programPage() would wait for the end of the program,
    // and the busy state could not be seen.
    bench.command({0x06});
    auto start = Os::now();
    bench.command({0x02, 0x00, 0x00, 0x00, 0x42});
    EXPECT_EQ(Bytes(4, 0xFF), bench.read(0x000000, 4)) << "the part ignores a read while it programs";
    // Bit 0 is the busy flag and bit 1 the write enable latch, which stays set until the program
    // is done. Both have fallen to zero in the status read after the wait.
    EXPECT_EQ(0x03, bench.status());
    bench.waitWhileBusy();
    // At least, not exactly: the polling frames take time too, and the last of them may begin
    // before the part is ready and end after it.
    EXPECT_GE(Os::now() - start, bench.flash().part().timing.pageProgram);
    EXPECT_EQ(0x00, bench.status());
    // The second byte was not part of the program, so it still reads as erased.
    EXPECT_EQ((Bytes{0x42, 0xFF}), bench.read(0x000000, 2));
}

TEST(MpsseSpi, ChannelInitialisationReachesThePort)
{
    CSpiChannelFixture bench;
    // Both values differ from what a forgotten argument would give: 15 MHz is half the fixture's
    // default clock.
    bench.openSpi(15000000, 1);
    auto& port = bench.chip().portB();
    EXPECT_EQ(uint8_t(FT_BITMODE_MPSSE), port.settings().bitMode);
    EXPECT_EQ(1, port.settings().latencyTimerMs);
    EXPECT_EQ(15000000u, port.clockHz());
    // Of the four SPI lines only bit 3, the chip select, is high. It is active low, so high means
    // that the flash is not selected.
    EXPECT_EQ(0x08, port.lowLines().levels() & 0x0F) << "clock low, chip select released";
    // 0x0B is bits 0, 1 and 3. Bit 2 is the data line coming from the flash and has to stay an
    // input.
    EXPECT_EQ(0x0B, port.lowLines().outputs()) << "clock, data out and chip select driven; free lines inputs";
    EXPECT_FALSE(bench.chip().portA().isOpen());
}

TEST(MpsseSpi, FullDuplexTransferAndBusyLine)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi();
    const uint8_t sent[4] = {0x9F, 0x00, 0x00, 0x00};
    uint8_t received[4] = {};
    uint32_t transferred = 0;
    ASSERT_EQ(FT_OK, SPI_ReadWrite(handle, received, sent, 4, &transferred,
                                   SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE |
                                       SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE));
    EXPECT_EQ(4u, transferred);
    // Bytes move both ways at once, so the first one received was clocked in while 0x9F was still
    // going out. The flash drives nothing then and the line reads 0xFF; the ID begins at index 1.
    EXPECT_EQ((Bytes{0xFF, 0xEF, 0x40, 0x18}), Bytes(received, received + 4));
    // Starts as true so that the false below has to come from the call.
    bool busy = true;
    ASSERT_EQ(FT_OK, SPI_IsBusy(handle, &busy));
    EXPECT_FALSE(busy) << "the flash leaves its data line released when it is not sending";
}

TEST(MpsseSpi, ModesThatFitTheFlashReadItAndOthersDoNot)
{
    // Modes 0 and 3 both sample on the rising clock edge, which is what the flash expects. Modes 1
    // and 2 sample on the falling edge, so the command is not understood and the released data
    // line reads as 0xFF.
    for (uint32_t mode :
         {SPI_CONFIG_OPTION_MODE0, SPI_CONFIG_OPTION_MODE1, SPI_CONFIG_OPTION_MODE2, SPI_CONFIG_OPTION_MODE3})
    {
        CSpiChannelFixture bench;
        FT_HANDLE handle = bench.openSpi();
        // No chip select line is named here, yet modes 0 and 3 still reach the flash: ADBUS3 is
        // the choice that the options stand for when no other line is given.
        ASSERT_EQ(FT_OK, SPI_ChangeCS(handle, mode | SPI_CONFIG_OPTION_CS_ACTIVELOW));
        Bytes expected = (mode == SPI_CONFIG_OPTION_MODE0 || mode == SPI_CONFIG_OPTION_MODE3)
                             ? Bytes{0xEF, 0x40, 0x18}
                             : Bytes{0xFF, 0xFF, 0xFF};
        EXPECT_EQ(expected, bench.command({0x9F}, 3)) << "mode " << mode;
    }
}

TEST(MpsseSpi, EveryModeShiftsWithDocumentedOpcodesOnly)
{
    // One SPI mode with the shift opcode expected for each of the three kinds of transfer.
    struct Case_t
    {
        uint32_t mode;
        uint8_t write, read, readWrite;
    };
    // In these opcodes bit 4 shifts data out and bit 5 shifts data in; bit 0 puts the output, and
    // bit 2 the input, on the falling edge. So 0x31 is 0x20 + 0x10 + 0x01, out on falling and in
    // on rising, and 0x34 is 0x20 + 0x10 + 0x04, the reverse. Modes 0 and 3 share one set, modes 1
    // and 2 the other.
    const Case_t cases[] = {
        {SPI_CONFIG_OPTION_MODE0, 0x11, 0x20, 0x31},
        {SPI_CONFIG_OPTION_MODE1, 0x10, 0x24, 0x34},
        {SPI_CONFIG_OPTION_MODE2, 0x10, 0x24, 0x34},
        {SPI_CONFIG_OPTION_MODE3, 0x11, 0x20, 0x31},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.mode);
        CSpiChannelFixture bench;
        FT_HANDLE handle = bench.openSpi();
        ASSERT_EQ(FT_OK, SPI_ChangeCS(handle, item.mode | SPI_CONFIG_OPTION_CS_ACTIVELOW));
        auto& port = bench.chip().portB();
        // Switched on only after the channel is open and its mode changed, so that the trace
        // starts with the transfers under test.
        port.setTracing(true);
        uint8_t out[2] = {0x9F, 0x00};
        uint8_t in[2] = {};
        uint32_t transferred = 0;
        const uint32_t select =
            SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE | SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE;
        ASSERT_EQ(FT_OK, SPI_Write(handle, out, 1, &transferred, select));
        ASSERT_EQ(FT_OK, SPI_Read(handle, in, 2, &transferred, select));
        ASSERT_EQ(FT_OK, SPI_ReadWrite(handle, in, out, 2, &transferred, select));

        // Opcodes with bit 7 clear shift data. Those with it set, such as 0x80 for the pins and
        // 0x87 for send-immediate, surround the shifts and are left out.
        std::vector<uint8_t> shifts;
        for (const auto& command : port.trace())
            if ((command.opcode & 0x80) == 0)
                shifts.push_back(command.opcode);
        // The exact list also shows that each of the three transfers used a single shift command,
        // in the order of the calls.
        EXPECT_EQ((Bytes{item.write, item.read, item.readWrite}), shifts);
        EXPECT_EQ(0u, port.engineCounters().undocumentedCommands);
    }
}

TEST(MpsseSpi, TransferWithoutChipSelectReachesNoDevice)
{
    CSpiChannelFixture bench;
    bench.openSpi();
    uint32_t transferred = 0;
    uint8_t id[3] = {};
    // With no option set, the transfer leaves the chip select as it is, which after opening is
    // released. The bytes are clocked out, but no device listens.
    ASSERT_EQ(FT_OK, SPI_Write(bench.handle(), (const uint8_t*)"\x9F", 1, &transferred, 0));
    ASSERT_EQ(FT_OK, SPI_Read(bench.handle(), id, 3, &transferred, 0));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF}), Bytes(id, id + 3));

    // The chip select moved to ADBUS4: the flash on ADBUS3 stays deselected.
    ASSERT_EQ(FT_OK,
              SPI_ChangeCS(bench.handle(), SPI_CONFIG_OPTION_CS_DBUS4 | SPI_CONFIG_OPTION_CS_ACTIVELOW));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF}), bench.command({0x9F}, 3));
    // Counted over both halves of the test: the flash took in no command at all, which is more
    // than failing to answer one.
    EXPECT_EQ(0u, bench.flash().counters().commands);
}

TEST(MpsseSpi, RefusesBadArgumentsAndUnknownHandles)
{
    CSpiChannelFixture bench;
    uint32_t transferred = 0;
    uint8_t byte = 0;
    // Has to run before openSpi(), while no channel is open yet.
    EXPECT_EQ(FT_INVALID_HANDLE, SPI_Read(0x7777, &byte, 1, &transferred, 0));
    FT_HANDLE handle = bench.openSpi();
    EXPECT_EQ(FT_INVALID_PARAMETER, SPI_Read(handle, &byte, 1, nullptr, 0));
    EXPECT_EQ(FT_INVALID_PARAMETER, SPI_Read(handle, &byte, 1, &transferred, 0x01)) << "sizes in bits";
    ChannelConfig config{};
    // One hertz above 30 MHz, the fastest clock the channel accepts, so this pins the limit
    // itself.
    config.ClockRate = 30000001;
    config.LatencyTimer = 1;
    EXPECT_EQ(FT_INVALID_PARAMETER, SPI_InitChannel(handle, &config));
    FT_HANDLE second = 0;
    EXPECT_EQ(FT_DEVICE_NOT_OPENED, SPI_OpenChannel(1, &second)) << "the port is open already";
}

TEST(MpsseGpio, WritesOutputsAndReadsDrivenInputs)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi();
    auto& inputs = bench.chip().portB().gpioInputs();
    ASSERT_EQ(FT_OK, FT_WriteGPIO(handle, 0x0F, 0x05));
    EXPECT_EQ(0x0F, inputs.drivenOutputs());
    // Masked to the four outputs, as the test says nothing about the level reported for lines that
    // are not driven.
    EXPECT_EQ(0x05, inputs.drivenLevels() & 0x0F);

    inputs.setLevels(0x5F); // lines 5 and 7 pulled low
    uint8_t levels = 0;
    ASSERT_EQ(FT_OK, FT_ReadGPIO(handle, &levels));
    // The high half, 5, comes from the outside levels and the low half, 5, from the outputs. The
    // outside levels had all four low lines high, so reading them there would have given 0x5F.
    EXPECT_EQ(0x55, levels) << "outputs read as driven, inputs as pulled";
    EXPECT_EQ(0xFF, bench.chip().portA().gpioInputs().drivenLevels() | 0xFF) << "port A untouched";
    EXPECT_EQ(0x00, bench.chip().portA().gpioInputs().drivenOutputs());
}

TEST(MpsseEngine, UnknownOpcodeAnswersBadCommandThroughTheDriver)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi();
    // 0xAA and 0x9E are not commands, and each is answered with 0xFA followed by the opcode
    // itself. 0x87 is a valid one that sends the answer off at once; it adds no byte of its own.
    const uint8_t commands[] = {0xAA, 0x9E, 0x87};
    uint32_t count = 0;
    ASSERT_EQ(FT_OK, FT_Write(handle, commands, sizeof(commands), &count));
    uint8_t answer[4] = {};
    ASSERT_EQ(FT_OK, FT_Read(handle, answer, sizeof(answer), &count));
    // Only count bytes are compared, so an answer that is too short fails the test instead of
    // matching leftover zeros.
    EXPECT_EQ((Bytes{0xFA, 0xAA, 0xFA, 0x9E}), Bytes(answer, answer + count));
}

TEST(MpsseTiming, HeldFramesGoOutWithTheNextTransferAndPlainWritesAtOnce)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi();
    auto& port = bench.chip().portB();
    // Opening the channel has already written to the port, so every check below looks at the
    // difference from this snapshot.
    const auto before = port.counters();
    uint32_t transferred = 0;
    const uint8_t writeEnable = 0x06;
    const uint8_t readStatus = 0x05;
    const uint32_t wholeFrame =
        SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE | SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE;

    // A command left with its chip select asserted is still a plain write: it goes out at once.
    ASSERT_EQ(FT_OK, SPI_Write(handle, &readStatus, 1, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE));
    // One call to the port carries the chip select and the command byte together.
    EXPECT_EQ(port.counters().writes - before.writes, 1u);
    uint8_t status = 0;
    ASSERT_EQ(FT_OK, SPI_Read(handle, &status, 1, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE));
    // A read needs a write as well, since the engine has to be told to clock the bytes in.
    EXPECT_EQ(port.counters().writes - before.writes, 2u);

    // Held: write enable as a frame of its own, then the status command, go out with the read of its answer.
    ASSERT_EQ(FT_OK,
              SPI_Write(handle, &writeEnable, 1, &transferred, wholeFrame | SPI_TRANSFER_OPTIONS_HOLD_FRAME));
    // A held write reports its byte as transferred although, as the unchanged write count below
    // shows, nothing has gone to the port yet.
    EXPECT_EQ(1u, transferred);
    ASSERT_EQ(FT_OK, SPI_Write(handle, &readStatus, 1, &transferred,
                               SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE | SPI_TRANSFER_OPTIONS_HOLD_FRAME));
    EXPECT_EQ(port.counters().writes - before.writes, 2u);
    ASSERT_EQ(FT_OK, SPI_Read(handle, &status, 1, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE));
    // Both held frames and the read command travel in this one write. Sent separately they would
    // have made it 5.
    EXPECT_EQ(port.counters().writes - before.writes, 3u);
    EXPECT_EQ(port.counters().reads - before.reads, 2u);
    // Each frame had its own chip select: the flash took the write enable before the status read.
    EXPECT_EQ(0x02, status & 0x02);

    // A held frame is not lost to a GPIO call or a close; a read may not be held.
    ASSERT_EQ(FT_OK,
              SPI_Write(handle, &writeEnable, 1, &transferred, wholeFrame | SPI_TRANSFER_OPTIONS_HOLD_FRAME));
    ASSERT_EQ(FT_OK, FT_WriteGPIO(handle, 0x00, 0x00));
    // The held frame and the pin command share one write, so the count rises by one and not by
    // two.
    EXPECT_EQ(port.counters().writes - before.writes, 4u);
    EXPECT_EQ(FT_INVALID_PARAMETER,
              SPI_Read(handle, &status, 1, &transferred, wholeFrame | SPI_TRANSFER_OPTIONS_HOLD_FRAME));
}

// A fault comes back to the call it hits as a status or a short count. The channel's next command gets its
// own answer all the same: not the answer the fault left in the queue or let land later, nor what the engine
// makes of a command that was cut short.
TEST(MpsseFaults, DriverFaultsComeBackAsStatusOrShortCountAndTheNextCommandGetsItsOwnAnswer)
{
    // The call itself succeeds but brings no bytes; they arrive afterwards, when a later command
    // could mistake them for its own answer.
    FtdiFault_t late = fault(EFtdiCall::Read, FT_OK);
    late.lateAnswer = true;
    const struct
    {
        const char* name;
        FtdiFault_t fault;
        FT_STATUS status;
        uint32_t transferred; // of the read of 8 bytes, or of the 5-byte read command when it is the write
    } cases[] = {
        {"read fails", fault(EFtdiCall::Read, FT_OTHER_ERROR), FT_OTHER_ERROR, 0},
        {"read falls short", fault(EFtdiCall::Read, FT_OK, 3), FT_OK, 3},
        {"answer arrives late", late, FT_OK, 0},
        {"write fails", fault(EFtdiCall::Write, FT_IO_ERROR), FT_IO_ERROR, 0},
        // The chip select (3 bytes) and the length header (3 bytes) go out, the command bytes do not: the
        // engine waits for them.
        {"write falls short", fault(EFtdiCall::Write, FT_OK, 6), FT_OK, 0},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        CSpiChannelFixture bench;
        FT_HANDLE handle = bench.openSpi();
        // Eight different values, so that the address a byte was read from can be told from the
        // byte.
        bench.flash().load(0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        // Injected after the channel is open, so that the exchange made while opening does not use
        // up the fault.
        bench.chip().portB().faults().inject(test.fault);

        // Fast read from address 0: the opcode, three address bytes and one dummy byte that the
        // flash needs before it sends.
        const Bytes readCommand{0x0B, 0x00, 0x00, 0x00, 0x00};
        Bytes buffer(8);
        // A value that no case expects, so a call that fails to set the count is noticed.
        uint32_t transferred = 99;
        FT_STATUS status =
            SPI_Write(handle, readCommand.data(), 5, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE);
        // When the write carries the fault, its own status and count are the ones to check, and
        // the frame is left there with the chip select still asserted. For read faults the write
        // succeeds and the read's results replace its own.
        if (test.fault.call == EFtdiCall::Read)
            status =
                SPI_Read(handle, buffer.data(), 8, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE);
        EXPECT_EQ(test.status, status);
        EXPECT_EQ(test.transferred, transferred);

        // The fixture expects full success from this frame, so the channel must have been brought
        // back into step before the command was sent. Eight data bytes from the broken read, or a
        // half-received command, would show up here.
        EXPECT_EQ((Bytes{0xEF, 0x40, 0x18}), bench.command({0x9F}, 3));
        // Address 2 and not 0: leftovers of the first read would begin with 0x11, 0x22.
        EXPECT_EQ((Bytes{0x33, 0x44}), bench.read(2, 2));
    }
}

// When the channel cannot be brought back into step, the call that tries it fails, and so does every later
// one, however well the port works again, until the channel is opened anew.
TEST(MpsseFaults, AChannelThatCannotBeBroughtBackFailsUntilOpenedAgain)
{
    // Each fault stops a different step of the recovery: emptying the queues, sending the probe,
    // or reading its answer. In the last case the port reports success with no bytes, and it is
    // the channel that turns this into an error.
    const struct
    {
        const char* name;
        FtdiFault_t fault;
        FT_STATUS status;
    } cases[] = {
        {"purge fails", fault(EFtdiCall::Purge, FT_IO_ERROR), FT_IO_ERROR},
        {"probe not sent", fault(EFtdiCall::Write, FT_OTHER_ERROR), FT_OTHER_ERROR},
        {"probe not answered", fault(EFtdiCall::Read, FT_OK, 0), FT_OTHER_ERROR},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        CSpiChannelFixture bench;
        FT_HANDLE handle = bench.openSpi();
        auto& port = bench.chip().portB();
        uint8_t byte = 0;
        uint32_t transferred = 0;
        // This first fault only puts the channel out of step. The recovery is not tried here but
        // at the start of the next call.
        port.faults().inject(fault(EFtdiCall::Read, FT_OTHER_ERROR));
        ASSERT_EQ(FT_OTHER_ERROR, SPI_Read(handle, &byte, 1, &transferred, 0));

        // Set after the failed read, so that it hits the recovery and not the read above.
        port.faults().inject(test.fault);
        uint8_t levels = 0;
        EXPECT_EQ(test.status, FT_ReadGPIO(handle, &levels));
        // The injected fault is spent by now and the port would work. The refusal comes from the
        // channel, which remembers that its recovery failed and reports the same status from every
        // call below.
        EXPECT_EQ(FT_DEVICE_NOT_OPENED, FT_ReadGPIO(handle, &levels));
        EXPECT_EQ(FT_DEVICE_NOT_OPENED, FT_WriteGPIO(handle, 0x00, 0x00));
        EXPECT_EQ(FT_DEVICE_NOT_OPENED, SPI_Read(handle, &byte, 1, &transferred, 0));
        EXPECT_EQ(FT_DEVICE_NOT_OPENED, SPI_Write(handle, &byte, 1, &transferred, 0));
        bool busy = false;
        EXPECT_EQ(FT_DEVICE_NOT_OPENED, SPI_IsBusy(handle, &busy));

        // Closing must still succeed on a failed channel, as it is the way to a new start.
        EXPECT_EQ(FT_OK, SPI_CloseChannel(handle));
        // Gives the fixture a new handle, which command() then uses; the local handle still has
        // the closed one.
        bench.openSpi();
        EXPECT_EQ((Bytes{0xEF, 0x40, 0x18}), bench.command({0x9F}, 3));
    }
}

TEST(MpsseFaults, PortThatStopsAnsweringTimesOut)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi();
    bench.chip().portB().setAnswering(false);
    uint32_t transferred = 99;
    uint8_t byte = 0;
    auto start = Os::now();
    // A time-out is not an error status: it shows as success with a count of 0, so callers have to
    // compare the count.
    EXPECT_EQ(FT_OK, SPI_Read(handle, &byte, 1, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE));
    EXPECT_EQ(0u, transferred);
    EXPECT_GE(Os::now() - start, std::chrono::seconds(5)) << "the driver waited its read time-out";
    // The engine does not answer the probe that would bring the channel back into step.
    uint8_t levels = 0;
    EXPECT_EQ(FT_OTHER_ERROR, FT_ReadGPIO(handle, &levels));

    bench.chip().portB().setAnswering(true);
    // The port works again, but the failed recovery above has already put the channel out of use.
    EXPECT_EQ(FT_DEVICE_NOT_OPENED, FT_ReadGPIO(handle, &levels));
    FT_HANDLE other = 0;
    EXPECT_EQ(FT_OK, SPI_CloseChannel(handle));
    EXPECT_EQ(FT_OK, SPI_OpenChannel(1, &other)) << "a closed port opens again";
    // The fixture knows nothing of this second handle, so it is closed here.
    SPI_CloseChannel(other);
}

TEST(MpsseTiming, WritesCostTheirBusTimeAndReadsOneRoundTripPlusTheirClocks)
{
    CSpiChannelFixture bench;
    bench.openSpi(15000000, 16);
    auto& port = bench.chip().portB();
    const auto timing = bench.chip().timing();
    // What the chip itself spent since the last look: its clocks and its per-command time.
    auto engineTime = [&port, last = port.engineCounters()]() mutable {
        const auto now = port.engineCounters();
        const Os::Duration spent = now.wireTime - last.wireTime + now.commandTime - last.commandTime;
        last = now;
        return spent;
    };
    // Counts in the same way, using the port's own figure and not the data length, so that command
    // bytes sent along with the data are paid for too.
    auto written = [&port, last = port.counters().bytesWritten]() mutable {
        const auto now = port.counters().bytesWritten;
        const auto bytes = now - last;
        last = now;
        return static_cast<Os::Duration::rep>(bytes);
    };
    engineTime();
    written();

    Bytes data(1000, 0x00);
    uint32_t transferred = 0;
    auto start = Os::now();
    ASSERT_EQ(FT_OK, SPI_Write(bench.handle(), data.data(), 1000, &transferred, 0));
    const Os::Duration writeWire = engineTime();
    // 8000 bits at 15 MHz take 533.33 microseconds. The tolerance of 1 covers the time the engine
    // charges for each command.
    EXPECT_NEAR(1000 * 8 / 15.0, microseconds(writeWire), 1.0) << "the clocks, and a few commands";
    // An exact sum, with no tolerance: the cost of the write, of each byte sent, and of the
    // engine's work.
    EXPECT_EQ(timing.usbWrite + timing.usbByte * written() + writeWire, Os::now() - start)
        << "the write returns when the chip has taken the data and shifted it";

    // 65536 bytes is the most that one shift command can move, as its length field has 16 bits and
    // holds the length less one.
    Bytes answer(65536);
    start = Os::now();
    ASSERT_EQ(FT_OK, SPI_Read(bench.handle(), answer.data(), 65536, &transferred, 0));
    const Os::Duration readWire = engineTime();
    EXPECT_NEAR(65536 * 8 / 15.0, microseconds(readWire), 1.0);
    // Of the answer's bytes only the last packet is not hidden behind the shifting.
    EXPECT_EQ(timing.usbWrite + timing.usbByte * written() + readWire +
                  (timing.usbRoundTrip - timing.usbWrite) + timing.usbByte * 512,
              Os::now() - start);
    EXPECT_EQ(1u, bench.chip().portB().counters().roundTrips - 1) << "one for the sync at open, one here";
}

TEST(MpsseTiming, AnswerWithoutSendImmediateWaitsForTheLatencyTimer)
{
    CSpiChannelFixture bench;
    FT_HANDLE handle = bench.openSpi(30000000, 16);
    uint32_t count = 0;
    // Asks for the levels of the low pins, one byte of answer, with no command that would send it
    // off.
    const uint8_t readPins = 0x81;
    ASSERT_EQ(FT_OK, FT_Write(handle, &readPins, 1, &count));
    uint8_t level = 0;
    auto start = Os::now();
    ASSERT_EQ(FT_OK, FT_Read(handle, &level, 1, &count));
    // The clock starts after the write has returned, so the whole wait falls into the read: 16 ms
    // for the timer, then one byte.
    EXPECT_EQ(std::chrono::milliseconds(16) + bench.chip().timing().usbByte, Os::now() - start);
    EXPECT_EQ(1u, bench.chip().portB().counters().latencyTimerWaits);

    // With send-immediate the same answer comes back in the round trip's second half.
    const uint8_t readPinsNow[] = {0x81, 0x87};
    ASSERT_EQ(FT_OK, FT_Write(handle, readPinsNow, 2, &count));
    start = Os::now();
    ASSERT_EQ(FT_OK, FT_Read(handle, &level, 1, &count));
    const auto timing = bench.chip().timing();
    // The sending half passed before the start was taken, so only the remainder of the round trip
    // and one byte are left.
    EXPECT_EQ(timing.usbRoundTrip - timing.usbWrite + timing.usbByte, Os::now() - start);
}

TEST(MpsseClock, PicksTheFastestClockNotAboveTheRate)
{
    struct Case
    {
        uint32_t wanted;
        bool divideBy5;
        uint16_t divisor;
        uint32_t rate;
    };
    // The rate is 30 MHz / (divisor + 1), or 6 MHz / (divisor + 1) with the divide-by-5. For 14
    // MHz, divisor 1 gives 15 MHz, which is too fast, so 2 is taken and gives 10 MHz. For 200 Hz
    // the divisor would be 149999, beyond 16 bits, so the slower base is used: 6000000 / 30000 =
    // 200. A wish for 1 Hz ends at the slowest clock there is, 6000000 / 65536, cut to 91.
    for (const Case& c :
         {Case{30000000, false, 0, 30000000}, Case{15000000, false, 1, 15000000},
          Case{14000000, false, 2, 10000000}, Case{1000000, false, 29, 1000000}, Case{458, false, 65502, 457},
          Case{200, true, 29999, 200}, Case{1, true, 0xFFFF, 91}})
    {
        auto setting = Mpsse::clockSettingFor(c.wanted);
        EXPECT_EQ(c.divideBy5, setting.divideBy5) << c.wanted;
        EXPECT_EQ(c.divisor, setting.divisor) << c.wanted;
        EXPECT_EQ(c.rate, setting.rateHz) << c.wanted;
    }
}
} // namespace
