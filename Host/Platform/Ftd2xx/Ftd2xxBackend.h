#pragma once
// What lies below the D2XX calls: a backend that lists devices, each of which answers the calls made on its
// handle. The D2XX layer keeps the handles and the last device list; a backend keeps everything else.
// The simulated bench installs one; a process that installs none gets the USB buses through libftdi1
// (LibFtdiBackend.h). Installing none after a bench (null) leaves no devices.

#include "Ftd2xx/Ftd2xx.h"

#include <cstdint>
#include <memory>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
// One D2XX device: one port of a chip. Called from any thread; an implementation guards its own state.
class IFtd2xxDevice
{
public:
    virtual ~IFtd2xxDevice() = default;

    // The listing fields; Flags carries the open bit. ftHandle is filled in by the D2XX layer.
    virtual FT_STATUS listing(FT_DEVICE_LIST_INFO_NODE& node) = 0;

    // Refuses a device that is already open (FT_DEVICE_NOT_OPENED) or gone (FT_DEVICE_NOT_FOUND).
    virtual FT_STATUS open() = 0;
    virtual FT_STATUS close() = 0;

    virtual FT_STATUS read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) = 0;
    virtual FT_STATUS write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesWritten) = 0;

    virtual FT_STATUS resetDevice() = 0;
    virtual FT_STATUS setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) = 0;
    virtual FT_STATUS purge(std::uint32_t mask) = 0;
    virtual FT_STATUS setTimeouts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) = 0;
    virtual FT_STATUS setLatencyTimer(std::uint8_t milliseconds) = 0;
    virtual FT_STATUS setBitMode(std::uint8_t mask, std::uint8_t mode) = 0;
    virtual FT_STATUS setUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) = 0;

    virtual FT_STATUS eraseEeprom() = 0;
    virtual FT_STATUS programEeprom(const FT_PROGRAM_DATA& data) = 0;
    virtual FT_STATUS readEeprom(FT_PROGRAM_DATA& data) = 0;
    virtual FT_STATUS userAreaSize(std::uint32_t& size) = 0;
    virtual FT_STATUS readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead) = 0;
    virtual FT_STATUS writeUserArea(const std::uint8_t* data, std::uint32_t length) = 0;

    virtual FT_STATUS cyclePort() = 0;
    virtual FT_STATUS driverVersion(std::uint32_t& version) = 0;
    virtual FT_STATUS comPortNumber(std::int32_t& number) = 0;
};

class IFtd2xxBackend
{
public:
    virtual ~IFtd2xxBackend() = default;

    // The devices in D2XX index order, as FT_CreateDeviceInfoList lists them.
    virtual FT_STATUS listDevices(std::vector<std::shared_ptr<IFtd2xxDevice>>& devices) = 0;
    virtual FT_STATUS libraryVersion(std::uint32_t& version) = 0;
};

// Makes the backend the one that the D2XX calls use (null: no devices). Handles of the previous backend's
// devices become invalid.
void installFtd2xxBackend(std::shared_ptr<IFtd2xxBackend> backend);
} // namespace Ftd2xx
KIV_COMPONENT_API_END
