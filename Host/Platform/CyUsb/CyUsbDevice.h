#pragma once
// The USB access kit for FX3 devices: a device object lists the devices under one driver interface GUID,
// opens one of them by index and offers its descriptors, strings and endpoints. Endpoint position 0 is the
// control endpoint; the others are those of the current interface, in descriptor order. Endpoint objects
// live only while their device is open.
//
// Transfers: BeginDataXfer starts one and returns its context, leaving LastError() at CYUSB_ERROR_IO_PENDING
// while it runs (0 when it finished at once, which also signals the event); WaitForXfer waits for it up to a
// time-out; FinishDataXfer collects it (byte count, success). XferData does the three with the endpoint's
// own time-out and aborts the transfer when the time-out passes. Time-outs are in milliseconds;
// CYUSB_INFINITE waits without limit (in practice an hour, so that a dead device cannot hang a program).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CyUsb/CyUsbTypes.h"
#include "CyUsb/UsbDescriptors.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
class IUsbDevice;
struct OpenDevice;
} // namespace CyUsb

class KIV_COMPONENT_API CCyUSBEndPoint
{
public:
    CCyUSBEndPoint(std::shared_ptr<CyUsb::OpenDevice> device,
                   const CyUsb::UsbEndpointDescriptor_t& descriptor);
    virtual ~CCyUSBEndPoint();
    CCyUSBEndPoint(const CCyUSBEndPoint&) = delete;
    CCyUSBEndPoint& operator=(const CCyUSBEndPoint&) = delete;

    std::uint8_t Address() const { return m_descriptor.address; }
    std::uint8_t Attributes() const { return m_descriptor.attributes; }
    CyUsb::EEndpointType Type() const;
    bool IsIn() const { return (m_descriptor.address & 0x80) != 0; }
    std::uint16_t MaxPktSize() const { return m_descriptor.maxPacketSize; }

    std::uint32_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint32_t milliseconds) { m_timeOut = milliseconds; }

    // Overlapped transfer. The buffer of an OUT transfer is copied at the start; an IN transfer's bytes are
    // copied into the buffer given to FinishDataXfer. The OVERLAPPED must carry an event of the kit.
    std::uint8_t* BeginDataXfer(std::uint8_t* buffer, std::int32_t length, OVERLAPPED* overlapped);
    bool WaitForXfer(OVERLAPPED* overlapped, std::uint32_t timeoutMilliseconds);
    // length in: room in buffer; out: bytes transferred. The context is released whatever the outcome.
    bool FinishDataXfer(std::uint8_t* buffer, std::int32_t& length, OVERLAPPED* overlapped,
                        std::uint8_t* context);

    // Synchronous transfer with the endpoint's time-out; length in: bytes to move, out: bytes moved.
    virtual bool XferData(std::uint8_t* buffer, std::int32_t& length);

    // Cancels the pipe's transfers; clears a halted pipe.
    bool Abort();
    bool Reset();

    // Of the last call on this endpoint.
    std::uint32_t LastError() const { return m_lastError; }
    void SetLastError(std::uint32_t error) { m_lastError = error; }
    std::uint32_t NtStatus() const { return m_ntStatus; }
    std::uint32_t UsbdStatus() const { return m_usbdStatus; }

protected:
    std::shared_ptr<CyUsb::OpenDevice> m_device;

private:
    struct Transfer;
    CyUsb::UsbEndpointDescriptor_t m_descriptor;
    std::uint32_t m_timeOut = 10000;
    std::uint32_t m_lastError = 0;
    std::uint32_t m_ntStatus = 0;
    std::uint32_t m_usbdStatus = 0;
    std::mutex m_transfersMutex;
    std::vector<std::unique_ptr<Transfer>> m_transfers;

    Transfer* findTransfer(const OVERLAPPED* overlapped, const std::uint8_t* context);
};

class KIV_COMPONENT_API CCyBulkEndPoint : public CCyUSBEndPoint
{
public:
    using CCyUSBEndPoint::CCyUSBEndPoint;
};

class KIV_COMPONENT_API CCyInterruptEndPoint : public CCyUSBEndPoint
{
public:
    using CCyUSBEndPoint::CCyUSBEndPoint;
};

class KIV_COMPONENT_API CCyIsocEndPoint : public CCyUSBEndPoint
{
public:
    using CCyUSBEndPoint::CCyUSBEndPoint;
};

// Endpoint 0. A control transfer takes its set-up from the request fields below; Read and Write set the
// direction. XferData uses the direction set last.
class KIV_COMPONENT_API CCyControlEndPoint : public CCyUSBEndPoint
{
public:
    CCyControlEndPoint(std::shared_ptr<CyUsb::OpenDevice> device, std::uint16_t maxPacketSize);

    // bmRequestType bits 6:5 (0 standard, 1 class, 2 vendor) and 4:0 (0 device, 1 interface, 2 endpoint).
    std::uint8_t ReqType = 2;
    std::uint8_t Target = 0;
    std::uint8_t ReqCode = 0;
    std::uint16_t Value = 0;
    std::uint16_t Index = 0;
    bool DirectionIn = true;

    bool Read(std::uint8_t* buffer, std::int32_t& length);
    bool Write(std::uint8_t* buffer, std::int32_t& length);
    bool XferData(std::uint8_t* buffer, std::int32_t& length) override;
};

class KIV_COMPONENT_API CCyUSBDevice
{
public:
    // Made for one driver interface GUID; with openAtOnce set it opens device 0 at once.
    explicit CCyUSBDevice(const GUID& guid, bool openAtOnce = false);
    virtual ~CCyUSBDevice();
    CCyUSBDevice(const CCyUSBDevice&) = delete;
    CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

    const GUID& DriverGuid() const { return m_guid; }

    // Devices under the GUID now (at most 255).
    std::uint8_t DeviceCount();
    // Closes a device open here first; false when there is no such device or it refuses.
    bool Open(std::uint8_t index);
    void Close();
    bool IsOpen() const;
    std::uint8_t DeviceIndex() const { return m_index; }

    // What follows describes the open device (zeros and empty texts when none is open).
    bool GetDeviceDescriptor(CyUsb::UsbDeviceDescriptor_t* descriptor) const;
    std::string DeviceName() const;
    std::string FriendlyName() const;
    std::u16string Manufacturer() const;
    std::u16string Product() const;
    std::u16string SerialNumber() const;
    std::uint16_t VendorID() const;
    std::uint16_t ProductID() const;
    std::uint16_t BcdUSB() const;
    std::uint8_t DevClass() const;
    std::uint8_t DevSubClass() const;
    std::uint8_t DevProtocol() const;
    std::uint16_t MaxPacketSize() const; // of the control endpoint
    std::uint8_t ConfigCount() const;
    std::uint32_t DriverVersion() const;
    CYUSB_HANDLE DeviceHandle() const;
    std::uint32_t UsbdStatus() const { return m_usbdStatus; }
    std::uint32_t NtStatus() const { return m_ntStatus; }
    std::uint32_t LastError() const { return m_lastError; }
    void SetLastError(std::uint32_t error) { m_lastError = error; }

    // The endpoints of the current interface plus the control endpoint at position 0. EndPoints(i) is null
    // for a position out of range or when no device is open.
    std::uint8_t EndPointCount() const;
    CCyUSBEndPoint* EndPoints(std::uint8_t position) const;
    CCyControlEndPoint* ControlEndPt() const;

    // FX3 ROM boot loader: the check sends vendor request 0xA0 (device to host, value 0, index 0, one byte)
    // and is true when the device answers. The download reads a ".img" file, checks it, writes it to the
    // device's RAM and starts it (medium RAM), or stores it in the FX3's SPI boot flash (medium SPI flash).
    bool IsBootLoaderRunning();
    FX3_FWDWNLOAD_ERROR_CODE DownloadFw(const char* imagePath, FX3_FWDWNLOAD_MEDIA_TYPE medium);

private:
    GUID m_guid;
    std::uint8_t m_index = 0;
    std::shared_ptr<CyUsb::OpenDevice> m_open;
    std::vector<std::unique_ptr<CCyUSBEndPoint>> m_endpoints;
    std::uint32_t m_usbdStatus = 0;
    std::uint32_t m_ntStatus = 0;
    std::uint32_t m_lastError = 0;
};
KIV_COMPONENT_API_END
