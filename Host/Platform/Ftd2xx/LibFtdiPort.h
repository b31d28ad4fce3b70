#pragma once
// One port (A or B) of a real FT2232H through libftdi1, as one D2XX device. The two ports of a chip share
// what the last listing found and a count of port cycles: a cycle re-enumerates the whole chip, so the open
// port of the other side goes stale too.

#include "Ftd2xx/Ftd2xxBackend.h"
#include "Ftd2xx/LibFtdiCalls.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
// Where a chip sits: its bus and the hub ports from the root down. It stays the same when the chip
// re-enumerates (its device address does not).
struct LibFtdiLocation_t
{
    std::uint8_t bus = 0;
    std::vector<std::uint8_t> ports;

    bool operator==(const LibFtdiLocation_t& other) const { return bus == other.bus && ports == other.ports; }
    // Port A's D2XX location ID: the bus, then one hex digit per hub port, then 1 (port B's last digit is 2).
    std::uint32_t locationIdOfPortA() const;
    std::string text() const; // "bus 1 port 2.4"
};

struct LibFtdiChip_t
{
    std::mutex mutex;
    // Filled by each listing:
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint32_t type = FT_DEVICE_UNKNOWN;
    std::string description; // the chip's product string, without the port letter
    std::string serialNumber;
    bool mayOpen = true;
    LibFtdiLocation_t location;
    unsigned cycles = 0;
};

class CLibFtdiPort : public IFtd2xxDevice
{
public:
    CLibFtdiPort(const LibFtdiCalls_t& calls, std::shared_ptr<LibFtdiChip_t> chip, char letter);
    ~CLibFtdiPort() override;

    FT_STATUS listing(FT_DEVICE_LIST_INFO_NODE& node) override;
    FT_STATUS open() override;
    FT_STATUS close() override;
    FT_STATUS read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;
    FT_STATUS write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesWritten) override;
    FT_STATUS resetDevice() override;
    FT_STATUS setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) override;
    FT_STATUS purge(std::uint32_t mask) override;
    FT_STATUS setTimeouts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override;
    FT_STATUS setLatencyTimer(std::uint8_t milliseconds) override;
    FT_STATUS setBitMode(std::uint8_t mask, std::uint8_t mode) override;
    FT_STATUS setUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
    FT_STATUS eraseEeprom() override;
    FT_STATUS programEeprom(const FT_PROGRAM_DATA& data) override;
    FT_STATUS readEeprom(FT_PROGRAM_DATA& data) override;
    FT_STATUS userAreaSize(std::uint32_t& size) override;
    FT_STATUS readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead) override;
    FT_STATUS writeUserArea(const std::uint8_t* data, std::uint32_t length) override;
    FT_STATUS cyclePort() override;
    FT_STATUS driverVersion(std::uint32_t& version) override;
    FT_STATUS comPortNumber(std::int32_t& number) override;

private:
    // FT_OK when the port is open and still on the bus (the caller holds m_mutex).
    FT_STATUS usable();
    // A call that failed on the bus: a device that is gone stays gone for this handle.
    FT_STATUS failed(int result);
    void closeContext();

    const LibFtdiCalls_t& m_calls;
    std::shared_ptr<LibFtdiChip_t> m_chip;
    const char m_letter;

    std::mutex m_mutex;
    ftdi_context* m_context = nullptr;
    unsigned m_openedAtCycle = 0;
    bool m_gone = false;
    std::uint32_t m_readTimeoutMs = 0;
    std::uint32_t m_writeTimeoutMs = 0;
};
} // namespace Ftd2xx
KIV_COMPONENT_API_END
