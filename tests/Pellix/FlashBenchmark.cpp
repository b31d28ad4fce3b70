// Programs and reads back a whole 16 MiB flash through the library's exports on a simulated board, in
// virtual time, and prints what it cost: USB round trips per page and the modelled wall time beside the
// honest limit (programming: the time the flash was busy plus the SPI wire time of the data, which no
// scheme can overlap; reading: the wire time). A run that fails, or reads back other data, prints why and no
// figure.
//
//   PellixFlashBenchmark [megabytes]    (default 16: the whole flash)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Os/Os.h"
#include "Pellix.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Simulator.h"
#include "Simulator/Spi/SpiFlash.h"

namespace
{
// One constant sets the channel's clock and divides the wire time, so the printed limit follows
// the clock if this changes.
constexpr std::uint32_t kClockHz = 15000000; // the clock the core library sets for flash work

double seconds(Os::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Returns whether the step succeeded, so main can chain steps with || and stop at the first
// failure, with the reason already on stderr.
bool check(PELLIX_RESULT result, const char* step)
{
    if (result == PELLIX_SUCCESS)
        return true;
    std::fprintf(stderr, "%s failed: 0x%08X\n", step, result);
    return false;
}

// A snapshot of running totals. One alone says little; report() subtracts two of them to get the
// cost of what ran in between.
struct Measure_t
{
    Os::Duration start;
    std::uint64_t roundTrips;
    Os::Duration flashBusy;
};

Measure_t measure(Simulator::CFt2232h& board, Simulator::CSpiFlash& flash)
{
    return {Os::now(), board.portB().counters().roundTrips, flash.counters().busyTime};
}

// Prints the differences between the snapshots. A limit or page count of zero prints 0 for its
// ratio rather than dividing by it.
void report(const char* what, const Measure_t& before, const Measure_t& after, std::uint64_t pages,
            Os::Duration flashLimit, const char* limitName)
{
    const double wall = seconds(after.start - before.start);
    const double limit = seconds(flashLimit);
    const std::uint64_t roundTrips = after.roundTrips - before.roundTrips;
    std::printf("%-8s %10.3f s modelled, limit %10.3f s (%s), %.2fx, %9llu round trips, %.3f per page\n",
                what, wall, limit, limitName, limit > 0 ? wall / limit : 0.0,
                static_cast<unsigned long long>(roundTrips),
                pages ? static_cast<double>(roundTrips) / pages : 0.0);
}
} // namespace

int main(int argc, char** argv)
{
    // strtoul returns 0 for text that is not a number, so such an argument ends at the usage
    // message just as 0 does.
    std::uint32_t megabytes = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 16;
    if (megabytes == 0 || megabytes > 16)
    {
        std::fprintf(stderr, "usage: %s [megabytes, 1 to 16]\n", argv[0]);
        return 2;
    }
    // Shifting by 20 turns MiB into bytes: 16 becomes 16777216, the whole flash and the most that
    // is let through.
    const std::uint32_t length = megabytes << 20;

    Os::setVirtualTime(true);
    auto bench = std::make_shared<Simulator::CBench>();
    auto board = std::make_shared<Simulator::CFt2232h>();
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV"));
    // The flash sits behind the decoder on port B. This function keeps its own pointers to board
    // and flash so that it can read their counters later.
    board->portB().lowLines().attach(std::make_shared<Simulator::CSpiBusDecoder>(flash));
    bench->addDevice(board);
    Simulator::installBench(bench);

    PellixEnumeratorHandle enumerator = nullptr;
    PellixChannelHandle channel = nullptr;
    uint8_t count = 0;
    if (!check(Pellix_CreateDeviceEnumerator(&enumerator), "Creating the enumerator") ||
        !check(Pellix_GetConnectedDeviceCount(enumerator, &count), "Listing the ports"))
        return 1;
    // Device index 1 is port B, where the flash hangs. The loop stops once a channel exists, and a
    // port that cannot be read is reported and passed over.
    for (uint8_t i = 0; i < count && channel == nullptr; ++i)
    {
        FtdiDeviceInfo_t info{};
        if (check(Pellix_GetDeviceInfo(enumerator, i, &info, sizeof(info)), "Reading a port") &&
            info.DeviceIndex == 1 &&
            !check(Pellix_CreateChannel(enumerator, i, FtdiChannelTypeSpiFlash, &channel),
                   "Creating the channel"))
            return 1;
    }
    // The null test must come first: it keeps a missing channel from reaching the setters.
    if (channel == nullptr || !check(Pellix_Spi_SetChipSelectActiveLow(channel, true), "Chip select") ||
        !check(Pellix_Spi_SetClockRate(channel, kClockHz), "Clock rate") ||
        !check(Pellix_Spi_SetLatencyTimer(channel, 1), "Latency timer"))
        return 1;

    std::vector<uint8_t> image(length);
    // The multiplication wraps at 32 bits and the top byte is kept: 0, 1 and 2 give 0x00, 0x9E and
    // 0x3C. Neighbouring pages differ too, so data written to the wrong page shows up in the
    // comparison.
    for (std::uint32_t i = 0; i < length; ++i)
        image[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);

    const Simulator::SpiFlashPart_t& part = flash->part();
    const std::uint64_t pages = length / part.pageSize;

    const Measure_t programStart = measure(*board, *flash);
    if (!check(Pellix_SpiFlash_Program(channel, 0, image.data(), length, false, false), "Programming"))
        return 1;
    // This snapshot ends the programming figure and begins the reading one, so work put between it
    // and the read would count as reading.
    const Measure_t programEnd = measure(*board, *flash);

    std::vector<uint8_t> back(length);
    if (!check(Pellix_SpiFlash_Read(channel, 0, back.data(), length), "Reading"))
        return 1;
    // Taken before the handles are destroyed and the data compared, so neither adds to the read
    // figure.
    const Measure_t readEnd = measure(*board, *flash);
    Pellix_DestroyChannel(&channel);
    Pellix_DestroyDeviceEnumerator(&enumerator);
    Simulator::installBench(nullptr);
    if (back != image)
    {
        std::fprintf(stderr, "The data read back differ from the image programmed, so no figures\n");
        return 1;
    }

    std::printf(
        "%s, %u MiB of %u MiB, %u-byte pages, %u-byte sectors, %u Hz SPI clock, %.0f us per USB round "
        "trip\n",
        part.name.c_str(), megabytes, part.size >> 20, part.pageSize, part.sectorSize, kClockHz,
        seconds(board->timing().usbRoundTrip) * 1e6);
    // Eight bits a byte, one a clock: 16 MiB at 15 MHz takes about 8.95 s. Command and address
    // bytes are left out, so the limit is slightly lower than any real transfer can reach.
    const auto wireTime =
        std::chrono::duration_cast<Os::Duration>(std::chrono::duration<double>(8.0 * length / kClockHz));
    // The busy counter runs from the flash's creation, so only its growth during programming
    // belongs in the limit.
    report("program", programStart, programEnd, pages,
           programEnd.flashBusy - programStart.flashBusy + wireTime, "flash busy + wire");
    report("read", programEnd, readEnd, pages, wireTime, "wire");
    std::printf("read back equals the image\n");
    return 0;
}
