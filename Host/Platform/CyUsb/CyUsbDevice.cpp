/*
 * Finds USB devices through the current backend, opens one by GUID and index, and moves data over
 * its endpoints. Open builds the endpoint objects, which share one OpenDevice with the device
 * object. Bulk-style transfers go through begin, wait and finish, with a Transfer record linking
 * the three steps; control transfers block in a single backend call. Firmware download checks the
 * image first and then sends it as vendor requests over the control endpoint, either to RAM or to
 * SPI flash.
 */
#include "CyUsb/CyUsbDevice.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CyUsb/CyUsbSystem.h"
#include "CyUsb/DriverGuids.h"
#include "CyUsb/Fx3Image.h"
#include "CyUsb/OpenDevice.h"

using namespace CyUsb;

namespace
{
// One request code serves three uses here: writing RAM, jumping to the entry address and probing
// for the boot loader.
constexpr std::uint8_t kBootLoaderRequest = 0xA0;
constexpr std::uint32_t kRamChunk = 4096;
// In milliseconds, as the timeout handed to controlTransfer.
constexpr std::uint32_t kControlTimeout = 5000;
// The flash-programmer requests of a boot-loader device: erase a 64 KiB sector (OUT, wValue 1, wIndex the
// sector) and poll it (IN, wValue 0, one byte: 0 done, 1 busy, other values a failed erase); write and read
// back (wIndex the 256-byte page, up to 2 KiB a request).
constexpr std::uint8_t kFlashWriteRequest = 0xC2;
constexpr std::uint8_t kFlashReadRequest = 0xC3;
constexpr std::uint8_t kFlashEraseRequest = 0xC4;
constexpr std::uint32_t kFlashSector = 64 * 1024;
constexpr std::uint32_t kFlashPage = 256;
constexpr std::uint32_t kFlashChunk = 2048;
// Polls are one second apart, so a sector gets about ten seconds to finish erasing.
constexpr int kErasePolls = 10;

// Walks the backend's devices in order and numbers only those the GUID covers, so index counts
// matching devices and not all attached ones. Returns null when there is no backend or too few
// matches; count may be null when the caller does not need it.
std::shared_ptr<IUsbDevice> deviceUnderGuid(const GUID& guid, std::uint8_t index, std::uint8_t* count)
{
    std::uint8_t found = 0;
    std::shared_ptr<IUsbDevice> chosen;
    if (auto backend = currentBackend())
        for (const auto& device : backend->devices())
        {
            const auto& descriptor = device->identity().descriptor;
            if (!guidCoversDevice(guid, descriptor.idVendor, descriptor.idProduct))
                continue;
            if (found == index)
                chosen = device;
            // Stops before the 8-bit counter would wrap to 0, so with more than 255 matches the
            // count stays at 255.
            if (found == 255)
                break;
            ++found;
        }
    if (count != nullptr)
        *count = found;
    return chosen;
}

// Longer names are cut silently to 255 characters; the UTF-16 overload below counts code units.
std::string truncated(std::string text)
{
    if (text.size() > 255)
        text.resize(255);
    return text;
}

std::u16string truncated(std::u16string text)
{
    if (text.size() > 255)
        text.resize(255);
    return text;
}
} // namespace

// ---- Endpoints ------------------------------------------------------------------------------------------

struct CCyUSBEndPoint::Transfer
{
    // Serves only as a lookup key for finding the transfer again; it is the caller's structure and
    // is not owned here.
    OVERLAPPED* overlapped = nullptr;
    // Null exactly when failedAtStart is set, so test one of them before using it.
    std::shared_ptr<TransferState> state;
    bool failedAtStart = false;
};

CCyUSBEndPoint::CCyUSBEndPoint(std::shared_ptr<OpenDevice> device, const UsbEndpointDescriptor_t& descriptor)
    : m_device(std::move(device)), m_descriptor(descriptor)
{
}

// Cancels what is still outstanding, because no FinishDataXfer can collect it once the endpoint is
// gone. Transfers refused at the start have no state to cancel.
CCyUSBEndPoint::~CCyUSBEndPoint()
{
    for (auto& transfer : m_transfers)
        if (transfer->state)
            transfer->state->cancel();
}

// The low two bits of the attributes hold the transfer type in USB's own numbering; the higher
// bits carry isochronous details. Attributes 0x0D give 1, isochronous.
EEndpointType CCyUSBEndPoint::Type() const
{
    return static_cast<EEndpointType>(m_descriptor.attributes & 0x03);
}

// A null argument matches anything, so WaitForXfer can search by OVERLAPPED alone. The context is
// compared as an address and not dereferenced, so a stale one simply finds nothing. The caller
// must hold m_transfersMutex, and the returned pointer stays owned by the list.
CCyUSBEndPoint::Transfer* CCyUSBEndPoint::findTransfer(const OVERLAPPED* overlapped,
                                                       const std::uint8_t* context)
{
    for (auto& transfer : m_transfers)
        if ((context == nullptr || reinterpret_cast<const std::uint8_t*>(transfer.get()) == context) &&
            (overlapped == nullptr || transfer->overlapped == overlapped))
            return transfer.get();
    return nullptr;
}

// Submits a transfer and returns a token for FinishDataXfer. Null comes back only for bad
// arguments; a detached device still yields a token, and its failure is reported by the finish.
// For an OUT transfer the buffer is the data to send, while IN data is copied out later by
// FinishDataXfer.
std::uint8_t* CCyUSBEndPoint::BeginDataXfer(std::uint8_t* buffer, std::int32_t length, OVERLAPPED* overlapped)
{
    if (overlapped == nullptr || length < 0 || (buffer == nullptr && length > 0))
    {
        m_lastError = CYUSB_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->overlapped = overlapped;
    // Marked pending before anything is submitted; the detached branch then replaces this with its
    // own status.
    overlapped->Internal = CYUSB_STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (!m_device->device->attached())
    {
        // Like the driver: the request is refused at once and the event tells the waiter.
        transfer->failedAtStart = true;
        m_lastError = CYUSB_ERROR_DEVICE_NOT_CONNECTED;
        m_ntStatus = CYUSB_STATUS_DEVICE_NOT_CONNECTED;
        m_usbdStatus = CYUSB_USBD_STATUS_DEVICE_GONE;
        overlapped->Internal = CYUSB_STATUS_DEVICE_NOT_CONNECTED;
        // Without this signal, a caller waiting directly on the event would not learn that the
        // request was refused.
        setEvent(overlapped->hEvent);
    }
    else
    {
        auto state = std::make_shared<TransferState>();
        state->device = m_device->device;
        state->event = overlapped->hEvent;
        state->overlapped = overlapped;
        // An IN transfer passes no buffer, because the backend keeps the received bytes in its
        // result until the finish.
        state->id = m_device->device->submitBulk(Address(), IsIn() ? nullptr : buffer,
                                                 static_cast<std::uint32_t>(length));
        bindTransferToEvent(overlapped->hEvent, state);
        transfer->state = state;
        Os::Duration hint{};
        // A transfer that has already completed reports success here; otherwise the caller sees
        // the usual overlapped "IO pending" error, which is not a failure.
        m_lastError = state->drive(hint) ? CYUSB_ERROR_SUCCESS : CYUSB_ERROR_IO_PENDING;
        m_ntStatus = CYUSB_STATUS_PENDING;
        m_usbdStatus = CYUSB_USBD_STATUS_PENDING;
    }
    std::lock_guard<std::mutex> lock(m_transfersMutex);
    m_transfers.push_back(std::move(transfer));
    // The list holds unique_ptrs, so this address stays valid while other transfers are added or
    // removed, until FinishDataXfer takes the record out.
    return reinterpret_cast<std::uint8_t*>(m_transfers.back().get());
}

// True means only that the transfer has ended, not that it succeeded; FinishDataXfer gives the
// outcome. The list lock is released before the blocking wait, so other threads can begin or
// finish transfers meanwhile.
bool CCyUSBEndPoint::WaitForXfer(OVERLAPPED* overlapped, std::uint32_t timeoutMilliseconds)
{
    if (overlapped == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_transfersMutex);
        Transfer* transfer = findTransfer(overlapped, nullptr);
        if (transfer != nullptr && transfer->state)
        {
            Os::Duration hint{};
            if (transfer->state->drive(hint))
                return true;
        }
        else if (transfer != nullptr)
            return true; // refused at start: done, and the finish reports the failure
    }
    return waitForEvent(overlapped->hEvent, timeoutMilliseconds) == CYUSB_WAIT_OBJECT_0;
}

// On entry length is the room in the buffer, on return the bytes moved. The call consumes the
// transfer whatever the outcome, cancelling it if it is still running, so each token is good for
// one finish.
bool CCyUSBEndPoint::FinishDataXfer(std::uint8_t* buffer, std::int32_t& length, OVERLAPPED* overlapped,
                                    std::uint8_t* context)
{
    std::unique_ptr<Transfer> transfer;
    {
        std::lock_guard<std::mutex> lock(m_transfersMutex);
        Transfer* found = findTransfer(overlapped, context);
        if (found == nullptr)
        {
            m_lastError = CYUSB_ERROR_INVALID_PARAMETER;
            length = 0;
            return false;
        }
        auto it =
            std::find_if(m_transfers.begin(), m_transfers.end(),
                         [found](const std::unique_ptr<Transfer>& item) { return item.get() == found; });
        // Ownership moves out of the list under the lock, so the remaining work can run without
        // blocking other transfers on this endpoint.
        transfer = std::move(*it);
        m_transfers.erase(it);
    }
    const std::int32_t room = length;
    length = 0;
    // BeginDataXfer has already set the error codes, and there is no state to look at below.
    if (transfer->failedAtStart)
        return false;
    Os::Duration hint{};
    if (!transfer->state->drive(hint))
    {
        // Still on the bus: the caller gave up on it, so it is cancelled.
        transfer->state->cancel();
        // Drives once more so that the cancellation's result can be picked up.
        transfer->state->drive(hint);
    }
    std::lock_guard<std::mutex> stateLock(transfer->state->mutex);
    const BulkStatus_t& result = transfer->state->result;
    // If even the cancel has not completed, the result holds nothing usable, so the cancelled
    // codes are set by hand.
    if (!transfer->state->done)
    {
        m_lastError = CYUSB_ERROR_OPERATION_ABORTED;
        m_ntStatus = CYUSB_STATUS_CANCELLED;
        m_usbdStatus = CYUSB_USBD_STATUS_CANCELED;
        return false;
    }
    m_ntStatus = result.ntStatus;
    m_usbdStatus = result.usbdStatus;
    if (IsIn())
    {
        // Surplus bytes are dropped without an error: 512 received with room for 64 copies 64 and
        // sets length to 64.
        const std::size_t count = std::min<std::size_t>(result.data.size(), static_cast<std::size_t>(room));
        if (count > 0 && buffer != nullptr)
            std::memcpy(buffer, result.data.data(), count);
        length = static_cast<std::int32_t>(count);
    }
    else
        length = static_cast<std::int32_t>(result.bytesTransferred);
    // Length was set above, so a failed transfer still tells the caller how many bytes arrived or
    // went out.
    if (!result.succeeded)
    {
        m_lastError = result.usbdStatus == CYUSB_USBD_STATUS_DEVICE_GONE ? CYUSB_ERROR_DEVICE_NOT_CONNECTED
                      : result.usbdStatus == CYUSB_USBD_STATUS_CANCELED  ? CYUSB_ERROR_OPERATION_ABORTED
                                                                         : CYUSB_ERROR_GEN_FAILURE;
        return false;
    }
    m_lastError = CYUSB_ERROR_SUCCESS;
    return true;
}

// The blocking form: runs begin, wait and finish on a private event. After a timeout the finish
// must still run, to take the record off the list, and its codes are then replaced by the timeout
// ones.
bool CCyUSBEndPoint::XferData(std::uint8_t* buffer, std::int32_t& length)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = createEvent(false, false);
    std::uint8_t* context = BeginDataXfer(buffer, length, &overlapped);
    if (context == nullptr)
    {
        closeEvent(overlapped.hEvent);
        length = 0;
        return false;
    }
    const bool done = WaitForXfer(&overlapped, m_timeOut);
    // The abort covers the whole pipe, so other transfers pending on this endpoint end too.
    if (!done)
        Abort();
    bool succeeded = FinishDataXfer(buffer, length, &overlapped, context);
    if (!done)
    {
        m_lastError = CYUSB_ERROR_SEM_TIMEOUT;
        m_ntStatus = CYUSB_STATUS_IO_TIMEOUT;
        succeeded = false;
    }
    closeEvent(overlapped.hEvent);
    return succeeded;
}

bool CCyUSBEndPoint::Abort()
{
    if (!m_device->device->abortPipe(Address()))
    {
        m_lastError = CYUSB_ERROR_GEN_FAILURE;
        return false;
    }
    return true;
}

// Clears a halt on the pipe. On failure it asks whether the device is still attached, so the
// caller can tell a lost device from a refused request.
bool CCyUSBEndPoint::Reset()
{
    if (!m_device->device->resetPipe(Address()))
    {
        m_lastError =
            m_device->device->attached() ? CYUSB_ERROR_GEN_FAILURE : CYUSB_ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    return true;
}

// Endpoint 0 has no endpoint descriptor of its own in USB, so one is made up here with address 0
// and the control type.
CCyControlEndPoint::CCyControlEndPoint(std::shared_ptr<OpenDevice> device, std::uint16_t maxPacketSize)
    : CCyUSBEndPoint(std::move(device), UsbEndpointDescriptor_t{0x00, 0x00, maxPacketSize})
{
    SetTimeOut(kControlTimeout);
}

bool CCyControlEndPoint::Read(std::uint8_t* buffer, std::int32_t& length)
{
    DirectionIn = true;
    return XferData(buffer, length);
}

bool CCyControlEndPoint::Write(std::uint8_t* buffer, std::int32_t& length)
{
    DirectionIn = false;
    return XferData(buffer, length);
}

// Builds the setup packet from the public request fields and makes one blocking call, bypassing
// the begin and finish steps of the base class. The fields keep their values between calls, so set
// them before each request.
bool CCyControlEndPoint::XferData(std::uint8_t* buffer, std::int32_t& length)
{
    // The setup packet's length field has 16 bits, so 0xFFFF is the most one request can carry.
    if (length < 0 || length > 0xFFFF || (buffer == nullptr && length > 0))
    {
        SetLastError(CYUSB_ERROR_INVALID_PARAMETER);
        length = 0;
        return false;
    }
    UsbSetupPacket_t setup{};
    // Direction goes to bit 7, type to bits 5 and 6, recipient to bits 0 to 4. A vendor request
    // (ReqType 2) to the device (Target 0) gives 0xC0 for IN and 0x40 for OUT.
    setup.bmRequestType =
        static_cast<std::uint8_t>((DirectionIn ? 0x80 : 0x00) | ((ReqType & 0x03) << 5) | (Target & 0x1F));
    setup.bRequest = ReqCode;
    setup.wValue = Value;
    setup.wIndex = Index;
    setup.wLength = static_cast<std::uint16_t>(length);
    // Gives the backend a valid pointer when a request without data passes a null buffer.
    std::uint8_t none = 0;
    ControlResult_t result =
        m_device->device->controlTransfer(setup, buffer != nullptr ? buffer : &none, TimeOut());
    length = static_cast<std::int32_t>(result.bytesTransferred);
    if (!result.succeeded)
    {
        SetLastError(m_device->device->attached() ? CYUSB_ERROR_GEN_FAILURE
                                                  : CYUSB_ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    SetLastError(CYUSB_ERROR_SUCCESS);
    return true;
}

// ---- Device ---------------------------------------------------------------------------------------------

CCyUSBDevice::CCyUSBDevice(const GUID& guid, bool openAtOnce) : m_guid(guid)
{
    if (openAtOnce)
        Open(0);
}

CCyUSBDevice::~CCyUSBDevice()
{
    Close();
}

std::uint8_t CCyUSBDevice::DeviceCount()
{
    std::uint8_t count = 0;
    deviceUnderGuid(m_guid, 0, &count);
    return count;
}

// Any earlier device is closed first, so a failed open leaves the object closed, and endpoint
// pointers obtained before the call are no longer valid.
bool CCyUSBDevice::Open(std::uint8_t index)
{
    Close();
    auto open = openDevice(deviceUnderGuid(m_guid, index, nullptr));
    if (!open)
    {
        m_lastError = CYUSB_ERROR_DEVICE_NOT_CONNECTED;
        return false;
    }
    m_open = open;
    m_index = index;
    m_lastError = CYUSB_ERROR_SUCCESS;
    // The control endpoint must stay first, because ControlEndPt casts the front element to its
    // type.
    m_endpoints.push_back(
        std::make_unique<CCyControlEndPoint>(m_open, m_open->identity.descriptor.bMaxPacketSize0));
    for (const auto& descriptor : m_open->identity.endpoints)
    {
        switch (static_cast<EEndpointType>(descriptor.attributes & 0x03))
        {
            case EEndpointType::Bulk:
                m_endpoints.push_back(std::make_unique<CCyBulkEndPoint>(m_open, descriptor));
                break;
            case EEndpointType::Interrupt:
                m_endpoints.push_back(std::make_unique<CCyInterruptEndPoint>(m_open, descriptor));
                break;
            case EEndpointType::Isochronous:
                m_endpoints.push_back(std::make_unique<CCyIsocEndPoint>(m_open, descriptor));
                break;
            case EEndpointType::Control:
                // An extra control endpoint gets the plain base class, as only endpoint 0 is
                // driven through CCyControlEndPoint.
                m_endpoints.push_back(std::make_unique<CCyUSBEndPoint>(m_open, descriptor));
                break;
        }
    }
    return true;
}

// Destroying the endpoints first cancels their transfers and drops their shares of the OpenDevice
// before this object gives up its own.
void CCyUSBDevice::Close()
{
    m_endpoints.clear();
    m_open.reset();
}

bool CCyUSBDevice::IsOpen() const
{
    return m_open != nullptr;
}

bool CCyUSBDevice::GetDeviceDescriptor(UsbDeviceDescriptor_t* descriptor) const
{
    if (!m_open || descriptor == nullptr)
        return false;
    *descriptor = m_open->identity.descriptor;
    return true;
}

std::string CCyUSBDevice::DeviceName() const
{
    return m_open ? truncated(m_open->identity.deviceName) : std::string();
}

std::string CCyUSBDevice::FriendlyName() const
{
    return m_open ? truncated(m_open->identity.friendlyName) : std::string();
}

std::u16string CCyUSBDevice::Manufacturer() const
{
    return m_open ? truncated(m_open->identity.manufacturer) : std::u16string();
}

std::u16string CCyUSBDevice::Product() const
{
    return m_open ? truncated(m_open->identity.product) : std::u16string();
}

std::u16string CCyUSBDevice::SerialNumber() const
{
    return m_open ? truncated(m_open->identity.serialNumber) : std::u16string();
}

std::uint16_t CCyUSBDevice::VendorID() const
{
    return m_open ? m_open->identity.descriptor.idVendor : 0;
}

std::uint16_t CCyUSBDevice::ProductID() const
{
    return m_open ? m_open->identity.descriptor.idProduct : 0;
}

std::uint16_t CCyUSBDevice::BcdUSB() const
{
    return m_open ? m_open->identity.descriptor.bcdUSB : 0;
}

std::uint8_t CCyUSBDevice::DevClass() const
{
    return m_open ? m_open->identity.descriptor.bDeviceClass : 0;
}

std::uint8_t CCyUSBDevice::DevSubClass() const
{
    return m_open ? m_open->identity.descriptor.bDeviceSubClass : 0;
}

std::uint8_t CCyUSBDevice::DevProtocol() const
{
    return m_open ? m_open->identity.descriptor.bDeviceProtocol : 0;
}

std::uint16_t CCyUSBDevice::MaxPacketSize() const
{
    if (!m_open)
        return 0;
    // A SuperSpeed descriptor gives the control endpoint's size as a power of two.
    const auto& descriptor = m_open->identity.descriptor;
    // A value of 9 gives 1 << 9 = 512 bytes. The limit of 16 keeps the shifted result within 16
    // bits; a USB 2 value such as 64 is returned as it stands.
    if (descriptor.bcdUSB >= 0x0300 && descriptor.bMaxPacketSize0 < 16)
        return static_cast<std::uint16_t>(1u << descriptor.bMaxPacketSize0);
    return descriptor.bMaxPacketSize0;
}

std::uint8_t CCyUSBDevice::ConfigCount() const
{
    return m_open ? m_open->identity.descriptor.bNumConfigurations : 0;
}

std::uint32_t CCyUSBDevice::DriverVersion() const
{
    return m_open ? m_open->identity.driverVersion : 0;
}

CYUSB_HANDLE CCyUSBDevice::DeviceHandle() const
{
    return m_open ? m_open->handle : 0;
}

// Includes the control endpoint at position 0, so a device with two bulk endpoints gives 3 and a
// closed one gives 0.
std::uint8_t CCyUSBDevice::EndPointCount() const
{
    return static_cast<std::uint8_t>(m_endpoints.size());
}

CCyUSBEndPoint* CCyUSBDevice::EndPoints(std::uint8_t position) const
{
    return position < m_endpoints.size() ? m_endpoints[position].get() : nullptr;
}

CCyControlEndPoint* CCyUSBDevice::ControlEndPt() const
{
    return m_endpoints.empty() ? nullptr : static_cast<CCyControlEndPoint*>(m_endpoints.front().get());
}

// Probes with a one-byte read at address 0. Only whether the request succeeds matters, the byte is
// ignored, and any failure counts as no boot loader. The control endpoint's request fields are
// left changed.
bool CCyUSBDevice::IsBootLoaderRunning()
{
    CCyControlEndPoint* control = ControlEndPt();
    if (control == nullptr)
        return false;
    control->ReqType = 2;
    control->Target = 0;
    control->ReqCode = kBootLoaderRequest;
    control->Value = 0;
    control->Index = 0;
    std::uint8_t answer = 0;
    std::int32_t length = 1;
    return control->Read(&answer, length);
}

namespace
{
// Overwrites the endpoint's request fields and treats a short transfer as a failure, so callers
// need not check the byte count.
bool vendorRequest(CCyControlEndPoint& control, bool in, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint8_t* data, std::uint32_t length)
{
    control.ReqType = 2;
    control.Target = 0;
    control.ReqCode = request;
    control.Value = value;
    control.Index = index;
    std::int32_t moved = static_cast<std::int32_t>(length);
    const bool succeeded = in ? control.Read(data, moved) : control.Write(data, moved);
    return succeeded && moved == static_cast<std::int32_t>(length);
}

FX3_FWDWNLOAD_ERROR_CODE writeToRam(CCyControlEndPoint& control, const Fx3Image_t& image)
{
    for (const auto& section : image.sections)
    {
        // A copy is needed because the control endpoint's Write takes a non-const buffer.
        std::vector<std::uint8_t> data = section.data;
        for (std::uint32_t offset = 0; offset < data.size(); offset += kRamChunk)
        {
            const std::uint32_t address = section.address + offset;
            const std::uint32_t chunk =
                std::min<std::uint32_t>(kRamChunk, static_cast<std::uint32_t>(data.size()) - offset);
            // The 32-bit address is split over the setup fields: 0x40013000 sends 0x3000 as the
            // value and 0x4001 as the index. A 10000-byte section goes out as 4096, 4096 and 1808
            // bytes.
            if (!vendorRequest(control, false, kBootLoaderRequest, static_cast<std::uint16_t>(address),
                               static_cast<std::uint16_t>(address >> 16), data.data() + offset, chunk))
                return FX3_FWDWNLOAD_FAILED;
        }
    }
    // The loader leaves the bus when it jumps, so the status stage of this request may fail: that is the
    // image starting, not an error.
    vendorRequest(control, false, kBootLoaderRequest, static_cast<std::uint16_t>(image.entryAddress),
                  static_cast<std::uint16_t>(image.entryAddress >> 16), nullptr, 0);
    // Success means the sections were accepted; whether the image really started is not checked.
    return FX3_FWDWNLOAD_SUCCESS;
}

FX3_FWDWNLOAD_ERROR_CODE writeToSpiFlash(CCyControlEndPoint& control, std::vector<std::uint8_t> file)
{
    // Pads to whole pages with 0xFF, the erased state of flash: 1000 bytes become 1024, which is 4
    // pages.
    file.resize((file.size() + kFlashPage - 1) / kFlashPage * kFlashPage, 0xFF);
    // Rounds up, so a partly used last sector is erased as well: 65792 bytes need 2 sectors.
    const std::uint32_t sectors = static_cast<std::uint32_t>((file.size() + kFlashSector - 1) / kFlashSector);
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
    {
        if (!vendorRequest(control, false, kFlashEraseRequest, 1, static_cast<std::uint16_t>(sector), nullptr,
                           0))
            return FX3_FWDWNLOAD_SPI_ERASE_FAILED;
        bool erased = false;
        for (int poll = 0; poll < kErasePolls && !erased; ++poll)
        {
            Os::sleepFor(std::chrono::seconds(1));
            std::uint8_t busy = 1;
            if (!vendorRequest(control, true, kFlashEraseRequest, 0, static_cast<std::uint16_t>(sector),
                               &busy, 1) ||
                busy > 1)
                return FX3_FWDWNLOAD_SPI_ERASE_FAILED;
            erased = busy == 0;
        }
        if (!erased)
            return FX3_FWDWNLOAD_SPI_ERASE_FAILED;
    }
    // Starts only after all sectors are erased, since programming flash can clear bits but not set
    // them. Each chunk is read back and compared before the next is written, so the first mismatch
    // ends the download.
    for (std::uint32_t offset = 0; offset < file.size(); offset += kFlashChunk)
    {
        const std::uint32_t chunk =
            std::min<std::uint32_t>(kFlashChunk, static_cast<std::uint32_t>(file.size()) - offset);
        // Flash is addressed in pages, not bytes: the second chunk, at offset 2048, starts at page
        // 8.
        const auto page = static_cast<std::uint16_t>(offset / kFlashPage);
        std::vector<std::uint8_t> readBack(chunk);
        if (!vendorRequest(control, false, kFlashWriteRequest, 0, page, file.data() + offset, chunk) ||
            !vendorRequest(control, true, kFlashReadRequest, 0, page, readBack.data(), chunk) ||
            !std::equal(readBack.begin(), readBack.end(), file.begin() + offset))
            return FX3_FWDWNLOAD_FAILED;
    }
    return FX3_FWDWNLOAD_SUCCESS;
}
} // namespace

// Checks the arguments, reads the whole file and parses it before sending anything, so a bad image
// leaves the device untouched. A failure during sending can leave RAM or flash partly written.
FX3_FWDWNLOAD_ERROR_CODE CCyUSBDevice::DownloadFw(const char* imagePath, FX3_FWDWNLOAD_MEDIA_TYPE medium)
{
    CCyControlEndPoint* control = ControlEndPt();
    if (control == nullptr)
        return FX3_FWDWNLOAD_DEVICE_CREATE_FAILED;
    if (medium != FX3_MEDIA_RAM && medium != FX3_MEDIA_SPI_FLASH)
        return FX3_FWDWNLOAD_INVALID_MEDIA_TYPE;
    if (imagePath == nullptr)
        return FX3_FWDWNLOAD_INVALID_FILE;
    std::ifstream file(imagePath, std::ios::binary);
    if (!file)
        return FX3_FWDWNLOAD_INVALID_FILE;
    std::vector<std::uint8_t> bytes;
    char piece[4096];
    // The last, partial piece makes read fail but leaves a nonzero gcount, which keeps the loop
    // going for it.
    while (file.read(piece, sizeof(piece)) || file.gcount() > 0)
    {
        bytes.insert(bytes.end(), piece, piece + file.gcount());
        // Tested after each piece, so an oversized file is refused without being loaded whole.
        if (bytes.size() > kFx3ImageMaximumSize)
            return FX3_FWDWNLOAD_INCORRECT_IMAGE_LENGTH;
    }
    if (file.bad())
        return FX3_FWDWNLOAD_INVALID_FILE;
    const Fx3ImageParse_t parsed = parseFx3Image(bytes);
    switch (parsed.error)
    {
        case EFx3ImageError::BadSignature:
            return FX3_FWDWNLOAD_INVALID_FWSIGNATURE;
        case EFx3ImageError::BadLength:
            return FX3_FWDWNLOAD_INCORRECT_IMAGE_LENGTH;
        case EFx3ImageError::BadChecksum:
            return FX3_FWDWNLOAD_CORRUPT_IMAGE_FILE;
        case EFx3ImageError::None:
            break;
    }
    // RAM gets the parsed sections at their own addresses, while flash gets the raw file bytes,
    // headers included; for flash the parse serves only as a check.
    return medium == FX3_MEDIA_RAM ? writeToRam(*control, parsed.image) : writeToSpiFlash(*control, bytes);
}
