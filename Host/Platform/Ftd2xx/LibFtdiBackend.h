#pragma once
// The D2XX backend over libftdi1: every FT2232H on the USB buses, port A then port B, ordered by where
// each chip sits (bus, then hub ports), so that the indexes stay the same from one listing to the next.
// A device that this process may not open is still listed, with empty texts.

#include "Ftd2xx/Ftd2xxBackend.h"
#include "Ftd2xx/LibFtdiCalls.h"
#include "Ftd2xx/LibFtdiPort.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
struct UsbId_t
{
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// The vendor and product IDs that are listed: every pair the shipped FT2232H EEPROM templates program.
const std::vector<UsbId_t>& listedUsbIds();

class CLibFtdiBackend : public IFtd2xxBackend
{
public:
    explicit CLibFtdiBackend(const LibFtdiCalls_t& calls = libFtdiCalls());

    FT_STATUS listDevices(std::vector<std::shared_ptr<IFtd2xxDevice>>& devices) override;
    FT_STATUS libraryVersion(std::uint32_t& version) override;

private:
    struct ChipPorts_t
    {
        std::shared_ptr<LibFtdiChip_t> chip;
        std::shared_ptr<CLibFtdiPort> portA;
        std::shared_ptr<CLibFtdiPort> portB;
    };

    const LibFtdiCalls_t& m_calls;
    std::mutex m_mutex;
    // The ports of every chip seen, by location, so that an open handle outlives a new listing.
    std::map<std::pair<std::uint8_t, std::vector<std::uint8_t>>, ChipPorts_t> m_chips;
};
} // namespace Ftd2xx
KIV_COMPONENT_API_END
