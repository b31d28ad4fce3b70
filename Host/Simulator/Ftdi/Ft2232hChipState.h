#pragma once
// What the two ports of one simulated FT2232H share: identity, EEPROM, USB connection and timing.

#include "Simulator/Ftdi/FtdiEeprom.h"
#include "Simulator/Ftdi/FtdiFaults.h"

#include "Os/Os.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct Ft2232hTiming_t
{
    // Command out, answer back: two 125 us microframes, the best a high-speed FT2232H does with
    // send-immediate. The write is one of them: it returns when the chip has taken the data.
    Os::Duration usbRoundTrip = std::chrono::microseconds(250);
    Os::Duration usbWrite = std::chrono::microseconds(125);
    // Each byte on the high-speed bus, at the 30 MB/s that the chip's bulk endpoints sustain.
    Os::Duration usbByte{33};
    // What the chip takes for each MPSSE command besides its clocks; it also holds a line state between two
    // pin-setting commands in a row.
    Os::Duration commandTime{150};
    // What the driver takes to list the chips (once per listing) and to read one port's descriptors, and
    // to open a port (claim, reset, purge, default settings).
    Os::Duration listing = std::chrono::milliseconds(1);
    Os::Duration portDetails = std::chrono::microseconds(500);
    Os::Duration open = std::chrono::milliseconds(5);
    // How long the chip is gone from the bus after a port cycle.
    Os::Duration reenumeration = std::chrono::seconds(1);
};

struct Ft2232hSettings_t
{
    // The EEPROM texts the chip starts with.
    std::string serialNumber = "SIM00001";
    std::string description = "Simulated FT2232H";
    std::string manufacturer = "Simulated";
    std::string manufacturerId = "SM";
    std::uint32_t locationId = 0x1011; // port A's; port B's is one more
    bool highSpeed = true;
    std::uint32_t userAreaSize = 256;
    std::int32_t comPortA = -1; // -1: no virtual COM port
    std::int32_t comPortB = -1;
    std::uint32_t driverVersion = 0x00010000;
    std::uint32_t libraryVersion = 0x00010000;
    Ft2232hTiming_t timing;
};

class CFt2232hChipState
{
public:
    explicit CFt2232hChipState(const Ft2232hSettings_t& settings);

    std::mutex& mutex() { return m_mutex; }

    // Under mutex():
    const Ft2232hSettings_t& settings() const { return m_settings; }
    CFtdiEeprom& eeprom() { return m_eeprom; }
    // The description and serial number of a port as the chip reports them (from the EEPROM it last read),
    // marked as simulated.
    std::string portDescription(char port) const;
    std::string portSerialNumber(char port) const;
    // Loads the USB descriptors from the EEPROM again, as at power-up.
    void reloadDescriptors();
    bool connected() const; // plugged in and not re-enumerating
    bool unplugged() const { return m_unplugged; }
    void unplug() { m_unplugged = true; }
    void startReenumeration();
    // Counts a read or write; false once the cable has been pulled.
    bool countTransfer();
    void pullCableAfter(unsigned transfers) { m_transfersLeft = static_cast<long>(transfers); }
    void setTiming(const Ft2232hTiming_t& timing) { m_settings.timing = timing; }
    // The chip's control pipe: descriptor reads, opens and EEPROM work of both ports, one at a time.
    // Taken without mutex() held.
    Os::CSharedTimeline& controlPipe() { return m_controlPipe; }
    // What a port cycle does to both ports; called without the mutex held.
    void setCycleHandler(std::function<void()> handler) { m_cycleHandler = std::move(handler); }
    std::function<void()> cycleHandler() const { return m_cycleHandler; }

    // Faults of the calls that belong to no port (listing, library version); thread-safe on its own.
    CFtdiFaultPlan& faults() { return m_faults; }

private:
    std::mutex m_mutex;
    Ft2232hSettings_t m_settings;
    CFtdiEeprom m_eeprom;
    std::string m_activeDescription;
    std::string m_activeSerialNumber;
    bool m_unplugged = false;
    long m_transfersLeft = -1;
    Os::Duration m_reenumeratedAt{0};
    CFtdiFaultPlan m_faults;
    std::function<void()> m_cycleHandler;
    Os::CSharedTimeline m_controlPipe;
};
} // namespace Simulator
KIV_COMPONENT_API_END
