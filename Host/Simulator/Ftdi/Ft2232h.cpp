/*
 * Joins two ports to one shared chip state and gives tests a handle on the whole chip. Calls about
 * the cable, the EEPROM and the versions go to the chip state under its mutex, while the ports
 * guard their own state. The constructor also links the ports, so that a cycle requested on one
 * drops both.
 */
#include "Simulator/Ftdi/Ft2232h.h"

#include <stdexcept>

namespace Simulator
{
CFt2232h::CFt2232h(const Ft2232hSettings_t& settings)
    : m_chip(std::make_shared<CFt2232hChipState>(settings)),
      m_portA(std::make_shared<CFt2232hPort>(m_chip, 'A')),
      m_portB(std::make_shared<CFt2232hPort>(m_chip, 'B'))
{
    // Weak, because the chip state stores the handler and each port owns the chip state: shared
    // pointers here would form a ring that is never freed.
    std::weak_ptr<CFt2232hPort> portA = m_portA;
    std::weak_ptr<CFt2232hPort> portB = m_portB;
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_chip->setCycleHandler([portA, portB] {
        for (const auto& weak : {portA, portB})
            if (auto port = weak.lock())
                port->dropForReenumeration();
    });
}

CFt2232hPort& CFt2232h::port(char letter)
{
    // The reference outlives the temporary shared_ptr because this object holds the port too; it
    // is valid as long as the chip object or another owner lives.
    return *sharedPort(letter);
}

std::shared_ptr<CFt2232hPort> CFt2232h::sharedPort(char letter)
{
    if (letter == 'A')
        return m_portA;
    if (letter == 'B')
        return m_portB;
    throw std::invalid_argument(std::string("an FT2232H has ports A and B, not ") + letter);
}

void CFt2232h::unplug()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_chip->unplug();
}

void CFt2232h::pullCableAfter(unsigned transfers)
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_chip->pullCableAfter(transfers);
}

bool CFt2232h::connected()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->connected();
}

void CFt2232h::setTiming(const Ft2232hTiming_t& timing)
{
    {
        // The chip's mutex is released before the ports are told, since setCommandTime takes each
        // port's own mutex and the two kinds are not held together. Each engine keeps its own
        // command time, so changing the chip's settings alone would not reach it.
        std::lock_guard<std::mutex> lock(m_chip->mutex());
        m_chip->setTiming(timing);
    }
    m_portA->setCommandTime(timing.commandTime);
    m_portB->setCommandTime(timing.commandTime);
}

Ft2232hTiming_t CFt2232h::timing()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->settings().timing;
}

FtdiEepromTexts_t CFt2232h::eepromTexts()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->eeprom().texts();
}

std::vector<std::uint8_t> CFt2232h::userArea()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->eeprom().userArea();
}

FT_STATUS CFt2232h::writeUserAreaDirectly(const std::vector<std::uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->eeprom().writeUserArea(data.data(), static_cast<std::uint32_t>(data.size()));
}

void CFt2232h::setEepromPresent(bool present)
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_chip->eeprom().setPresent(present);
}

void CFt2232h::eraseEeprom()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_chip->eeprom().erase();
}

std::uint32_t CFt2232h::libraryVersion()
{
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    return m_chip->settings().libraryVersion;
}
} // namespace Simulator
