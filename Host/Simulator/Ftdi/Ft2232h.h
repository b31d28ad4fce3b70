#pragma once
// A simulated FT2232H on the bench: two ports that the D2XX calls list as two devices ("... A", "... B",
// location IDs A = B - 1), one EEPROM with its user area, and the USB connection they share.

#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232hChipState.h"
#include "Simulator/Ftdi/Ft2232hPort.h"

#include <memory>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFt2232h : public IBenchDevice
{
public:
    explicit CFt2232h(const Ft2232hSettings_t& settings = Ft2232hSettings_t());

    CFt2232hPort& portA() { return *m_portA; }
    CFt2232hPort& portB() { return *m_portB; }
    // 'A' or 'B'; throws std::invalid_argument otherwise.
    CFt2232hPort& port(char letter);
    std::shared_ptr<CFt2232hPort> sharedPort(char letter);

    // Faults of the calls that belong to no port: device listing and library version.
    CFtdiFaultPlan& listingFaults() { return m_chip->faults(); }

    // The USB cable: pulled now, or after so many reads and writes on either port.
    void unplug();
    void pullCableAfter(unsigned transfers);
    bool connected();
    void setTiming(const Ft2232hTiming_t& timing);
    Ft2232hTiming_t timing();

    // The EEPROM as the chip holds it.
    FtdiEepromTexts_t eepromTexts();
    std::vector<std::uint8_t> userArea();
    // Fills the start of the user area as a programmer would before the test.
    FT_STATUS writeUserAreaDirectly(const std::vector<std::uint8_t>& data);
    void setEepromPresent(bool present);
    // Erased: the chip then reports its built-in descriptors until programmed and cycled.
    void eraseEeprom();
    std::uint32_t libraryVersion();

private:
    std::shared_ptr<CFt2232hChipState> m_chip;
    std::shared_ptr<CFt2232hPort> m_portA;
    std::shared_ptr<CFt2232hPort> m_portB;
};
} // namespace Simulator
KIV_COMPONENT_API_END
