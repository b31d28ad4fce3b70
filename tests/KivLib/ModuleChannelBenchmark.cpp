// Configures a module's FPGA with a 4 MiB bitstream through the FTDI module channel and boots it from its
// flash, on a simulated base board in virtual time, and prints the modelled time beside the limit of the SPI
// wire at the configuration clock, with and without the waits that the channel's sequences prescribe. A run
// in which either fails prints why and no figure.
//
//   ModuleChannelBenchmark [megabytes]    (default 4)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "Os/Os.h"
#include "Simulator/Module/ModuleFpga.h"
#include "TestSupport/BenchFixture.h"

namespace
{
double Seconds(Os::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Modelled time from its construction to Stop().
struct Span_t
{
    // The member initialisers take both readings, so declaring a Span_t is what starts the
    // measurement; declare it directly before the call to be timed.
    Os::Duration start = Os::now();
    Os::Duration sleptAtStart = Os::totalSlept();
    Os::Duration elapsed{};
    Os::Duration slept{};
    void Stop()
    {
        elapsed = Os::now() - start;
        // The sleep counter is a running total, so only the difference belongs to this span.
        slept = Os::totalSlept() - sleptAtStart;
    }
};

// Returns 0xFF when no device sits at the wanted location. That cannot clash with a real index,
// because an 8-bit count keeps the loop's index at 254 or below.
std::uint8_t PortBIndex(Pellix::IFtdiEnumeratorApi& enumerator)
{
    std::uint8_t count = 0;
    enumerator.GetConnectedDeviceCount(&count);
    for (std::uint8_t index = 0; index < count; ++index)
    {
        FtdiDeviceInfo_t info{};
        if (enumerator.GetDeviceInfo(index, &info) == PELLIX_SUCCESS && info.LocId == 0x1012)
            return index;
    }
    return 0xFF;
}

// A wire time of zero or less means that there is no wire limit to compare with, which also keeps
// the ratio from dividing by zero. Otherwise the ratio leaves the waits out: 4.0 s elapsed with
// 0.5 s slept against a 2.5 s wire limit gives 3.5 / 2.5 = 1.4.
void Print(const char* what, const Span_t& span, double wireSeconds)
{
    double total = Seconds(span.elapsed);
    double withoutWaits = total - Seconds(span.slept);
    if (wireSeconds <= 0)
    {
        std::printf(
            "%-28s modelled %8.3f s   waits %6.3f s   without waits %8.3f s   (the FPGA reads the flash)\n",
            what, total, Seconds(span.slept), withoutWaits);
        return;
    }
    std::printf("%-28s modelled %8.3f s   waits %6.3f s   without waits %8.3f s   wire limit %8.3f s   "
                "ratio %.3f\n",
                what, total, Seconds(span.slept), withoutWaits, wireSeconds, withoutWaits / wireSeconds);
}
} // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 4;
    // Text that is not a number converts to 0 and is turned away here together with a real 0.
    if (megabytes == 0 || megabytes > 12)
    {
        std::fprintf(stderr, "usage: ModuleChannelBenchmark [megabytes, 1 to 12]\n");
        return 2;
    }
    TestSupport::CBenchFixture bench;
    // The board has to be on the bench before EnumerateDevices runs, or the search for its port
    // finds nothing.
    auto module = bench.addModuleBoard();
    auto enumerator = Pellix::CreateFtdiEnumeratorApi();
    enumerator->EnumerateDevices();
    std::uint8_t portB = PortBIndex(*enumerator);
    KivLib::FtdiChannelSet_t channels;
    // The 0xFF test comes first so that the not-found value is never used as a device index.
    if (portB == 0xFF || KivLib::CreateFtdiChannels(*enumerator, portB, channels) != KIVLIB_SUCCESS)
    {
        std::fprintf(stderr, "the simulated module was not found\n");
        return 1;
    }
    ModuleDescriptor descriptor;
    descriptor.serialNumber = 1;
    descriptor.moduleType = ModuleTypeFpga;
    descriptor.fpgaVendor = FpgaVendorXilinx;
    descriptor.deviceIndex = portB;
    // No EEPROM driver is passed, as this benchmark attaches no EEPROM to the board.
    KivLib::CFtdiModuleChannel channel(channels, descriptor, nullptr);

    KivLib::ByteBuffer payload(megabytes * 1024 * 1024 - 24);
    // The multiplier alone would repeat every 256 bytes; the shifted term moves the pattern on by
    // one every 512, so byte 1 is 31 and byte 513 is 32.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    auto image = Simulator::makeModuleFpgaImage(Simulator::EModuleFpgaFamily::XilinxLike, payload);
    // Eight clocks per byte, with one byte added to the image; 8.0 makes the whole calculation
    // floating point.
    const double configurationWire = (image.size() + 1) * 8.0 / KivLib::kFpgaConfigurationClockHz;

    Span_t configuration;
    KIVLIB_RESULT result = channel.ProgramFpga(image);
    configuration.Stop();
    if (result != KIVLIB_SUCCESS || !module.board->fpga()->done())
    {
        std::fprintf(stderr, "configuration failed: 0x%08X\n", static_cast<unsigned>(result));
        return 1;
    }

    // Loaded before the boot span is declared, so that filling the flash does not count as boot
    // time.
    module.board->flash()->load(0, image);
    Span_t boot;
    result = channel.BootFpgaFromSpiFlash(5000);
    boot.Stop();
    if (result != KIVLIB_SUCCESS)
    {
        std::fprintf(stderr, "boot failed: 0x%08X\n", static_cast<unsigned>(result));
        return 1;
    }

    std::printf("FPGA configuration of %zu bytes at %u Hz, boot from flash; virtual time\n", image.size(),
                KivLib::kFpgaConfigurationClockHz);
    Print("FPGA configuration", configuration, configurationWire);
    Print("boot from flash", boot, 0.0);
    return 0;
}
