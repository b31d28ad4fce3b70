/*
 * Gives enumerator tests a simulated desk of devices, a firmware image on disk and a captured log,
 * rebuilt for each test. A test adds boards first and then calls installBench, which puts the
 * bench in place for the whole simulator and waits for the boards to appear. Every builder starts
 * from a boot-loader board and moves it on to the state wanted. Results are read back from the
 * enumerator's records, the device trace, the flash contents and the log.
 */
#pragma once
// A desk of simulated FX3 controllers in their different states (boot loader, current firmware, firmware
// booted from the boot flash, older firmware), the firmware image beside them, and the library's log.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/DiagnosticLogging.h"
#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Simulator/Spi/SpiFlash.h"
#include "Simulator/Spi/SpiFlashParts.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"

namespace ZandrelEnumeratorTest
{
using Bytes = std::vector<std::uint8_t>;
using Simulator::EFx3FirmwareKind;
using Simulator::EFx3Running;

using Version = Simulator::Fx3FirmwareVersion;

class EnumeratorBench : public ::testing::Test
{
protected:
    // Copies share the same device and flash, so a test can still inspect or change a board after
    // the bench has it.
    struct Board
    {
        std::shared_ptr<Simulator::CFx3Device> fx3;
        std::shared_ptr<Simulator::CSpiFlash> bootFlash;
    };

    // Leaves the bench uninstalled, so that boards can be added before the library sees them.
    void SetUp() override
    {
        // Set before any device is made, so that the wait in settle counts on the virtual clock.
        Os::setVirtualTime(true);
        folder = scratch.path();
        imagePath = scratch.file("VelmorantFx3SlaveFifoApplication.img");
        writeFile(imagePath, Simulator::placeholderFirmwareImageBytes());
        logCapture = std::make_unique<TestSupport::CLogCapture>();
        bench = std::make_shared<Simulator::CBench>();
    }

    void TearDown() override
    {
        // The installed bench is global to the simulator, so it is withdrawn here to keep these
        // boards out of the next test.
        Simulator::installBench(nullptr);
        logCapture.reset();
    }

    // A board whose ROM boot loader runs, its boot flash erased.
    Board addBootLoaderBoard(const std::string& serial)
    {
        Simulator::Fx3DeviceConfig_t config;
        config.serialNumber = serial;
        Board board{std::make_shared<Simulator::CFx3Device>(config),
                    std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV"))};
        board.fx3->attachBootFlash(board.bootFlash);
        board.fx3->attachModuleFlash(
            std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("N25Q256A")));
        bench->addDevice(board.fx3);
        return board;
    }

    // A board that booted the slave-FIFO firmware of that version from its boot flash.
    Board addFlashBootedBoard(const std::string& serial, Simulator::Fx3FirmwareVersion version,
                              EFx3FirmwareKind kind = EFx3FirmwareKind::SlaveFifo)
    {
        Board board = addBootLoaderBoard(serial);
        // The image must be in flash before powerOn, since that is when the board looks for
        // something to boot.
        board.bootFlash->load(0, Simulator::modelFirmwareImageBytes({kind, version}));
        board.fx3->powerOn();
        return board;
    }

    // A board whose firmware runs from RAM (the boot flash stays erased).
    Board addRunningBoard(const std::string& serial, Simulator::Fx3FirmwareVersion version)
    {
        Board board = addBootLoaderBoard(serial);
        // The board may still be re-enumerating on return; the wait in installBench covers that.
        board.fx3->runFirmware(EFx3FirmwareKind::SlaveFifo, version);
        return board;
    }

    void installBench()
    {
        Simulator::installBench(bench);
        settle();
    }

    // Lets re-enumerating devices come back on the bus.
    static void settle() { Os::sleepFor(std::chrono::seconds(2)); }

    // The first 64 KiB, starting at offset 0 where addFlashBootedBoard puts its image.
    static Bytes bootBlock(const Board& board) { return board.bootFlash->contents(0, 0x10000); }

    // Flash erases to 0xFF, so a single other byte gives false; an empty range counts as erased.
    static bool erased(const Bytes& bytes)
    {
        for (auto byte : bytes)
            if (byte != 0xFF)
                return false;
        return true;
    }

    static std::vector<std::string> commands(const Board& board)
    {
        std::vector<std::string> found;
        // Matches only at the start of a line, and keeps trace order. Entries accumulate until the
        // test clears the trace.
        for (const auto& line : board.fx3->trace())
            if (line.rfind("command ", 0) == 0)
                found.push_back(line);
        return found;
    }

    // The serial number of the device that an application-GUID index names now.
    static std::string serialAtIndex(std::uint8_t index)
    {
        CCyUSBDevice device(ZANDREL_APPLICATION_GUID);
        if (!device.Open(index))
            return "";
        const std::u16string serial = device.SerialNumber();
        // Narrows each UTF-16 unit to one char, which is lossless only for ASCII serials.
        return std::string(serial.begin(), serial.end());
    }

    static std::vector<std::string> recordedSerials(const Zandrel::CCypressFx3DeviceEnumerator& enumerator)
    {
        std::vector<std::string> serials;
        for (std::size_t i = 0; i < enumerator.Count(); ++i)
        {
            CypressFx3DeviceInfo_t info{};
            // A failed lookup fails the test without ending the loop, so the result still has
            // Count() entries, in index order.
            EXPECT_EQ(enumerator.GetDeviceInfo(static_cast<std::uint8_t>(i), info), ZANDREL_SUCCESS);
            serials.push_back(info.SerialNumber);
        }
        return serials;
    }

    std::string log() const { return logCapture->text(); }

    bool logged(const std::string& piece) const { return logCapture->contains(piece); }

    static void writeFile(const std::string& path, const Bytes& bytes)
    {
        TestSupport::WriteBytes(path, bytes);
    }

    TestSupport::CScratchFolder scratch;
    std::unique_ptr<TestSupport::CLogCapture> logCapture;
    std::string folder;
    std::string imagePath;
    std::shared_ptr<Simulator::CBench> bench;
};
} // namespace ZandrelEnumeratorTest
