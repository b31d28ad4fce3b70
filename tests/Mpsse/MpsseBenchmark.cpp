// Programs and reads back 1 MiB of a simulated SPI flash through the SPI calls and prints, from the
// simulator's counters and its virtual clock, what that would cost on a real board: USB round trips per
// page and the modelled time against the honest limit: for programming, the time the flash was busy plus
// the SPI wire time of the data (no scheme overlaps the two, the flash takes no data while busy); for
// reading, the wire time. It measures; it asserts only that the data came back, and prints no figure of a run
// in which a transfer failed or other data came back.
#include "Mpsse/Mpsse.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Simulator.h"
#include "Simulator/Spi/SpiFlash.h"

#include "Os/Os.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t ImageSize = 1024 * 1024;
constexpr uint32_t PageSize = 256;
constexpr uint32_t ClockHz = 30000000;
constexpr uint32_t ReadFrame = 65536;

using Bytes = std::vector<uint8_t>;

double milliseconds(Os::Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

class CFlashProgrammer
{
public:
    explicit CFlashProgrammer(FT_HANDLE handle) : m_handle(handle) {}

    bool send(const Bytes& frame)
    {
        uint32_t done = 0;
        return SPI_Write(m_handle, frame.data(), static_cast<uint32_t>(frame.size()), &done,
                         SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE | SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE) ==
                   FT_OK &&
               done == frame.size();
    }
    bool query(const Bytes& frame, uint8_t* answer, uint32_t length)
    {
        uint32_t done = 0;
        return SPI_Write(m_handle, frame.data(), static_cast<uint32_t>(frame.size()), &done,
                         SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE) == FT_OK &&
               SPI_Read(m_handle, answer, length, &done, SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE) == FT_OK &&
               done == length;
    }
    bool waitWhileBusy()
    {
        uint8_t status = 0x01;
        for (long polls = 0; polls < 10000000 && (status & 0x01); ++polls)
            if (!query({0x05}, &status, 1))
                return false;
        return (status & 0x01) == 0;
    }
    static Bytes pageFrame(uint32_t address, const uint8_t* data)
    {
        Bytes frame = {0x02, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
        frame.insert(frame.end(), data, data + PageSize);
        return frame;
    }

    // The usual way: write enable, page, then status polls until the page is done; one or more round trips
    // per page.
    bool programPolling(uint32_t address, const Bytes& image)
    {
        for (uint32_t offset = 0; offset < image.size(); offset += PageSize)
            if (!send({0x06}) || !send(pageFrame(address + offset, image.data() + offset)) ||
                !waitWhileBusy())
                return false;
        return true;
    }

    // Without a round trip per page: after each page the status register is read for as long as the
    // page-program time lasts (the flash repeats it while selected), a wait that costs only clocks. One
    // status poll per batch of pages, and the read-back below finds any page that was still busy.
    bool programStreaming(uint32_t address, const Bytes& image, Os::Duration pageProgramTime)
    {
        auto clocks = static_cast<uint32_t>(milliseconds(pageProgramTime) * 1.02 * ClockHz / 8 / 1000) + 1;
        Bytes wait(clocks, 0x00);
        wait[0] = 0x05;
        constexpr uint32_t PagesPerPoll = 64;
        for (uint32_t page = 0; page * PageSize < image.size(); ++page)
        {
            uint32_t offset = page * PageSize;
            if (!send({0x06}) || !send(pageFrame(address + offset, image.data() + offset)) || !send(wait))
                return false;
            if ((page + 1) % PagesPerPoll == 0 && !waitWhileBusy())
                return false;
        }
        return waitWhileBusy();
    }

    bool eraseSectors(uint32_t address, uint32_t length)
    {
        for (uint32_t offset = 0; offset < length; offset += 65536)
        {
            uint32_t at = address + offset;
            if (!send({0x06}) || !send({0xD8, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at)}) ||
                !waitWhileBusy())
                return false;
        }
        return true;
    }

    bool read(uint32_t address, Bytes& data)
    {
        data.resize(ImageSize);
        for (uint32_t offset = 0; offset < data.size(); offset += ReadFrame)
        {
            uint32_t at = address + offset;
            if (!query({0x0B, uint8_t(at >> 16), uint8_t(at >> 8), uint8_t(at), 0x00}, data.data() + offset,
                       ReadFrame))
                return false;
        }
        return true;
    }

private:
    FT_HANDLE m_handle;
};

struct Measure_t
{
    Os::Duration time;
    uint64_t roundTrips;
    Os::Duration flashBusy;
};

template <typename Work>
Measure_t measure(Simulator::CFt2232hPort& port, const Simulator::CSpiFlash& flash, Work work, bool& ok)
{
    auto trips = port.counters().roundTrips;
    auto busy = flash.counters().busyTime;
    auto start = Os::now();
    ok = work() && ok;
    return {Os::now() - start, port.counters().roundTrips - trips, flash.counters().busyTime - busy};
}

// The figure, its limit and how far above the limit it is.
void printAgainstLimit(const char* what, const Measure_t& measured, double limitMs, const char* limitName,
                       double roundTripsPer, const char* per)
{
    std::printf("%-22s %9.1f ms, limit %9.1f ms (%s), %.2fx, %.2f round trips per %s\n", what,
                milliseconds(measured.time), limitMs, limitName, milliseconds(measured.time) / limitMs,
                roundTripsPer, per);
}
} // namespace

int main()
{
    Os::setVirtualTime(true);
    auto bench = std::make_shared<Simulator::CBench>();
    auto chip = std::make_shared<Simulator::CFt2232h>();
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV"));
    chip->portB().lowLines().attach(std::make_shared<Simulator::CSpiBusDecoder>(flash));
    bench->addDevice(chip);
    Simulator::installBench(bench);

    FT_HANDLE handle = 0;
    ChannelConfig config{};
    config.ClockRate = ClockHz;
    config.LatencyTimer = 1;
    config.ConfigOptions = SPI_CONFIG_OPTION_MODE0 | SPI_CONFIG_OPTION_CS_ACTIVELOW;
    config.Pin = 0xFF00;
    if (SPI_OpenChannel(1, &handle) != FT_OK || SPI_InitChannel(handle, &config) != FT_OK)
    {
        std::fprintf(stderr, "cannot open the SPI channel\n");
        return 1;
    }
    CFlashProgrammer programmer(handle);
    auto& port = chip->portB();
    const auto& part = flash->part();
    const uint32_t pages = ImageSize / PageSize;

    Bytes image(ImageSize);
    uint32_t seed = 12345;
    for (auto& byte : image)
    {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 16);
    }

    bool ok = true;
    Bytes back;
    auto erase = measure(
        port, *flash, [&] { return programmer.eraseSectors(0, 2 * ImageSize); }, ok);
    auto polled = measure(
        port, *flash, [&] { return programmer.programPolling(0, image); }, ok);
    auto readBack = measure(
        port, *flash, [&] { return programmer.read(0, back); }, ok);
    bool polledMatches = back == image;
    auto streamed = measure(
        port, *flash, [&] { return programmer.programStreaming(ImageSize, image, part.timing.pageProgram); },
        ok);
    ok = programmer.read(ImageSize, back) && ok;
    bool streamedMatches = back == image;
    SPI_CloseChannel(handle);
    Simulator::installBench(nullptr);
    if (!ok || !polledMatches || !streamedMatches)
    {
        std::fprintf(stderr, "MpsseBenchmark: %s, so no figures\n",
                     !ok ? "a transfer failed" : "the data read back differ from the image programmed");
        return 1;
    }

    const double wireMs = double(ImageSize) * 8 * 1000 / ClockHz;
    const uint32_t sectors = 2 * ImageSize / 65536;
    std::printf("SPI flash %s, %u KiB in %u pages of %u bytes, SPI clock %.1f MHz\n", part.name.c_str(),
                ImageSize / 1024, pages, PageSize, ClockHz / 1e6);
    printAgainstLimit("erase", erase, milliseconds(erase.flashBusy), "flash busy",
                      double(erase.roundTrips) / sectors, "sector");
    printAgainstLimit("program, polled", polled, milliseconds(polled.flashBusy) + wireMs, "flash busy + wire",
                      double(polled.roundTrips) / pages, "page");
    printAgainstLimit("program, streamed", streamed, milliseconds(streamed.flashBusy) + wireMs,
                      "flash busy + wire", double(streamed.roundTrips) / pages, "page");
    printAgainstLimit("read", readBack, wireMs, "wire", double(readBack.roundTrips) / (ImageSize / ReadFrame),
                      "frame");
    std::printf("read-back: matches (polled), matches (streamed)\n");
    return 0;
}
