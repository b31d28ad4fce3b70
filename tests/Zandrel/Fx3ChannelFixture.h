#pragma once
// A simulated FX3 on the bench fixture, running the slave-FIFO firmware, with a boot flash, a module flash
// and an I2C bus, and a channel to it; all in virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Common/DiagnosticLogging.h"
#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProgressReports.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace ZandrelTest
{
using Bytes = std::vector<std::uint8_t>;

// An FPGA image the simulated FPGA accepts: 0xFF padding, the sync word and the big-endian length of the
// payload that follows; without the sync word it is padding only, which the FPGA rejects.
inline Bytes FpgaBitstream(std::size_t length, bool withSyncWord = true)
{
    Bytes bytes(length, 0xFF);
    if (!withSyncWord)
        return bytes;
    const std::size_t payload = length - 40;
    const Bytes head = {0xAA,
                        0x99,
                        0x55,
                        0x66,
                        static_cast<std::uint8_t>(payload >> 24),
                        static_cast<std::uint8_t>(payload >> 16),
                        static_cast<std::uint8_t>(payload >> 8),
                        static_cast<std::uint8_t>(payload)};
    std::copy(head.begin(), head.end(), bytes.begin() + 32);
    return bytes;
}

using TestSupport::ReadFile;

// The firmware image that the build writes beside the program.
inline std::string shippedFirmwareImagePath()
{
    return Os::programFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}

inline Bytes shippedFirmwareImage()
{
    const std::string bytes = ReadFile(shippedFirmwareImagePath());
    return Bytes(bytes.begin(), bytes.end());
}

struct NotAnImage_t
{
    const char* name;
    Bytes bytes;
    const char* problem; // as the log names it
};

// Files that the FX3's boot loader would not take as firmware, most of them made from the shipped image.
inline std::vector<NotAnImage_t> notFirmwareImages()
{
    const Bytes image = shippedFirmwareImage();
    std::string text;
    while (text.size() < 280)
        text += "Release notes: this file is text, not firmware.\n";
    text.resize(280);
    auto changed = [&image](std::size_t at, std::uint8_t value) {
        Bytes bytes = image;
        bytes.at(at) = value;
        return bytes;
    };
    Bytes truncated(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
    Bytes oversized = image;
    oversized.resize(600 * 1024, 0xFF);
    return {
        {"a text file", Bytes(text.begin(), text.end()), "does not begin with the signature \"CY\""},
        {"a truncated image", truncated, "cut short"},
        {"a wrong checksum", changed(image.size() - 1, image.back() ^ 0x01), "checksum does not match"},
        {"a wrong signature", changed(1, 'Z'), "does not begin with the signature \"CY\""},
        {"a wrong image type", changed(3, 0xB1), "image type 0xB1 is not that of firmware (0xB0)"},
        {"a data-only image", changed(2, image[2] | 0x01), "marked as data only"},
        {"a file larger than any image", oversized, "larger than an FX3 firmware image can be"},
    };
}

// What the library logs, read back, beside a scratch folder for the files a test needs.
class CLogCapture : public TestSupport::CLogCapture
{
public:
    std::size_t count(const std::string& piece) const
    {
        const std::string all = text();
        std::size_t found = 0;
        for (auto at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1))
            ++found;
        return found;
    }
    const std::string& folder() const { return m_scratch.path(); }

private:
    TestSupport::CScratchFolder m_scratch;
};

// A closed channel to device 0 under the application GUID, as an enumeration would make it.
inline std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> makeChannelToFirstDevice()
{
    auto device = std::make_shared<CCyUSBDevice>(ZANDREL_APPLICATION_GUID);
    EXPECT_TRUE(device->Open(0));
    auto record = Zandrel::buildDeviceRecord(*device, 0);
    device->Close();
    return std::make_unique<Zandrel::CFx3SlaveFifoChannel>(record, device);
}

struct BenchOptions_t
{
    std::string moduleFlashPart = "N25Q256A";
    std::string bootFlashPart = "W25Q128JV";
    Simulator::EFx3Speed speed = Simulator::EFx3Speed::Super;
};

class Fx3ChannelTest : public ::testing::Test
{
protected:
    void SetUp() override { startBench(BenchOptions_t{}); }

    // A bench of its own with one FX3 running the slave-FIFO firmware 2.1.0.1, and a channel to it.
    void startBench(const BenchOptions_t& options)
    {
        channel.reset();
        TestSupport::Fx3Options_t fx3Options;
        fx3Options.device.speed = options.speed;
        fx3Options.bootFlashPart = options.bootFlashPart;
        fx3Options.moduleFlashPart = options.moduleFlashPart;
        fx3Options.start = TestSupport::EFx3Start::Firmware;
        fx3Options.firmware = Simulator::EFx3FirmwareKind::SlaveFifo;
        fx3Options.version = {2, 1, 0, 1};
        bench.reset();
        bench = std::make_unique<TestSupport::CBenchFixture>();
        const TestSupport::Fx3Board_t board = bench->addFx3(fx3Options);
        fx3 = board.fx3;
        bootFlash = board.bootFlash;
        moduleFlash = board.moduleFlash;
        settle();
        channel = makeChannel();
    }

    void TearDown() override
    {
        channel.reset();
        bench.reset();
    }

    // Lets a re-enumerating device come back on the bus.
    static void settle() { TestSupport::CBenchFixture::settle(); }

    static std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> makeChannel() { return makeChannelToFirstDevice(); }

    // The commands the firmware received since the trace was cleared: "command code p1 p2 p3".
    std::vector<std::string> commands() const
    {
        std::vector<std::string> found;
        for (const auto& line : fx3->trace())
            if (line.rfind("command ", 0) == 0)
                found.push_back(line);
        return found;
    }

    // The reports of one operation, in the order they came.
    using ProgressReports = TestSupport::ProgressReports;
    void recordProgress(int operation, ProgressReports& reports)
    {
        channel->SetProgressCallback(operation, TestSupport::CollectProgress, &reports);
    }

    static Bytes pattern(std::size_t length, std::uint8_t seed)
    {
        Bytes bytes(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
        return bytes;
    }

    std::unique_ptr<TestSupport::CBenchFixture> bench;
    std::shared_ptr<Simulator::CFx3Device> fx3;
    std::shared_ptr<Simulator::CSpiFlash> bootFlash;
    std::shared_ptr<Simulator::CSpiFlash> moduleFlash;
    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
};
} // namespace ZandrelTest
