// Programs and reads back 16 MiB of a module's flash through the library's C interface on the simulated
// bench, and prints the modelled wall time beside the honest limit: for reading, the slower of the USB link
// and the FX3's own SPI bus to the flash; for programming, the flash's busy times plus that transfer time
// (the flash takes no data while it is busy). A run that fails, or reads back other data, prints why and no
// figure.
// Usage: ZandrelFlashBenchmark [flash part] [high|super]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Os/Os.h"
#include "Simulator/Spi/SpiFlashParts.h"
#include "Zandrel.h"

namespace
{
constexpr std::uint32_t kImageBytes = 16u * 1024 * 1024;
// Bulk throughput of the link at best: USB 3 super speed carries about 400 MB/s of bulk data after 8b/10b
// coding and protocol overhead; USB 2 high speed at most 13 packets of 512 bytes per 125 us microframe.
constexpr double kSuperSpeedBytesPerSecond = 400e6;
constexpr double kHighSpeedBytesPerSecond = 13 * 512 / 125e-6;
// The FX3's SPI master: one data line at 33 MHz at most (FX3 datasheet).
constexpr double kFx3SpiBytesPerSecond = 33e6 / 8;

double seconds(Os::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

int fail(const char* step, ZANDREL_RESULT result)
{
    std::fprintf(stderr, "%s failed: 0x%08X\n", step, static_cast<unsigned>(result));
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string partName = argc > 1 ? argv[1] : "N25Q256A";
    const std::string speed = argc > 2 ? argv[2] : "super";
    const Simulator::SpiFlashPart_t& part = Simulator::spiFlashPart(partName);
    if (part.size < kImageBytes)
    {
        std::fprintf(stderr, "%s holds %u bytes, fewer than the 16 MiB of the benchmark\n", partName.c_str(),
                     part.size);
        return 1;
    }

    char folder[] = "/tmp/zandrel-benchmark-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
    {
        std::perror("ZandrelFlashBenchmark: cannot create a folder for the bench file");
        return 1;
    }
    const std::string benchPath = std::string(folder) + "/bench.json";
    std::ofstream(benchPath)
        << R"({"fx3": {"serial": "SIM-FX3-BENCHMARK", "speed": ")" << speed
        << R"(", "running": "firmware", "firmwareVersion": "2.1.0.1", "moduleFlash": {"part": ")" << partName
        << R"("}}})";
    ::setenv("KIV_BENCH", benchPath.c_str(), 1);
    Os::setVirtualTime(true);

    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    ZandrelChannelHandle channel = nullptr;
    if (ZANDREL_RESULT result = Zandrel_CreateDeviceEnumerator(&enumerator))
        return fail("Creating the enumerator", result);
    if (ZANDREL_RESULT result = Zandrel_CreateChannel(enumerator, 0, &channel))
        return fail("Creating the channel", result);
    std::uint32_t id = 0;
    if (ZANDREL_RESULT result = Zandrel_ReadModuleSpiFlashId(channel, &id))
        return fail("Reading the flash ID", result);

    std::vector<std::uint8_t> image(kImageBytes);
    for (std::uint32_t i = 0; i < kImageBytes; ++i)
        image[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));

    const Os::Duration programStart = Os::now();
    if (ZANDREL_RESULT result = Zandrel_ProgramSpiFlash(channel, ZandrelFlashTargetModule, 0, kImageBytes,
                                                        image.data(), false, false))
        return fail("Programming", result);
    const Os::Duration readStart = Os::now();
    std::vector<std::uint8_t> readBack(kImageBytes);
    if (ZANDREL_RESULT result =
            Zandrel_ReadSpiFlash(channel, ZandrelFlashTargetModule, 0, kImageBytes, readBack.data()))
        return fail("Reading back", result);
    const Os::Duration readEnd = Os::now();
    const bool same = readBack == image;

    int usbSpeed = 0;
    if (ZANDREL_RESULT result = Zandrel_GetOperationalUsbSpeed(channel, &usbSpeed))
        return fail("Reading the USB speed", result);
    Zandrel_DestroyChannel(&channel);
    Zandrel_DestroyDeviceEnumerator(&enumerator);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    if (!same)
    {
        std::fprintf(stderr, "The data read back differ from the data programmed, so no figures\n");
        return 2;
    }

    const double usbBytesPerSecond =
        usbSpeed == ZandrelUsbSpeedSuper ? kSuperSpeedBytesPerSecond : kHighSpeedBytesPerSecond;
    const double usbLimit = kImageBytes / usbBytesPerSecond;
    const double spiLimit = kImageBytes / kFx3SpiBytesPerSecond;
    const double transferLimit = std::max(usbLimit, spiLimit);
    const double sectors = static_cast<double>(kImageBytes) / part.sectorSize;
    const double pages = static_cast<double>(kImageBytes) / part.pageSize;
    const double busyLimit =
        sectors * seconds(part.timing.sectorErase) + pages * seconds(part.timing.pageProgram);
    const double programLimit = busyLimit + transferLimit;
    const double programTime = seconds(readStart - programStart);
    const double readTime = seconds(readEnd - readStart);

    std::printf("Module flash %s (JEDEC ID 0x%06X), 16 MiB over USB speed %d, modelled wall time:\n",
                partName.c_str(), static_cast<unsigned>(id), usbSpeed);
    std::printf("  transfer: USB %.3f s, FX3 SPI %.3f s; flash busy (erase + pages, typical) %.3f s\n",
                usbLimit, spiLimit, busyLimit);
    std::printf("  program (erase + pages) %8.3f s, limit %8.3f s (flash busy + transfer), %.2fx\n",
                programTime, programLimit, programTime / programLimit);
    std::printf("  read back               %8.3f s, limit %8.3f s (transfer), %.2fx  (data equal)\n",
                readTime, transferLimit, readTime / transferLimit);
    return 0;
}
