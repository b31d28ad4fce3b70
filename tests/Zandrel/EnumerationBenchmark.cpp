// Lists 1 and 8 simulated FT2232H boards and 1 and 8 FX3 devices (running firmware, and from the boot
// loader with the firmware downloaded on the way) through the libraries' C interfaces, in virtual time, and
// prints each modelled figure beside the figure for one device and the ratio. It measures; it fails only
// when a listing does not find every device, and then prints why and no figure at all.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "Os/Os.h"
#include "Pellix.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Simulator/Simulator.h"
#include "Zandrel.h"

namespace
{
enum class EKind
{
    Ftdi,
    Fx3Firmware,
    Fx3BootLoader,
};

double milliseconds(Os::Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void installDevices(EKind kind, unsigned count)
{
    auto bench = std::make_shared<Simulator::CBench>();
    for (unsigned i = 0; i < count; ++i)
    {
        if (kind == EKind::Ftdi)
        {
            bench->addDevice(std::make_shared<Simulator::CFt2232h>());
            continue;
        }
        Simulator::Fx3DeviceConfig_t config;
        config.serialNumber = "SIM-FX3-" + std::to_string(i + 1);
        auto fx3 = std::make_shared<Simulator::CFx3Device>(config);
        if (kind == EKind::Fx3Firmware)
        {
            // Already on the bus with its firmware when the listing starts.
            fx3->runFirmware(Simulator::EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 1});
            fx3->finishReenumeration();
        }
        bench->addDevice(fx3);
    }
    Simulator::installBench(bench);
}

// The modelled time to list the devices in `time`; false, with the reason on stderr, when fewer were found.
bool listingTime(EKind kind, const char* name, unsigned count, const std::string& imagePath, double& time)
{
    installDevices(kind, count);
    const Os::Duration start = Os::now();
    std::uint8_t found = 0;
    if (kind == EKind::Ftdi)
    {
        PellixEnumeratorHandle enumerator = nullptr;
        if (Pellix_CreateDeviceEnumerator(&enumerator) != PELLIX_SUCCESS ||
            Pellix_GetConnectedDeviceCount(enumerator, &found) != PELLIX_SUCCESS)
            found = 0;
        Pellix_DestroyDeviceEnumerator(&enumerator);
    }
    else
    {
        ZandrelDeviceEnumeratorHandle enumerator = nullptr;
        ZANDREL_RESULT result = Zandrel_CreateDeviceEnumerator(&enumerator);
        if (result == ZANDREL_SUCCESS)
            result = kind == EKind::Fx3Firmware
                         ? Zandrel_EnumerateDevices(enumerator, ZANDREL_APPLICATION_GUID)
                         : Zandrel_EnumerateDevicesAndAutoDownloadFirmware(
                               enumerator, ZANDREL_APPLICATION_GUID, imagePath.c_str());
        if (result != ZANDREL_SUCCESS ||
            Zandrel_GetConnectedDeviceCount(enumerator, &found) != ZANDREL_SUCCESS)
            found = 0;
        Zandrel_DestroyDeviceEnumerator(&enumerator);
    }
    time = milliseconds(Os::now() - start);
    Simulator::installBench(nullptr);
    // An FT2232H lists as two ports.
    const unsigned expected = kind == EKind::Ftdi ? 2 * count : count;
    if (found != expected)
        std::fprintf(stderr, "%s, %u: listed %u of %u\n", name, count, found, expected);
    return found == expected;
}
} // namespace

int main()
{
    char folder[] = "/tmp/enumeration-benchmark-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
    {
        std::perror("EnumerationBenchmark: cannot create a folder for the firmware image");
        return 1;
    }
    const std::string imagePath = std::string(folder) + "/firmware.img";
    {
        const auto image =
            Simulator::modelFirmwareImageBytes({Simulator::EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 1}});
        std::ofstream(imagePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Os::setVirtualTime(true);

    struct Row_t
    {
        const char* name;
        EKind kind;
        double one = 0;
        double eight = 0;
    };
    Row_t rows[] = {{"FT2232H boards", EKind::Ftdi},
                    {"FX3 devices with firmware", EKind::Fx3Firmware},
                    {"FX3 devices from the boot loader", EKind::Fx3BootLoader}};
    bool ok = true;
    for (Row_t& row : rows)
    {
        ok = listingTime(row.kind, row.name, 1, imagePath, row.one) && ok;
        ok = listingTime(row.kind, row.name, 8, imagePath, row.eight) && ok;
    }
    ::unlink(imagePath.c_str());
    ::rmdir(folder);
    if (!ok)
    {
        std::fprintf(stderr, "EnumerationBenchmark: a listing failed, so no figures\n");
        return 1;
    }
    for (const Row_t& row : rows)
        std::printf("%-33s 1: %9.1f ms   8: %9.1f ms, %.2fx the single device\n", row.name, row.one,
                    row.eight, row.one > 0 ? row.eight / row.one : 0.0);
    return 0;
}
