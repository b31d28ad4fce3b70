/*
 * Opens a USB device object, asks whether the Cypress boot loader answers on it and hands it a
 * firmware image to load. IsBootloaderRunning() and Download() may be called with the device
 * closed: both go through Open() and note whether they had to, so that a device the caller already
 * holds open stays open. Download() checks the file before it queries the boot loader, and turns
 * each kind of failure into its own ZANDREL_RESULT with a log line.
 */
#include "Zandrel/CypressFx3BootloaderChannel.h"

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "CyUsb/CyUsbDevice.h"
#include "Zandrel/Fx3FirmwareImageCheck.h"

namespace Zandrel
{
CCypressFx3BootloaderChannel::CCypressFx3BootloaderChannel(const Fx3DeviceRecord& record,
                                                           std::shared_ptr<CCyUSBDevice> device)
    : m_record(record), m_device(std::move(device))
{
}

// m_device stays null until Open() makes one, which is why DeviceOpen() and Close() test the
// pointer first.
CCypressFx3BootloaderChannel::CCypressFx3BootloaderChannel(const Fx3DeviceRecord& record) : m_record(record)
{
}

bool CCypressFx3BootloaderChannel::DeviceOpen() const
{
    return m_device && m_device->IsOpen();
}

// Serves both constructors: a missing device object is made here, and a device that is already
// open is left as it is. Success is judged by IsOpen() afterwards, so a repeated call succeeds
// without opening anything again.
ZANDREL_RESULT CCypressFx3BootloaderChannel::Open()
{
    KIV_LOG(Common::LogInformational, "Opening bootloader channel on device ",
            unsigned{m_record.deviceIndex});
    if (!m_device)
        m_device = std::make_shared<CCyUSBDevice>(ZANDREL_CYPRESS_DEFAULT_GUID, false);
    if (!m_device->IsOpen())
        m_openedHere = m_device->Open(m_record.deviceIndex);
    if (!m_device->IsOpen())
    {
        KIV_LOG(Common::LogError, "Failed to open bootloader channel");
        return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
    }
    return ZANDREL_SUCCESS;
}

void CCypressFx3BootloaderChannel::Close()
{
    if (!m_device)
        return;
    KIV_LOG(Common::LogInformational, "Closing bootloader channel on device ",
            unsigned{m_record.deviceIndex});
    m_device->Close();
}

bool CCypressFx3BootloaderChannel::IsBootloaderRunning()
{
    // Taken before Open(), since afterwards a device opened here looks the same as one the caller
    // had open.
    const bool openedByThisCall = !DeviceOpen();
    if (openedByThisCall)
        Open();
    // The result of Open() is not needed, because the state is asked again here. False therefore
    // covers both a device that cannot be opened and one whose boot loader does not answer.
    const bool running = DeviceOpen() && m_device->IsBootLoaderRunning();
    if (!running)
        KIV_LOG(Common::LogInformational, "Bootloader not running on device ",
                unsigned{m_record.deviceIndex});
    if (openedByThisCall && DeviceOpen())
        Close();
    return running;
}

ZANDREL_RESULT CCypressFx3BootloaderChannel::Download(const std::string& imagePath,
                                                      FX3_FWDWNLOAD_MEDIA_TYPE medium)
{
    const bool openedByThisCall = !DeviceOpen();
    if (openedByThisCall)
        Open();
    KIV_LOG(Common::LogInformational, "Downloading firmware: File: ", imagePath,
            ", destination: ", MediumText(medium));
    if (!Common::fileExists(imagePath))
    {
        KIV_LOG(Common::LogNotice, "Firmware download aborted: file ", imagePath, " could not be found.");
        return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    // Judged here, before the device is asked anything.
    if (const std::string problem = fx3FirmwareImageFileProblem(imagePath); !problem.empty())
    {
        KIV_LOG(Common::LogNotice, "Firmware download aborted: file ", imagePath,
                " is not an FX3 firmware image: ", problem);
        return ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG;
    }
    // A second try for a device that the Open() above could not open. m_device cannot be null
    // here: whenever no device was open, Open() has made the object even if opening it failed.
    if (!DeviceOpen() && !m_device->Open(m_record.deviceIndex))
    {
        KIV_LOG(Common::LogError, "Failed to open device ", unsigned{m_record.deviceIndex}, " (",
                m_record.deviceName, ") to download firmware.");
        return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
    }
    if (!m_device->IsBootLoaderRunning())
    {
        KIV_LOG(Common::LogNotice, "Firmware download aborted: bootloader not running");
        return ZANDREL_ERROR_BOOTLOADER_NOT_RUNNING;
    }
    const FX3_FWDWNLOAD_ERROR_CODE result = m_device->DownloadFw(imagePath.c_str(), medium);
    if (result != FX3_FWDWNLOAD_SUCCESS)
    {
        // The caller gets the same result for every kit failure, so the log is where the kit's own
        // reason is kept.
        KIV_LOG(Common::LogError, "Failed to download firmware with error: ", DownloadErrorText(result));
        return ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED;
    }
    KIV_LOG(Common::LogInformational, "Firmware download successful.");
    if (openedByThisCall)
        Close();
    return ZANDREL_SUCCESS;
}

const char* CCypressFx3BootloaderChannel::MediumText(int medium)
{
    switch (medium)
    {
        case FX3_MEDIA_RAM:
            return "RAM";
        case FX3_MEDIA_I2C_EEPROM:
            return "I2C EEPROM";
        case FX3_MEDIA_SPI_FLASH:
            return "SPI flash";
        default:
            return "Invalid";
    }
}

// Takes a plain int so that a value outside the known codes still gives a text: 3 gives "Invalid
// firmware signature", 12 the default. The texts are literals, so the pointer stays valid.
const char* CCypressFx3BootloaderChannel::DownloadErrorText(int code)
{
    switch (code)
    {
        case 0:
            return "Firmware download successful";
        case 1:
            return "Firmware download failed";
        case 2:
            return "Given input media type is not supported";
        case 3:
            return "Invalid firmware signature";
        case 4:
            return "Device open failed";
        case 5:
            return "Firmware image length is incorrect";
        case 6:
            return "Invalid file";
        case 7:
            return "SPI erase operation failed";
        case 8:
            return "Corrupt Firmware image file";
        case 9:
            return "Unknown I2CE2PROM size, unknown value parsed from 2nd byte of image file";
        default:
            return "Unknown FX3_FWDWNLOAD_ERROR_CODE code";
    }
}
} // namespace Zandrel
