#pragma once
// A desk of simulated FX3 controllers on the bench fixture in their different states (boot loader, current
// firmware, firmware booted from the boot flash, older firmware), the firmware image beside them, and the
// library's log.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/DiagnosticLogging.h"
#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "TestSupport/BenchFixture.h"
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

class EnumeratorFixture : public ::testing::Test
{
protected:
    using Board = TestSupport::Fx3Board_t;

    void SetUp() override
    {
        bench = std::make_unique<TestSupport::CBenchFixture>(TestSupport::CBenchFixture::EInstall::Later);
        folder = scratch.path();
        imagePath = scratch.file("VelmorantFx3SlaveFifoApplication.img");
        writeFile(imagePath, Simulator::placeholderFirmwareImageBytes());
        logCapture = std::make_unique<TestSupport::CLogCapture>();
    }

    void TearDown() override
    {
        bench.reset();
        logCapture.reset();
    }

    // A board whose ROM boot loader runs, its boot flash erased.
    Board addBootLoaderBoard(const std::string& serial)
    {
        return bench->addFx3(options(serial, TestSupport::EFx3Start::BootLoader));
    }

    // A board that booted the slave-FIFO firmware of that version from its boot flash.
    Board addFlashBootedBoard(const std::string& serial, Simulator::Fx3FirmwareVersion version,
                              EFx3FirmwareKind kind = EFx3FirmwareKind::SlaveFifo)
    {
        return bench->addFx3(options(serial, TestSupport::EFx3Start::BootFlash, version, kind));
    }

    // A board whose firmware runs from RAM (the boot flash stays erased).
    Board addRunningBoard(const std::string& serial, Simulator::Fx3FirmwareVersion version)
    {
        return bench->addFx3(options(serial, TestSupport::EFx3Start::Firmware, version));
    }

    void installBench()
    {
        bench->install();
        settle();
    }

    // Lets re-enumerating devices come back on the bus.
    static void settle() { TestSupport::CBenchFixture::settle(); }

    static Bytes bootBlock(const Board& board) { return board.bootFlash->contents(0, 0x10000); }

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
        return std::string(serial.begin(), serial.end());
    }

    static std::vector<std::string> recordedSerials(const Zandrel::CCypressFx3DeviceEnumerator& enumerator)
    {
        std::vector<std::string> serials;
        for (std::size_t i = 0; i < enumerator.Count(); ++i)
        {
            CypressFx3DeviceInfo_t info{};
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
    std::unique_ptr<TestSupport::CBenchFixture> bench;

private:
    static TestSupport::Fx3Options_t options(const std::string& serial, TestSupport::EFx3Start start,
                                             Simulator::Fx3FirmwareVersion version = {},
                                             EFx3FirmwareKind kind = EFx3FirmwareKind::SlaveFifo)
    {
        TestSupport::Fx3Options_t made;
        made.device.serialNumber = serial;
        made.start = start;
        made.version = version;
        made.firmware = kind;
        return made;
    }
};
} // namespace ZandrelEnumeratorTest
