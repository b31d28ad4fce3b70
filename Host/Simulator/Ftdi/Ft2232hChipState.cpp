/*
 * Holds what both ports share and decides whether the chip is on the bus. The descriptors it
 * reports are a copy of the EEPROM texts taken at construction and at each re-enumeration, so
 * newly programmed texts show only after a port cycle. Callers hold mutex() around the state
 * calls.
 */
#include "Simulator/Ftdi/Ft2232hChipState.h"

#include <algorithm>
#include <cctype>

namespace Simulator
{
namespace
{
bool mentionsSimulated(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("simulated") != std::string::npos;
}
} // namespace

CFt2232hChipState::CFt2232hChipState(const Ft2232hSettings_t& settings)
    : m_settings(settings),
      m_eeprom({settings.manufacturer, settings.manufacturerId, settings.description, settings.serialNumber},
               settings.userAreaSize)
{
    reloadDescriptors();
}

void CFt2232hChipState::reloadDescriptors()
{
    // An unprogrammed EEPROM leaves the chip's own defaults.
    const auto& texts = m_eeprom.texts();
    bool programmed = m_eeprom.present() && m_eeprom.programmed();
    m_activeDescription = programmed ? texts.description : "Dual RS232-HS";
    m_activeSerialNumber = programmed ? texts.serialNumber : "";
}

std::string CFt2232hChipState::portDescription(char port) const
{
    // A user must always be able to tell a bench from a board; the port letter stays last.
    std::string description = m_activeDescription;
    if (!mentionsSimulated(description))
        description += " (simulated)";
    // 61 characters, a space and the port letter make 63, which leaves room for the terminator in
    // the 64-byte D2XX description field.
    description = description.substr(0, 61);
    return description + " " + port;
}

std::string CFt2232hChipState::portSerialNumber(char port) const
{
    std::string serial = m_activeSerialNumber;
    if (serial.rfind("SIM", 0) != 0)
        serial = "SIM" + serial;
    // 14 characters and the letter fill the 16-byte D2XX serial field with its terminator.
    // "SIM00001" gives "SIM00001A" on port A, and "AB12" gives "SIMAB12A".
    return serial.substr(0, 14) + port;
}

bool CFt2232hChipState::connected() const
{
    if (m_unplugged)
        return false;
    return Os::now() >= m_reenumeratedAt;
}

void CFt2232hChipState::startReenumeration()
{
    m_reenumeratedAt = Os::now() + m_settings.timing.reenumeration;
    reloadDescriptors();
}

bool CFt2232hChipState::countTransfer()
{
    if (m_unplugged)
        return false;
    // After pullCableAfter(2) two transfers pass, taking the count from 2 to 0, and the third
    // pulls the cable. A negative count, the initial state, means no limit.
    if (m_transfersLeft == 0)
    {
        m_unplugged = true;
        return false;
    }
    if (m_transfersLeft > 0)
        --m_transfersLeft;
    return true;
}
} // namespace Simulator
