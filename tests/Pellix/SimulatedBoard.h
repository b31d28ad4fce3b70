#pragma once
// One simulated FT2232H on an installed bench, in virtual time, and its ports as the D2XX listing shows them.

#include <cstdint>
#include <memory>
#include <optional>

#include "Ftd2xx/Ftd2xx.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Simulator.h"

namespace PellixTest
{
// The next call of a kind answers the status, or transfers at most shortCount bytes.
inline Simulator::FtdiFault_t fault(Simulator::EFtdiCall call, FT_STATUS status,
                                    std::optional<std::uint32_t> shortCount = std::nullopt)
{
    Simulator::FtdiFault_t fault;
    fault.call = call;
    fault.status = status;
    fault.shortCount = shortCount;
    return fault;
}

class CSimulatedBoard
{
public:
    explicit CSimulatedBoard(const Simulator::Ft2232hSettings_t& settings = Simulator::Ft2232hSettings_t());
    ~CSimulatedBoard();
    CSimulatedBoard(const CSimulatedBoard&) = delete;
    CSimulatedBoard& operator=(const CSimulatedBoard&) = delete;

    Simulator::CFt2232h& chip() { return *m_chip; }
    Simulator::CFt2232hPort& port(char letter) { return m_chip->port(letter); }

    // Lists the devices again; port A is D2XX device 0, port B device 1.
    FT_DEVICE_LIST_INFO_NODE listing(char letter);
    static std::uint8_t deviceIndex(char letter) { return letter == 'A' ? 0 : 1; }

private:
    std::shared_ptr<Simulator::CBench> m_bench;
    std::shared_ptr<Simulator::CFt2232h> m_chip;
};
} // namespace PellixTest
