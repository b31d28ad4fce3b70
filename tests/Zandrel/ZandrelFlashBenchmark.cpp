// Programs and reads back 16 MiB of a module's flash through the library's C interface on the simulated
// bench, and prints the modelled wall time beside what the USB link and the flash chip allow at best.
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
// One bulk packet per transfer, each transfer one host round trip of a 125 us microframe; the packet is the
// bulk maximum of the link.
constexpr double kMicroframeSeconds = 125e-6;

double seconds(Os::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double mebibytesPerSecond(double bytes, double time)
{
    return time > 0 ? bytes / time / (1024.0 * 1024.0) : 0.0;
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
        return 1;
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
    Zandrel_GetOperationalUsbSpeed(channel, &usbSpeed);
    Zandrel_DestroyChannel(&channel);
    Zandrel_DestroyDeviceEnumerator(&enumerator);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());

    const double packetBytes = usbSpeed == ZandrelUsbSpeedSuper ? 1024.0 : 512.0;
    const double usbLimit = kImageBytes / packetBytes * kMicroframeSeconds;
    const double sectors = static_cast<double>(kImageBytes) / part.sectorSize;
    const double pages = static_cast<double>(kImageBytes) / part.pageSize;
    const double eraseLimit = sectors * seconds(part.timing.sectorErase);
    const double pageProgramLimit = pages * seconds(part.timing.pageProgram);
    const double programTime = seconds(readStart - programStart);
    const double readTime = seconds(readEnd - readStart);

    std::printf("Module flash %s (JEDEC ID 0x%06X), 16 MiB over USB speed %d, modelled wall time:\n",
                partName.c_str(), static_cast<unsigned>(id), usbSpeed);
    std::printf("  program (erase + pages)  %8.3f s  %7.2f MiB/s\n", programTime,
                mebibytesPerSecond(kImageBytes, programTime));
    std::printf("  read back                %8.3f s  %7.2f MiB/s  (%s)\n", readTime,
                mebibytesPerSecond(kImageBytes, readTime), same ? "data equal" : "DATA DIFFER");
    std::printf("Limits:\n");
    std::printf("  USB, one %4.0f-byte packet per 125 us  %8.3f s each way\n", packetBytes, usbLimit);
    std::printf("  flash erase, %6.0f sectors           %8.3f s\n", sectors, eraseLimit);
    std::printf("  flash page program, %6.0f pages      %8.3f s\n", pages, pageProgramLimit);
    std::printf("  program bound (erase + the slower of pages and USB)  %8.3f s\n",
                eraseLimit + std::max(pageProgramLimit, usbLimit));
    return same ? 0 : 2;
}
