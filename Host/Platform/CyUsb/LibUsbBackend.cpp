/*
 * Finds attached FX3 devices through libusb and carries out opens, control requests and bulk
 * transfers on them, with results given as USBD and NT status values. The backend hands out one
 * device object per attached device and reuses it while somebody holds it and it is not gone. A
 * bulk transfer gets an id in submitBulk, completes in transferCompleted during event handling,
 * and is collected once by pollBulk. No event thread is started here, so polling callers drive the
 * completions. Locks nest in one order: the backend's known devices, then a device, then the bus
 * or a transfer record.
 */
#include "CyUsb/LibUsbBackend.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "CyUsb/CyUsbTypes.h"
#include "CyUsb/DriverGuids.h"
#include "Os/Os.h"

namespace CyUsb
{
namespace
{
using namespace std::chrono_literals;

// The kit's endless waits give up after an hour; a control transfer does the same, since libusb would wait
// for ever on a device that never answers.
constexpr unsigned int kEndlessControlTimeoutMs = 3600u * 1000u;
// Bounds each string request in open(), which holds the device's mutex meanwhile. With one
// language request and up to three strings, a silent device costs about four seconds.
constexpr unsigned int kStringTimeoutMs = 1000;
// How long one poll of a transfer may wait inside libusb for it to complete. The first poll of a transfer
// (right after it is submitted) does not wait, so that a caller can queue several before waiting.
constexpr Os::Duration kEventSlice = 1ms;
// Closing waits this long for cancelled transfers to come back before it gives up on them.
constexpr Os::Duration kCloseDrainLimit = 1s;

constexpr std::uint8_t kGetDescriptorRequest = 0x06;
constexpr std::uint8_t kStringDescriptorType = 0x03;
constexpr std::uint16_t kEnglishUnitedStates = 0x0409;
constexpr std::size_t kLongestText = 255;
// The depth limit of a USB tree: a device sits behind at most seven ports.
constexpr int kLongestPortPath = 7;

// These texts end up in openProblem(). Codes without a text of their own keep their number, so
// LIBUSB_ERROR_IO gives "USB error -1".
std::string libUsbErrorText(int error)
{
    switch (error)
    {
        case LIBUSB_ERROR_ACCESS:
            return "permission denied (install the udev rules, see the README)";
        case LIBUSB_ERROR_BUSY:
            return "in use by another program";
        case LIBUSB_ERROR_NO_DEVICE:
            return "no longer connected";
        case LIBUSB_ERROR_NOT_FOUND:
            return "not found";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "not supported by this system";
        case LIBUSB_ERROR_NO_MEM:
            return "out of memory";
        default:
            return "USB error " + std::to_string(error);
    }
}

// The two GUIDs together cover the three IDs of the table in DriverGuids, so an ID added under
// either GUID is also found by the enumeration.
bool isFx3Id(std::uint16_t vendorId, std::uint16_t productId)
{
    return guidCoversDevice(kApplicationGuid, vendorId, productId) ||
           guidCoversDevice(kCypressDefaultGuid, vendorId, productId);
}

UsbDeviceDescriptor_t toDescriptor(const libusb_device_descriptor& from)
{
    UsbDeviceDescriptor_t to{};
    to.bLength = from.bLength;
    to.bDescriptorType = from.bDescriptorType;
    to.bcdUSB = from.bcdUSB;
    to.bDeviceClass = from.bDeviceClass;
    to.bDeviceSubClass = from.bDeviceSubClass;
    to.bDeviceProtocol = from.bDeviceProtocol;
    to.bMaxPacketSize0 = from.bMaxPacketSize0;
    to.idVendor = from.idVendor;
    to.idProduct = from.idProduct;
    to.bcdDevice = from.bcdDevice;
    to.iManufacturer = from.iManufacturer;
    to.iProduct = from.iProduct;
    to.iSerialNumber = from.iSerialNumber;
    to.bNumConfigurations = from.bNumConfigurations;
    return to;
}

// One bulk transfer on libusb's asynchronous interface. The completion callback touches only this record,
// under its own mutex, so that libusb may run it on whichever thread handles events.
struct BulkTransfer_t
{
    // Guards the fields that transferCompleted writes. It may be taken while the device's mutex is
    // held, so code that holds this one must not go on to take the device's.
    std::mutex mutex;
    // Null until libusb has accepted the transfer, and it stays null when submission fails.
    // Cancelling and freeing test it for that reason.
    libusb_transfer* transfer = nullptr;
    // libusb reads or writes this memory directly while the transfer is in flight, so it must not
    // be resized or moved until completion.
    std::vector<unsigned char> buffer;
    std::uint8_t endpoint = 0;
    bool polled = false;
    int completed = 0;   // libusb's completion flag for its event handling
    int submitError = 0; // when libusb refused the transfer (it is complete then)
    libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
    int actualLength = 0;

    // The callback sets the outcome and the flag under the same mutex, so once this returns true
    // the status and length are final.
    bool isCompleted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return completed != 0;
    }
};

// Runs inside libusb's event handling. It finds the record through the raw pointer that submitBulk
// stored, so a record has to stay alive until this has run; the device's map, or the bus's
// abandoned list, holds it until then.
void LIBUSB_CALL transferCompleted(libusb_transfer* transfer)
{
    auto* state = static_cast<BulkTransfer_t*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->status = transfer->status;
    state->actualLength = transfer->actual_length;
    state->completed = 1;
}
} // namespace

// The libusb context with its call table, shared by the backend and every device it made, so that the
// context outlives them all.
class CLibUsbBus
{
public:
    CLibUsbBus(const LibUsbApi_t& api, libusb_context* context) : m_api(api), m_context(context) {}
    // The body runs before the members are destroyed, so the abandoned buffers still exist while
    // libusb shuts down.
    ~CLibUsbBus() { m_api.exit(m_context); }
    CLibUsbBus(const CLibUsbBus&) = delete;
    CLibUsbBus& operator=(const CLibUsbBus&) = delete;

    const LibUsbApi_t& api() const { return m_api; }

    // Calls `visit` for every device on the buses now; false when the list cannot be had.
    template <typename Visit> bool forEachDevice(Visit visit)
    {
        // The list stays null when the call fails, and the test below covers both signs of failure
        // before anything is visited or freed.
        libusb_device** list = nullptr;
        const ssize_t count = m_api.getDeviceList(m_context, &list);
        if (count < 0 || list == nullptr)
            return false;
        for (ssize_t i = 0; i < count; ++i)
            visit(list[i]);
        // The 1 also drops the list's reference on each device. A visitor that keeps a device must
        // take its own, as the constructor of CLibUsbDevice does.
        m_api.freeDeviceList(list, 1);
        return true;
    }

    // Compares addresses. That identifies the device because the caller holds a reference on it,
    // so libusb cannot reuse the address for another one meanwhile.
    bool listed(libusb_device* device)
    {
        bool found = false;
        forEachDevice([&](libusb_device* item) { found = found || item == device; });
        return found;
    }

    // Lets libusb complete transfers for at most `slice`, returning early once *completed is set.
    void handleEvents(Os::Duration slice, int* completed)
    {
        // timeval wants whole seconds and the remaining microseconds apart: 1 ms becomes {0,
        // 1000}, and 1500 ms would become {1, 500000}.
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
        timeval timeout{static_cast<time_t>(microseconds / 1000000),
                        static_cast<suseconds_t>(microseconds % 1000000)};
        m_api.handleEventsTimeoutCompleted(m_context, &timeout, completed);
    }

    // A device that is there but may not be opened: said once per device node, since it is the user who
    // must act.
    void reportNoPermission(const std::string& node, const UsbDeviceDescriptor_t& descriptor)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // insert() reports false in its second value when the node was there already. The lock
            // ends with this block, so the message is printed without it.
            if (!m_reportedNodes.insert(node).second)
                return;
        }
        std::fprintf(stderr,
                     "The FX3 device %s (USB ID %04X:%04X) cannot be opened: permission denied. Install the "
                     "udev rules packaging/udev/60-kiv.rules as the README says, then plug the device in "
                     "again.\n",
                     node.c_str(), descriptor.idVendor, descriptor.idProduct);
    }

    // A transfer that libusb never gave back keeps its record and buffer while libusb may still write there.
    void abandon(std::shared_ptr<BulkTransfer_t> transfer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abandoned.push_back(std::move(transfer));
    }

private:
    // A copy of the table, so the one passed in need not outlive the bus.
    const LibUsbApi_t m_api;
    libusb_context* const m_context;
    std::mutex m_mutex;
    std::set<std::string> m_reportedNodes;
    // Nothing is taken out of this list again; its entries live as long as the bus.
    std::vector<std::shared_ptr<BulkTransfer_t>> m_abandoned;
};

// One enumeration of a device. Opens are counted: the first opens the device and claims its interface, the
// last close releases them. Once the device is seen gone (or its port was cycled) it stays gone; the bus
// then shows it anew as another object.
class CLibUsbDevice : public IUsbDevice
{
public:
    // Takes its own reference on the device, which keeps the libusb object valid after the
    // enumeration list is freed. Everything gathered here can be had without opening the device,
    // so a device that may not be opened still has a name, a path and a descriptor.
    CLibUsbDevice(std::shared_ptr<CLibUsbBus> bus, libusb_device* device,
                  const libusb_device_descriptor& descriptor)
        : m_bus(std::move(bus)), m_device(m_bus->api().refDevice(device))
    {
        const LibUsbApi_t& api = m_bus->api();
        const unsigned busNumber = api.getBusNumber(m_device);
        char node[40];
        std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", busNumber,
                      static_cast<unsigned>(api.getDeviceAddress(m_device)));
        m_node = node;
        std::uint8_t ports[kLongestPortPath] = {};
        // A negative result is an error code. The loop then adds nothing and the sort key gets no
        // ports, which leaves just the bus number in both.
        const int portCount = api.getPortNumbers(m_device, ports, kLongestPortPath);
        m_portPath = std::to_string(busNumber);
        // Bus 2 with ports 1 and 4 gives "2-1.4".
        for (int i = 0; i < portCount; ++i)
            m_portPath += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
        // The key holds numbers, not text, so that port 10 sorts after port 2. Bus 2 with ports 1
        // and 4 gives {2, 1, 4}.
        m_sortKey.assign(ports, ports + std::max(portCount, 0));
        m_sortKey.insert(m_sortKey.begin(), static_cast<std::uint8_t>(busNumber));
        m_speed = api.getDeviceSpeed(m_device);

        m_identity.descriptor = toDescriptor(descriptor);
        m_identity.deviceName = m_node;
        // A boot loader at that place reads "FX3 boot loader (USB 2-1.4)".
        m_identity.friendlyName = "FX3 " + fx3FirmwareState(descriptor.idVendor, descriptor.idProduct) +
                                  " (USB " + m_portPath + ")";
        const libusb_version* version = api.getVersion();
        // Packs the libusb version as major, minor and a 16-bit micro number: 1.0.26 becomes
        // 0x0100001A.
        m_identity.driverVersion = version == nullptr
                                       ? 0
                                       : (static_cast<std::uint32_t>(version->major) << 24) |
                                             (static_cast<std::uint32_t>(version->minor) << 16) |
                                             (static_cast<std::uint32_t>(version->micro) & 0xFFFF);
    }

    ~CLibUsbDevice() override
    {
        {
            // Whatever number of opens is left over, setting it to 1 makes the close() below the
            // last one, so that it really cancels, drains and releases. With no open left, close()
            // returns at once. The lock must end before that call, since close() takes the same
            // mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_opens > 0)
                m_opens = 1;
        }
        close();
        // Comes after close(), because the handle belongs to this device.
        m_bus->api().unrefDevice(m_device);
    }

    libusb_device* device() const { return m_device; }
    bool gone() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gone;
    }
    const std::string& portPath() const { return m_portPath; }
    const std::string& deviceNode() const { return m_node; }
    const std::vector<std::uint8_t>& sortKey() const { return m_sortKey; }
    int speed() const { return m_speed; }
    // The text of the last failed attempt to open; a successful first open clears it.
    std::string openProblem() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openProblem;
    }

    UsbDeviceIdentity_t identity() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_identity;
    }

    // Once the device is missing from the bus list, the result is stored as gone, and later calls
    // answer without asking libusb again.
    bool attached() override
    {
        if (gone())
            return false;
        if (m_bus->listed(m_device))
            return true;
        markGone();
        return false;
    }

    // The first open does the whole work under the mutex, so a second thread waits and then just
    // raises the count. The count is set last: a failure on the way leaves the device closed, and
    // a failed open needs no close().
    bool open() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_gone)
            return false;
        if (m_opens > 0)
        {
            ++m_opens;
            return true;
        }
        const LibUsbApi_t& api = m_bus->api();
        libusb_device_handle* handle = nullptr;
        const int opened = api.open(m_device, &handle);
        if (opened != LIBUSB_SUCCESS)
        {
            m_openProblem = libUsbErrorText(opened);
            if (opened == LIBUSB_ERROR_ACCESS)
                m_bus->reportNoPermission(m_node, m_identity.descriptor);
            // Other failures, such as missing permission or a busy device, leave the device usable
            // for a later try.
            m_gone = opened == LIBUSB_ERROR_NO_DEVICE;
            return false;
        }
        int interfaceNumber = -1;
        // The number stays -1 when no configuration can be read. The device is then opened without
        // a claimed interface, and control transfers can still be made.
        m_identity.endpoints = readEndpoints(interfaceNumber);
        if (interfaceNumber >= 0 && !m_identity.endpoints.empty())
        {
            const int claimed = api.claimInterface(handle, interfaceNumber);
            if (claimed != LIBUSB_SUCCESS)
            {
                m_openProblem = "its interface cannot be claimed: " + libUsbErrorText(claimed);
                if (claimed == LIBUSB_ERROR_ACCESS)
                    m_bus->reportNoPermission(m_node, m_identity.descriptor);
                // m_handle has not been set yet, so the local handle has to be closed here.
                api.close(handle);
                return false;
            }
            m_claimedInterface = interfaceNumber;
        }
        // Set before the strings are read, because readLanguage and readString use m_handle. They
        // call libusb directly: controlTransfer() would take the mutex that is already held here.
        m_handle = handle;
        m_openProblem.clear();
        const auto& descriptor = m_identity.descriptor;
        const std::uint16_t language = readLanguage();
        m_identity.manufacturer = readString(descriptor.iManufacturer, language);
        m_identity.product = readString(descriptor.iProduct, language);
        m_identity.serialNumber = readString(descriptor.iSerialNumber, language);
        m_opens = 1;
        return true;
    }

    // Only the last close does the work. It cancels what is in flight, lets libusb hand it back
    // with the mutex released, and then frees the transfers, the interface and the handle. Results
    // that were not polled by then are lost, and polling their ids afterwards reports a cancelled
    // transfer.
    void close() override
    {
        std::vector<std::shared_ptr<BulkTransfer_t>> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The zero test comes first, so an extra close() cannot wrap the unsigned count. After
            // two opens, the first close() leaves 1 and returns, and the second goes on.
            if (m_opens == 0 || --m_opens > 0)
                return;
            for (const auto& item : m_transfers)
                if (item.second->transfer != nullptr && !item.second->isCompleted())
                {
                    m_bus->api().cancelTransfer(item.second->transfer);
                    // The extra reference keeps the record valid during the wait below, which runs
                    // without the mutex and so cannot rely on the map.
                    pending.push_back(item.second);
                }
        }
        // libusb must have every transfer back before the handle closes; a device that never answers the
        // cancellation costs a bounded wait, and its transfers are then left to libusb rather than freed
        // under it.
        const Os::Duration deadline = Os::now() + kCloseDrainLimit;
        // The deadline is common to the pending transfers, so several stuck ones cost one second
        // together and not one second each.
        for (const auto& transfer : pending)
            while (!transfer->isCompleted() && Os::now() < deadline)
            {
                const Os::Duration before = Os::now();
                m_bus->handleEvents(kEventSlice, &transfer->completed);
                // When event handling returns without any time passing, the sleep moves the clock
                // on. Without it the loop would spin, and on virtual time it might not reach the
                // deadline.
                if (Os::now() == before)
                    Os::sleepFor(kEventSlice);
            }
        std::lock_guard<std::mutex> lock(m_mutex);
        // A completed transfer is freed, and one still with libusb goes to the bus, which keeps
        // its buffer. A refused one has no libusb transfer, so dropping its record is enough.
        for (auto& item : m_transfers)
            if (item.second->transfer != nullptr && item.second->isCompleted())
                m_bus->api().freeTransfer(item.second->transfer);
            else if (item.second->transfer != nullptr)
                m_bus->abandon(item.second);
        m_transfers.clear();
        // The interface is released through the handle, so this has to come before the handle is
        // closed.
        if (m_claimedInterface >= 0)
            m_bus->api().releaseInterface(m_handle, m_claimedInterface);
        m_claimedInterface = -1;
        m_bus->api().close(m_handle);
        m_handle = nullptr;
    }

    ControlResult_t controlTransfer(const UsbSetupPacket_t& setup, std::uint8_t* data,
                                    std::uint32_t timeoutMilliseconds) override
    {
        // Takes the mutex just long enough to read the handle. It must not be held further down,
        // because markGone() locks it again.
        libusb_device_handle* handle = openHandle();
        if (handle == nullptr)
            return {false, 0, CYUSB_USBD_STATUS_DEVICE_GONE};
        // libusb takes a time-out of 0 as no limit, so a request for no waiting becomes the
        // shortest limit, 1 ms.
        const unsigned int timeout = timeoutMilliseconds == CYUSB_INFINITE ? kEndlessControlTimeoutMs
                                     : timeoutMilliseconds == 0            ? 1u
                                                                           : timeoutMilliseconds;
        const int result =
            m_bus->api().controlTransfer(handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                         setup.wIndex, data, setup.wLength, timeout);
        // A result of zero or more is the number of bytes moved in the data stage, which may be
        // less than wLength; zero is a success as well.
        if (result >= 0)
            return {true, static_cast<std::uint32_t>(result), CYUSB_USBD_STATUS_SUCCESS};
        switch (result)
        {
            case LIBUSB_ERROR_PIPE:
                return {false, 0, CYUSB_USBD_STATUS_STALL_PID};
            case LIBUSB_ERROR_TIMEOUT:
                return {false, 0, CYUSB_USBD_STATUS_TIMEOUT};
            case LIBUSB_ERROR_NO_DEVICE:
                markGone();
                return {false, 0, CYUSB_USBD_STATUS_DEVICE_GONE};
            default:
                return {false, 0, CYUSB_USBD_STATUS_DEV_NOT_RESPONDING};
        }
    }

    // Returns an id even when the transfer cannot be started. The record is then marked complete
    // with the error, so the caller learns of it from pollBulk like any other outcome. Ids start
    // at 1 and are not reused by this device object.
    std::uint64_t submitBulk(std::uint8_t endpointAddress, const std::uint8_t* outData,
                             std::uint32_t length) override
    {
        auto state = std::make_shared<BulkTransfer_t>();
        state->endpoint = endpointAddress;
        // Outgoing data is copied, so the caller's memory is not needed after the return. An IN
        // transfer, or an OUT one without data, gets a zero-filled buffer of the full length.
        if ((endpointAddress & LIBUSB_ENDPOINT_IN) == 0 && outData != nullptr)
            state->buffer.assign(outData, outData + length);
        else
            state->buffer.resize(length);

        // Held until the transfer is submitted, so that close() cannot take the handle away
        // between the check and its use.
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uint64_t id = ++m_nextTransfer;
        m_transfers[id] = state;
        const LibUsbApi_t& api = m_bus->api();
        libusb_transfer* transfer = m_handle != nullptr && !m_gone ? api.allocTransfer(0) : nullptr;
        if (transfer == nullptr)
        {
            // A missing or gone device is told apart from a failed allocation, since fillStatus
            // reports the first as a device that is gone.
            state->submitError =
                m_handle != nullptr && !m_gone ? LIBUSB_ERROR_NO_MEM : LIBUSB_ERROR_NO_DEVICE;
            state->completed = 1;
            return id;
        }
        // No time-out of libusb's own: the kit's waits time out and abort the transfer.
        libusb_fill_bulk_transfer(transfer, m_handle, endpointAddress, state->buffer.data(),
                                  static_cast<int>(length), transferCompleted, state.get(), 0);
        const int submitted = api.submitTransfer(transfer);
        if (submitted != LIBUSB_SUCCESS)
        {
            api.freeTransfer(transfer);
            state->submitError = submitted;
            state->completed = 1;
            m_gone = m_gone || submitted == LIBUSB_ERROR_NO_DEVICE;
            return id;
        }
        // Stored only after libusb has accepted it; from here on, cancelling and closing take it
        // into account.
        state->transfer = transfer;
        return id;
    }

    // Drives event handling for a short slice while the transfer is unfinished, and otherwise
    // hands over the result and forgets the transfer. A result can therefore be fetched once.
    BulkStatus_t pollBulk(std::uint64_t id) override
    {
        BulkStatus_t status{};
        std::shared_ptr<BulkTransfer_t> state;
        bool firstPoll = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_transfers.find(id);
            if (found == m_transfers.end())
            {
                // An unknown id is also what remains of a transfer that was already collected or
                // was dropped by close(); the answer is a finished, cancelled transfer, so that a
                // waiting caller stops.
                status.usbdStatus = CYUSB_USBD_STATUS_CANCELED;
                status.ntStatus = CYUSB_STATUS_CANCELLED;
                return status;
            }
            // The shared pointer keeps the record alive after the lock ends, even if close()
            // clears the map while this call handles events.
            state = found->second;
            firstPoll = !state->polled;
            state->polled = true;
        }
        if (!state->isCompleted())
        {
            // Not under the device's lock: another thread may be handling events and completing transfers.
            const Os::Duration before = Os::now();
            // This may complete other transfers as well; their records then wait for their own
            // poll. Passing this record's flag makes libusb return early once this one is done.
            m_bus->handleEvents(firstPoll ? Os::Duration::zero() : kEventSlice, &state->completed);
            if (!state->isCompleted())
            {
                status.pending = true;
                // Having waited inside libusb, poll again at once; when libusb returned without waiting, the
                // kit's own pacing decides.
                if (!firstPoll && Os::now() - before >= kEventSlice / 2)
                    status.nextChangeAt = Os::now() + 1us;
                return status;
            }
        }
        // Called before the mutex is taken, because it may call markGone(), which locks the same
        // mutex.
        fillStatus(*state, status);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (state->transfer != nullptr)
            m_bus->api().freeTransfer(state->transfer);
        m_transfers.erase(id);
        return status;
    }

    // Asks libusb to cancel and returns without waiting. The record stays in the map until
    // pollBulk sees the callback's outcome, which can still be a normal completion if the data got
    // there first. Unknown and finished ids are ignored.
    void cancelBulk(std::uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_transfers.find(id);
        if (found != m_transfers.end() && found->second->transfer != nullptr && !found->second->isCompleted())
            m_bus->api().cancelTransfer(found->second->transfer);
    }

    // True means that the cancellations were requested, not that the transfers have ended; each
    // still has to be polled. With nothing in flight on the endpoint it is true as well.
    bool abortPipe(std::uint8_t endpointAddress) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_handle == nullptr || m_gone)
            return false;
        for (const auto& item : m_transfers)
            if (item.second->endpoint == endpointAddress && item.second->transfer != nullptr &&
                !item.second->isCompleted())
                m_bus->api().cancelTransfer(item.second->transfer);
        return true;
    }

    bool resetPipe(std::uint8_t endpointAddress) override
    {
        libusb_device_handle* handle = openHandle();
        if (handle == nullptr)
            return false;
        // Clears the halt on the device's endpoint and resets the data toggle; transfers in flight
        // are not cancelled here.
        const int result = m_bus->api().clearHalt(handle, endpointAddress);
        if (result == LIBUSB_ERROR_NO_DEVICE)
            markGone();
        return result == LIBUSB_SUCCESS;
    }

    bool cyclePort() override
    {
        libusb_device_handle* handle = openHandle();
        if (handle == nullptr)
            return false;
        const int result = m_bus->api().resetDevice(handle);
        if (result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND || result == LIBUSB_ERROR_NO_DEVICE)
            // Whether libusb kept the handle or the device came back as another one, callers of the kit
            // look for it again, as after a re-enumeration.
            markGone();
        // libusb returns NOT_FOUND when the device has to be enumerated anew, which is what
        // cycling a port is meant to bring about, so it counts as success. A device that was
        // already gone does not.
        return result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND;
    }

private:
    // Must stay declared before m_device, whose initializer already calls through the bus.
    const std::shared_ptr<CLibUsbBus> m_bus;
    libusb_device* const m_device;
    std::string m_node;
    std::string m_portPath;
    std::vector<std::uint8_t> m_sortKey;
    int m_speed = LIBUSB_SPEED_UNKNOWN;

    // Guards the fields below it. It is not recursive, so methods that lock it must not be called
    // while it is held; readEndpoints, readString and readLanguage take no lock and are called by
    // open() under it.
    mutable std::mutex m_mutex;
    UsbDeviceIdentity_t m_identity{};
    std::string m_openProblem;
    libusb_device_handle* m_handle = nullptr;
    int m_claimedInterface = -1;
    // The handle is valid exactly while this is above zero, apart from the moments inside open()
    // and close().
    unsigned m_opens = 0;
    // Goes from false to true and is not reset; fx3Devices() makes a new object for a device that
    // is listed again.
    bool m_gone = false;
    std::uint64_t m_nextTransfer = 0;
    // Holds each submitted transfer until its result is polled or the device is closed.
    std::map<std::uint64_t, std::shared_ptr<BulkTransfer_t>> m_transfers;

    libusb_device_handle* openHandle()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gone ? nullptr : m_handle;
    }

    void markGone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gone = true;
    }

    // The endpoints of the first interface of the active configuration (its first alternate setting).
    std::vector<UsbEndpointDescriptor_t> readEndpoints(int& interfaceNumber)
    {
        std::vector<UsbEndpointDescriptor_t> endpoints;
        libusb_config_descriptor* config = nullptr;
        // interfaceNumber is left as the caller set it on failure, and open() takes a negative
        // number as nothing to claim.
        if (m_bus->api().getActiveConfigDescriptor(m_device, &config) != LIBUSB_SUCCESS || config == nullptr)
            return endpoints;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0)
        {
            const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
            interfaceNumber = setting.bInterfaceNumber;
            for (int i = 0; i < setting.bNumEndpoints; ++i)
                endpoints.push_back({setting.endpoint[i].bEndpointAddress, setting.endpoint[i].bmAttributes,
                                     setting.endpoint[i].wMaxPacketSize});
        }
        // The descriptor belongs to libusb's allocation, so the endpoints are copied out before it
        // is freed.
        m_bus->api().freeConfigDescriptor(config);
        return endpoints;
    }

    // A string descriptor as the device sends it: length, type 3, UTF-16LE units.
    std::u16string readString(std::uint8_t index, std::uint16_t language)
    {
        std::u16string text;
        // Index 0 in a device descriptor means that there is no such string, so the device is not
        // asked.
        if (index == 0)
            return text;
        // The size is 2 + 2 * 255 = 512 bytes, more than the descriptor's one-byte length field
        // can state, so no string is cut short.
        unsigned char buffer[2 + 2 * kLongestText] = {};
        // The value carries the descriptor type in its high byte and the index in its low byte:
        // string 2 is requested as 0x0302.
        const int length = m_bus->api().controlTransfer(
            m_handle, LIBUSB_ENDPOINT_IN, kGetDescriptorRequest,
            static_cast<std::uint16_t>((kStringDescriptorType << 8) | index), language, buffer,
            static_cast<std::uint16_t>(sizeof(buffer)), kStringTimeoutMs);
        if (length < 2 || buffer[1] != kStringDescriptorType)
            return text;
        // Trusts neither length alone: the smaller of the bytes received and the length stated is
        // used. With 10 bytes the loop reads pairs at 2, 4, 6 and 8, which gives four units; an
        // odd last byte is left out.
        const int end = std::min<int>(length, buffer[0]);
        for (int i = 2; i + 1 < end; i += 2)
            text += static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        return text;
    }

    // String descriptor 0 lists the languages the device offers, and the first is taken. The bytes
    // 09 04 give 0x0409, which is also the fallback when the device sends no usable list.
    std::uint16_t readLanguage()
    {
        unsigned char buffer[4] = {};
        const int length = m_bus->api().controlTransfer(m_handle, LIBUSB_ENDPOINT_IN, kGetDescriptorRequest,
                                                        kStringDescriptorType << 8, 0, buffer, sizeof(buffer),
                                                        kStringTimeoutMs);
        if (length < 4 || buffer[1] != kStringDescriptorType)
            return kEnglishUnitedStates;
        return static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
    }

    // Translates a finished transfer into the kit's two status values. The failure values are set
    // first, so outcomes without a case of their own, such as a general error or an overflow, keep
    // them.
    void fillStatus(BulkTransfer_t& state, BulkStatus_t& status)
    {
        int submitError = 0;
        libusb_transfer_status outcome = LIBUSB_TRANSFER_ERROR;
        int actualLength = 0;
        {
            // The values are copied out so that this lock has ended before markGone() takes the
            // device's mutex.
            std::lock_guard<std::mutex> lock(state.mutex);
            submitError = state.submitError;
            outcome = state.status;
            actualLength = state.actualLength;
        }
        status.pending = false;
        status.succeeded = false;
        status.ntStatus = CYUSB_STATUS_UNSUCCESSFUL;
        status.usbdStatus = CYUSB_USBD_STATUS_DEV_NOT_RESPONDING;
        // The outcome counts only when submission succeeded; for a refused transfer it still holds
        // its initial value.
        if (submitError == LIBUSB_ERROR_NO_DEVICE ||
            (submitError == 0 && outcome == LIBUSB_TRANSFER_NO_DEVICE))
        {
            markGone();
            status.usbdStatus = CYUSB_USBD_STATUS_DEVICE_GONE;
            status.ntStatus = CYUSB_STATUS_DEVICE_NOT_CONNECTED;
            return;
        }
        if (submitError != 0)
        {
            if (submitError == LIBUSB_ERROR_PIPE)
                status.usbdStatus = CYUSB_USBD_STATUS_STALL_PID;
            return;
        }
        switch (outcome)
        {
            case LIBUSB_TRANSFER_COMPLETED:
                status.succeeded = true;
                status.ntStatus = CYUSB_STATUS_SUCCESS;
                status.usbdStatus = CYUSB_USBD_STATUS_SUCCESS;
                // Incoming bytes are cut to the length received and their count is the size of the
                // data; bytesTransferred is set for OUT transfers only.
                if ((state.endpoint & LIBUSB_ENDPOINT_IN) != 0)
                    status.data.assign(state.buffer.begin(), state.buffer.begin() + actualLength);
                else
                    status.bytesTransferred = static_cast<std::uint32_t>(actualLength);
                break;
            case LIBUSB_TRANSFER_CANCELLED:
                status.ntStatus = CYUSB_STATUS_CANCELLED;
                status.usbdStatus = CYUSB_USBD_STATUS_CANCELED;
                break;
            case LIBUSB_TRANSFER_STALL:
                status.usbdStatus = CYUSB_USBD_STATUS_STALL_PID;
                break;
            case LIBUSB_TRANSFER_TIMED_OUT:
                status.ntStatus = CYUSB_STATUS_IO_TIMEOUT;
                status.usbdStatus = CYUSB_USBD_STATUS_TIMEOUT;
                break;
            default:
                break;
        }
    }
};

// Returns null when libusb cannot be initialised. On success the bus takes over the context and
// ends it when the last device or backend that shares it is gone.
std::shared_ptr<CLibUsbBackend> CLibUsbBackend::create(const LibUsbApi_t& api)
{
    libusb_context* context = nullptr;
    if (api.init(&context) != LIBUSB_SUCCESS)
        return nullptr;
    return std::make_shared<CLibUsbBackend>(std::make_shared<CLibUsbBus>(api, context));
}

CLibUsbBackend::CLibUsbBackend(std::shared_ptr<CLibUsbBus> bus) : m_bus(std::move(bus)) {}

CLibUsbBackend::~CLibUsbBackend() = default;

// Lists the attached FX3 devices in a steady order. A device that somebody still holds comes back
// as the same object, so its open count, handle and transfers are shared by its users.
std::vector<std::shared_ptr<CLibUsbDevice>> CLibUsbBackend::fx3Devices()
{
    std::vector<std::shared_ptr<CLibUsbDevice>> found;
    std::lock_guard<std::mutex> lock(m_knownMutex);
    m_bus->forEachDevice([&](libusb_device* item) {
        libusb_device_descriptor descriptor{};
        if (m_bus->api().getDeviceDescriptor(item, &descriptor) != LIBUSB_SUCCESS ||
            !isFx3Id(descriptor.idVendor, descriptor.idProduct))
            return;
        std::shared_ptr<CLibUsbDevice> device;
        auto known = m_known.find(item);
        // The map does not keep devices alive, so the entry may have expired; lock() then gives
        // null and a new object is made.
        if (known != m_known.end())
            device = known->second.lock();
        // A device marked gone can still be listed under the same address, for example after its
        // port was cycled. It needs a new object, because the old one refuses to open.
        if (!device || device->gone())
        {
            device = std::make_shared<CLibUsbDevice>(m_bus, item, descriptor);
            m_known[item] = device;
        }
        found.push_back(device);
    });
    // Entries of released devices are removed so that the map does not grow with each plugging.
    // The devices found just now are held by the result, so their entries stay.
    for (auto it = m_known.begin(); it != m_known.end();)
        it = it->second.expired() ? m_known.erase(it) : std::next(it);
    // Orders by bus and then port by port, so the order follows where the devices are plugged in
    // and not the order in which libusb lists them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& left, const auto& right) { return left->sortKey() < right->sortKey(); });
    return found;
}

std::vector<std::shared_ptr<IUsbDevice>> CLibUsbBackend::devices()
{
    const auto found = fx3Devices();
    return std::vector<std::shared_ptr<IUsbDevice>>(found.begin(), found.end());
}

// Opens each device for a moment, because the strings can be read only from an open one. Opens are
// counted, so a device this program is already using stays open after the close() here.
std::vector<LibUsbDeviceListing_t> CLibUsbBackend::listing()
{
    std::vector<LibUsbDeviceListing_t> listed;
    for (const auto& device : fx3Devices())
    {
        LibUsbDeviceListing_t entry{};
        entry.portPath = device->portPath();
        entry.deviceNode = device->deviceNode();
        entry.speed = device->speed();
        if (device->open())
        {
            const UsbDeviceIdentity_t identity = device->identity();
            entry.manufacturer = identity.manufacturer;
            entry.product = identity.product;
            entry.serialNumber = identity.serialNumber;
            device->close();
        }
        else
            entry.openProblem = device->openProblem();
        // Read outside the branches, since the descriptor is known without opening; a device with
        // an open problem still shows its USB ID.
        entry.descriptor = device->identity().descriptor;
        listed.push_back(std::move(entry));
    }
    return listed;
}

// An ID outside the table gives an empty text. Devices from fx3Devices() have passed isFx3Id, so
// their names carry one of the three texts.
std::string fx3FirmwareState(std::uint16_t vendorId, std::uint16_t productId)
{
    auto is = [&](const UsbId_t& id) { return id.vendorId == vendorId && id.productId == productId; };
    if (is(kBootLoaderId))
        return "boot loader";
    if (is(kObsoleteFirmwareId))
        return "older firmware";
    if (is(kSlaveFifoFirmwareId))
        return "slave-FIFO firmware";
    return "";
}
} // namespace CyUsb
