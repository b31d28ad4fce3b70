/*
 * Drives one port of an FT2232H by turning D2XX-style calls into calls through a table of libftdi1
 * functions and their negative results into FT_STATUS values. open() finds the chip by its place
 * on the bus and creates the context that later calls use; close() or the destructor frees it.
 * Transfers, settings and EEPROM calls take the port's mutex and ask usable() before they go on,
 * and a bus error passed to failed() can end the handle until the port is opened again. Both ports
 * of a chip share one record with its own mutex; where both locks are held, the port's is taken
 * first.
 */
#include "Ftd2xx/LibFtdiPort.h"

#include "Ftd2xx/LibFtdiEeprom.h"
#include "Os/Os.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace Ftd2xx
{
namespace
{
// A write time-out of 0 would let one bulk transfer wait for ever on a chip that stopped taking data.
constexpr int kDefaultWriteTimeoutMs = 5000;

// Accepts multiples of 64 from 64 to 65536: 4096 passes, 100 is refused because it leaves a
// remainder of 36, and 0 fails the lower bound.
bool validTransferSize(std::uint32_t size)
{
    return size >= 64 && size <= 65536 && size % 64 == 0;
}
} // namespace

// Bus 1 with hub ports 2 and 4 grows from 0x1 to 0x12 and 0x124 and ends as 0x1241; listing() adds
// 1 for port B, which gives 0x1242.
std::uint32_t LibFtdiLocation_t::locationIdOfPortA() const
{
    // Deeper hub chains than fit lose their leading digits; the port letter always stays last.
    std::uint64_t id = bus;
    // Each port number is cut to four bits so that it cannot spill into the digit before it.
    for (std::uint8_t port : ports)
        id = id * 16 + (port & 0x0F);
    return static_cast<std::uint32_t>(id * 16 + 1);
}

std::string LibFtdiLocation_t::text() const
{
    std::string path;
    for (std::uint8_t port : ports)
        path += (path.empty() ? "" : ".") + std::to_string(port);
    return "bus " + std::to_string(bus) + " port " + (path.empty() ? "-" : path);
}

// Touches no USB device. The call table is held by reference and must outlive the port, while
// shared ownership keeps the chip record alive.
CLibFtdiPort::CLibFtdiPort(const LibFtdiCalls_t& calls, std::shared_ptr<LibFtdiChip_t> chip, char letter)
    : m_calls(calls), m_chip(std::move(chip)), m_letter(letter)
{
}

CLibFtdiPort::~CLibFtdiPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeContext();
}

// The caller holds m_mutex. The device is closed while its context still exists. The null pointer
// left behind lets the destructor run after close() without freeing twice, and makes usable()
// refuse later calls.
void CLibFtdiPort::closeContext()
{
    if (m_context == nullptr)
        return;
    m_calls.closeDevice(m_context);
    m_calls.freeContext(m_context);
    m_context = nullptr;
}

// Compares the chip's cycle count with the one noted by open(): a port opened at count 0 fails
// here once either side has raised it to 1. The chip's mutex is taken inside the port's, so no
// code may lock them the other way round.
FT_STATUS CLibFtdiPort::usable()
{
    if (m_context == nullptr || m_gone)
        return FT_IO_ERROR;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex);
    // After a port cycle the chip is a new device on the bus: this handle must be closed and opened again.
    return m_chip->cycles == m_openedAtCycle ? FT_OK : FT_IO_ERROR;
}

// The result is FT_IO_ERROR for every code, but only a missing device or a pipe error ends the
// handle; after other errors the next call may try the bus again.
FT_STATUS CLibFtdiPort::failed(int result)
{
    if (result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_PIPE)
        m_gone = true;
    return FT_IO_ERROR;
}

// Works on a closed port too, since the texts come from the shared record and not from the device.
// Reading the open flag needs m_mutex, so a listing waits while a read() on this port is running.
FT_STATUS CLibFtdiPort::listing(FT_DEVICE_LIST_INFO_NODE& node)
{
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        open = m_context != nullptr;
    }
    std::lock_guard<std::mutex> chipLock(m_chip->mutex);
    node = FT_DEVICE_LIST_INFO_NODE{};
    node.Flags = (open ? FT_FLAGS_OPENED : 0) | (m_chip->type == FT_DEVICE_2232H ? FT_FLAGS_HISPEED : 0);
    node.Type = m_chip->type;
    node.ID = (static_cast<std::uint32_t>(m_chip->vendorId) << 16) | m_chip->productId;
    node.LocId = m_chip->location.locationIdOfPortA() + (m_letter == 'A' ? 0 : 1);
    // As the driver lists them: "<product> A", "<serial>A".
    std::string description = m_chip->description.substr(0, sizeof(node.Description) - 3) + " " + m_letter;
    // The text is cut before the letter is added, leaving room for the letter and the closing
    // zero, so that even a long serial number still tells A from B.
    std::string serial = m_chip->serialNumber.substr(0, sizeof(node.SerialNumber) - 2) + m_letter;
    if (m_chip->serialNumber.empty())
        serial.clear();
    // The node was zeroed above and at most one byte less than the field is copied, so the last
    // byte stays zero and ends the text.
    std::strncpy(node.Description, description.c_str(), sizeof(node.Description) - 1);
    std::strncpy(node.SerialNumber, serial.c_str(), sizeof(node.SerialNumber) - 1);
    return FT_OK;
}

// Compares bus positions because several chips can carry the same vendor and product ID. m_context
// is set only once the device is open, so a failed attempt leaves the port closed and can be
// repeated.
FT_STATUS CLibFtdiPort::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_context != nullptr)
        return FT_DEVICE_NOT_OPENED;
    LibFtdiLocation_t location;
    int vendor = 0;
    int product = 0;
    unsigned cycles = 0;
    {
        // Copied so that the USB calls below run without the chip's mutex. The cycle count is
        // taken before the device is opened: a cycle in between then makes the handle stale
        // instead of passing unnoticed.
        std::lock_guard<std::mutex> chipLock(m_chip->mutex);
        location = m_chip->location;
        vendor = m_chip->vendorId;
        product = m_chip->productId;
        cycles = m_chip->cycles;
    }
    ftdi_context* context = m_calls.newContext();
    if (context == nullptr)
        return FT_INSUFFICIENT_RESOURCES;
    // libftdi1 takes the choice of interface only before the device is opened.
    m_calls.setInterface(context, m_letter == 'A' ? INTERFACE_A : INTERFACE_B);

    // Stays the answer when the search fails or no entry sits at the recorded location.
    FT_STATUS status = FT_DEVICE_NOT_FOUND;
    ftdi_device_list* devices = nullptr;
    if (m_calls.findAll(context, &devices, vendor, product) >= 0)
    {
        for (ftdi_device_list* entry = devices; entry != nullptr; entry = entry->next)
        {
            std::uint8_t ports[8] = {};
            int depth = m_calls.portNumbers(entry->dev, ports, sizeof(ports));
            // A negative depth is raised to 0, so the vector's end never lies before its start.
            LibFtdiLocation_t here{m_calls.busNumber(entry->dev),
                                   std::vector<std::uint8_t>(ports, ports + std::max(depth, 0))};
            if (!(here == location))
                continue;
            if (!m_calls.mayOpen(entry->dev))
            {
                std::fprintf(stderr,
                             "No permission to open the FT2232H at USB %s: install the udev rules "
                             "(packaging/udev/60-kiv.rules, see README.md) and add the user to the group "
                             "plugdev.\n",
                             location.text().c_str());
                status = FT_DEVICE_NOT_OPENED;
            }
            else if (m_calls.openDevice(context, entry->dev) < 0)
            {
                std::fprintf(stderr, "Cannot open the FT2232H at USB %s port %c: %s\n",
                             location.text().c_str(), m_letter, m_calls.errorString(context));
                status = FT_DEVICE_NOT_OPENED;
            }
            else
                status = FT_OK;
            // Leaves the loop without returning, so that the device list is freed on every path.
            break;
        }
        m_calls.freeList(&devices);
    }
    if (status != FT_OK)
    {
        m_calls.freeContext(context);
        return status;
    }
    m_context = context;
    m_openedAtCycle = cycles;
    m_gone = false;
    // Time-outs do not survive a reopening: until setTimeouts() is called again, read() returns
    // after one transfer and write() uses the default.
    m_readTimeoutMs = 0;
    m_writeTimeoutMs = 0;
    return FT_OK;
}

FT_STATUS CLibFtdiPort::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_context == nullptr)
        return FT_INVALID_HANDLE;
    closeContext();
    return FT_OK;
}

// With 100 bytes wanted and a time-out of 50 ms, 60 bytes after 20 ms lead to a second request for
// 40 bytes at offset 60 with 30 ms left. Reaching the deadline is no error: the caller gets FT_OK
// and a short count. The mutex is held throughout, so other calls on this port wait.
FT_STATUS CLibFtdiPort::read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // The driver waits for the whole count or the read time-out. libftdi1 hands back what one bulk
    // transfer brought, so it is asked again until then. A time-out of 0 (for ever, to the driver) returns
    // what the first transfer brought, so that a chip that never answers cannot hang the caller.
    const Os::Duration timeout = std::chrono::milliseconds(m_readTimeoutMs);
    const Os::Duration deadline = Os::now() + timeout;
    while (bytesRead < length)
    {
        Os::Duration left = deadline - Os::now();
        int leftMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        // The remaining time can round down to 0 or be negative, and libusb takes 0 as no limit,
        // hence the minimum of 1 ms.
        m_calls.setUsbTimeouts(m_context, std::max(leftMs, 1),
                               m_writeTimeoutMs ? static_cast<int>(m_writeTimeoutMs)
                                                : kDefaultWriteTimeoutMs);
        int got = m_calls.readData(m_context, buffer + bytesRead, static_cast<int>(length - bytesRead));
        // Counts as an empty transfer, so that the deadline below decides whether to go on.
        if (got == LIBUSB_ERROR_TIMEOUT)
            got = 0;
        // Bytes from earlier rounds stay counted in bytesRead even though the call fails.
        if (got < 0)
            return failed(got);
        bytesRead += static_cast<std::uint32_t>(got);
        if (m_readTimeoutMs == 0 || Os::now() >= deadline)
            break;
    }
    return FT_OK;
}

// Makes a single write call and reports the count it returns, so the caller has to compare
// bytesWritten with length. On failure the count stays 0.
FT_STATUS CLibFtdiPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesWritten)
{
    bytesWritten = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    if (length == 0)
        return FT_OK;
    // Set anew each time because read() changes the context's time-outs in every round.
    m_calls.setUsbTimeouts(m_context, std::max<int>(static_cast<int>(m_readTimeoutMs), 1),
                           m_writeTimeoutMs ? static_cast<int>(m_writeTimeoutMs) : kDefaultWriteTimeoutMs);
    int written = m_calls.writeData(m_context, data, static_cast<int>(length));
    if (written < 0)
        return failed(written);
    bytesWritten = static_cast<std::uint32_t>(written);
    return FT_OK;
}

FT_STATUS CLibFtdiPort::resetDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    int result = m_calls.resetChip(m_context);
    return result < 0 ? failed(result) : FT_STATUS(FT_OK);
}

FT_STATUS CLibFtdiPort::setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    (void)xon;
    (void)xoff;
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    switch (flowControl)
    {
        case FT_FLOW_NONE:
        case FT_FLOW_RTS_CTS:
        case FT_FLOW_DTR_DSR:
        case FT_FLOW_XON_XOFF:
            break;
        default:
            return FT_INVALID_PARAMETER;
    }
    // The driver's flow-control words are the chip's request values.
    int result = m_calls.setFlowControl(m_context, flowControl);
    return result < 0 ? failed(result) : FT_STATUS(FT_OK);
}

FT_STATUS CLibFtdiPort::purge(std::uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // Unknown bits are refused before anything is purged. With both bits set the receive side goes
    // first, and if it fails the transmit side is not tried.
    if (mask == 0 || (mask & ~std::uint32_t(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    if (mask & FT_PURGE_RX)
        if (int result = m_calls.purgeReceive(m_context); result < 0)
            return failed(result);
    if (mask & FT_PURGE_TX)
        if (int result = m_calls.purgeTransmit(m_context); result < 0)
            return failed(result);
    return FT_OK;
}

FT_STATUS CLibFtdiPort::setTimeouts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // Only stored here; the next read() or write() passes them to the context.
    m_readTimeoutMs = readTimeoutMs;
    m_writeTimeoutMs = writeTimeoutMs;
    return FT_OK;
}

FT_STATUS CLibFtdiPort::setLatencyTimer(std::uint8_t milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    if (milliseconds == 0)
        return FT_INVALID_PARAMETER;
    int result = m_calls.setLatencyTimer(m_context, milliseconds);
    return result < 0 ? failed(result) : FT_STATUS(FT_OK);
}

FT_STATUS CLibFtdiPort::setBitMode(std::uint8_t mask, std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // Compares whole values, so a combination of several mode bits is refused.
    switch (mode)
    {
        case FT_BITMODE_RESET:
        case FT_BITMODE_ASYNC_BITBANG:
        case FT_BITMODE_MPSSE:
        case FT_BITMODE_SYNC_BITBANG:
        case FT_BITMODE_MCU_HOST:
        case FT_BITMODE_FAST_SERIAL:
        case FT_BITMODE_SYNC_FIFO:
            break;
        default:
            return FT_INVALID_PARAMETER;
    }
    // libftdi1's modes are the chip's, as the driver's are.
    int result = m_calls.setBitMode(m_context, mask, mode);
    return result < 0 ? failed(result) : FT_STATUS(FT_OK);
}

FT_STATUS CLibFtdiPort::setUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // Both sizes are checked before either is applied, so a bad second value leaves the first
    // setting unchanged.
    if (!validTransferSize(inTransferSize) || !validTransferSize(outTransferSize))
        return FT_INVALID_PARAMETER;
    if (m_calls.setReadChunkSize(m_context, inTransferSize) < 0 ||
        m_calls.setWriteChunkSize(m_context, outTransferSize) < 0)
        return FT_IO_ERROR;
    return FT_OK;
}

// This and the EEPROM calls below build a helper for one call that borrows the context, which is
// why m_mutex stays locked until it returns. Its status is passed on without failed(), so an error
// there does not mark the handle as gone.
FT_STATUS CLibFtdiPort::eraseEeprom()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status : CLibFtdiEeprom(m_calls, m_context).erase();
}

FT_STATUS CLibFtdiPort::programEeprom(const FT_PROGRAM_DATA& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status : CLibFtdiEeprom(m_calls, m_context).program(data);
}

FT_STATUS CLibFtdiPort::readEeprom(FT_PROGRAM_DATA& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status : CLibFtdiEeprom(m_calls, m_context).read(data);
}

FT_STATUS CLibFtdiPort::userAreaSize(std::uint32_t& size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status : CLibFtdiEeprom(m_calls, m_context).userAreaSize(size);
}

FT_STATUS CLibFtdiPort::readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status
                           : CLibFtdiEeprom(m_calls, m_context).readUserArea(data, length, bytesRead);
}

FT_STATUS CLibFtdiPort::writeUserArea(const std::uint8_t* data, std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    return status != FT_OK ? status : CLibFtdiEeprom(m_calls, m_context).writeUserArea(data, length);
}

// Only a successful reset is counted. It ends this handle as well: opened at count 4, it meets 5
// in usable() and gets FT_IO_ERROR until close() and open() have run.
FT_STATUS CLibFtdiPort::cyclePort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    int result = m_calls.resetUsbPort(m_context);
    if (result < 0)
        return failed(result);
    std::lock_guard<std::mutex> chipLock(m_chip->mutex);
    ++m_chip->cycles;
    return FT_OK;
}

FT_STATUS CLibFtdiPort::driverVersion(std::uint32_t& version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    // No kernel driver is involved: the library below is the driver.
    version = m_calls.version();
    return FT_OK;
}

FT_STATUS CLibFtdiPort::comPortNumber(std::int32_t& number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_STATUS status = usable();
    if (status != FT_OK)
        return status;
    number = -1; // libftdi1 detaches the serial driver: no port is a COM port while open here
    return FT_OK;
}
} // namespace Ftd2xx
