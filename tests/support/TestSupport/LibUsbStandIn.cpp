/*
 * Answers a table of libusb calls from the devices of a simulated USB bus. A listing wraps each
 * device session in a libusb_device, and open, control and bulk calls pass through it to the
 * session. Submitting a bulk transfer starts it and notes it as in flight; handling events polls
 * those notes and completes the finished ones through their callbacks. All functions share one
 * global state that lives as long as the CLibUsbStandIn object, so none may be called outside its
 * lifetime. The state also holds the errors a test asked for and the counters it checks.
 */
#include "TestSupport/LibUsbStandIn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "CyUsb/CyUsbTypes.h"

// libusb declares these records without their fields; the stand-in gives them its own.
struct libusb_context
{
    int unused = 0;
};

struct libusb_device
{
    std::shared_ptr<CyUsb::IUsbDevice> session;
    std::uint8_t address = 0;
    std::uint8_t port = 0;
};

// Allocated by a successful open and deleted by close. It does not own the device.
struct libusb_device_handle
{
    libusb_device* device = nullptr;
};

namespace TestSupport
{
namespace
{
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kStringDescriptor = 0x03;

// One submitted bulk transfer. The share in the session keeps it there to be polled after the bus
// has dropped the device, and the id is the session's own name for the transfer.
struct InFlight_t
{
    libusb_transfer* transfer;
    std::shared_ptr<CyUsb::IUsbDevice> session;
    std::uint64_t id;
};

// Owns a configuration descriptor with all that it points to. The parts point at each other, so a
// filled holder must not be copied or moved; only the unique_ptr to it changes hands.
struct ConfigHolder_t
{
    libusb_config_descriptor config{};
    libusb_interface interface {
    };
    libusb_interface_descriptor setting{};
    std::vector<libusb_endpoint_descriptor> endpoints;
};

struct StandInState_t
{
    std::shared_ptr<CyUsb::IUsbBackend> bus;
    std::mutex mutex;
    // As libusb's event lock: one thread at a time completes transfers.
    std::mutex eventMutex;
    libusb_context context;
    int initError = 0;
    int listError = 0;
    int refusedOpenError = LIBUSB_ERROR_ACCESS;
    // By session address. As each entry holds a share of its session, that address cannot be used
    // again by another one, and a session gets the same libusb_device in every listing.
    std::map<CyUsb::IUsbDevice*, std::unique_ptr<libusb_device>> devices;
    std::map<std::u16string, std::uint8_t> ports; // by serial number, so a device keeps its port
    std::uint8_t nextAddress = 1;
    std::vector<InFlight_t> inFlight;
    // By the address of the descriptor given out, which is all that the caller hands back to free
    // it.
    std::map<libusb_config_descriptor*, std::unique_ptr<ConfigHolder_t>> configs;
    LibUsbStandInCounters_t counters;
};

StandInState_t* g_state = nullptr;

StandInState_t& state()
{
    return *g_state;
}

int standInInit(libusb_context** context)
{
    // A test's error comes back before the context is set, and on every call until the test sets
    // 0.
    if (state().initError != 0)
        return state().initError;
    *context = &state().context;
    return LIBUSB_SUCCESS;
}

// Nothing to release: the context is a member of the state.
void standInExit(libusb_context*) {}

const libusb_version* standInVersion()
{
    static const libusb_version version{1, 0, 26, 0, "", ""};
    return &version;
}

ssize_t standInGetDeviceList(libusb_context*, libusb_device*** list)
{
    if (state().listError != 0)
        return state().listError;
    // The bus is asked before the mutex is taken, so the model does not run under the lock.
    // Without a bus the list is empty but still ends in a null entry.
    const auto sessions =
        state().bus ? state().bus->devices() : std::vector<std::shared_ptr<CyUsb::IUsbDevice>>{};
    std::lock_guard<std::mutex> lock(state().mutex);
    *list = new libusb_device*[sessions.size() + 1];
    for (std::size_t i = 0; i < sessions.size(); ++i)
    {
        auto& device = state().devices[sessions[i].get()];
        if (!device)
        {
            // A session not seen before gets the next address. The port goes by serial number
            // instead: a device at port 1 that returns as a new session gets a new address but
            // port 1 again, as it would when it stays in its socket.
            device = std::make_unique<libusb_device>();
            device->session = sessions[i];
            device->address = state().nextAddress++;
            const std::u16string serial = sessions[i]->identity().serialNumber;
            auto port = state().ports.find(serial);
            // A new serial number takes the count of known ones plus one: the first gets port 1,
            // the second port 2. Devices with the same serial number share a port.
            if (port == state().ports.end())
                port =
                    state().ports.emplace(serial, static_cast<std::uint8_t>(state().ports.size() + 1)).first;
            device->port = port->second;
        }
        (*list)[i] = device.get();
    }
    (*list)[sessions.size()] = nullptr;
    return static_cast<ssize_t>(sessions.size());
}

void standInFreeDeviceList(libusb_device** list, int)
{
    // Only the array is freed. The devices belong to the state, so the flag that asks to
    // unreference them has no effect.
    delete[] list;
}

libusb_device* standInRefDevice(libusb_device* device)
{
    // References are not counted, as devices live as long as the state; the matching unref is
    // empty for the same reason.
    return device;
}

void standInUnrefDevice(libusb_device*) {}

int standInGetDeviceDescriptor(libusb_device* device, libusb_device_descriptor* to)
{
    const CyUsb::UsbDeviceDescriptor_t from = device->session->identity().descriptor;
    // Copied field by field, as the two records are separate types.
    to->bLength = from.bLength;
    to->bDescriptorType = from.bDescriptorType;
    to->bcdUSB = from.bcdUSB;
    to->bDeviceClass = from.bDeviceClass;
    to->bDeviceSubClass = from.bDeviceSubClass;
    to->bDeviceProtocol = from.bDeviceProtocol;
    to->bMaxPacketSize0 = from.bMaxPacketSize0;
    to->idVendor = from.idVendor;
    to->idProduct = from.idProduct;
    to->bcdDevice = from.bcdDevice;
    to->iManufacturer = from.iManufacturer;
    to->iProduct = from.iProduct;
    to->iSerialNumber = from.iSerialNumber;
    to->bNumConfigurations = from.bNumConfigurations;
    return LIBUSB_SUCCESS;
}

// One configuration with one interface whose endpoints are the model's (none for the boot loader).
int standInGetActiveConfig(libusb_device* device, libusb_config_descriptor** config)
{
    auto holder = std::make_unique<ConfigHolder_t>();
    for (const auto& endpoint : device->session->identity().endpoints)
    {
        libusb_endpoint_descriptor descriptor{};
        descriptor.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        descriptor.bDescriptorType = LIBUSB_DT_ENDPOINT;
        descriptor.bEndpointAddress = endpoint.address;
        descriptor.bmAttributes = endpoint.attributes;
        descriptor.wMaxPacketSize = endpoint.maxPacketSize;
        holder->endpoints.push_back(descriptor);
    }
    holder->setting.bInterfaceNumber = 0;
    // 0xFF is the USB class code for a vendor-specific interface.
    holder->setting.bInterfaceClass = 0xFF;
    holder->setting.bNumEndpoints = static_cast<std::uint8_t>(holder->endpoints.size());
    // Taken only after the last push_back, as a growing vector moves its elements and would leave
    // this pointer dangling.
    holder->setting.endpoint = holder->endpoints.data();
    holder->interface.altsetting = &holder->setting;
    holder->interface.num_altsetting = 1;
    holder->config.bNumInterfaces = 1;
    holder->config.bConfigurationValue = 1;
    holder->config.interface = &holder->interface;
    *config = &holder->config;
    std::lock_guard<std::mutex> lock(state().mutex);
    // Counts the descriptors still in use: up here, down in standInFreeConfig. A test finds 0 once
    // all of them have been freed.
    ++state().counters.configsAllocated;
    state().configs[*config] = std::move(holder);
    return LIBUSB_SUCCESS;
}

void standInFreeConfig(libusb_config_descriptor* config)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Only a descriptor that is known lowers the count; freeing one twice changes nothing.
    if (state().configs.erase(config) == 1)
        --state().counters.configsAllocated;
}

std::uint8_t standInBusNumber(libusb_device*)
{
    return 1;
}

int standInPortNumbers(libusb_device* device, std::uint8_t* numbers, int length)
{
    // The path is always one port long, so room for one number is enough.
    if (length < 1)
        return LIBUSB_ERROR_OVERFLOW;
    numbers[0] = device->port;
    return 1;
}

std::uint8_t standInAddress(libusb_device* device)
{
    return device->address;
}

int standInSpeed(libusb_device* device)
{
    const std::uint16_t release = device->session->identity().descriptor.bcdUSB;
    // By the USB release in BCD: 0x0300 and up is SuperSpeed, 0x0200 up to that, such as 0x0210,
    // is high speed, and anything lower is full speed.
    return release >= 0x0300 ? LIBUSB_SPEED_SUPER : release >= 0x0200 ? LIBUSB_SPEED_HIGH : LIBUSB_SPEED_FULL;
}

int standInOpen(libusb_device* device, libusb_device_handle** handle)
{
    // Tested before the open, so that a device that is gone is not reported with the error for a
    // refused one.
    if (!device->session->attached())
        return LIBUSB_ERROR_NO_DEVICE;
    if (!device->session->open())
        return state().refusedOpenError;
    std::lock_guard<std::mutex> lock(state().mutex);
    // Only successful opens are counted, so the number equals that of the closes once every handle
    // is closed.
    ++state().counters.opens;
    *handle = new libusb_device_handle{device};
    return LIBUSB_SUCCESS;
}

void standInClose(libusb_device_handle* handle)
{
    // The session is closed before the handle goes, as it is reached through it; the handle is
    // invalid afterwards.
    handle->device->session->close();
    delete handle;
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().counters.closes;
}

int standInClaim(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Claims and releases are only counted and never refused.
    ++state().counters.claims;
    return LIBUSB_SUCCESS;
}

int standInRelease(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().counters.releases;
    return LIBUSB_SUCCESS;
}

// A string descriptor from the model's texts: the language list at index 0, then manufacturer, product and
// serial number at the indexes of the device descriptor.
int stringDescriptor(CyUsb::IUsbDevice& session, std::uint8_t index, unsigned char* data,
                     std::uint16_t length)
{
    const CyUsb::UsbDeviceIdentity_t identity = session.identity();
    std::u16string text;
    // Index 0 asks for the languages, and the one listed is 0x0409, US English. It has to come
    // first, because a descriptor uses index 0 for a text it does not have.
    if (index == 0)
        text = u"\u0409";
    else if (index == identity.descriptor.iManufacturer)
        text = identity.manufacturer;
    else if (index == identity.descriptor.iProduct)
        text = identity.product;
    else if (index == identity.descriptor.iSerialNumber)
        text = identity.serialNumber;
    else
        return LIBUSB_ERROR_PIPE;
    // The first byte is the length of the whole descriptor: "FX3" gives 8, 3, and then each
    // character with its low byte first.
    std::vector<unsigned char> bytes{static_cast<unsigned char>(2 + 2 * text.size()), kStringDescriptor};
    for (char16_t unit : text)
    {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    // A short request gets the start of the descriptor, whose first byte still tells the full
    // length, so a caller can ask for 2 bytes first and then for the rest.
    const std::size_t count = std::min<std::size_t>(bytes.size(), length);
    std::memcpy(data, bytes.data(), count);
    return static_cast<int>(count);
}

int standInControl(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                   std::uint16_t value, std::uint16_t index, unsigned char* data, std::uint16_t length,
                   unsigned int timeout)
{
    CyUsb::IUsbDevice& session = *handle->device->session;
    {
        // Held for the counters alone, so that a control transfer that takes long does not block
        // the other calls.
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().counters.controlTransfers;
        // These two bits of the request type tell standard, class and vendor requests apart. 0xC0
        // and 0x40 are vendor requests and count for the largest length; 0x80, as for reading a
        // descriptor, does not.
        if ((requestType & 0x60) == 0x40)
            state().counters.largestControlLength = std::max(state().counters.largestControlLength, length);
    }
    if (!session.attached())
        return LIBUSB_ERROR_NO_DEVICE;
    // Strings are answered here from the session's identity and do not reach its controlTransfer.
    // The value holds the type in its high byte and the index in its low one: 0x0302 is string 2.
    if (requestType == 0x80 && request == kGetDescriptor && (value >> 8) == kStringDescriptor)
        return stringDescriptor(session, static_cast<std::uint8_t>(value & 0xFF), data, length);
    const CyUsb::ControlResult_t result =
        session.controlTransfer({requestType, request, value, index, length}, data, timeout);
    if (result.succeeded)
        return static_cast<int>(result.bytesTransferred);
    // A failed transfer returns only the error; bytes that were moved before the failure are not
    // reported.
    switch (result.usbdStatus)
    {
        case CYUSB_USBD_STATUS_STALL_PID:
            return LIBUSB_ERROR_PIPE;
        case CYUSB_USBD_STATUS_DEVICE_GONE:
            return LIBUSB_ERROR_NO_DEVICE;
        case CYUSB_USBD_STATUS_TIMEOUT:
            return LIBUSB_ERROR_TIMEOUT;
        default:
            return LIBUSB_ERROR_IO;
    }
}

libusb_transfer* standInAllocTransfer(int)
{
    // Zeroed, as the caller fills in only the fields it needs. The number of isochronous packets
    // is ignored, so there is no room for any.
    auto* transfer = static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
    std::lock_guard<std::mutex> lock(state().mutex);
    // Counts transfers allocated and not yet freed, so a test can tell whether all were given
    // back.
    ++state().counters.transfersAllocated;
    return transfer;
}

void standInFreeTransfer(libusb_transfer* transfer)
{
    std::free(transfer);
    std::lock_guard<std::mutex> lock(state().mutex);
    --state().counters.transfersAllocated;
}

int standInSubmit(libusb_transfer* transfer)
{
    auto session = transfer->dev_handle->device->session;
    if (!session->attached())
        return LIBUSB_ERROR_NO_DEVICE;
    const bool in = (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
    // A read passes no buffer: the session keeps the data, and standInHandleEvents copies them out
    // on completion. The top bit of the endpoint address gives the direction, so 0x81 is a read
    // and 0x01 a write.
    const std::uint64_t id = session->submitBulk(transfer->endpoint, in ? nullptr : transfer->buffer,
                                                 static_cast<std::uint32_t>(transfer->length));
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().counters.submits;
    state().inFlight.push_back({transfer, session, id});
    return LIBUSB_SUCCESS;
}

int standInCancel(libusb_transfer* transfer)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    for (const auto& item : state().inFlight)
        if (item.transfer == transfer)
        {
            ++state().counters.cancels;
            item.session->cancelBulk(item.id);
            return LIBUSB_SUCCESS;
        }
    // Also the answer for a transfer that has already completed, as its entry is gone by then.
    return LIBUSB_ERROR_NOT_FOUND;
}

libusb_transfer_status transferStatus(const CyUsb::BulkStatus_t& status)
{
    // Success is tested first, so the status code matters only for a failure. A stall and a halted
    // endpoint both become a stall, which a caller answers by clearing the halt.
    if (status.succeeded)
        return LIBUSB_TRANSFER_COMPLETED;
    switch (status.usbdStatus)
    {
        case CYUSB_USBD_STATUS_CANCELED:
            return LIBUSB_TRANSFER_CANCELLED;
        case CYUSB_USBD_STATUS_STALL_PID:
        case CYUSB_USBD_STATUS_ENDPOINT_HALTED:
            return LIBUSB_TRANSFER_STALL;
        case CYUSB_USBD_STATUS_DEVICE_GONE:
            return LIBUSB_TRANSFER_NO_DEVICE;
        case CYUSB_USBD_STATUS_TIMEOUT:
            return LIBUSB_TRANSFER_TIMED_OUT;
        default:
            return LIBUSB_TRANSFER_ERROR;
    }
}

// One pass over the transfers in flight: those the models have finished complete, with their callbacks.
int standInHandleEvents(libusb_context*, timeval*, int*)
{
    // Held through the callbacks too, so a callback must not handle events itself.
    std::lock_guard<std::mutex> events(state().eventMutex);
    std::vector<InFlight_t> pending;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Works on a copy, so that polling and callbacks run without the mutex and a callback can
        // submit again. What it submits is not in the copy and waits for the next pass.
        pending = state().inFlight;
    }
    for (const auto& item : pending)
    {
        CyUsb::BulkStatus_t status = item.session->pollBulk(item.id);
        // The pass does not wait for anything and ignores the time limit: unfinished transfers
        // stay for a later call.
        if (status.pending)
            continue;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            auto& inFlight = state().inFlight;
            // The entry goes before the callback runs. A callback may submit the same transfer
            // again, and removing by its pointer afterwards would drop the new entry, so that the
            // transfer would never complete.
            inFlight.erase(
                std::remove_if(inFlight.begin(), inFlight.end(),
                               [&](const InFlight_t& other) { return other.transfer == item.transfer; }),
                inFlight.end());
        }
        libusb_transfer* transfer = item.transfer;
        transfer->status = transferStatus(status);
        if ((transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0)
        {
            // Never more than the buffer holds: 600 bytes for a transfer of 512 give 512.
            const std::size_t count =
                std::min<std::size_t>(status.data.size(), static_cast<std::size_t>(transfer->length));
            if (count > 0)
                std::memcpy(transfer->buffer, status.data.data(), count);
            transfer->actual_length = static_cast<int>(count);
        }
        else
            transfer->actual_length = static_cast<int>(status.bytesTransferred);
        // Comes last because the callback may free the transfer or submit it again; nothing here
        // may touch it afterwards.
        transfer->callback(transfer);
    }
    return LIBUSB_SUCCESS;
}

int standInClearHalt(libusb_device_handle* handle, unsigned char endpoint)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().counters.clearHalts;
    }
    CyUsb::IUsbDevice& session = *handle->device->session;
    if (session.resetPipe(endpoint))
        return LIBUSB_SUCCESS;
    // The session tells only that the reset failed; whether it is still attached decides between
    // an I/O error and a missing device.
    return session.attached() ? LIBUSB_ERROR_IO : LIBUSB_ERROR_NO_DEVICE;
}

// The model re-enumerates on a port cycle, which libusb reports as a device it cannot find again.
int standInResetDevice(libusb_device_handle* handle)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        ++state().counters.resets;
    }
    return handle->device->session->cyclePort() ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

// Matched to the members of LibUsbApi_t by position, so the order must follow that declaration.
const CyUsb::LibUsbApi_t kStandInApi{
    standInInit,
    standInExit,
    standInVersion,
    standInGetDeviceList,
    standInFreeDeviceList,
    standInRefDevice,
    standInUnrefDevice,
    standInGetDeviceDescriptor,
    standInGetActiveConfig,
    standInFreeConfig,
    standInBusNumber,
    standInPortNumbers,
    standInAddress,
    standInSpeed,
    standInOpen,
    standInClose,
    standInClaim,
    standInRelease,
    standInControl,
    standInAllocTransfer,
    standInFreeTransfer,
    standInSubmit,
    standInCancel,
    standInHandleEvents,
    standInClearHalt,
    standInResetDevice,
};
} // namespace

CLibUsbStandIn::CLibUsbStandIn(std::shared_ptr<CyUsb::IUsbBackend> bus)
{
    g_state = new StandInState_t();
    g_state->bus = std::move(bus);
}

CLibUsbStandIn::~CLibUsbStandIn()
{
    // Frees all devices and configurations given out, so handles have to be closed and transfers
    // finished before this.
    delete g_state;
    g_state = nullptr;
}

const CyUsb::LibUsbApi_t& CLibUsbStandIn::api() const
{
    return kStandInApi;
}

void CLibUsbStandIn::failInit(int error)
{
    // Meant for a negative libusb error; 0 makes init succeed again.
    state().initError = error;
}

void CLibUsbStandIn::failDeviceList(int error)
{
    // Returned in place of the number of devices, so it must be negative to be taken for an error;
    // 0 restores the listing.
    state().listError = error;
}

void CLibUsbStandIn::setRefusedOpenError(int error)
{
    // Used only when a device is attached but its session refuses to open; a device that is gone
    // keeps its own error.
    state().refusedOpenError = error;
}

LibUsbStandInCounters_t CLibUsbStandIn::counters() const
{
    // Copied under the lock, so the numbers belong to one moment even while another thread handles
    // events.
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().counters;
}
} // namespace TestSupport
