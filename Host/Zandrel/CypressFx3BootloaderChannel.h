#pragma once
// A channel to an FX3 that runs the Cypress ROM boot loader: probes whether the boot loader answers and
// downloads a firmware image into the FX3's RAM or boot flash through the kit.

#include <cstdint>
#include <memory>
#include <string>

#include "CyUsb/CyUsbTypes.h"
#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel.h"

class CCyUSBDevice;

namespace Zandrel
{
class CCypressFx3BootloaderChannel
{
public:
    // Over a device object that the caller opened and keeps open.
    CCypressFx3BootloaderChannel(const Fx3DeviceRecord& record, std::shared_ptr<CCyUSBDevice> device);
    // Makes its own device object under the driver's default GUID on first open; the record's index is looked
    // up among the devices listed there.
    explicit CCypressFx3BootloaderChannel(const Fx3DeviceRecord& record);

    ZANDREL_RESULT Open();
    void Close();
    bool IsBootloaderRunning();
    ZANDREL_RESULT Download(const std::string& imagePath, FX3_FWDWNLOAD_MEDIA_TYPE medium);

    static const char* MediumText(int medium);
    static const char* DownloadErrorText(int code);

private:
    bool DeviceOpen() const;

    Fx3DeviceRecord m_record;
    std::shared_ptr<CCyUSBDevice> m_device;
    bool m_openedHere = false;
};
} // namespace Zandrel
