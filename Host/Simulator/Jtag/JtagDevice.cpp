/*
 * Models the registers of one JTAG device, which the chain's controller steps through capture,
 * shift and update. Capture loads a shift register according to the current instruction, shifting
 * moves it one bit at a time, and update copies it back into the instruction or the selected data
 * register. Index 0 of a bit vector is the end nearest TDO. A mutex guards the changing state, so
 * that registers can be read while a chain is clocked.
 */
#include "Simulator/Jtag/JtagDevice.h"

#include <stdexcept>

namespace Simulator
{
CJtagDevice::CJtagDevice(unsigned irLength, std::uint32_t idcode, std::uint32_t idcodeInstruction)
    : m_irLength(irLength), m_idcode(idcode), m_idcodeInstruction(idcodeInstruction)
{
    // This check comes first because checkInstruction shifts by the length, which C++ leaves
    // undefined for more than 31 places; 32 has its own case there.
    if (irLength < 2 || irLength > 32)
        throw std::invalid_argument("a JTAG instruction register has 2 to 32 bits");
    checkInstruction(idcodeInstruction);
    if (idcode != 0 && (idcode & 1) == 0)
        throw std::invalid_argument("bit 0 of a JTAG IDCODE is 1");
    m_instruction = idcode != 0 ? idcodeInstruction : bypassInstruction();
}

std::uint32_t CJtagDevice::bypassInstruction() const
{
    // Six bits give 0x3F. This is also the largest value the register holds, so checkInstruction
    // uses it as its limit.
    return m_irLength == 32 ? 0xFFFFFFFFu : (1u << m_irLength) - 1;
}

void CJtagDevice::checkInstruction(std::uint32_t instruction) const
{
    if (instruction > bypassInstruction())
        throw std::invalid_argument("the instruction does not fit the JTAG instruction register");
    if (instruction == bypassInstruction())
        throw std::invalid_argument("the all-ones JTAG instruction is BYPASS");
}

void CJtagDevice::addDataRegister(std::uint32_t instruction, unsigned width)
{
    checkInstruction(instruction);
    // Without an IDCODE the instruction is free and may select a data register.
    if (instruction == m_idcodeInstruction && m_idcode != 0)
        throw std::invalid_argument("the JTAG instruction already selects the IDCODE register");
    if (width < 1 || width > 4096)
        throw std::invalid_argument("a JTAG data register has 1 to 4096 bits");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataRegisters[instruction] = std::vector<bool>(width, false);
}

std::uint32_t CJtagDevice::instruction() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_instruction;
}

std::vector<bool> CJtagDevice::dataRegister(std::uint32_t instruction) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_dataRegisters.find(instruction);
    // Returns a copy, or an empty vector for an instruction that has no data register.
    return found != m_dataRegisters.end() ? found->second : std::vector<bool>();
}

void CJtagDevice::testLogicReset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Data registers keep their contents through a reset; only the selection changes.
    m_instruction = m_idcode != 0 ? m_idcodeInstruction : bypassInstruction();
}

void CJtagDevice::captureIr()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The two bits nearest TDO capture 01, so that a scan can find where each instruction register starts.
    m_irShift.assign(m_irLength, false);
    m_irShift[0] = true;
}

void CJtagDevice::captureDr()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Capture also sets the length of the scan: 32 bits here, the register's width or a single 0
    // bit below. As an IDCODE starts with a 1, the first bit tells a host which of the two it
    // reads after a reset.
    if (m_idcode != 0 && m_instruction == m_idcodeInstruction)
    {
        m_drShift.resize(32);
        for (unsigned bit = 0; bit < 32; ++bit)
            m_drShift[bit] = ((m_idcode >> bit) & 1) != 0;
        return;
    }
    auto found = m_dataRegisters.find(m_instruction);
    if (found != m_dataRegisters.end())
        m_drShift = found->second;
    else
        m_drShift.assign(1, false);
}

// With 1, 0, 1 in the register and tdi 0, the call returns 1 and leaves 0, 1, 0. Before the first
// capture the register is empty and tdi passes straight through.
bool CJtagDevice::shift(std::vector<bool>& reg, bool tdi)
{
    if (reg.empty())
        return tdi;
    const bool out = reg.front();
    reg.erase(reg.begin());
    reg.push_back(tdi);
    return out;
}

bool CJtagDevice::shiftIr(bool tdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return shift(m_irShift, tdi);
}

bool CJtagDevice::shiftDr(bool tdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return shift(m_drShift, tdi);
}

bool CJtagDevice::irOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_irShift.empty() || m_irShift.front();
}

bool CJtagDevice::drOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drShift.empty() || m_drShift.front();
}

void CJtagDevice::updateIr()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without an earlier Capture-IR the shift register is empty, and the instruction stays as it
    // is.
    if (m_irShift.size() != m_irLength)
        return;
    std::uint32_t instruction = 0;
    // The bits 1, 0, 0, 1, 0, 0 make instruction 0x09.
    for (unsigned bit = 0; bit < m_irLength; ++bit)
        if (m_irShift[bit])
            instruction |= 1u << bit;
    m_instruction = instruction;
}

void CJtagDevice::updateDr()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bypass and IDCODE have no entry in the map, so what was shifted through them is dropped.
    auto found = m_dataRegisters.find(m_instruction);
    if (found != m_dataRegisters.end() && m_drShift.size() == found->second.size())
        found->second = m_drShift;
}
} // namespace Simulator
