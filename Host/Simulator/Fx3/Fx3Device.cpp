/*
 * Models an FX3 controller on a simulated USB bus: which program runs (boot loader, one of two
 * firmwares or a silent unknown image), when the device is visible, and how host transfers reach
 * that program. Bench code drives the public methods, while the host holds a CUsbSession that
 * forwards to the session methods, and both sides take m_mutex. Each enumeration raises a
 * generation number, so a handle from an earlier one finds its device gone. Bulk transfers are
 * queued at submit and carried out when polled. A program asks for its own replacement through the
 * board methods, and applyTransition() performs it after the program has returned.
 */
#include "Simulator/Fx3/Fx3Device.h"

#include <algorithm>

#include "CyUsb/CyUsbTypes.h"
#include "CyUsb/DriverGuids.h"
#include "Simulator/Fx3/Fx3BootLoader.h"
#include "Simulator/Fx3/Fx3ObsoleteFirmware.h"
#include "Simulator/Fx3/Fx3SlaveFifoFirmware.h"

namespace Simulator
{
namespace
{
using namespace std::chrono_literals;

// What one bulk or control transfer costs on the bus (a 125 us (micro)frame), and a byte on top of that at
// the link's bulk throughput: about 400 MB/s at super speed (5 Gb/s after 8b/10b coding and protocol
// overhead), 13 packets of 512 bytes per microframe at high speed, 19 packets of 64 bytes per 1 ms frame at
// full speed.
constexpr Os::Duration kTransferLatency = 125us;
constexpr std::chrono::duration<double, std::nano> kSuperSpeedByteTime{2.5};
// 125000 ns over 6656 bytes, about 18.8 ns a byte; a 512-byte packet thus takes about 9.6 us on
// top of the latency.
constexpr std::chrono::duration<double, std::nano> kHighSpeedByteTime{125e3 / (13 * 512)};
// 1000000 ns over 1216 bytes, about 822 ns a byte.
constexpr std::chrono::duration<double, std::nano> kFullSpeedByteTime{1e6 / (19 * 64)};
// On reaching this many lines the trace drops its oldest half, so it keeps between 5000 and 10000
// recent lines once it has filled.
constexpr std::size_t kTraceLimit = 10000;
// The boot loader reads at most this much of an image from the boot flash.
constexpr std::uint32_t kBootImageLimit = 512 * 1024;
// The ROM reads the image header at its slowest SPI boot clock, then the rest at the clock that bits 5:4 of
// the header's control byte name: 10, 20 or 30 MHz (the reserved code keeps the slowest).
constexpr double kBootSpiClocksHz[] = {10e6, 20e6, 30e6, 10e6};

// A control byte of 0x20 gives index 2 and so 30 MHz. The mask keeps the index within the four
// entries whatever the byte holds.
double bootSpiClockOf(std::uint8_t imageControl)
{
    return kBootSpiClocksHz[(imageControl >> 4) & 0x03];
}

// Widens each char to one UTF-16 unit without decoding, so the text must be plain ASCII; a
// multi-byte UTF-8 character would come out as several units.
std::u16string utf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Lists the endpoints a firmware reports: four bulk ones (type 0x02), or exactly count when one is
// given. A count of 2 keeps just the first two; a count of 6 adds interrupt endpoints (type 0x03)
// at 0x83 and 0x84.
std::vector<CyUsb::UsbEndpointDescriptor_t> firmwareEndpoints(std::uint16_t packetSize,
                                                              std::optional<unsigned> count)
{
    std::vector<CyUsb::UsbEndpointDescriptor_t> endpoints{{kFx3DataOutEndpoint, 0x02, packetSize},
                                                          {kFx3DataInEndpoint, 0x02, packetSize},
                                                          {kFx3CommandOutEndpoint, 0x02, packetSize},
                                                          {kFx3ResponseInEndpoint, 0x02, packetSize}};
    if (!count)
        return endpoints;
    // The first extra endpoint is added at size 4 and gets 0x83, the next at size 5 gets 0x84.
    while (endpoints.size() < *count)
        endpoints.push_back({static_cast<std::uint8_t>(0x83 + endpoints.size() - 4), 0x03, 64});
    // Cuts the list when fewer than four are wanted; after the loop above it changes nothing for
    // four or more.
    endpoints.resize(*count);
    return endpoints;
}
} // namespace

// One enumeration of the device on the bus.
class CFx3Device::CUsbSession : public CyUsb::IUsbDevice
{
public:
    // The identity is a snapshot taken at enumeration, so it stays readable and unchanged after
    // the device has moved on to another program.
    CUsbSession(std::weak_ptr<CFx3Device> device, std::uint64_t generation,
                CyUsb::UsbDeviceIdentity_t identity)
        : m_device(std::move(device)), m_generation(generation), m_identity(std::move(identity))
    {
    }

    std::uint64_t generation() const { return m_generation; }

    CyUsb::UsbDeviceIdentity_t identity() override { return m_identity; }

    bool attached() override
    {
        auto device = m_device.lock();
        if (!device)
            return false;
        // sessionAttached() takes no lock itself, unlike the other session methods called here, so
        // it is taken on its behalf.
        std::lock_guard<std::mutex> lock(device->m_mutex);
        return device->sessionAttached(m_generation);
    }

    bool open() override
    {
        auto device = m_device.lock();
        return device && device->sessionOpen(m_generation);
    }

    void close() override {}

    CyUsb::ControlResult_t controlTransfer(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data,
                                           std::uint32_t) override
    {
        auto device = m_device.lock();
        if (!device)
            return {false, 0, CYUSB_USBD_STATUS_DEVICE_GONE};
        return device->sessionControl(m_generation, setup, data);
    }

    std::uint64_t submitBulk(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length) override
    {
        auto device = m_device.lock();
        // With the device object gone there is no queue to join; pollBulk() then reports the
        // device as gone before it looks at the number.
        return device ? device->sessionSubmit(m_generation, endpoint, data, length) : ~0ull;
    }

    CyUsb::BulkStatus_t pollBulk(std::uint64_t transfer) override
    {
        auto device = m_device.lock();
        if (!device)
            return {false, false, CYUSB_USBD_STATUS_DEVICE_GONE, CYUSB_STATUS_DEVICE_NOT_CONNECTED, {},
                    0,     {}};
        return device->sessionPoll(transfer);
    }

    void cancelBulk(std::uint64_t transfer) override
    {
        if (auto device = m_device.lock())
            device->sessionCancel(transfer);
    }

    bool abortPipe(std::uint8_t endpoint) override
    {
        auto device = m_device.lock();
        return device && device->sessionAbortPipe(m_generation, endpoint);
    }

    bool resetPipe(std::uint8_t endpoint) override
    {
        auto device = m_device.lock();
        return device && device->sessionResetPipe(m_generation, endpoint);
    }

    bool cyclePort() override
    {
        auto device = m_device.lock();
        return device && device->sessionCyclePort(m_generation);
    }

private:
    // Weak because the device owns its current session: a shared pointer back would keep both
    // alive for ever. It is locked for the length of each call, so the device cannot be destroyed
    // in the middle of one.
    std::weak_ptr<CFx3Device> m_device;
    const std::uint64_t m_generation;
    const CyUsb::UsbDeviceIdentity_t m_identity;
};

// Starts in the boot loader and on the bus at once, without the re-enumeration delay and without
// reading the boot flash; powerOn() or plugIn() does that. The count of enumerations starts at 1
// for this first appearance.
CFx3Device::CFx3Device(Fx3DeviceConfig_t config) : m_config(std::move(config))
{
    m_program = std::make_unique<CFx3BootLoader>(static_cast<IFx3Board&>(*this));
    m_availableAt = Os::now();
    m_counters.enumerations = 1;
}

CFx3Device::~CFx3Device() = default;

// Attaching does not boot from the flash; its image takes effect at the next powerOn(), plugIn()
// or port cycle.
void CFx3Device::attachBootFlash(std::shared_ptr<ISpiDevice> flash)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootFlash.attach(std::move(flash));
}

void CFx3Device::attachModuleFlash(std::shared_ptr<ISpiDevice> flash)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_moduleFlash.attach(std::move(flash));
}

void CFx3Device::attachI2cDevice(std::shared_ptr<II2cDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_i2c.attach(std::move(device));
}

bool CFx3Device::fpgaDone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fpga.done();
}

std::size_t CFx3Device::fpgaConfigurations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fpga.configurations();
}

void CFx3Device::setFpgaBroken(bool broken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fpga.setBroken(broken);
}

std::shared_ptr<CModuleFpga> CFx3Device::moduleFpga() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fpga.model();
}

void CFx3Device::setCounter(const std::string& name, std::uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_counterValues[name] = value;
}

void CFx3Device::powerOn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pluggedIn = true;
    m_unplugAfter.reset();
    bootFromFlashLocked();
}

// Puts the boot loader in place directly, whatever the boot flash holds, and does not count as a
// boot from flash. The program must be switched before reenumerate(), which takes the new
// endpoints from the program then running.
void CFx3Device::runBootLoader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switchProgram(EFx3Running::BootLoader, {});
    reenumerate();
}

void CFx3Device::runFirmware(EFx3FirmwareKind kind, Fx3FirmwareVersion version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switchProgram(kind == EFx3FirmwareKind::SlaveFifo ? EFx3Running::SlaveFifoFirmware
                                                      : EFx3Running::ObsoleteFirmware,
                  version);
    reenumerate();
}

void CFx3Device::finishReenumeration()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Available from the start of every timeline: a bench may be loaded by a thread whose timeline has run
    // ahead (its boot read is charged there), and the device must not look absent to threads behind it.
    m_availableAt = Os::Duration::zero();
}

EFx3Running CFx3Device::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

Fx3FirmwareVersion CFx3Device::firmwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

// Gives 0 when a program other than the slave FIFO firmware runs; the cast also yields null when
// there is no program at all.
std::uint32_t CFx3Device::slaveFifoMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto firmware = dynamic_cast<const CFx3SlaveFifoFirmware*>(m_program.get());
    return firmware != nullptr ? firmware->slaveFifoMode() : 0;
}

std::uint32_t CFx3Device::flashDataWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto firmware = dynamic_cast<const CFx3SlaveFifoFirmware*>(m_program.get());
    return firmware != nullptr ? firmware->flashDataWidth() : 0;
}

// Returns the handle for the present enumeration, or null while the device is off the bus. Callers
// within one enumeration share one session. The device must be owned by a shared_ptr, since the
// session reaches it through weak_from_this().
std::shared_ptr<CyUsb::IUsbDevice> CFx3Device::usbDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!onBus())
        return nullptr;
    if (!m_session || m_session->generation() != m_generation)
        m_session = std::make_shared<CUsbSession>(weak_from_this(), m_generation, identityLocked());
    return m_session;
}

void CFx3Device::injectTransferFault(const Fx3TransferFault_t& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferFaults.push_back(fault);
}

void CFx3Device::clearTransferFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferFaults.clear();
}

// Faults are tried in the order they were added, so for one command an earlier matching entry
// hides later ones until it is used up.
void CFx3Device::injectAckFault(const Fx3AckFault_t& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackFaults.push_back(fault);
}

void CFx3Device::setCommandUnsupported(std::uint32_t command, bool unsupported)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (unsupported)
        m_unsupportedCommands.insert(command);
    else
        m_unsupportedCommands.erase(command);
}

// Sets the number of coming opens to refuse and replaces what was left of an earlier number. Opens
// of a device that is off the bus fail without using any up.
void CFx3Device::refuseOpens(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusedOpens = count;
}

void CFx3Device::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pluggedIn = false;
    trace("unplugged");
}

// Arms a countdown of successful bulk transfers: with 3, the third still succeeds and the device
// leaves the bus right after it. Zero unplugs at once. Plugging in or powering on disarms it.
void CFx3Device::unplugAfterTransfers(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugAfter = count;
    if (count == 0)
        m_pluggedIn = false;
}

void CFx3Device::plugIn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pluggedIn = true;
    m_unplugAfter.reset();
    // Power comes from the cable: plugging in starts the controller afresh.
    bootFromFlashLocked();
}

// Overrides how many endpoints the firmwares report, or restores the usual four when empty. The
// host sees descriptors only at enumeration, so the device enumerates anew, and handles obtained
// before stop working.
void CFx3Device::setFirmwareEndpointCount(std::optional<unsigned> count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endpointCount = count;
    reenumerate();
}

Fx3Counters_t CFx3Device::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

std::vector<std::string> CFx3Device::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trace;
}

void CFx3Device::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.clear();
}

// ---- Board ----------------------------------------------------------------------------------------------

std::uint16_t CFx3Device::bulkPacketSize() const
{
    switch (m_config.speed)
    {
        case EFx3Speed::Full:
            return 64;
        case EFx3Speed::High:
            return 512;
        case EFx3Speed::Super:
            break;
    }
    return 1024;
}

// The duration of a transfer that has the bus to itself, computed without charging it. At super
// speed 1024 bytes give 125 us + 2.56 us.
Os::Duration CFx3Device::transferTime(std::size_t bytes) const
{
    return kTransferLatency + bytesTime(bytes);
}

Os::Duration CFx3Device::bytesTime(std::size_t bytes) const
{
    const auto byteTime = m_config.speed == EFx3Speed::Super  ? kSuperSpeedByteTime
                          : m_config.speed == EFx3Speed::High ? kHighSpeedByteTime
                                                              : kFullSpeedByteTime;
    return std::chrono::duration_cast<Os::Duration>(byteTime * static_cast<double>(bytes));
}

void CFx3Device::chargeTransfer(std::size_t bytes) const
{
    // The wait for the transfer's (micro)frame is this device's own; its bytes share the host's bus of the
    // link's speed with every other device's transfers.
    Os::chargeModelledTime(kTransferLatency);
    occupyHostUsbBus(m_config.speed == EFx3Speed::Super ? EHostUsbBus::SuperSpeed : EHostUsbBus::Usb2,
                     bytesTime(bytes));
}

// A name that was never set reads as 0. This method and the other board methods below take no
// lock, because programs call them from within a transfer that already holds m_mutex, and locking
// it again would deadlock.
std::uint32_t CFx3Device::counter(const std::string& name) const
{
    auto found = m_counterValues.find(name);
    return found != m_counterValues.end() ? found->second : 0;
}

// Only records the request. The caller is the running program, and switching here would destroy it
// inside its own call; applyTransition() does it once the program has returned.
void CFx3Device::handOverToBootLoader()
{
    m_transition = ETransition::BootLoader;
}

// An empty identity means an image that is not known, which applyTransition() turns into the
// silent state.
void CFx3Device::startImage(std::optional<Fx3FirmwareIdentity_t> firmware)
{
    m_transition = ETransition::Image;
    m_transitionImage = firmware;
}

// Finds the first fault for this command, where an entry with command 0 matches any. With skip 1
// and count 2 the first matching command passes and the next two are hit, after which the entry is
// removed.
std::optional<Fx3AckFault_t> CFx3Device::takeAckFault(std::uint32_t command)
{
    for (auto it = m_ackFaults.begin(); it != m_ackFaults.end(); ++it)
        if (it->command == 0 || it->command == command)
        {
            if (it->skip > 0)
            {
                // A skipped command ends the search here, so one command never uses up the skip of
                // two entries.
                --it->skip;
                return std::nullopt;
            }
            // Copied before the entry may be erased, which would invalidate the iterator.
            Fx3AckFault_t fault = *it;
            if (--it->count == 0)
                m_ackFaults.erase(it);
            return fault;
        }
    return std::nullopt;
}

bool CFx3Device::commandUnsupported(std::uint32_t command) const
{
    return m_unsupportedCommands.count(command) != 0;
}

void CFx3Device::trace(const std::string& line)
{
    if (m_trace.size() >= kTraceLimit)
        m_trace.erase(m_trace.begin(), m_trace.begin() + kTraceLimit / 2);
    m_trace.push_back(line);
}

// ---- State ----------------------------------------------------------------------------------------------

void CFx3Device::switchProgram(EFx3Running running, Fx3FirmwareVersion version)
{
    m_running = running;
    m_version = version;
    switch (running)
    {
        case EFx3Running::BootLoader:
            m_program = std::make_unique<CFx3BootLoader>(static_cast<IFx3Board&>(*this));
            m_version = {};
            break;
        case EFx3Running::SlaveFifoFirmware:
            m_program = std::make_unique<CFx3SlaveFifoFirmware>(static_cast<IFx3Board&>(*this), version);
            break;
        case EFx3Running::ObsoleteFirmware:
            m_program = std::make_unique<CFx3ObsoleteFirmware>(static_cast<IFx3Board&>(*this));
            break;
        case EFx3Running::Silent:
            // From here m_program is null. onBus() is false while Silent runs, which keeps
            // transfers from reaching the null pointer.
            m_program.reset();
            break;
    }
    trace(running == EFx3Running::BootLoader          ? "running boot loader"
          : running == EFx3Running::SlaveFifoFirmware ? "running slave FIFO firmware"
          : running == EFx3Running::ObsoleteFirmware  ? "running older firmware"
                                                      : "running an unknown image");
}

std::vector<std::uint8_t> CFx3Device::readBootImage()
{
    // Reads as the ROM does: the header, then section by section, so that an erased flash costs one read.
    const double firmwareClockHz = m_bootFlash.clockHz();
    // Control byte 0 selects 10 MHz, the slowest clock, since the header that names the real one
    // has not been read yet.
    m_bootFlash.setClockHz(bootSpiClockOf(0));
    std::vector<std::uint8_t> image = m_bootFlash.read(0, 4);
    // Erased flash reads as 0xFF and fails this test, so only the four header bytes are returned
    // and judged by the caller.
    if (image[0] == 'C' && image[1] == 'Y')
    {
        m_bootFlash.setClockHz(bootSpiClockOf(image[2]));
        readBootImageSections(image);
    }
    // Whatever runs next drives the flash at its own clock.
    m_bootFlash.setClockHz(firmwareClockHz);
    return image;
}

// Appends each section as it lies in flash: an 8-byte header, whose first four bytes are the
// little-endian length in 32-bit words, then the body. Words of 0x100 mean 1024 body bytes, so the
// next header lies 1032 bytes on. A length of zero marks the last record, which has four more
// bytes after its header.
void CFx3Device::readBootImageSections(std::vector<std::uint8_t>& image)
{
    std::uint32_t offset = 4;
    while (offset + 8 <= kBootImageLimit)
    {
        const auto header = m_bootFlash.read(offset, 8);
        image.insert(image.end(), header.begin(), header.end());
        // Held in 64 bits because the count comes unchecked from flash: 0xFFFFFFFF words times 4
        // would wrap in 32 bits and slip past the limit below.
        const std::uint64_t words =
            header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
        offset += 8;
        const std::uint64_t length = words == 0 ? 4 : words * 4;
        // The body is left out and the image ends after this header; whether such an image is
        // acceptable is for readFx3BootImage() to decide.
        if (offset + length > kBootImageLimit)
            break;
        const auto body = m_bootFlash.read(offset, static_cast<std::uint32_t>(length));
        image.insert(image.end(), body.begin(), body.end());
        offset += static_cast<std::uint32_t>(length);
        if (words == 0)
            break;
    }
}

// Starts what the boot flash holds. A flash that is absent, an image that does not parse and one
// that is not recognised all end in the boot loader, whereas an unknown image started from RAM
// leaves the device silent. The caller holds m_mutex.
void CFx3Device::bootFromFlashLocked()
{
    ++m_counters.bootsFromFlash;
    std::optional<Fx3FirmwareIdentity_t> firmware;
    if (m_bootFlash.present())
    {
        Fx3BootImage_t image;
        if (readFx3BootImage(readBootImage(), image) == EFx3BootImageFault::None)
            firmware = recogniseFirmwareImage(image);
    }
    if (firmware)
        switchProgram(firmware->kind == EFx3FirmwareKind::SlaveFifo ? EFx3Running::SlaveFifoFirmware
                                                                    : EFx3Running::ObsoleteFirmware,
                      firmware->version);
    else
        switchProgram(EFx3Running::BootLoader, {});
    reenumerate();
}

// Makes the device leave the bus and return after the configured delay under a new generation.
// Handles of the old generation fail from now on, and their queued transfers report the device
// gone at the next poll. Halted pipes start clear. It must run after the program has been
// switched.
void CFx3Device::reenumerate()
{
    ++m_generation;
    ++m_counters.enumerations;
    m_availableAt = Os::now() + m_config.reenumerationDelay;
    m_haltedPipes.clear();
    m_session.reset();
    m_endpoints = identityLocked().endpoints;
}

// Carries out the switch a program asked for during the last transfer. The request is cleared
// first, so it is acted on once.
void CFx3Device::applyTransition()
{
    const ETransition transition = m_transition;
    m_transition = ETransition::None;
    if (transition == ETransition::BootLoader)
    {
        switchProgram(EFx3Running::BootLoader, {});
        reenumerate();
    }
    else if (transition == ETransition::Image)
    {
        ++m_counters.imageStarts;
        if (m_transitionImage)
            switchProgram(m_transitionImage->kind == EFx3FirmwareKind::SlaveFifo
                              ? EFx3Running::SlaveFifoFirmware
                              : EFx3Running::ObsoleteFirmware,
                          m_transitionImage->version);
        else
            switchProgram(EFx3Running::Silent, {});
        reenumerate();
    }
}

// The availability time is compared with the calling thread's modelled clock, so the device
// returns by itself once that clock has passed the re-enumeration delay.
bool CFx3Device::onBus() const
{
    return m_pluggedIn && m_running != EFx3Running::Silent && Os::now() >= m_availableAt;
}

bool CFx3Device::sessionAttached(std::uint64_t generation) const
{
    return generation == m_generation && onBus();
}

// Builds the descriptors from m_running, the version and the configured speed. The boot loader and
// the silent state get no endpoints, so bulk transfers to them fail in sessionPoll(). The caller
// holds m_mutex.
CyUsb::UsbDeviceIdentity_t CFx3Device::identityLocked() const
{
    CyUsb::UsbDeviceIdentity_t identity{};
    auto& descriptor = identity.descriptor;
    descriptor.bLength = 18;
    descriptor.bDescriptorType = 1;
    descriptor.bcdUSB = m_config.speed == EFx3Speed::Super  ? 0x0300
                        : m_config.speed == EFx3Speed::High ? 0x0210
                                                            : 0x0110;
    // At super speed this field is an exponent, so 9 means 512 bytes; at the lower speeds it is
    // the size itself.
    descriptor.bMaxPacketSize0 = m_config.speed == EFx3Speed::Super ? 9 : 64;
    descriptor.iManufacturer = 1;
    descriptor.iProduct = 2;
    descriptor.iSerialNumber = 3;
    descriptor.bNumConfigurations = 1;
    CyUsb::UsbId_t id = CyUsb::kBootLoaderId;
    std::string product = "FX3 boot loader (simulated)";
    switch (m_running)
    {
        case EFx3Running::SlaveFifoFirmware:
            id = CyUsb::kSlaveFifoFirmwareId;
            product = "FX3 slave FIFO firmware (simulated)";
            identity.endpoints = firmwareEndpoints(bulkPacketSize(), m_endpointCount);
            // Major version in the high byte and minor in the low one: version 1.2 gives 0x0102.
            descriptor.bcdDevice = static_cast<std::uint16_t>((m_version[0] << 8) | m_version[1]);
            break;
        case EFx3Running::ObsoleteFirmware:
            id = CyUsb::kObsoleteFirmwareId;
            product = "FX3 older firmware (simulated)";
            identity.endpoints = firmwareEndpoints(bulkPacketSize(), m_endpointCount);
            break;
        case EFx3Running::BootLoader:
        case EFx3Running::Silent:
            descriptor.bcdDevice = 0x0100;
            break;
    }
    descriptor.idVendor = id.vendorId;
    descriptor.idProduct = id.productId;
    identity.manufacturer = utf16("Velmorant (simulated bench)");
    identity.product = utf16(product);
    identity.serialNumber = utf16(m_config.serialNumber);
    identity.deviceName = "sim-fx3:" + m_config.serialNumber;
    // Drops the suffix, so the boot loader reads "Simulated FX3 boot loader".
    identity.friendlyName = "Simulated " + product.substr(0, product.find(" (simulated)"));
    identity.driverVersion = 0x01020304;
    return identity;
}

// Called just for bulk transfers that succeed, so failed, cancelled and unanswered ones do not
// advance the unplug countdown.
void CFx3Device::countBulkTransfer()
{
    ++m_counters.bulkTransfers;
    if (m_unplugAfter && --*m_unplugAfter == 0)
    {
        m_unplugAfter.reset();
        m_pluggedIn = false;
        trace("unplugged");
    }
}

// ---- Bus side -------------------------------------------------------------------------------------------

bool CFx3Device::sessionOpen(std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sessionAttached(generation))
        return false;
    if (m_refusedOpens > 0)
    {
        --m_refusedOpens;
        return false;
    }
    ++m_counters.opens;
    return true;
}

CyUsb::ControlResult_t CFx3Device::sessionControl(std::uint64_t generation,
                                                  const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sessionAttached(generation))
        return {false, 0, CYUSB_USBD_STATUS_DEVICE_GONE};
    ++m_counters.controlTransfers;
    // A control transfer's few bytes are this device's alone, unlike bulk data (see chargeTransfer). On the
    // shared bus the boot loaders' downloads would end microseconds apart, and the download threads, each on
    // its own timeline, would claim one another's returning devices in the order they reach the list in
    // fact: a thread behind would miss a device by microseconds and wait a whole poll for the next one.
    Os::chargeModelledTime(transferTime(setup.wLength));
    // m_program cannot be null here, because the attached check above fails while Silent runs.
    const bool accepted = m_program->control(setup, data);
    // Done even for a refused request, and only now that control() has returned, since it may
    // destroy the program. The result below still describes the request that caused the switch.
    applyTransition();
    if (!accepted)
        return {false, 0, CYUSB_USBD_STATUS_STALL_PID};
    return {true, setup.wLength, CYUSB_USBD_STATUS_SUCCESS};
}

// Queues the transfer and copies OUT data, so the caller's buffer is free on return. Nothing
// reaches the program yet, and an absent device or unknown endpoint shows up at the first poll.
std::uint64_t CFx3Device::sessionSubmit(std::uint64_t generation, std::uint8_t endpoint,
                                        const std::uint8_t* data, std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Transfer transfer;
    transfer.generation = generation;
    transfer.endpoint = endpoint;
    transfer.length = length;
    if ((endpoint & 0x80) == 0 && data != nullptr)
        transfer.outData.assign(data, data + length);
    const std::uint64_t id = ++m_nextTransfer;
    m_transfers[id] = std::move(transfer);
    return id;
}

// Moves one transfer forward and reports it. A finished transfer is removed, so polling its number
// again gives cancelled, as for a number never issued. An IN transfer without enough data stays
// pending and keeps what it has received. The checks run in order: device gone, cancelled, missing
// or halted endpoint, injected fault, then data.
CyUsb::BulkStatus_t CFx3Device::sessionPoll(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CyUsb::BulkStatus_t status{};
    auto found = m_transfers.find(id);
    if (found == m_transfers.end())
    {
        status.usbdStatus = CYUSB_USBD_STATUS_CANCELED;
        status.ntStatus = CYUSB_STATUS_CANCELLED;
        return status;
    }
    Transfer& transfer = found->second;
    // Erases the map entry, so neither transfer nor found may be used after this call.
    auto finish = [&](bool succeeded, std::uint32_t usbdStatus, std::uint32_t ntStatus) {
        status.pending = false;
        status.succeeded = succeeded;
        status.usbdStatus = usbdStatus;
        status.ntStatus = ntStatus;
        m_transfers.erase(found);
        return status;
    };
    if (!sessionAttached(transfer.generation))
        return finish(false, CYUSB_USBD_STATUS_DEVICE_GONE, CYUSB_STATUS_DEVICE_NOT_CONNECTED);
    if (transfer.cancelled)
        return finish(false, CYUSB_USBD_STATUS_CANCELED, CYUSB_STATUS_CANCELLED);
    auto endpoint =
        std::find_if(m_endpoints.begin(), m_endpoints.end(), [&](const CyUsb::UsbEndpointDescriptor_t& item) {
            return item.address == transfer.endpoint;
        });
    if (endpoint == m_endpoints.end() || m_haltedPipes.count(transfer.endpoint) != 0)
        return finish(false, CYUSB_USBD_STATUS_ENDPOINT_HALTED, CYUSB_STATUS_UNSUCCESSFUL);
    // A pending transfer is polled many times but is counted and matched against the faults once.
    // A fault with skip 2 and count 1 therefore hits the third transfer on its endpoint, however
    // often each is polled.
    if (!transfer.faultTaken)
    {
        transfer.faultTaken = true;
        ++m_counters.transfersByEndpoint[transfer.endpoint];
        for (auto it = m_transferFaults.begin(); it != m_transferFaults.end(); ++it)
        {
            if (it->endpoint != transfer.endpoint)
                continue;
            if (it->skip > 0)
            {
                --it->skip;
                break;
            }
            const Fx3TransferFault_t fault = *it;
            if (--it->count == 0)
                m_transferFaults.erase(it);
            trace("fault on endpoint " + std::to_string(fault.endpoint));
            if (fault.kind == EFx3TransferFault::Stall)
            {
                // The pipe stays halted and fails later transfers until sessionResetPipe() or a
                // new enumeration clears it.
                m_haltedPipes.insert(transfer.endpoint);
                return finish(false, CYUSB_USBD_STATUS_STALL_PID, CYUSB_STATUS_UNSUCCESSFUL);
            }
            if (fault.kind == EFx3TransferFault::NoAnswer)
                transfer.noAnswer = true;
            else
                transfer.truncateTo = fault.length;
            break;
        }
    }
    // Stays pending until it is cancelled or the device leaves the bus, both tested further up.
    // OUT data held this way never reaches the program.
    if (transfer.noAnswer)
    {
        status.pending = true;
        return status;
    }
    const std::uint16_t packetSize = endpoint->maxPacketSize;
    if ((transfer.endpoint & 0x80) == 0)
    {
        chargeTransfer(transfer.outData.size());
        // Splits the data into bus packets: 1100 bytes at 512 give 512, 512 and 76. The test for
        // offset 0 lets an empty transfer through as one empty packet; an exact multiple gets no
        // empty packet at its end.
        for (std::size_t offset = 0; offset < transfer.outData.size() || offset == 0; offset += packetSize)
        {
            const std::size_t end = std::min(transfer.outData.size(), offset + packetSize);
            m_program->receivePacket(
                transfer.endpoint,
                std::vector<std::uint8_t>(transfer.outData.begin() + static_cast<std::ptrdiff_t>(offset),
                                          transfer.outData.begin() + static_cast<std::ptrdiff_t>(end)));
            if (end == transfer.outData.size())
                break;
        }
        status.bytesTransferred = static_cast<std::uint32_t>(transfer.outData.size());
        countBulkTransfer();
        finish(true, CYUSB_USBD_STATUS_SUCCESS, CYUSB_STATUS_SUCCESS);
        // A packet may have asked for another program. The switch waits until the last packet is
        // delivered, so that the program is not destroyed while it still receives, and the
        // transfer itself remains a success.
        applyTransition();
        return status;
    }
    for (;;)
    {
        auto packet = m_program->nextPacket(transfer.endpoint);
        if (!packet)
            break;
        // Shortens the first packet longer than the limit. A 512-byte packet cut to 100 counts as
        // short and ends the transfer below, so the host sees a success with too little data.
        if (transfer.truncateTo && packet->size() > *transfer.truncateTo)
        {
            packet->resize(*transfer.truncateTo);
            transfer.truncateTo.reset();
        }
        // A packet larger than the room left fails the whole transfer, and what had been received
        // is dropped with it. Hosts avoid this by asking for multiples of the packet size.
        if (packet->size() > transfer.length - transfer.received.size())
            return finish(false, CYUSB_USBD_STATUS_DEV_NOT_RESPONDING, CYUSB_STATUS_UNSUCCESSFUL);
        transfer.received.insert(transfer.received.end(), packet->begin(), packet->end());
        // A short packet ends an IN transfer, and so does a full buffer. With 512-byte packets and
        // a length of 2048, packets of 512 and 40 complete it at 552 bytes.
        if (packet->size() < packetSize || transfer.received.size() == transfer.length)
        {
            chargeTransfer(transfer.received.size());
            status.data = std::move(transfer.received);
            countBulkTransfer();
            return finish(true, CYUSB_USBD_STATUS_SUCCESS, CYUSB_STATUS_SUCCESS);
        }
    }
    status.pending = true;
    return status;
}

// Only marks the transfer; the next poll removes it and reports the cancellation. An unknown or
// already finished number is ignored.
void CFx3Device::sessionCancel(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_transfers.find(id);
    if (found != m_transfers.end())
        found->second.cancelled = true;
}

// Cancels what is queued on one endpoint by this enumeration's handles; the transfers still have
// to be polled to be removed. It does not clear a halt, which takes sessionResetPipe().
bool CFx3Device::sessionAbortPipe(std::uint64_t generation, std::uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sessionAttached(generation))
        return false;
    ++m_counters.pipeAborts;
    for (auto& item : m_transfers)
        if (item.second.endpoint == endpoint && item.second.generation == generation)
            item.second.cancelled = true;
    return true;
}

bool CFx3Device::sessionResetPipe(std::uint64_t generation, std::uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sessionAttached(generation))
        return false;
    ++m_counters.pipeResets;
    m_haltedPipes.erase(endpoint);
    return true;
}

// Restarts from flash, so a program that was loaded just into RAM is lost. The calling handle goes
// stale, and the host must get a new one from usbDevice() after the delay.
bool CFx3Device::sessionCyclePort(std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!sessionAttached(generation))
        return false;
    ++m_counters.portCycles;
    trace("port cycled");
    // The board takes its power from the port, so a cycle restarts the controller from its boot flash.
    bootFromFlashLocked();
    return true;
}
} // namespace Simulator
