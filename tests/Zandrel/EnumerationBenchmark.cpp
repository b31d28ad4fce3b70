// Lists 1 and 8 simulated FT2232H boards and 1 and 8 FX3 devices (running firmware, and from the boot
// loader with the firmware downloaded on the way) through the libraries' C interfaces, in virtual time, and
// prints each modelled figure beside the figure for one device and the ratio. It measures; it fails only
// when a listing does not find every device.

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

// The modelled time to list the devices, or a negative figure when fewer were found.
double listingTime(EKind kind, unsigned count, const std::string& imagePath)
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
    const double time = milliseconds(Os::now() - start);
    Simulator::installBench(nullptr);
    // An FT2232H lists as two ports.
    const unsigned expected = kind == EKind::Ftdi ? 2 * count : count;
    return found == expected ? time : -1.0;
}
} // namespace

int main()
{
    char folder[] = "/tmp/enumeration-benchmark-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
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
    };
    const Row_t rows[] = {{"FT2232H boards", EKind::Ftdi},
                          {"FX3 devices with firmware", EKind::Fx3Firmware},
                          {"FX3 devices from the boot loader", EKind::Fx3BootLoader}};
    bool ok = true;
    for (const Row_t& row : rows)
    {
        const double one = listingTime(row.kind, 1, imagePath);
        const double eight = listingTime(row.kind, 8, imagePath);
        ok = ok && one >= 0 && eight >= 0;
        std::printf("%-33s 1: %9.1f ms   8: %9.1f ms, %.2fx the single device\n", row.name, one, eight,
                    one > 0 ? eight / one : 0.0);
    }
    ::unlink(imagePath.c_str());
    ::rmdir(folder);
    return ok ? 0 : 1;
}
