// The FX3 module channel over the real FX3 library on a simulated FX3 with its module: each operation's
// frame and the failure of each of its steps, the flash image a file becomes, the test patterns, FPGA
// configuration and boot, progress, the I2C write, what each call's open costs, and a failed USB transfer at
// each point of an exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/ByteText.h"
#include "CyUsb/CyUsbDevice.h"
#include "KivLib/Modules/CCypressFx3ModuleChannel.h"
#include "ModuleChannelFixture.h"
#include "ModuleEnumeratorFixture.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "Simulator/Module/ModuleFpga.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/Fx3AbandonedCommands.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TransferFaults.h"

namespace
{
using namespace ModuleChannelTests;
using KivLib::ByteBuffer;
using KivLib::CCypressFx3ModuleChannel;
using Simulator::EModuleFpgaFamily;

// The FX3 library's close fails only for a null handle; this wrapper can be told to refuse its next closes
// (leaving the channel open, as a failed close would), and counts them.
class CCountingFx3Channel : public Zandrel::CCypressFx3ChannelApi
{
public:
    // The count goes up before the refusal is looked at, so a refused close counts as well. Tests
    // compare the count before and after a call to learn whether that call got as far as its
    // close.
    ZANDREL_RESULT CloseChannel() override
    {
        ++closes;
        // A refused close returns without reaching the library, so the handle really stays open
        // and the next operation meets an open channel.
        if (refusedCloses > 0)
        {
            --refusedCloses;
            return ZANDREL_ERROR_NULL_HANDLE;
        }
        return CCypressFx3ChannelApi::CloseChannel();
    }

    unsigned closes = 0;
    unsigned refusedCloses = 0;
};

// Byte i is i * 13 + 7 modulo 256: 7, 20, 33 and so on, with index 20 wrapping to 11. As 13 is
// odd, each run of 256 bytes holds every value once, and the pattern then repeats.
ByteBuffer Payload(std::size_t size)
{
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return bytes;
}

// Wraps the same 100 payload bytes in a configuration image of the vendor's family. The header
// bytes stand before the image and the pad bytes after it, which lets a test work out what
// trimming has to leave.
ByteBuffer Image(EFpgaVendor vendor, std::size_t header = 0, std::size_t pad = 0)
{
    return Simulator::makeModuleFpgaImage(vendor == FpgaVendorAltera ? EModuleFpgaFamily::AlteraLike
                                                                     : EModuleFpgaFamily::XilinxLike,
                                          Payload(100), header, pad);
}

// A module behind an FX3 that runs the slave-FIFO firmware: its flash, its FPGA and the base board's system
// controller, and the module channel made for it over the real FX3 library.
class CFx3Module
{
public:
    // Brings the bench to the state a program finds after enumeration: the simulated FX3 is added
    // in the initializer list, then enumerated, and the channel is bound to the device at index 0.
    // The EXPECTs only record a failure, so a broken setup shows up here first and then again in
    // the test body.
    explicit CFx3Module(EModuleType type = ModuleTypeFpga, EFpgaVendor vendor = FpgaVendorXilinx,
                        const Simulator::ModuleBoardConfig_t& board = Simulator::ModuleBoardConfig_t())
        : fx3(AddFx3(bench, vendor, board)), enumerator(Zandrel::CreateCypressFx3EnumeratorApi())
    {
        TestSupport::CBenchFixture::settle();
        EXPECT_EQ(ZANDREL_SUCCESS, enumerator->EnumerateDevices(ZANDREL_APPLICATION_GUID));
        // The library object is given back through Release rather than delete, so the shared
        // pointer needs a deleter of its own.
        wrapper = std::shared_ptr<CCountingFx3Channel>(new CCountingFx3Channel,
                                                       [](CCountingFx3Channel* owned) { owned->Release(); });
        // CreateChannel fills an object that the caller already has. That is what lets the
        // counting subclass take the place of the plain library channel.
        EXPECT_EQ(ZANDREL_SUCCESS, enumerator->CreateChannel(0, *wrapper));
        ModuleDescriptor descriptor = Descriptor(type, vendor, 0);
        descriptor.interfaceType = ModuleInterfaceCypressFx3;
        // The null last argument leaves the channel without an EEPROM driver, which the
        // ClearEeprom test relies on.
        channel = std::make_unique<CCypressFx3ModuleChannel>(wrapper, descriptor, nullptr);
    }

    // Reads the simulated flash directly, without a USB transfer, so a check does not depend on
    // the read path of the channel under test.
    ByteBuffer Flash(std::uint32_t address, std::size_t length) const
    {
        return fx3.moduleFlash->contents(address, length);
    }

    // The next answers of the command (its progress packets first, then its acknowledgement).
    void FailNextAcknowledgement(std::uint32_t command, unsigned answers = 1)
    {
        // The answers argument covers every packet up to the acknowledgement. EraseSpiFlashPartial
        // needs 2, since one progress packet precedes its acknowledgement; with 1 the
        // acknowledgement itself would pass unharmed.
        fx3.fx3->injectAckFault({Simulator::EFx3AckFault::Status, command, 1, answers});
    }

    // The order of these members matters. The bench must exist before fx3 is added to it, and
    // destruction runs backwards, so the module channel and the library objects go before the
    // simulated device they talk to.
    TestSupport::CScratchFolder scratch;
    TestSupport::CBenchFixture bench;
    TestSupport::Fx3Board_t fx3;
    std::shared_ptr<Zandrel::CCypressFx3EnumeratorApi> enumerator;
    std::shared_ptr<CCountingFx3Channel> wrapper;
    std::unique_ptr<CCypressFx3ModuleChannel> channel;

private:
    // Static because it runs in the initializer list, before the object is complete. The board
    // comes by value, since its FPGA family is overwritten to agree with the vendor; a family set
    // by a test does not survive.
    static TestSupport::Fx3Board_t AddFx3(TestSupport::CBenchFixture& bench, EFpgaVendor vendor,
                                          Simulator::ModuleBoardConfig_t board)
    {
        TestSupport::Fx3Options_t options;
        options.start = TestSupport::EFx3Start::Firmware;
        options.moduleFlashPart = "W25Q128JV";
        board.fpga.family =
            vendor == FpgaVendorAltera ? EModuleFpgaFamily::AlteraLike : EModuleFpgaFamily::XilinxLike;
        options.module = board;
        return bench.addFx3(options);
    }
};

// ---- The frame of every operation ----------------------------------------------------------------------

TEST(Fx3ModuleChannelFrames, EachStepFailsWithItsCodeAndTheNextOperationSucceeds)
{
    // One module serves all the cases, so each case has to leave the channel closed and usable for
    // the next one.
    CFx3Module module;
    const std::string binFile = module.scratch.file("design.bin");
    TestSupport::WriteBytes(binFile, Image(FpgaVendorXilinx, 40));
    const std::string bitFile = module.scratch.file("design.bit");
    TestSupport::WriteBytes(bitFile, Image(FpgaVendorXilinx, 40));
    const std::string readFile = module.scratch.file("read.bin");
    ByteBuffer readBack(256);

    using Operation = std::function<KIVLIB_RESULT(CCypressFx3ModuleChannel&)>;
    // Each operation runs six times per case, so it is held as a callable and must be repeatable:
    // programming the same region or erasing the same sector again has to succeed.
    struct Case_t
    {
        // TestSpiFlash is listed with command 4 and the programming error because it writes its
        // pattern through the same flash program command as the two ProgramSpiFlash calls.
        const char* name;
        std::uint32_t command; // the FX3 command whose acknowledgement fails the call
        unsigned answers;      // of that command, up to and with the acknowledgement
        KIVLIB_RESULT callFailure;
        Operation run;
    } cases[] = {
        {"ProgramSpiFlashFromFile", 4, 1, KIVLIB_ERROR_PROGRAM_FLASH,
         [&](auto& channel) {
             return channel.ProgramSpiFlashFromFile(0x10000, binFile, 2, false, true, false, 0);
         }},
        {"ProgramSpiFlash", 4, 1, KIVLIB_ERROR_PROGRAM_FLASH,
         [&](auto& channel) {
             return channel.ProgramSpiFlash(0x20000, 300, Payload(300), 2, false, true, false, 0);
         }},
        {"ReadSpiFlash", 8, 1, KIVLIB_ERROR_READ_FLASH,
         [&](auto& channel) { return channel.ReadSpiFlash(0x10000, 256, readBack.data()); }},
        {"ReadSpiFlashToFile", 8, 1, KIVLIB_ERROR_READ_FLASH,
         [&](auto& channel) { return channel.ReadSpiFlashToFile(0x10000, 256, readFile); }},
        {"EraseSpiFlashChip", 7, 1, KIVLIB_ERROR_ERASE_FLASH,
         [&](auto& channel) { return channel.EraseSpiFlashChip(); }},
        {"EraseSpiFlashPartial", 5, 2, KIVLIB_ERROR_ERASE_FLASH,

         [&](auto& channel) { return channel.EraseSpiFlashPartial(0x30000, 0x1000, true); }},
        {"TestSpiFlash", 4, 1, KIVLIB_ERROR_PROGRAM_FLASH,
         [&](auto& channel) { return channel.TestSpiFlash(0x40000, 512, false, 1); }},
        {"ProgramFpga", 11, 1, KIVLIB_ERROR_PROGRAM_FPGA,
         [&](auto& channel) { return channel.ProgramFpga(Image(FpgaVendorXilinx)); }},
        {"ProgramFpgaFromFile", 11, 1, KIVLIB_ERROR_PROGRAM_FPGA,
         [&](auto& channel) { return channel.ProgramFpgaFromFile(bitFile); }},
        {"I2cWrite", 12, 1, KIVLIB_ERROR_I2C_WRITE,
         [&](auto& channel) {
             // The bytes go to the base board's system controller at 0x0D, starting at register
             // 0x30; the last check of the test looks for the first of them there.
             return channel.I2cWrite(0x0D, 0x30, 1, ByteBuffer{1, 2, 3});
         }},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        auto& channel = *module.channel;
        // The undisturbed run shows that the operation works at all, and its close leaves the
        // channel shut. The refused open below depends on that, because a channel that is already
        // open would not be opened again.
        EXPECT_EQ(KIVLIB_SUCCESS, entry.run(channel));

        // Only one open is refused, so the error belongs to this run alone and the runs after it
        // open normally.
        module.fx3.fx3->refuseOpens(1);
        EXPECT_EQ(KIVLIB_ERROR_FX3_OPEN_CHANNEL, entry.run(channel));

        // A failed call leaves the channel open; the next operation's open finds it so and goes on.
        const unsigned closes = module.wrapper->closes;
        module.FailNextAcknowledgement(entry.command, entry.answers);
        EXPECT_EQ(entry.callFailure, entry.run(channel));
        // An unchanged count shows that the failed operation returned before its close, which is
        // why the run after it has to cope with an open channel.
        EXPECT_EQ(closes, module.wrapper->closes);
        EXPECT_EQ(KIVLIB_SUCCESS, entry.run(channel));

        // Here the operation has done its work and only the close fails, yet the caller gets the
        // close error rather than success. The channel stays open once more, and the final run
        // closes it for the next case.
        module.wrapper->refusedCloses = 1;
        EXPECT_EQ(KIVLIB_ERROR_FX3_CLOSE_CHANNEL, entry.run(channel));
        EXPECT_EQ(KIVLIB_SUCCESS, entry.run(channel));
    }
    // The I2C write sent 1, 2, 3 from sub-address 0x30, so the first byte must be held in that
    // register.
    EXPECT_EQ(1, module.fx3.systemController->registers()[0x30]);
}

TEST(Fx3ModuleChannelFrames, BootAndEepromClearHaveNoFrameOfTheirOwn)
{
    CFx3Module module;
    // The image is put straight into the flash at address 0, so the boots below do not depend on a
    // programming call, which would also add a close to the count checked at the end.
    module.fx3.moduleFlash->load(0, Image(FpgaVendorXilinx, 40));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->BootFpgaFromSpiFlash(500));
    // Command 17 is the boot command here. A failed acknowledgement of it comes back as the
    // time-out code, so a caller can't tell the two apart by the result.
    module.FailNextAcknowledgement(17);
    EXPECT_EQ(KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT, module.channel->BootFpgaFromSpiFlash(500));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->BootFpgaFromSpiFlash(500));
    // Without an EEPROM driver there is nothing to clear.
    EXPECT_EQ(KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER, module.channel->ClearEeprom());
    // Neither the successful boots, the failed one nor ClearEeprom closed the channel. A caller
    // that mixes these with other operations must expect the channel to stay as it was.
    EXPECT_EQ(0u, module.wrapper->closes);
}

TEST(Fx3ModuleChannelFrames, InterfaceAndTheOperationsItDoesNotOffer)
{
    CFx3Module module;
    // Taken after the module is set up, so the traffic of enumeration does not count. The same
    // number at the end shows that none of the calls between sent anything.
    const auto transfers = module.fx3.fx3->counters().bulkTransfers;
    ByteBuffer buffer;
    EXPECT_EQ(ModuleInterfaceCypressFx3, module.channel->GetInterfaceType());
    EXPECT_EQ(KIVLIB_ERROR_NOT_SUPPORTED, module.channel->I2cRead(0x0D, 0x28, 1, 1, buffer));
    // Opening and closing I2C access succeed without touching the device, so shared code may call
    // them around an I2C write whatever the interface is.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->OpenI2cAccess(400000));
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->CloseI2cAccess());
    EXPECT_EQ(transfers, module.fx3.fx3->counters().bulkTransfers);
}

// ---- What reaches the module's flash ---------------------------------------------------------------------

TEST(Fx3ModuleChannelFlash, EachModuleAndFileNameProgramsItsImage)
{
    // The expected flash contents are built here by hand, apart from the code under test. The
    // trimming hangs on the exact suffix: .bit loses its 40 header bytes, while .BIT keeps them.
    const ByteBuffer xilinxFile = Image(FpgaVendorXilinx, 40);
    const ByteBuffer xilinxTrimmed(xilinxFile.begin() + 40, xilinxFile.end());
    const ByteBuffer alteraFile = Image(FpgaVendorAltera, 0, 30);
    // What an Altera file becomes: the 30 trailing pad bytes are dropped, the bits of each
    // remaining byte are reversed (0x07 turns into 0xE0), and 256 bytes of 0xFF follow.
    ByteBuffer alteraFlash;
    for (std::size_t i = 0; i < alteraFile.size() - 30; ++i)
        alteraFlash.push_back(Common::reverseBits(alteraFile[i]));
    alteraFlash.insert(alteraFlash.end(), 256, 0xFF);

    // The SoC case uses the Altera vendor and the Altera file on purpose: the module type decides
    // first, so nothing is reversed or trimmed there.
    struct Case_t
    {
        const char* name;
        EModuleType type;
        EFpgaVendor vendor;
        const char* fileName;
        // References, not copies: the buffers above must outlive the array, as they do within this
        // test.
        const ByteBuffer& file;
        const ByteBuffer& flash;
    } cases[] = {
        {"Xilinx .bit trimmed", ModuleTypeFpga, FpgaVendorXilinx, "design.bit", xilinxFile, xilinxTrimmed},
        {"Xilinx .BIT as it stands", ModuleTypeFpga, FpgaVendorXilinx, "design.BIT", xilinxFile, xilinxFile},
        {"Altera reversed and padded", ModuleTypeFpga, FpgaVendorAltera, "design.rbf", alteraFile,
         alteraFlash},
        {"SoC as it stands", ModuleTypeSoc, FpgaVendorAltera, "boot.bin", alteraFile, alteraFile},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // A new module for each case starts with its own flash, so no bytes of an earlier case can
        // satisfy the comparison.
        CFx3Module module(entry.type, entry.vendor);
        const std::string path = module.scratch.file(entry.fileName);
        TestSupport::WriteBytes(path, entry.file);
        EXPECT_EQ(KIVLIB_SUCCESS,
                  module.channel->ProgramSpiFlashFromFile(0x10000, path, 2, false, true, false, 0));
        EXPECT_EQ(entry.flash, module.Flash(0x10000, entry.flash.size()));
        // The byte right after the expected image must still read as erased, which catches a call
        // that writes more than the image.
        EXPECT_EQ(ByteBuffer{0xFF},
                  module.Flash(0x10000 + static_cast<std::uint32_t>(entry.flash.size()), 1));
    }
}

TEST(Fx3ModuleChannelFlash, FileThatLeavesNothingToProgramIsRefusedAndTheFlashKept)
{
    // Loaded at the target address before each call. Had the call erased the region before finding
    // the file useless, these bytes would read 0xFF afterwards.
    const ByteBuffer kept = Payload(64);
    // Three ways to end up with nothing: the file can't be read, it is empty, or preparation
    // removes all of it. The 300 bytes of 0xFF count entirely as trailing padding, and a .bit file
    // without a sync run has no place where its image starts.
    struct Case_t
    {
        const char* name;
        EFpgaVendor vendor;
        const char* fileName;
        ByteBuffer file; // none: the file is missing
        bool missing;
    } cases[] = {
        {"Altera missing", FpgaVendorAltera, "design.rbf", {}, true},
        {"Altera empty", FpgaVendorAltera, "design.rbf", {}, false},
        {"Altera all 0xFF", FpgaVendorAltera, "design.rbf", ByteBuffer(300, 0xFF), false},
        {"Xilinx .bit without a sync run", FpgaVendorXilinx, "design.bit", Payload(300), false},
        {"Xilinx .bin missing", FpgaVendorXilinx, "design.bin", {}, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        CFx3Module module(ModuleTypeFpga, entry.vendor);
        module.fx3.moduleFlash->load(0x10000, kept);
        const std::string path = module.scratch.file(entry.fileName);
        if (!entry.missing)
            TestSupport::WriteBytes(path, entry.file);
        // All the cases share one result code, the same one a failed flash command gives, so the
        // code alone does not tell a caller that the file was at fault.
        EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH,
                  module.channel->ProgramSpiFlashFromFile(0x10000, path, 2, false, true, false, 0));
        EXPECT_EQ(kept, module.Flash(0x10000, kept.size()));
    }
}

TEST(Fx3ModuleChannelFlash, TestPatternsAndDataWidth)
{
    CFx3Module module;
    // The expected counter pattern wraps after 256 bytes: index 255 holds 0xFF, 256 holds 0 and
    // the last one, 299, holds 43.
    ByteBuffer incrementing(300);
    for (std::size_t i = 0; i < incrementing.size(); ++i)
        incrementing[i] = static_cast<std::uint8_t>(i);
    // Pattern 7 has no meaning of its own and gives the same zeros as pattern 2, so an unknown
    // number still overwrites the region instead of being refused.
    const std::map<int, ByteBuffer> patterns = {{1, incrementing},
                                                {2, ByteBuffer(300, 0x00)},
                                                {3, ByteBuffer(300, 0xFF)},
                                                {7, ByteBuffer(300, 0x00)}};
    for (const auto& [pattern, expected] : patterns)
    {
        SCOPED_TRACE(pattern);
        // Other data are put in place first, so that the all-0xFF pattern can't pass merely
        // because the region was never written.
        module.fx3.moduleFlash->load(0x50000, Payload(300));
        // A fresh capture on each pass, so the line logged for an earlier pattern can't satisfy
        // the check for this one.
        TestSupport::CLogCapture log;
        EXPECT_EQ(KIVLIB_SUCCESS, module.channel->TestSpiFlash(0x50000, 300, false, pattern));
        EXPECT_EQ(expected, module.Flash(0x50000, 300));
        EXPECT_TRUE(log.contains("Module SN1234: Testing SPI flash, start address = 0x50000, 300 bytes"));
    }
    // Pattern 0 is accepted, while a length of 0 is refused with the programming error; the two
    // zeros are treated differently.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->TestSpiFlash(0x60000, 300, false, 0));
    EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH, module.channel->TestSpiFlash(0x60000, 0, false, 1));

    // The width is set before programming, only for x1 and x4; a refused change programs nothing.
    EXPECT_EQ(KIVLIB_SUCCESS,
              module.channel->ProgramSpiFlash(0x70000, 16, Payload(16), 1, false, true, false, 0));
    // Width argument 1 selects x1. The next call passes 2, which sends no width change, so the
    // device stays at the x1 set here.
    EXPECT_EQ(1u, module.fx3.fx3->flashDataWidth());
    EXPECT_EQ(KIVLIB_SUCCESS,
              module.channel->ProgramSpiFlash(0x70000, 16, Payload(16), 2, false, true, false, 0));
    EXPECT_EQ(1u, module.fx3.fx3->flashDataWidth());
    // Command 10 sets the data width, and the call below asks for x4 with argument 0. The failed
    // acknowledgement has a result code of its own, apart from the programming error.
    module.FailNextAcknowledgement(10);
    EXPECT_EQ(KIVLIB_ERROR_SET_FLASH_DATA_WIDTH,
              module.channel->ProgramSpiFlash(0x80000, 16, Payload(16), 0, false, true, false, 0));
    EXPECT_EQ(ByteBuffer(16, 0xFF), module.Flash(0x80000, 16));

    // Only `length` bytes of a longer buffer are programmed; a shorter one is refused before any access.
    EXPECT_EQ(KIVLIB_SUCCESS,
              module.channel->ProgramSpiFlash(0x90000, 8, Payload(16), 2, false, true, false, 0));
    // The call gave a length of 8 with a 16-byte buffer, so 0x90008 is the first address it must
    // leave erased.
    EXPECT_EQ(ByteBuffer(8, 0xFF), module.Flash(0x90008, 8));
    // Counted just before the refused call. The length of 17 exceeds the 16 bytes given, and equal
    // counts afterwards show that the check comes before even the open of the channel.
    const auto transfers = module.fx3.fx3->counters().bulkTransfers;
    EXPECT_EQ(KIVLIB_ERROR_INVALID_ARGUMENT,
              module.channel->ProgramSpiFlash(0x90000, 17, Payload(16), 2, false, true, false, 0));
    EXPECT_EQ(transfers, module.fx3.fx3->counters().bulkTransfers);
}

// ---- FPGA ------------------------------------------------------------------------------------------------

TEST(Fx3ModuleChannelFpga, ConfigurationRaisesDoneOrFailsByTheFpgasFault)
{
    // The configuration file goes as it stands, for either vendor.
    for (EFpgaVendor vendor : {FpgaVendorXilinx, FpgaVendorAltera})
    {
        SCOPED_TRACE(vendor);
        CFx3Module module(ModuleTypeFpga, vendor);
        // The Xilinx image keeps its 40 header bytes here, unlike a .bit file on its way to the
        // flash, and the FPGA still has to accept it.
        EXPECT_EQ(KIVLIB_SUCCESS,
                  module.channel->ProgramFpga(Image(vendor, vendor == FpgaVendorXilinx ? 40 : 0)));
        EXPECT_TRUE(module.fx3.fx3->fpgaDone());
        // These 500 bytes are no configuration image. The attempt fails, and it also takes away
        // the DONE raised just before: a failed configuration does not leave the earlier design
        // running.
        EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FPGA, module.channel->ProgramFpga(Payload(500)));
        EXPECT_FALSE(module.fx3.fx3->fpgaDone());
    }
    // Pointers to members let one loop switch on a different flag of the simulated FPGA each time,
    // without a branch per fault.
    const std::pair<const char*, bool Simulator::ModuleFpgaConfig_t::*> faults[] = {
        {"init never rises", &Simulator::ModuleFpgaConfig_t::initNeverRises},
        {"done never rises", &Simulator::ModuleFpgaConfig_t::doneNeverRises},
        {"image rejected", &Simulator::ModuleFpgaConfig_t::rejectsImages},
    };
    for (const auto& [name, fault] : faults)
    {
        SCOPED_TRACE(name);
        Simulator::ModuleBoardConfig_t board;
        board.fpga.*fault = true;
        CFx3Module module(ModuleTypeFpga, FpgaVendorXilinx, board);
        // The image itself is good, so the failure comes from the FPGA alone. All three faults
        // give the caller the same code.
        EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FPGA, module.channel->ProgramFpga(Image(FpgaVendorXilinx, 40)));
        EXPECT_FALSE(module.fx3.fx3->fpgaDone());
    }
}

TEST(Fx3ModuleChannelFpga, ProgrammedFlashBootsEitherVendorAndATimeOutLeavesTheChannelOpen)
{
    for (EFpgaVendor vendor : {FpgaVendorXilinx, FpgaVendorAltera})
    {
        SCOPED_TRACE(vendor);
        CFx3Module module(ModuleTypeFpga, vendor);
        const std::string path =
            module.scratch.file(vendor == FpgaVendorAltera ? "design.rbf" : "design.bit");
        // Both files carry 30 pad bytes, and only the Xilinx one has a header to trim. The boot
        // then shows that what preparation left in the flash is a usable image, not just the
        // expected bytes.
        TestSupport::WriteBytes(path, Image(vendor, vendor == FpgaVendorAltera ? 0 : 40, 30));
        // Programs at address 0 and boots in the same call, with a boot time-out of 200 ms.
        EXPECT_EQ(KIVLIB_SUCCESS,
                  module.channel->ProgramSpiFlashFromFile(0, path, 0, false, true, true, 200));
        EXPECT_TRUE(module.fx3.fx3->fpgaDone());
    }

    Simulator::ModuleBoardConfig_t slow;
    // The FPGA takes 300 ms to boot: longer than the 200 ms the programming call allows, shorter
    // than the 400 ms of the separate boot after it.
    slow.fpga.bootDelay = std::chrono::milliseconds(300);
    CFx3Module module(ModuleTypeFpga, FpgaVendorXilinx, slow);
    const std::string path = module.scratch.file("design.bit");
    TestSupport::WriteBytes(path, Image(FpgaVendorXilinx, 40));
    EXPECT_EQ(KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT,
              module.channel->ProgramSpiFlashFromFile(0, path, 0, false, true, true, 200));
    // The time-out made the call return before its close, so the boot below runs on a channel that
    // is still open.
    EXPECT_EQ(0u, module.wrapper->closes);
    // The image was programmed before the time-out, so a second boot with a longer limit is
    // enough; nothing has to be programmed again.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->BootFpgaFromSpiFlash(400));
    EXPECT_TRUE(module.fx3.fx3->fpgaDone());
}

// ---- Progress and I2C ------------------------------------------------------------------------------------

struct Report_t
{
    // One call of the progress callback as it arrived. The user pointer is kept too, so a test can
    // check that it came back unchanged.
    int operation;
    int state;
    int value;
    void* user;
};

// The user pointer is the address of the vector to append to, so one function serves several
// registrations. The vector must outlive the calls that report into it.
void Record(int operation, int state, int value, void* user)
{
    static_cast<std::vector<Report_t>*>(user)->push_back({operation, state, value, user});
}

TEST(Fx3ModuleChannelProgress, ReportsReachTheCallbackOfTheirOperation)
{
    CFx3Module module;
    std::vector<Report_t> programming;
    std::vector<Report_t> unknown;
    // Kind 2 is flash programming, as the operation number checked in the reports below shows.
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(2, Record, &programming));
    // Stored under 7, registered for kind 0, where no report of operation 7 ever arrives.
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(7, Record, &unknown));
    EXPECT_EQ(KIVLIB_SUCCESS,
              module.channel->ProgramSpiFlash(0, 4096, Payload(4096), 2, false, false, false, 0));
    // Configures the FPGA as well, so that any report of it that reached the wrong callback would
    // fail the checks in the loop below.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->ProgramFpga(Image(FpgaVendorXilinx)));
    ASSERT_FALSE(programming.empty());
    for (const auto& report : programming)
    {
        EXPECT_EQ(ProgressOperationSpiFlashProgramming, report.operation);
        EXPECT_EQ(&programming, report.user);
    }
    // The first report has state 0, and the last has state 2 with a value of 100, so a progress
    // display can rely on a start and on a finished end.
    EXPECT_EQ(0, programming.front().state);
    EXPECT_EQ(2, programming.back().state);
    EXPECT_EQ(100, programming.back().value);
    EXPECT_TRUE(unknown.empty());

    // A channel wrapper without a lower channel refuses the registration.
    CCypressFx3ModuleChannel unbound(Zandrel::CreateCypressFx3ChannelApi(),
                                     Descriptor(ModuleTypeFpga, FpgaVendorXilinx, 0), nullptr);
    EXPECT_EQ(KIVLIB_ERROR_PROGRESS_CALLBACK, unbound.SetProgressCallbackFunction(2, Record, &programming));
}

// ---- The open of each call --------------------------------------------------------------------------

TEST(Fx3ModuleChannelOpen, EachCallOpensWithoutAWaitAndAfterAHandleThatDiedMidStream)
{
    constexpr std::uint32_t kLength = 256;
    CFx3Module module;
    const ByteBuffer content = Payload(0x10000);
    module.fx3.moduleFlash->load(0, content);
    // The buffer is new and zeroed on each call, so bytes of an earlier read can't pass for this
    // one's. The result code and the data must both be right.
    auto readsRight = [&](std::uint32_t address) {
        ByteBuffer data(kLength);
        return module.channel->ReadSpiFlash(address, kLength, data.data()) == KIVLIB_SUCCESS &&
               data == ByteBuffer(content.begin() + address, content.begin() + address + kLength);
    };
    // The module flash identified once, as by the first call of a program.
    ASSERT_TRUE(readsRight(0));

    // Each call opens and closes the channel; the open waits for no quiet spell.
    for (std::uint32_t i = 0; i < 10; ++i)
    {
        SCOPED_TRACE("call " + std::to_string(i));
        // Os::now is the clock the simulation runs on, so the limit below holds modelled time
        // rather than the speed of the machine running the test.
        const Os::Duration start = Os::now();
        // The addresses run from 0x100 to 0x9100 in steps of 4 KiB, so each read has a place of
        // its own within the 64 KiB loaded.
        EXPECT_TRUE(readsRight(i * 0x1000 + 0x100));
        EXPECT_LE(Os::now() - start, std::chrono::milliseconds(2));
    }

    // A handle that died in the middle of a 64 KiB read, having taken one packet of it.
    {
        // Goes to the USB device directly, past both channel classes, because they would finish or
        // clean up a read that this block has to leave half done. The channel is closed at this
        // point, as the last read succeeded.
        CCyUSBDevice device(ZANDREL_APPLICATION_GUID);
        ASSERT_TRUE(device.Open(0));
        const std::int32_t packetSize = device.EndPoints(3)->MaxPktSize();
        // Four little-endian 32-bit words: the read command 8, then 1, the address 0 and the
        // length. The length bytes 0, 0, 1, 0 make 0x10000, which is 64 KiB.
        ByteBuffer command = {8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
        // The command goes out as one full packet, with the rest filled with 0xFF.
        command.resize(static_cast<std::size_t>(packetSize), 0xFF);
        std::int32_t transferred = packetSize;
        ASSERT_TRUE(device.EndPoints(3)->XferData(command.data(), transferred));
        ByteBuffer packet(static_cast<std::size_t>(packetSize));
        // XferData takes the wanted length and writes back the transferred one through the same
        // variable, so it is set again before the second transfer.
        transferred = packetSize;
        ASSERT_TRUE(device.EndPoints(4)->XferData(packet.data(), transferred));
        // Closing does not take the remaining data. With 1024-byte packets, 63 of the 64 would
        // still be due when the next open comes.
        device.Close();
    }
    // The rest of that stream and its acknowledgement never reach the next call, which reads the same
    // length from the same place.
    EXPECT_TRUE(readsRight(0));
    EXPECT_TRUE(readsRight(0x200));
}

TEST(Fx3ModuleChannelI2c, WriteGoesOutWithTheSubaddressKindTheCallerMeant)
{
    CFx3Module module;
    // A device at address 0x50 that takes one sub-address byte and holds 256 registers.
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    module.fx3.fx3->attachI2cDevice(device);
    TestSupport::CLogCapture log;
    // Kind 9 is none of the three: one sub-address byte.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->I2cWrite(0x50, 0x10, 9, ByteBuffer{0xA1, 0xB2, 0xC3}));
    const ByteBuffer registers = device->registers();
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((ByteBuffer{0xA1, 0xB2, 0xC3}), ByteBuffer(registers.begin() + 0x10, registers.begin() + 0x13));
    EXPECT_TRUE(
        log.contains("Module SN1234: Writing 3 bytes to I2C device address =  0x50, subaddress = 0x10"));
    // Without a sub-address the bytes start at the device's pointer.
    EXPECT_EQ(KIVLIB_SUCCESS, module.channel->I2cWrite(0x50, 0x77, 0, ByteBuffer{0x20, 0xD4}));
    EXPECT_EQ(0xD4, device->registers()[0x20]);
    // Nobody at the address.
    EXPECT_EQ(KIVLIB_ERROR_I2C_WRITE, module.channel->I2cWrite(0x51, 0x10, 1, ByteBuffer{1}));
}

// ---- A failed USB transfer -----------------------------------------------------------------------------

// A module with product data, found by the module enumeration, with a device of registers beside its EEPROM
// on the FX3's I2C bus.
class Fx3ModuleChannelTransferFaults : public ::testing::Test
{
protected:
    static constexpr std::uint8_t kCommandOut = Simulator::kFx3CommandOutEndpoint;
    static constexpr std::uint8_t kResponseIn = Simulator::kFx3ResponseInEndpoint;
    static constexpr std::uint32_t kReadAddress = 0x10000;
    // 3172 bytes travel as four data packets. With the marker's acknowledgement at response-IN 0,
    // the data take 1 to 4 and the read's own acknowledgement is 5.
    static constexpr std::uint32_t kReadLength = 3 * 1024 + 100; // three full packets and a remainder
    static constexpr std::uint32_t kProgramAddress = 0x40000;
    // 3328 bytes make three packets of 1024 and one of 256. After the marker, the erase command
    // and the program command, they are command-OUT 3 to 6.
    static constexpr std::uint32_t kProgramLength = 13 * 256; // three full packets and a remainder
    static constexpr std::uint8_t kRegisters = 0x50;

    // Both I2C devices are attached before any enumeration runs, as the EEPROM carries the product
    // data by which the module is found.
    void SetUp() override
    {
        TestSupport::Fx3Options_t options;
        options.start = TestSupport::EFx3Start::Firmware;
        board = bench.bench.addFx3(options);
        board.fx3->attachI2cDevice(EnumeratorTests::ProvisionedDs28cn01(bench.Product()));
        // Register r starts out as r * 13 + 7 modulo 256, so register 0x10 holds 215; the I2C
        // reads are checked against this.
        registers->loadRegisters(0, Payload(256));
        board.fx3->attachI2cDevice(registers);
    }

    // The module's channel, found once its flash holds the bytes at kReadAddress; null where it is not found.
    CCypressFx3ModuleChannel* ModuleWithFlash(const ByteBuffer& flashBytes)
    {
        board.moduleFlash->load(kReadAddress, flashBytes);
        TestSupport::CBenchFixture::settle();
        if (bench.Enumerate() != KIVLIB_SUCCESS ||
            bench.enumerator->CreateModuleChannelBySerialNumber(4711, module) != KIVLIB_SUCCESS)
            return nullptr;
        // The fixture's module member keeps the ownership; the raw pointer returned is valid only
        // as long as that member is not replaced. The cast gives null if the module came back with
        // another kind of channel.
        return dynamic_cast<CCypressFx3ModuleChannel*>(module.get());
    }

    // What the module's channel reads at kReadAddress after a new enumeration, whose FX3 listing opens the
    // device anew; nothing where the module is not listed again or the read fails.
    ByteBuffer ReadThroughANewListing()
    {
        // A channel of its own, so the one held by the fixture stays as it is and the test can go
        // on using it.
        std::unique_ptr<KivLib::CModuleChannel> listed;
        ByteBuffer bytes(kReadLength);
        if (bench.Enumerate(true, false) != KIVLIB_SUCCESS || bench.enumerator->GetModuleCount() != 1 ||
            bench.enumerator->CreateModuleChannelBySerialNumber(4711, listed) != KIVLIB_SUCCESS ||
            listed->ReadSpiFlash(kReadAddress, kReadLength, bytes.data()) != KIVLIB_SUCCESS)
            return {};
        return bytes;
    }

    EnumeratorTests::CEnumeratorBench bench;
    TestSupport::Fx3Board_t board;
    std::shared_ptr<Simulator::CI2cRegisterDevice> registers =
        std::make_shared<Simulator::CI2cRegisterDevice>(kRegisters, 1, 256);
    // Declared last and so destroyed first, while the bench and the board it talks to still exist.
    std::unique_ptr<KivLib::CModuleChannel> module;
};

TEST_F(Fx3ModuleChannelTransferFaults, FailedTransferAtAnyPointFailsOnlyItsOwnCall)
{
    using TestSupport::Fx3FaultPoint_t;
    CCypressFx3ModuleChannel* opened = ModuleWithFlash(Payload(kReadLength));
    ASSERT_NE(nullptr, opened);
    auto& channel = *opened;
    // Shared by all runs of the read operation, which is why that operation clears it before each
    // call.
    ByteBuffer readBack(kReadLength);
    // The flash identified, so that the points below count the transfers of the call itself.
    ASSERT_EQ(KIVLIB_SUCCESS, channel.ReadSpiFlash(kReadAddress, kReadLength, readBack.data()));

    // The channel opens for each call, and sends a marker first (command-OUT 0), whose acknowledgement is
    // the first packet it takes (response-IN 0).
    struct Operation_t
    {
        // A point names an endpoint and the index of a transfer on it, counted from the open. The
        // last flag is true for commands and acknowledgements and false for data packets.
        const char* name;
        std::vector<Fx3FaultPoint_t> points;
        std::function<bool(std::uint8_t seed)> run; // true when it succeeded with the right data
    };
    const std::vector<Operation_t> operations{
        {"ReadSpiFlash",
         {{"the read command", kCommandOut, 1, true},
          {"the first data packet", kResponseIn, 1, false},
          {"the end data packet", kResponseIn, 4, false},
          {"the acknowledgement", kResponseIn, 5, true}},
         [&](std::uint8_t) {
             // Without this, a call that reported success but delivered nothing would pass on the
             // bytes of the call before.
             std::fill(readBack.begin(), readBack.end(), 0);
             return channel.ReadSpiFlash(kReadAddress, kReadLength, readBack.data()) == KIVLIB_SUCCESS &&
                    readBack == Payload(kReadLength);
         }},
        {"ProgramSpiFlash",
         {{"the erase command", kCommandOut, 1, true},
          {"the erase acknowledgement", kResponseIn, 2, true},
          {"the program command", kCommandOut, 2, true},
          {"a middle page packet", kCommandOut, 4, false},
          {"the end page packet", kCommandOut, 6, false},
          {"the program acknowledgement", kResponseIn, 3, true}},
         [&](std::uint8_t seed) {
             // The seed changes every byte, so each call writes data unlike those of the call
             // before. Flash contents that match prove that this call did the writing.
             ByteBuffer data = Payload(kProgramLength);
             for (auto& byte : data)
                 byte = static_cast<std::uint8_t>(byte ^ seed);
             // The answer is checked before the flash: a call that reports failure counts as
             // failed, even if the right bytes arrived.
             return channel.ProgramSpiFlash(kProgramAddress, kProgramLength, data, 2, false, false, false,
                                            0) == KIVLIB_SUCCESS &&
                    board.moduleFlash->contents(kProgramAddress, kProgramLength) == data;
         }},
        {"I2C read",
         {{"the read command", kCommandOut, 1, true},
          {"the data packet", kResponseIn, 1, false},
          {"the acknowledgement", kResponseIn, 2, true}},
         [&](std::uint8_t) {
             ByteBuffer data;
             const ByteBuffer expected = Payload(256);
             // The module channel does not support I2cRead, so this operation goes to the library
             // channel beneath it. It reads registers 0x10 to 0x1F.
             return channel.Channel()->ReadI2c(kRegisters, 0x10, I2cSubaddressOneByte, data, 16) ==
                        ZANDREL_SUCCESS &&
                    data == ByteBuffer(expected.begin() + 0x10, expected.begin() + 0x20);
         }},
    };

    for (const Operation_t& operation : operations)
        for (const Fx3FaultPoint_t& point : operation.points)
            for (const auto& fault : TestSupport::Fx3TransferFaultKinds())
            {
                // Not every kind of fault makes sense at every point; those pairs are skipped
                // rather than expected to succeed.
                if (!TestSupport::Fx3FaultApplies(point, fault.kind))
                    continue;
                SCOPED_TRACE(std::string(operation.name) + ", " + fault.name + " at " + point.name);
                // The indices of the points hold only when the operation opens the channel itself.
                // On a channel still open no marker would be sent, and the fault would hit a
                // different transfer.
                ASSERT_EQ(ZANDREL_SUCCESS, channel.Channel()->CloseChannel());
                board.fx3->injectTransferFault(TestSupport::Fx3FaultAt(point, fault.kind));
                // The seed 0x30 differs from the 1 to 5 used below, so data left by this failed
                // call can't be taken for those of a later one.
                EXPECT_FALSE(operation.run(0x30));
                // The first of these calls has to recover the channel by itself, since nothing is
                // closed or cleared in between. The unary plus prints the counter as a number
                // instead of a character.
                for (std::uint8_t later = 1; later <= 5; ++later)
                    EXPECT_TRUE(operation.run(later)) << "later call " << +later;

                // The next enumeration, whose FX3 listing opens the device anew, lists the module, and its
                // channel reads right.
                EXPECT_EQ(Payload(kReadLength), ReadThroughANewListing());
            }
}

// What a call gave: its own answer and work, a failure, or success on what was not its own.
enum class EOutcome
{
    Right,
    Failed,
    Wrong
};

// Whether the data are right matters only after a reported success. A failure that happened to
// leave the right bytes is still Failed, and that is an allowed outcome where Wrong is not.
EOutcome OutcomeOf(bool succeeded, bool right)
{
    if (!succeeded)
        return EOutcome::Failed;
    return right ? EOutcome::Right : EOutcome::Wrong;
}

// Bytes that differ at every 4 KiB offset, so that a read of one place never matches another's.
ByteBuffer DistinctBytes(std::size_t size)
{
    // The first term alone repeats every 256 bytes, so the other two shift each block. Offset 0
    // holds 7, offset 0x100 holds 12 and offset 0x1000 holds 7 + 80 + 3 = 90. Each 4 KiB step adds
    // 83, an odd number, so the sixteen 4 KiB offsets of 64 KiB all start differently.
    ByteBuffer bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 7 + (i >> 8) * 5 + (i >> 12) * 3);
    return bytes;
}

TEST_F(Fx3ModuleChannelTransferFaults, FaultsInARowAtEveryTransferLetNoLaterCallSucceedOnAnotherCommandsData)
{
    const ByteBuffer flashBytes = DistinctBytes(0x10000);
    CCypressFx3ModuleChannel* opened = ModuleWithFlash(flashBytes);
    ASSERT_NE(nullptr, opened);
    auto& channel = *opened;
    // A bitstream of three full packets and a remainder.
    const ByteBuffer bitstream =
        Simulator::makeModuleFpgaImage(EModuleFpgaFamily::XilinxLike, Payload(3 * 1024), 40);

    // Each call reads or writes where its seed says, so that another call's data never pass for its own.
    struct Call_t
    {
        const char* name;
        std::function<EOutcome(std::uint8_t seed)> run;
    };
    const std::vector<Call_t> calls{
        {"ReadSpiFlash",
         [&](std::uint8_t seed) {
             // Seeds choose one of twelve 4 KiB places: 5 gives 0x5000 and 13 gives 0x1000. The
             // highest read ends at 0xBC64, well within the 64 KiB loaded.
             const std::uint32_t offset = (seed % 12u) * 0x1000u;
             ByteBuffer data(kReadLength);
             const bool read =
                 channel.ReadSpiFlash(kReadAddress + offset, kReadLength, data.data()) == KIVLIB_SUCCESS;
             return OutcomeOf(read, data == ByteBuffer(flashBytes.begin() + offset,
                                                       flashBytes.begin() + offset + kReadLength));
         }},
        {"ProgramSpiFlash",
         [&](std::uint8_t seed) {
             ByteBuffer data = Payload(kProgramLength);
             for (auto& byte : data)
                 byte = static_cast<std::uint8_t>(byte ^ seed);
             const bool programmed = channel.ProgramSpiFlash(kProgramAddress, kProgramLength, data, 2, false,
                                                             false, false, 0) == KIVLIB_SUCCESS;
             return OutcomeOf(programmed,
                              board.moduleFlash->contents(kProgramAddress, kProgramLength) == data);
         }},
        {"ProgramFpga",
         [&](std::uint8_t) {
             // Exactly one more configuration must have taken place. DONE alone would not do,
             // since it may still be up from an earlier call.
             const std::size_t before = board.fx3->fpgaConfigurations();
             const bool programmed = channel.ProgramFpga(bitstream) == KIVLIB_SUCCESS;
             return OutcomeOf(programmed,
                              board.fx3->fpgaConfigurations() == before + 1 && board.fx3->fpgaDone());
         }},
        {"I2cWrite",
         [&](std::uint8_t seed) {
             // Sixteen copies of the seed, so the registers show which call wrote them last.
             const ByteBuffer data(16, seed);
             const bool written = channel.I2cWrite(kRegisters, 0x40, 1, data) == KIVLIB_SUCCESS;
             const ByteBuffer held = registers->registers();
             return OutcomeOf(written, ByteBuffer(held.begin() + 0x40, held.begin() + 0x50) == data);
         }},
        {"I2C read",
         [&](std::uint8_t seed) {
             // One of sixteen blocks of 16 registers, so neighbouring seeds read different blocks;
             // seed 17 reads from 0x10.
             const std::size_t subaddress = (seed % 16u) * 16u;
             ByteBuffer data;
             const bool read = channel.Channel()->ReadI2c(kRegisters, static_cast<std::uint16_t>(subaddress),
                                                          I2cSubaddressOneByte, data, 16) == ZANDREL_SUCCESS;
             // Compared with what the device holds now, not with the bytes loaded in SetUp,
             // because the I2C write calls have changed the registers from 0x40 on.
             const ByteBuffer held = registers->registers();
             return OutcomeOf(
                 read, data == ByteBuffer(held.begin() + static_cast<std::ptrdiff_t>(subaddress),
                                          held.begin() + static_cast<std::ptrdiff_t>(subaddress + 16)));
         }},
    };

    // Runs on through all the calls of the test, so neighbouring calls have different seeds. Going
    // from 255 back to 0 does no harm, as the seeds are used modulo 12, modulo 16 or as plain byte
    // values.
    std::uint8_t seed = 1;
    for (const Call_t& call : calls)
    {
        // The transfers of a call that goes well, on each endpoint, its channel's open among them.
        ASSERT_EQ(ZANDREL_SUCCESS, channel.Channel()->CloseChannel());
        // The counts are measured rather than written down, so the loops reach every transfer of
        // the call even if its number of packets changes. The close before this makes the marker
        // exchange part of the count.
        auto before = board.fx3->counters().transfersByEndpoint;
        ASSERT_EQ(EOutcome::Right, call.run(seed++)) << call.name;
        auto after = board.fx3->counters().transfersByEndpoint;
        for (const std::uint8_t endpoint : {kCommandOut, kResponseIn})
            for (unsigned transfer = 0; transfer < after[endpoint] - before[endpoint]; ++transfer)
                for (const auto& fault : TestSupport::Fx3TransferFaultKinds())
                    for (const unsigned times : {1u, 2u, 5u})
                    {
                        // A short packet is tried only on the endpoint the device sends on; on
                        // command-OUT the combination is left out.
                        if (fault.kind == Simulator::EFx3TransferFault::ShortPacket &&
                            endpoint == kCommandOut)
                            continue;
                        SCOPED_TRACE(std::string(call.name) + ": " + fault.name + " " +
                                     std::to_string(times) + " times in a row from transfer " +
                                     std::to_string(transfer) + " on " +
                                     (endpoint == kCommandOut ? "command-OUT" : "response-IN"));
                        ASSERT_EQ(ZANDREL_SUCCESS, channel.Channel()->CloseChannel());
                        // The last value is how many transfers on the endpoint pass before the
                        // fault begins, counted from the open because the channel has just been
                        // closed. With 0 it hits the marker exchange itself.
                        board.fx3->injectTransferFault({endpoint, fault.kind, times, 3, transfer});
                        // The call may fail or succeed, since a single fault may be recovered from
                        // within it. What it must not do is report success with data or work that
                        // are not its own.
                        EXPECT_NE(EOutcome::Wrong, call.run(seed++)) << "the call itself";
                        // Up to five faults in a row can reach past the first call, so these later
                        // calls may fail too; only Wrong is ruled out.
                        for (int later = 1; later <= 5; ++later)
                            EXPECT_NE(EOutcome::Wrong, call.run(seed++)) << "later call " << later;

                        // Faults that no transfer has used up would otherwise hit the calls below.
                        // From here on nothing disturbs the device, so anything short of Right is
                        // an error.
                        board.fx3->clearTransferFaults();
                        ASSERT_EQ(ZANDREL_SUCCESS, channel.Channel()->CloseChannel());
                        for (int reopened = 1; reopened <= 5; ++reopened)
                            EXPECT_EQ(EOutcome::Right, call.run(seed++))
                                << "call " << reopened << " after a reopen";
                    }
    }

    // The next enumeration, whose FX3 listing opens the device anew, lists the module, and its channel reads
    // right.
    EXPECT_EQ(ByteBuffer(flashBytes.begin(), flashBytes.begin() + kReadLength), ReadThroughANewListing());
}

// ---- What another program left on the device -------------------------------------------------------------

TEST_F(Fx3ModuleChannelTransferFaults, FlashDataThatLookLikeTheEndOfARecoveryReachNoLaterCall)
{
    constexpr std::size_t kPacket = 1024;
    // The abandoned read covers a region apart from the one at 0x10000 that the checks read, so
    // bytes left over from it differ in origin from what the checks expect.
    constexpr std::uint32_t kAbandoned = 0x100000;
    constexpr std::uint32_t kAbandonedLength = 0x10000;
    const ByteBuffer flashBytes = DistinctBytes(0x10000);
    CCypressFx3ModuleChannel* opened = ModuleWithFlash(flashBytes);
    ASSERT_NE(nullptr, opened);
    auto& channel = *opened;
    auto readsRight = [&](std::uint8_t seed) {
        const std::uint32_t offset = (seed % 12u) * 0x1000u;
        ByteBuffer data(kReadLength);
        const bool read =
            channel.ReadSpiFlash(kReadAddress + offset, kReadLength, data.data()) == KIVLIB_SUCCESS;
        return OutcomeOf(
            read, data == ByteBuffer(flashBytes.begin() + offset, flashBytes.begin() + offset + kReadLength));
    };
    // Identifies the flash, and also puts the marker of a real open into the trace, from which the
    // next line takes it.
    ASSERT_EQ(EOutcome::Right, readsRight(0));
    // The lookalikes are built from the latest marker the channel really sent, so the flash data
    // resemble what its recovery looks for, not an invented pattern.
    const std::vector<std::uint32_t> markers = TestSupport::Fx3StepMarkersIn(board.fx3->trace());
    ASSERT_FALSE(markers.empty());

    struct Abandonment_t
    {
        const char* name;
        // Starts a read of the lookalike region and leaves it unfinished, so that its packets are
        // what the next open finds on the device.
        std::function<void()> leave;
    };
    const std::vector<Abandonment_t> abandonments{
        {"a program ended after one packet of the read",
         [] {
             TestSupport::AbandonFx3Command(ZANDREL_APPLICATION_GUID, 8, {1, kAbandoned, kAbandonedLength}, 0,
                                            1);
         }},
        {"a read lost its second packet",
         [&] {
             // Response-IN 0 is the acknowledgement of the open's marker.
             board.fx3->injectTransferFault({kResponseIn, Simulator::EFx3TransferFault::NoAnswer, 1, 0, 2});
             ByteBuffer data(kAbandonedLength);
             EXPECT_EQ(KIVLIB_ERROR_READ_FLASH,
                       channel.ReadSpiFlash(kAbandoned, kAbandonedLength, data.data()));
             // Closing makes the next read open the channel anew, so both abandonments are
             // followed by the same kind of open.
             EXPECT_EQ(ZANDREL_SUCCESS, channel.Channel()->CloseChannel());
         }},
    };
    for (const TestSupport::Fx3Lookalike_t& lookalike : TestSupport::Fx3Lookalikes(markers.back(), kPacket))
        for (const Abandonment_t& abandonment : abandonments)
        {
            SCOPED_TRACE(std::string(lookalike.name) + ", " + abandonment.name);
            // The region must be loaded before the read is abandoned, because its contents become
            // the stream left behind.
            board.moduleFlash->load(
                kAbandoned, TestSupport::Fx3RegionWithLookalike(lookalike, kAbandonedLength, kPacket));
            abandonment.leave();
            // Seeds 1 to 10 read ten different places, so each success shows data of its own.
            // Unlike in the test before, even the first call has to be Right.
            for (std::uint8_t seed = 1; seed <= 10; ++seed)
                EXPECT_EQ(EOutcome::Right, readsRight(seed)) << "read " << +seed;
            EXPECT_EQ(ByteBuffer(flashBytes.begin(), flashBytes.begin() + kReadLength),
                      ReadThroughANewListing());
        }
}

TEST_F(Fx3ModuleChannelTransferFaults, ModuleLeftInsideADataPhaseComesBackAtTheNextCall)
{
    constexpr std::size_t kPacket = 1024;
    const ByteBuffer flashBytes = DistinctBytes(0x10000);
    CCypressFx3ModuleChannel* opened = ModuleWithFlash(flashBytes);
    ASSERT_NE(nullptr, opened);
    auto& channel = *opened;
    const ByteBuffer bitstream =
        Simulator::makeModuleFpgaImage(EModuleFpgaFamily::XilinxLike, Payload(3 * 1024), 40);
    auto readsRight = [&] {
        ByteBuffer data(kReadLength);
        return channel.ReadSpiFlash(kReadAddress, kReadLength, data.data()) == KIVLIB_SUCCESS &&
               data == ByteBuffer(flashBytes.begin(), flashBytes.begin() + kReadLength);
    };
    // A command that announced a number of packets and sent only one. The device is still waiting
    // for the rest and would take the next command for data.
    struct DataPhase_t
    {
        const char* name;
        std::function<void(std::size_t packets)> leave;
        // The call after the one that brought the device back does its own work, and only that.
        std::function<void()> checkLaterCall;
    };
    const std::vector<DataPhase_t> phases{
        {"FPGA configuration",
         [](std::size_t packets) {
             TestSupport::AbandonFx3FpgaConfiguration(ZANDREL_APPLICATION_GUID, packets, kPacket);
         },
         [&] {
             // The half-sent configuration must not have raised DONE. A bad image is then tried
             // before the good one, so that both answers are seen to belong to their own calls.
             EXPECT_FALSE(board.fx3->fpgaDone());
             EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FPGA, channel.ProgramFpga(Payload(500)));
             EXPECT_FALSE(board.fx3->fpgaDone());
             EXPECT_EQ(KIVLIB_SUCCESS, channel.ProgramFpga(bitstream));
             EXPECT_TRUE(board.fx3->fpgaDone());
         }},
        {"flash program",
         [](std::size_t packets) {
             TestSupport::AbandonFx3FlashProgram(ZANDREL_APPLICATION_GUID, kProgramAddress, packets, kPacket);
         },
         [&] {
             // New data at the address of the abandoned program: matching contents show that no
             // packet of the old command was mixed in.
             const ByteBuffer data = DistinctBytes(kProgramLength);
             EXPECT_EQ(KIVLIB_SUCCESS, channel.ProgramSpiFlash(kProgramAddress, kProgramLength, data, 2,
                                                               false, true, false, 0));
             EXPECT_EQ(data, board.moduleFlash->contents(kProgramAddress, kProgramLength));
         }},
    };
    for (const DataPhase_t& phase : phases)
        for (const std::size_t packets : {std::size_t{2}, std::size_t{16}, std::size_t{4096}})
        {
            // With 2, 16 and 4096 packets announced, 1, 15 and 4095 are missing. The largest case
            // stands for 4 MiB, so recovery has to stay quick even when very much is outstanding.
            SCOPED_TRACE(std::string(phase.name) + " of " + std::to_string(packets) +
                         " packets abandoned after one");
            phase.leave(packets);
            // The limit of two seconds covers the whole first call, recovery and read together.
            const Os::Duration start = Os::now();
            // The first call itself must succeed; the caller need not try twice or reopen the
            // channel by hand.
            EXPECT_TRUE(readsRight());
            EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Os::now() - start).count(), 2000)
                << "modelled milliseconds";
            phase.checkLaterCall();
            // One more read after the later call, to show that the configuration or programming
            // left the channel in order.
            EXPECT_TRUE(readsRight());
        }
}
} // namespace
