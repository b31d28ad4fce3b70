// The FTDI module channel over the real lower libraries on a simulated module base board: the sequences each
// operation drives on the board, the failures of each step and the state they leave, the flash image a file
// becomes, FPGA configuration and boot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Common/ByteText.h"
#include "ModuleChannelFixture.h"
#include "Os/Os.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "Simulator/Module/ModuleFpga.h"
#include "TestSupport/KeptFlashBytes.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TransferFaults.h"

namespace
{
using namespace ModuleChannelTests;
using KivLib::ByteBuffer;
using Simulator::EModuleFpgaFamily;
using Lines = std::vector<std::string>;

// The end of an operation on port B once the port was open. The 0x69/0x68 line is the channel's
// own write of the idle pattern; the 0x00/0x00 line comes from the close call, as the step
// failures show: it is still there when the idle write fails and missing when the close fails.
const Lines kRestoredAndClosed = {"write B 0x69/0x68", "write B 0x00/0x00", "close B"};

// The flash frame around the operation's own flash commands.
const Lines kFlashFrame = {"open B",
                           "write B 0x7D/0x49",
                           "sleep 1 ms",
                           "write B 0x7D/0x41",
                           "sleep 2 ms",
                           "write B 0x7D/0x49",
                           "sleep 2 ms",
                           "write B 0x69/0x68",
                           "write B 0x00/0x00",
                           "close B"};

// Gives a repeatable pattern: 7, 20, 33 and so on, modulo 256. As 13 is odd, no value repeats
// within 256 bytes, so shifted or swapped data shows up in a comparison.
ByteBuffer Payload(std::size_t size)
{
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return bytes;
}

// Any vendor other than Altera gets a Xilinx-like image. The header goes in front of the image and
// the pad behind it, the parts that some flash file names have trimmed.
ByteBuffer Image(EFpgaVendor vendor, std::size_t payload = 100, std::size_t header = 0, std::size_t pad = 0)
{
    return Simulator::makeModuleFpgaImage(vendor == FpgaVendorAltera ? EModuleFpgaFamily::AlteraLike
                                                                     : EModuleFpgaFamily::XilinxLike,
                                          Payload(payload), header, pad);
}

bool EndsWith(const Lines& lines, const Lines& tail)
{
    // The size is compared first, because stepping back from the end by more lines than exist
    // would be undefined behaviour. An empty tail matches any trace.
    return lines.size() >= tail.size() && std::equal(tail.begin(), tail.end(), lines.end() - tail.size());
}

// ---- Golden sequences ------------------------------------------------------------------------------------

TEST(FtdiModuleChannelSequences, FlashFrameAroundEveryFlashOperation)
{
    CModuleChannelFixture module;
    TestSupport::CScratchFolder scratch;
    ByteBuffer read(16);
    // Each entry is a different public flash operation with valid arguments. The order matters
    // little except for the last check: nothing after the pattern test writes to 0x1000.
    std::vector<std::function<KIVLIB_RESULT()>> operations = {
        [&] { return module.channel->EraseSpiFlashPartial(0, 4096, false); },
        [&] { return module.channel->ReadSpiFlash(0x100, 16, read.data()); },
        [&] {
            return module.channel->ProgramSpiFlash(0, 4, ByteBuffer{1, 2, 3, 4}, 0, false, true, false, 0);
        },
        [&] { return module.channel->TestSpiFlash(0x1000, 256, false, TestPatternAllOnes); },
        [&] { return module.channel->ReadSpiFlashToFile(0, 64, scratch.file("read.bin")); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i)
    {
        // The trace accumulates over the life of the board, so it is emptied for each operation to
        // be judged alone.
        module.module.board->clearTrace();
        EXPECT_EQ(KIVLIB_SUCCESS, operations[i]()) << "operation " << i;
        EXPECT_EQ(kFlashFrame, module.ControlTrace()) << "operation " << i;
        // The control trace leaves out the flash's own commands and the full trace keeps them. A
        // longer full trace therefore proves that the operation did reach the flash inside its
        // frame.
        EXPECT_GT(module.Trace().size(), kFlashFrame.size()) << "the flash saw no command in operation " << i;
    }
    // The all-ones pattern stays in the flash after its test. It equals the erased state, so 256
    // bytes of 0xFF are expected.
    EXPECT_EQ(ByteBuffer(256, 0xFF), module.module.board->flash()->contents(0x1000, 256));
}

TEST(FtdiModuleChannelSequences, XilinxConfiguration)
{
    CModuleChannelFixture module;
    // The whole trace is compared, so the order and lengths of the waits are fixed along with the
    // pin writes. The two reads differ in one bit, 0x02, which is low before the image is sent and
    // high afterwards.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramFpga(Image(FpgaVendorXilinx)));
    // 100 payload bytes, 16 of 0xFF, sync word and length, then the one start-up byte that releases select.
    EXPECT_EQ((Lines{"open B", "write B 0x79/0x51", "sleep 10 ms", "write B 0x79/0x59", "sleep 10 ms",
                     "read B 0xFD", "sleep 10 ms", "spi fpga 125 select release", "sleep 500 ms",
                     "read B 0xFF", "write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
              module.Trace());
    EXPECT_TRUE(module.module.board->fpga()->done());
}

TEST(FtdiModuleChannelSequences, AlteraConfiguration)
{
    CModuleChannelFixture module(ModuleTypeFpga, FpgaVendorAltera);
    // Here select is held after the first 117 bytes, the lines are read, and a separate single
    // byte releases it. The Xilinx sequence instead sends its last byte before it reads the lines.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramFpga(Image(FpgaVendorAltera, 100, 0, 8)));
    EXPECT_EQ((Lines{"open B", "write B 0x79/0x51", "sleep 10 ms", "write B 0x79/0x59", "sleep 10 ms",
                     "read B 0xFD", "sleep 10 ms", "spi fpga 117 select", "read B 0xFF", "spi fpga 1 release",
                     "write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
              module.Trace());
}

TEST(FtdiModuleChannelSequences, BootI2cEepromJtagAndPortCycle)
{
    CModuleChannelFixture module;
    // The flash must hold an image before the boot, or the lines would never show success and the
    // read would repeat until the time-out.
    module.module.board->flash()->load(0, Image(FpgaVendorXilinx));

    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->BootFpgaFromSpiFlash(1000));
    // The image has booted by the end of the two fixed waits, so one read is enough and the 1000
    // ms time-out is not used.
    EXPECT_EQ((Lines{"open B", "write B 0x79/0x21", "sleep 500 ms", "write B 0x79/0x29", "sleep 500 ms",
                     "read B 0xFF", "write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
              module.Trace());

    module.module.board->clearTrace();
    ByteBuffer type;
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->OpenI2cAccess(400000));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->I2cRead(0x0D, 0x28, 5, 1, type));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CloseI2cAccess());
    // I2C transfers leave no lines of their own in this trace; it shows just the set-up and
    // release of the pins. The read itself is proved by the byte compared below.
    EXPECT_EQ((Lines{"open B", "write B 0x69/0x21", "write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
              module.Trace());
    EXPECT_EQ(ByteBuffer{29}, type);

    module.module.board->clearTrace();
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ClearEeprom());
    // The sleep is the chip driver's: the secret load and one secured write.
    EXPECT_EQ((Lines{"open B", "write B 0x69/0x21", "sleep 3048 ms", "write B 0x69/0x68", "write B 0x00/0x00",
                     "close B"}),
              module.Trace());
    // The chip's memory is inspected directly, because the trace cannot tell whether the secured
    // write arrived.
    const auto memory = module.eepromChip->memory();
    EXPECT_EQ((ByteBuffer{0x00, 0xC0, 0xFF, 0xEE, 0, 0, 0, 0}),
              ByteBuffer(memory.begin(), memory.begin() + 8));

    module.module.board->clearTrace();
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->OpenJtagAccess(1000000));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CloseJtagAccess());
    // JTAG works on port A while the other operations use port B. The pattern 0x69/0x68 is the
    // only one driven before the close, so opening and closing without a transfer disturbs no
    // other line.
    EXPECT_EQ((Lines{"open A", "write A 0x69/0x68", "write A 0x69/0x68", "write A 0x00/0x00", "close A"}),
              module.Trace());

    module.module.board->clearTrace();
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CyclePort(true));
    Lines cycle = module.Trace();
    // Lines that begin with "s" are the waits; they are removed because just the order of opens
    // and closes matters here. Reading the first character needs every line to be non-empty.
    cycle.erase(
        std::remove_if(cycle.begin(), cycle.end(), [](const std::string& line) { return line[0] == 's'; }),
        cycle.end());
    EXPECT_EQ((Lines{"open B", "close B", "open B", "close B"}), cycle);
}

// ---- Step failures ---------------------------------------------------------------------------------------

// Fails the n-th call (from 1) of one named lower call, then behaves.
struct FailPlan_t
{
    // With the default empty name no call matches, so a wrapper behaves normally until its plan is
    // set.
    std::string call;
    int occurrence = 1;
    int seen = 0;
    // The name is tested first, so other calls do not advance the counter. Once the counter has
    // passed the chosen occurrence it no longer equals it, which makes the failure happen exactly
    // once.
    bool Fails(const char* name) { return call == name && ++seen == occurrence; }
};

// The lower library's failure code. The tests expect KIVLIB codes, so the module channel has to
// translate this one according to the step that failed.
constexpr PELLIX_RESULT kInjected = 0x8000000Fu;

// Both failing wrappers need the same overrides over different bases, so the macro expects the
// class to define Base. An injected failure returns without calling the base, so the board sees
// nothing of that step; a failed CloseChannel therefore leaves the port open.
#define KIV_FAILABLE_BASE_CALLS                                                                              \
    PELLIX_RESULT OpenChannel() override                                                                     \
    {                                                                                                        \
        return plan.Fails("OpenChannel") ? kInjected : Base::OpenChannel();                                  \
    }                                                                                                        \
    PELLIX_RESULT CloseChannel() override                                                                    \
    {                                                                                                        \
        if (plan.Fails("CloseChannel"))                                                                      \
            return kInjected;                                                                                \
        return Base::CloseChannel();                                                                         \
    }                                                                                                        \
    PELLIX_RESULT SetGpioInitialStates(std::uint8_t d, std::uint8_t l) override                              \
    {                                                                                                        \
        return plan.Fails("SetGpioInitialStates") ? kInjected : Base::SetGpioInitialStates(d, l);            \
    }                                                                                                        \
    PELLIX_RESULT WriteGpio(std::uint8_t d, std::uint8_t l) override                                         \
    {                                                                                                        \
        return plan.Fails("WriteGpio") ? kInjected : Base::WriteGpio(d, l);                                  \
    }                                                                                                        \
    PELLIX_RESULT ReadGpio(std::uint8_t* levels) override                                                    \
    {                                                                                                        \
        return plan.Fails("ReadGpio") ? kInjected : Base::ReadGpio(levels);                                  \
    }                                                                                                        \
    PELLIX_RESULT Spi_SetClockRate(std::uint32_t hz) override                                                \
    {                                                                                                        \
        return plan.Fails("Spi_SetClockRate") ? kInjected : Base::Spi_SetClockRate(hz);                      \
    }                                                                                                        \
    PELLIX_RESULT Spi_Write(const Pellix::ByteBuffer& data, std::uint32_t length, bool select, bool release) \
        override                                                                                             \
    {                                                                                                        \
        return plan.Fails("Spi_Write") ? kInjected : Base::Spi_Write(data, length, select, release);         \
    }                                                                                                        \
    FailPlan_t plan;

// Stands in for the plain SPI channel that FPGA configuration uses; it adds nothing to the shared
// overrides.
class CFailingSpi : public Pellix::CFtdiSpiChannelApi
{
    using Base = Pellix::CFtdiSpiChannelApi;

public:
    KIV_FAILABLE_BASE_CALLS
};

// Stands in for the SPI flash channel and can also fail the two flash calls that programming from
// a file passes through.
class CFailingSpiFlash : public Pellix::CFtdiSpiFlashChannelApi
{
    using Base = Pellix::CFtdiSpiFlashChannelApi;

public:
    KIV_FAILABLE_BASE_CALLS
    PELLIX_RESULT SpiFlash_SetDataWidth(ESpiFlashDataWidth width) override
    {
        return plan.Fails("SpiFlash_SetDataWidth") ? kInjected : Base::SpiFlash_SetDataWidth(width);
    }
    // Failing here keeps the file from being programmed at all, while the port is open and the
    // pins are already driven.
    PELLIX_RESULT SpiFlash_ProgramFromFile(std::uint32_t address, const std::string& path, bool preserve,
                                           bool verify) override
    {
        return plan.Fails("SpiFlash_ProgramFromFile")
                   ? kInjected
                   : Base::SpiFlash_ProgramFromFile(address, path, preserve, verify);
    }
};

template <typename Wrapper>
std::shared_ptr<Wrapper> MakeFailing(Pellix::IFtdiEnumeratorApi& enumerator, std::uint8_t index,
                                     EFtdiChannelType kind, const std::string& call, int occurrence)
{
    // The deleter calls Release instead of delete, so the wrapper ends its life through the lower
    // library's own interface.
    std::shared_ptr<Wrapper> wrapper(new Wrapper, [](Wrapper* owned) { owned->Release(); });
    // The enumerator attaches the wrapper to the simulated device at this index. A failure is
    // recorded but does not stop the test, as the function has to return a pointer.
    EXPECT_EQ(PELLIX_SUCCESS, enumerator.CreateChannel(wrapper.get(), index, kind));
    // The plan is filled in after creation, so calls made while the channel is being created
    // neither fail nor count.
    wrapper->plan.call = call;
    wrapper->plan.occurrence = occurrence;
    return wrapper;
}

// One row of a failure table: which lower call fails, at which occurrence, and the code the module
// channel must give for it.
struct StepFailure_t
{
    const char* call;
    int occurrence;
    KIVLIB_RESULT expected;
    bool opened; // whether the port was opened, and so must be left idle and closed
};

TEST(FtdiModuleChannelFailures, FlashStepsReturnTheirCodeAndLeaveTheChannelIdleAndClosed)
{
    // The rows follow the order of the operation. Clock rate and initial pin states are set before
    // the port opens, so the first three failures leave no trace. Of the five pin writes in the
    // flash frame, opening makes the first and closing the last; the three in between, 0x7D/0x41,
    // 0x7D/0x49 and 0x69/0x68, are the WriteGpio calls counted here.
    const StepFailure_t cases[] = {
        {"Spi_SetClockRate", 1, KIVLIB_ERROR_FTDI_CONFIGURE, false},
        {"SetGpioInitialStates", 1, KIVLIB_ERROR_FTDI_SET_GPIO, false},
        {"OpenChannel", 1, KIVLIB_ERROR_FTDI_OPEN_CHANNEL, false},
        {"WriteGpio", 1, KIVLIB_ERROR_FTDI_SET_GPIO, true}, // first half of the pulse
        {"WriteGpio", 2, KIVLIB_ERROR_FTDI_SET_GPIO, true}, // second half of the pulse
        {"SpiFlash_SetDataWidth", 1, KIVLIB_ERROR_SET_FLASH_DATA_WIDTH, true},
        {"SpiFlash_ProgramFromFile", 1, KIVLIB_ERROR_PROGRAM_FLASH, true},
        {"WriteGpio", 3, KIVLIB_ERROR_FTDI_SET_GPIO, true}, // the idle pattern: the close still runs
        {"CloseChannel", 1, KIVLIB_ERROR_FTDI_CLOSE_CHANNEL, true},
    };
    TestSupport::CScratchFolder scratch;
    std::string file = scratch.file("image.bin");
    TestSupport::WriteBytes(file, Payload(300));
    for (const auto& step : cases)
    {
        SCOPED_TRACE(std::string(step.call) + " #" + std::to_string(step.occurrence));
        // On an SoC module the file goes to the lower library by its path, which is what makes
        // SpiFlash_ProgramFromFile reachable for a failure.
        CModuleChannelFixture module(ModuleTypeSoc, FpgaVendorXilinx);
        auto failing = MakeFailing<CFailingSpiFlash>(*module.enumerator, module.portB,
                                                     FtdiChannelTypeSpiFlash, step.call, step.occurrence);
        // Only the flash channel is replaced in this copy; the others, and the fixture's own
        // module channel, stay as they were.
        auto channels = module.channels;
        channels.spiFlash = failing;
        KivLib::CFtdiModuleChannel channel(
            channels, Descriptor(ModuleTypeSoc, FpgaVendorXilinx, module.portB), module.eeprom);

        EXPECT_EQ(step.expected,
                  channel.ProgramSpiFlashFromFile(0, file, SpiFlashDataWidthX4, false, false, false, 0));
        Lines trace = module.ControlTrace();
        if (step.opened)
        {
            // A failed close removes both the 0x00/0x00 write and the close line, so the idle
            // pattern is the last thing to be seen.
            Lines tail = step.expected == KIVLIB_ERROR_FTDI_CLOSE_CHANNEL ? Lines{"write B 0x69/0x68"}
                                                                          : kRestoredAndClosed;
            // When the idle pattern itself fails, its line is missing but the close must still
            // follow.
            if (std::string(step.call) == "WriteGpio" && step.occurrence == 3)
                tail = {"write B 0x00/0x00", "close B"};
            EXPECT_TRUE(EndsWith(trace, tail)) << ::testing::PrintToString(trace);
        }
        else
        {
            // The port was never opened, so there is nothing to restore and no pin may have been
            // driven.
            EXPECT_EQ(Lines{}, trace);
        }
        if (std::string(step.call) == "SpiFlash_SetDataWidth")
        {
            // Programming must not go on with a data width that was not accepted. The file's first
            // byte is 7, so four bytes of 0xFF show that nothing was written.
            EXPECT_EQ(ByteBuffer(4, 0xFF), module.module.board->flash()->contents(0, 4))
                << "programmed anyway";
        }

        // The channel is usable at once, unless the library itself would not close it.
        if (step.expected == KIVLIB_ERROR_FTDI_CLOSE_CHANNEL)
            continue;
        module.module.board->clearTrace();
        // The plan has used up its one failure, so this erase must run the complete frame;
        // anything left over from the failed operation would change the trace.
        EXPECT_EQ(KIVLIB_SUCCESS, channel.EraseSpiFlashPartial(0, 4096, false));
        EXPECT_EQ(kFlashFrame, module.ControlTrace());
    }
}

TEST(FtdiModuleChannelFailures, FpgaStepsReturnTheirCodeAndReleaseTheFpga)
{
    // The first ReadGpio comes before the image and the second after it. The two Spi_Write calls
    // are the image and the single start-up byte; they appear as one 125-byte line in the trace
    // because select stays active between them.
    const StepFailure_t cases[] = {
        {"Spi_SetClockRate", 1, KIVLIB_ERROR_FTDI_CONFIGURE, false},
        {"OpenChannel", 1, KIVLIB_ERROR_FTDI_OPEN_CHANNEL, false},
        {"WriteGpio", 1, KIVLIB_ERROR_FTDI_SET_GPIO, true},
        {"ReadGpio", 1, KIVLIB_ERROR_FTDI_READ_GPIO, true},
        {"Spi_Write", 1, KIVLIB_ERROR_PROGRAM_FPGA, true},
        {"Spi_Write", 2, KIVLIB_ERROR_PROGRAM_FPGA, true},
        {"ReadGpio", 2, KIVLIB_ERROR_FTDI_READ_GPIO, true},
    };
    for (const auto& step : cases)
    {
        SCOPED_TRACE(std::string(step.call) + " #" + std::to_string(step.occurrence));
        CModuleChannelFixture module;
        auto channels = module.channels;
        // The wrapper takes the place of the plain SPI channel, since FPGA configuration does not
        // go through the flash channel.
        channels.spi = MakeFailing<CFailingSpi>(*module.enumerator, module.portB, FtdiChannelTypeSpi,
                                                step.call, step.occurrence);
        KivLib::CFtdiModuleChannel channel(
            channels, Descriptor(ModuleTypeFpga, FpgaVendorXilinx, module.portB), module.eeprom);
        EXPECT_EQ(step.expected, channel.ProgramFpga(Image(FpgaVendorXilinx)));
        // Even a failure in the middle of the image has to end with the idle pattern and the
        // close, so the FPGA's pins are not left driven.
        if (step.opened)
            EXPECT_TRUE(EndsWith(module.Trace(), kRestoredAndClosed))
                << ::testing::PrintToString(module.Trace());
        else
            EXPECT_EQ(Lines{}, module.Trace());

        // The channel's set-up is accepted again and the FPGA configures.
        EXPECT_EQ(KIVLIB_SUCCESS, channel.ProgramFpga(Image(FpgaVendorXilinx)));
    }
}

TEST(FtdiModuleChannelFailures, EmptyTestsAndErasesLeaveTheChannelUsable)
{
    CModuleChannelFixture module;
    // A length of zero is reported as a failed test, yet the frame still runs to its end, so the
    // error is returned without leaving the port open.
    EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH, module.channel->TestSpiFlash(0, 0, false, TestPatternAllOnes));
    EXPECT_EQ(kFlashFrame, module.ControlTrace());
    // 7 is not a known test pattern and is answered with the same code as the empty test.
    EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH, module.channel->TestSpiFlash(0, 256, false, 7));
    // The result is not checked on purpose: whatever an empty erase returns, the next operation
    // has to work.
    module.channel->EraseSpiFlashPartial(0, 0, false);

    module.module.board->clearTrace();
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->TestSpiFlash(0, 256, false, TestPatternIncrementing));
    EXPECT_EQ(kFlashFrame, module.ControlTrace());
    // 256 bytes hold exactly one run of the pattern, 0 to 255, so each byte equals its offset.
    ByteBuffer incrementing(256);
    for (std::size_t i = 0; i < 256; ++i)
        incrementing[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(incrementing, module.module.board->flash()->contents(0, 256));
}

// One USB transfer fails while the flash erases, in a program or an erase that keeps the bytes around its
// range: the step reports its failure, and the kept bytes are back in the flash once it has finished
// erasing.
TEST(FtdiModuleChannelFailures, KeptBoundaryBytesAreWrittenBackAfterOneFailedTransferWhileTheFlashErases)
{
    // Four 4 KiB sectors from 0x11000 are erased; the failure falls into the erase of the last one, which
    // holds the tail.
    constexpr std::uint32_t kStart = 0x11234;
    // The range ends at 0x1468A, inside the sector that runs to 0x15000. An erase of whole sectors
    // therefore touches 0x234 bytes before the range and 0x976 bytes after it, and these are the
    // two ranges to be kept.
    constexpr std::uint32_t kLength = 0x3456;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> kept = {{0x11000, kStart},
                                                                       {kStart + kLength, 0x15000}};
    // Reads and writes fail in different places of the transfer, so each is tried both for a
    // program and for an erase.
    const struct
    {
        bool program; // else an erase
        Simulator::EFtdiCall call;
    } cases[] = {{true, Simulator::EFtdiCall::Read},
                 {true, Simulator::EFtdiCall::Write},
                 {false, Simulator::EFtdiCall::Read},
                 {false, Simulator::EFtdiCall::Write}};
    for (const auto& operation : cases)
    {
        SCOPED_TRACE(std::string(operation.program ? "program, " : "erase, ") +
                     (operation.call == Simulator::EFtdiCall::Read ? "read fails" : "write fails"));
        CModuleChannelFixture module;
        TestSupport::CScratchFolder appData;
        // Points APPDATA at the scratch folder, so a saved copy of flash bytes would land there
        // and not in the user's own folder. The folder is declared first, so the setting is
        // restored before the folder goes away.
        TestSupport::CScopedEnvironment appDataSetting("APPDATA", appData.path());
        const auto& flash = module.module.board->flash();
        // 128 KiB of known data cover the range and its surroundings, so lost bytes cannot be
        // mistaken for erased flash.
        const ByteBuffer old = Payload(0x20000);
        flash->load(0, old);
        TestSupport::CFailureWhileErasing failure(module.module.ft2232h->portB(), operation.call,
                                                  ProgressOperationSpiFlashErase, 3);
        // The failure object learns of the erase through the progress callback, so it has to be
        // registered before the operation starts, with the object itself as the user pointer.
        ASSERT_EQ(KIVLIB_SUCCESS,
                  module.channel->SetProgressCallbackFunction(
                      ProgressOperationSpiFlashErase, &TestSupport::CFailureWhileErasing::Report, &failure));

        // Both operations are asked to keep the bytes around the range; the program passes that as
        // the first of its flags.
        const KIVLIB_RESULT result =
            operation.program
                ? module.channel->ProgramSpiFlash(kStart, kLength, Payload(kLength), 0, true, true, false, 0)
                : module.channel->EraseSpiFlashPartial(kStart, kLength, true);
        // If the failure was never armed, the operation met no fault and the checks below would
        // prove nothing.
        ASSERT_TRUE(failure.Armed());
        EXPECT_EQ(operation.program ? KIVLIB_ERROR_PROGRAM_FLASH : KIVLIB_ERROR_ERASE_FLASH, result);
        // Flash ignores most commands while it erases, so a write-back sent too early would be
        // lost without an error. The counter must stay at zero to show that the write-back waited.
        EXPECT_EQ(0u, flash->counters().ignoredWhileBusy) << "written back while the flash was busy";
        for (const auto& [begin, end] : kept)
        {
            SCOPED_TRACE(begin);
            const ByteBuffer bytes(old.begin() + begin, old.begin() + end);
            EXPECT_EQ(bytes, flash->contents(begin, end - begin));
            // No copy may remain in the application data folder once the bytes are back in the
            // flash; the lookup must therefore give an empty buffer.
            EXPECT_EQ(ByteBuffer(), TestSupport::SavedFlashCopy(appData.path(), "Pellix", begin))
                << "saved although written back";
        }
    }
}

TEST(FtdiModuleChannelFailures, AReadBackFileThatCannotBeWrittenFailsWithItsOwnCode)
{
    CModuleChannelFixture module;
    TestSupport::CScratchFolder scratch;
    // The folder "none" does not exist, so the file cannot be created. The flash frame must still
    // be complete.
    EXPECT_EQ(KIVLIB_ERROR_FILE_WRITE,
              module.channel->ReadSpiFlashToFile(0, 64, scratch.file("none/read.bin")));
    EXPECT_EQ(kFlashFrame, module.ControlTrace());
    // At 16 MiB the flash read itself fails although the file could be written, so the two causes
    // stay distinguishable by their codes.
    EXPECT_EQ(KIVLIB_ERROR_READ_FLASH,
              module.channel->ReadSpiFlashToFile(16u << 20, 64, scratch.file("read.bin")));
}

// ---- The flash image a file becomes ----------------------------------------------------------------------

TEST(FtdiModuleChannelFlashFiles, EachModuleAndFileNameProgramsItsImage)
{
    // The 40 header bytes are what a trimmed .bit file loses: the expected flash content starts at
    // offset 40 of the file.
    const ByteBuffer xilinxFile = Image(FpgaVendorXilinx, 64, 40);
    ByteBuffer xilinxTrimmed(xilinxFile.begin() + 40, xilinxFile.end());
    const ByteBuffer alteraFile = Image(FpgaVendorAltera, 64, 0, 30);
    // The expected Altera content is built by hand: the 30 pad bytes are dropped, the bits in each
    // byte are reversed, so that 0x07 becomes 0xE0, and 256 bytes of 0xFF follow.
    ByteBuffer alteraFlash;
    for (std::size_t i = 0; i < alteraFile.size() - 30; ++i)
        alteraFlash.push_back(Common::reverseBits(alteraFile[i]));
    alteraFlash.insert(alteraFlash.end(), 256, 0xFF);

    // The table refers to the buffers above instead of copying them, so they must outlive it.
    struct Case_t
    {
        const char* name;
        EModuleType type;
        EFpgaVendor vendor;
        const char* fileName;
        const ByteBuffer& file;
        const ByteBuffer& flash;
    } cases[] = {
        {"Xilinx .bit trimmed", ModuleTypeFpga, FpgaVendorXilinx, "design.bit", xilinxFile, xilinxTrimmed},
        {"Xilinx .BIT by path", ModuleTypeFpga, FpgaVendorXilinx, "design.BIT", xilinxFile, xilinxFile},
        {"Xilinx .bin by path", ModuleTypeFpga, FpgaVendorXilinx, "design.bin", xilinxFile, xilinxFile},
        {"Altera reversed and padded", ModuleTypeFpga, FpgaVendorAltera, "design.rbf", alteraFile,
         alteraFlash},
        {"SoC by path", ModuleTypeSoc, FpgaVendorXilinx, "boot.bit", xilinxFile, xilinxFile},
        {"SoC Altera by path", ModuleTypeSoc, FpgaVendorAltera, "boot.bin", alteraFile, alteraFile},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // A new board for each row starts with erased flash, so the content found can only come
        // from this row's file.
        CModuleChannelFixture module(entry.type, entry.vendor);
        TestSupport::CScratchFolder scratch;
        std::string path = scratch.file(entry.fileName);
        TestSupport::WriteBytes(path, entry.file);
        TestSupport::CLogCapture log;
        EXPECT_EQ(KIVLIB_SUCCESS,
                  module.channel->ProgramSpiFlashFromFile(0x10000, path, 2, false, true, false, 0));
        EXPECT_EQ(entry.flash, module.module.board->flash()->contents(0x10000, entry.flash.size()));
        // The byte right behind the expected content must still be erased, which catches an image
        // that was written too long.
        EXPECT_EQ(0xFF, module.module.board->flash()->contents(0x10000 + entry.flash.size(), 1)[0]);
        EXPECT_TRUE(log.contains("Module SN1234: Programming SPI flash from file (" + path + ")"));
    }

    CModuleChannelFixture module;
    TestSupport::CLogCapture log;
    EXPECT_EQ(KIVLIB_ERROR_FILE_NOT_FOUND, module.channel->ProgramSpiFlashFromFile(
                                               0, "/nonexistent/design.bit", 0, false, false, false, 0));
    EXPECT_TRUE(log.contains("Module SN1234: Programming SPI flash aborted - file could not be found"));
    // The file is looked for before the port is opened, so a wrong path drives nothing on the
    // board.
    EXPECT_EQ(Lines{}, module.Trace());
}

// ---- FPGA configuration and boot -------------------------------------------------------------------------

TEST(FtdiModuleChannelFpga, ConfigurationOfEitherVendorGivesDoneOrItsFailure)
{
    for (EFpgaVendor vendor : {FpgaVendorXilinx, FpgaVendorAltera})
    {
        SCOPED_TRACE(vendor);
        CModuleChannelFixture module(ModuleTypeFpga, vendor);
        TestSupport::CLogCapture log;
        EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramFpga(Image(vendor)));
        EXPECT_EQ(1u, module.module.board->fpga()->configurations());
        // The logged sizes are those of the whole image: 100 payload bytes plus 24 for the
        // Xilinx-like one and plus 8 for the Altera-like one.
        EXPECT_TRUE(log.contains(vendor == FpgaVendorXilinx
                                     ? "Module SN1234: Programming Xilinx FPGA (124 bytes"
                                     : "Module SN1234: Programming Altera FPGA (108 bytes"));

        // The other vendor's image has no sync word this part knows.
        ByteBuffer wrong = Image(vendor == FpgaVendorXilinx ? FpgaVendorAltera : FpgaVendorXilinx);
        // The log is emptied so that the search below can match just the lines of the failing
        // attempt.
        log.clear();
        EXPECT_EQ(KIVLIB_ERROR_BOOT_FPGA, module.channel->ProgramFpga(wrong));
        EXPECT_FALSE(module.module.board->fpga()->done());
        // INIT_N still reads high on the Xilinx part after the wrong image, so this exact text
        // must appear for it. For Altera it must not appear, which the comparison of two booleans
        // checks in the same line.
        EXPECT_EQ(vendor == FpgaVendorXilinx,
                  log.contains(
                      "Module SN1234: FPGA failed to boot (FPGA_DONE pin = false, FPGA_INIT_N pin = true)"));
        // A failed configuration must also give the pins back, although no lower call has returned
        // an error here.
        EXPECT_TRUE(EndsWith(module.Trace(), kRestoredAndClosed));
    }

    CModuleChannelFixture unknownVendor(ModuleTypeFpga, 3);
    // Vendor 3 is neither of the two known ones. It is refused before the port opens, so the trace
    // stays empty.
    EXPECT_EQ(KIVLIB_ERROR_UNSUPPORTED_FPGA_VENDOR,
              unknownVendor.channel->ProgramFpga(Image(FpgaVendorXilinx)));
    EXPECT_EQ(Lines{}, unknownVendor.Trace());
}

TEST(FtdiModuleChannelFpga, BoardFaultsEndConfigurationWithTheFailureCode)
{
    struct Case_t
    {
        const char* name;
        bool initNeverRises;
        bool doneNeverRises;
        bool rejectsImages;
    } cases[] = {{"INIT_N never rises", true, false, false},
                 {"DONE never rises", false, true, false},
                 {"image rejected", false, false, true}};
    for (const auto& fault : cases)
    {
        SCOPED_TRACE(fault.name);
        // Each row alters a default board description before the fixture is built from it, so
        // exactly one fault is active.
        auto board = BoardFor(FpgaVendorXilinx);
        board.fpga.initNeverRises = fault.initNeverRises;
        board.fpga.doneNeverRises = fault.doneNeverRises;
        board.fpga.rejectsImages = fault.rejectsImages;
        CModuleChannelFixture module(ModuleTypeFpga, FpgaVendorXilinx, board);
        // The slept time is a running total over the whole process, so only its growth says
        // something about this call.
        Os::Duration before = Os::totalSlept();
        EXPECT_EQ(KIVLIB_ERROR_BOOT_FPGA, module.channel->ProgramFpga(Image(FpgaVendorXilinx)));
        // Bounds the wait for an INIT_N that never comes. The fixed waits of the sequence add up
        // to 530 ms, three of 10 and one of 500, so 600 above the limit leaves a small margin.
        EXPECT_LE(Os::totalSlept() - before, std::chrono::milliseconds(KivLib::kInitWaitLimitMs + 600));
        EXPECT_TRUE(EndsWith(module.Trace(), kRestoredAndClosed));
    }
}

TEST(FtdiModuleChannelFpga, BootAfterProgrammingAValidImageRaisesDone)
{
    CModuleChannelFixture module;
    TestSupport::CLogCapture log;
    ByteBuffer image = Image(FpgaVendorXilinx, 4000);
    // The last two arguments ask for a boot after programming and give it 2000 ms. Success
    // therefore needs the programmed image to be found by the FPGA, not just accepted by the
    // flash.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramSpiFlash(0, static_cast<std::uint32_t>(image.size()),
                                                              image, 0, false, true, true, 2000));
    EXPECT_TRUE(module.module.board->fpga()->done());
    EXPECT_TRUE(log.contains("Module SN1234: Booted from SPI flash in "));
}

TEST(FtdiModuleChannelFpga, BootTimeOutOfZeroReadsTheLinesOnce)
{
    auto board = BoardFor(FpgaVendorXilinx);
    // Five seconds are far longer than the two fixed waits of 500 ms, so the image is valid but
    // cannot be ready when the lines are read.
    board.fpga.bootDelay = std::chrono::seconds(5);
    CModuleChannelFixture module(ModuleTypeFpga, FpgaVendorXilinx, board);
    module.module.board->flash()->load(0, Image(FpgaVendorXilinx));
    TestSupport::CLogCapture log;
    EXPECT_EQ(KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT, module.channel->BootFpgaFromSpiFlash(0));
    Lines trace = module.Trace();
    // A time-out of zero must still look at the lines once before it gives up, and must not read
    // again. The search at position 0 makes this a test for lines that begin with "read".
    EXPECT_EQ(1, std::count_if(trace.begin(), trace.end(),
                               [](const std::string& l) { return l.rfind("read", 0) == 0; }));
    EXPECT_TRUE(EndsWith(trace, kRestoredAndClosed));
    EXPECT_TRUE(log.contains("Could not boot from SPI flash (the DONE pin is low), boot timed out"));

    // An erased flash never boots; the wait ends at its time-out.
    CModuleChannelFixture erased;
    Os::Duration start = Os::now();
    EXPECT_EQ(KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT, erased.channel->BootFpgaFromSpiFlash(300));
    // The bound is the sum of the two fixed 500 ms waits, the 300 ms time-out and 50 ms of slack
    // for the last polling step.
    EXPECT_LT(Os::now() - start, std::chrono::milliseconds(1000 + 300 + 50));
}

// ---- Progress, I2C and channel creation ------------------------------------------------------------------

TEST(FtdiModuleChannelProgress, ReportsUnderTheModuleOperationOfTheLatestRegistration)
{
    CModuleChannelFixture module;
    std::map<int, int> first, second;
    // Counts reports by operation in the map passed as user data. The lambda captures nothing, so
    // it converts to the plain function pointer a callback needs.
    auto count = [](int operation, int, int, void* user) {
        ++(*static_cast<std::map<int, int>*>(user))[operation];
    };
    // Operation 2 is registered twice, and the second registration must replace the first rather
    // than add to it. Operation 9 is accepted too, but no report may arrive for it.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(2, count, &first));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(2, count, &second));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(1, count, &second));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(9, count, &first));
    ByteBuffer data = Payload(5000);
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramSpiFlash(0, 5000, data, 0, false, false, false, 0));
    // The first map would get an entry from the replaced registration as well as from operation 9,
    // so one check covers both.
    EXPECT_TRUE(first.empty());
    // Looking up a missing operation inserts a count of 0, so a report that never came fails the
    // comparison.
    EXPECT_GT(second[2], 0);
    EXPECT_GT(second[1], 0);
}

TEST(FtdiModuleChannelI2c, ClockRateAndSystemControllerAbsent)
{
    CModuleChannelFixture module;
    module.module.board->setSystemControllerPresent(false);
    // Opening succeeds without the system controller, because it addresses no device; its absence
    // shows only in the read.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->OpenI2cAccess(250000));
    ByteBuffer type;
    EXPECT_EQ(KIVLIB_ERROR_I2C_READ, module.channel->I2cRead(0x0D, 0x28, 1, 1, type));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CloseI2cAccess());
    EXPECT_EQ(ModuleInterfaceFtdi2232h, module.channel->GetInterfaceType());
}

// With I2C access held open, one failed transfer fails the read it hits; every later read on the same open
// channel gets the bytes it asked for, never the answer the failed transfer left behind.
class FtdiModuleChannelI2cAfterOneFailedTransfer
    : public ::testing::TestWithParam<TestSupport::TransferFault_t>
{
};

TEST_P(FtdiModuleChannelI2cAfterOneFailedTransfer, EveryLaterReadGetsItsOwnBytes)
{
    CModuleChannelFixture module;
    // A device of its own with 256 registers and one address byte, so reads can be aimed at known
    // content anywhere in the bench's I2C bus.
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x33, 1, 256);
    std::vector<std::uint8_t> registers(256);
    for (std::size_t i = 0; i < registers.size(); ++i)
        registers[i] = static_cast<std::uint8_t>(i * 37 + 11);
    device->loadRegisters(0, registers);
    module.module.board->i2cBus()->attach(device);
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->OpenI2cAccess(400000));
    ByteBuffer bytes;
    // A good read first shows that the device answers, so the failure below is due to the injected
    // fault alone.
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->I2cRead(0x33, 0, I2cSubaddressOneByte, 16, bytes));

    module.module.ft2232h->portB().faults().inject(GetParam().fault);
    // The failed read starts at 0x10. Its late answer is what the following reads must not
    // receive.
    EXPECT_EQ(KIVLIB_ERROR_I2C_READ, module.channel->I2cRead(0x33, 0x10, I2cSubaddressOneByte, 16, bytes));
    for (std::uint32_t n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        // The reads start at 0x21, 0x32, 0x43, 0x54 and 0x65. Each takes 16 bytes and they lie 17
        // apart, so none overlaps another or the failed one, and the last ends at 0x74, well
        // inside the device.
        const std::uint32_t subaddress = 0x10 + n * 0x11;
        // Emptied so that bytes from the previous read cannot make a read that delivers nothing
        // look right.
        bytes.clear();
        EXPECT_EQ(KIVLIB_SUCCESS, module.channel->I2cRead(0x33, subaddress, I2cSubaddressOneByte, 16, bytes));
        EXPECT_EQ(ByteBuffer(registers.begin() + subaddress, registers.begin() + subaddress + 16), bytes);
    }
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CloseI2cAccess());
}

// Runs the test once for each kind of failed transfer. The fault's name becomes part of the test
// name, so names must be unique and consist of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Faults, FtdiModuleChannelI2cAfterOneFailedTransfer,
                         ::testing::ValuesIn(TestSupport::OneFailedTransfer()),
                         [](const ::testing::TestParamInfo<TestSupport::TransferFault_t>& info) {
                             return std::string(info.param.name);
                         });

TEST(FtdiModuleChannelI2c, FailedEepromClearStillLeavesTheLinesIdleAndTheChannelClosed)
{
    struct ClearFailure_t
    {
        const char* fault;
        // Changes either the simulated chip or the driver pointer; the pointer comes by reference
        // so that a row can also take the driver away.
        void (*apply)(Simulator::CDs28cn01& chip, std::shared_ptr<II2cEepromDevice>& driver);
        KIVLIB_RESULT expected;
        bool productKept; // the secured write never reached the memory
    };
    const ClearFailure_t cases[] = {
        {"dead chip",
         [](Simulator::CDs28cn01& chip, std::shared_ptr<II2cEepromDevice>&) { chip.setResponding(false); },
         KIVLIB_ERROR_I2C_WRITE, true},
        {"secured write never completes",
         [](Simulator::CDs28cn01& chip, std::shared_ptr<II2cEepromDevice>&) {
             // The status never reports completion although the write itself arrives, so the
             // operation fails and the memory has changed all the same. This is the one row where
             // the old content is not kept.
             chip.setStatusStuckClear(true);
         },
         KIVLIB_ERROR_DS28CN01_OPERATION, false},
        {"chip keeps a secret of its own",
         [](Simulator::CDs28cn01& chip, std::shared_ptr<II2cEepromDevice>&) {
             // With a protected secret of its own the chip cannot take over the driver's. The
             // secured write is then refused and the memory stays as it was.
             chip.setSecret({1, 2, 3, 4, 5, 6, 7, 8});
             chip.protectSecret(true);
         },
         KIVLIB_ERROR_DS28CN01_OPERATION, true},
        {"no driver for the chip",
         [](Simulator::CDs28cn01&, std::shared_ptr<II2cEepromDevice>& driver) { driver.reset(); },
         KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.fault);
        CModuleChannelFixture module;
        auto driver = module.eeprom;
        // The change is made before the channel is built, because the channel is handed the driver
        // pointer in its constructor.
        entry.apply(*module.eepromChip, driver);
        KivLib::CFtdiModuleChannel channel(
            module.channels, Descriptor(ModuleTypeFpga, FpgaVendorXilinx, module.portB), driver);
        EXPECT_EQ(entry.expected, channel.ClearEeprom());
        const Lines trace = module.Trace();
        // Guards the slice in the next check, which would run past the end of a shorter trace.
        ASSERT_GE(trace.size(), 2u);
        // The pins are set up for I2C in every row, even without a driver, so each of these
        // failures happens with the port open and needs the full restore.
        EXPECT_EQ((Lines{"open B", "write B 0x69/0x21"}), Lines(trace.begin(), trace.begin() + 2));
        EXPECT_TRUE(EndsWith(trace, kRestoredAndClosed)) << ::testing::PrintToString(trace);
        const auto memory = module.eepromChip->memory();
        // Both sides are booleans: the first eight bytes must equal the provisioned content in
        // exactly those rows that say it is kept.
        EXPECT_EQ(entry.productKept, kProvisionedEeprom == ByteBuffer(memory.begin(), memory.begin() + 8));

        // Nothing is left open: the I2C access that follows is set up afresh.
        ByteBuffer type;
        // The follow-up read goes to another device on the bus, so it succeeds even where the
        // EEPROM chip is dead.
        EXPECT_EQ(KIVLIB_SUCCESS, channel.OpenI2cAccess(100000));
        EXPECT_EQ(KIVLIB_SUCCESS, channel.I2cRead(0x0D, 0x28, 1, 1, type));
        EXPECT_EQ(KIVLIB_SUCCESS, channel.CloseI2cAccess());
    }
}

// Device listings only, for the port pairing the bench cannot make.
class CListingEnumerator : public Pellix::IFtdiEnumeratorApi
{
public:
    // The position of a location in the list is the device index that the search works with.
    explicit CListingEnumerator(std::vector<std::uint32_t> locations) : m_locations(std::move(locations)) {}
    PELLIX_RESULT EnumerateDevices() override { return PELLIX_SUCCESS; }
    PELLIX_RESULT GetConnectedDeviceCount(std::uint8_t* count) override
    {
        *count = static_cast<std::uint8_t>(m_locations.size());
        return PELLIX_SUCCESS;
    }
    PELLIX_RESULT GetDeviceInfo(std::uint8_t index, FtdiDeviceInfo_t* info) override
    {
        // An index past the end gives an error and leaves the caller's structure untouched;
        // otherwise just the location is filled in.
        if (index >= m_locations.size())
            return 0x80000001u;
        info->LocId = m_locations[index];
        return PELLIX_SUCCESS;
    }
    PELLIX_RESULT CreateChannel(Pellix::IFtdiBaseChannelApi*, std::uint8_t, EFtdiChannelType) override
    {
        // Creating a channel is refused, so a search that tried to open a device instead of
        // comparing listings would not get one.
        return 0x80000001u;
    }

private:
    std::vector<std::uint32_t> m_locations;
};

TEST(FtdiModuleChannelCreation, JtagOnlyOnTheModulesOwnPortA)
{
    std::uint8_t index = 0xFF;
    // The module sits at index 1 with location 0x1012, and its partner 0x1011 is at index 3. The
    // entry 0x2011 at index 0 also ends in 1 but belongs to the pair of 0x2012, so taking the
    // first such entry would be wrong.
    CListingEnumerator paired({0x2011, 0x1012, 0x2012, 0x1011});
    EXPECT_TRUE(KivLib::FindJtagDeviceIndex(paired, 1, index));
    EXPECT_EQ(3, index);
    // Without 0x1011 there is no partner left, and the other pair's port must not be taken in its
    // place.
    CListingEnumerator alone({0x2011, 0x1012, 0x2012});
    EXPECT_FALSE(KivLib::FindJtagDeviceIndex(alone, 1, index));

    // On the bench: port A found; without a JTAG channel, JTAG access is refused and nothing is driven.
    CModuleChannelFixture module;
    // Makes sure the bench has a JTAG channel to begin with, so removing it below is what causes
    // the refusal.
    ASSERT_TRUE(module.channels.jtag);
    auto channels = module.channels;
    channels.jtag.reset();
    KivLib::CFtdiModuleChannel withoutJtag(
        channels, Descriptor(ModuleTypeFpga, FpgaVendorXilinx, module.portB), module.eeprom);
    EXPECT_EQ(KIVLIB_ERROR_FTDI_OPEN_CHANNEL, withoutJtag.OpenJtagAccess(1000000));
    EXPECT_EQ(Lines{}, module.Trace());
    // A missing JTAG channel must affect JTAG alone; flash access on port B goes on working.
    EXPECT_EQ(KIVLIB_SUCCESS, withoutJtag.EraseSpiFlashPartial(0, 4096, false));
}
} // namespace
