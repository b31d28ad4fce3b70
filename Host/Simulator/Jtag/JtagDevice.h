#pragma once
// One device on a JTAG chain: an instruction register of its own length and the data registers its
// instructions select. The all-ones instruction and every instruction the device does not know select the
// one-bit bypass register; the IDCODE instruction selects the 32-bit identification register, which
// Test-Logic-Reset selects too. Further data registers keep what Update-DR last put into them and give it
// back at Capture-DR, so a scan through them comes back as written.
// Registers shift least significant bit first, from TDI towards TDO.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CJtagDevice
{
public:
    // Throws std::invalid_argument for an IR length outside 2 to 32, an IDCODE instruction that does not fit
    // the IR or is all ones, or an IDCODE whose bit 0 is not 1 (IEEE 1149.1 reserves it). An IDCODE of 0
    // means the device has none: reset then selects the bypass register.
    CJtagDevice(unsigned irLength, std::uint32_t idcode, std::uint32_t idcodeInstruction);

    // A data register of width bits (1 to 4096) selected by an instruction; throws as above.
    void addDataRegister(std::uint32_t instruction, unsigned width);

    unsigned irLength() const { return m_irLength; }
    std::uint32_t idcode() const { return m_idcode; }
    std::uint32_t instruction() const;
    // What Update-DR last put into the data register of an instruction, least significant bit first.
    std::vector<bool> dataRegister(std::uint32_t instruction) const;

    // The TAP controller of the chain calls these on its clock edges.
    void testLogicReset();
    void captureIr();
    void captureDr();
    // Shifts tdi in at the TDI end; returns the bit that leaves at the TDO end.
    bool shiftIr(bool tdi);
    bool shiftDr(bool tdi);
    // The bit the device presents at its TDO end now.
    bool irOut() const;
    bool drOut() const;
    void updateIr();
    void updateDr();

private:
    static bool shift(std::vector<bool>& reg, bool tdi);
    std::uint32_t bypassInstruction() const;
    void checkInstruction(std::uint32_t instruction) const;

    const unsigned m_irLength;
    const std::uint32_t m_idcode;
    const std::uint32_t m_idcodeInstruction;
    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::vector<bool>> m_dataRegisters;
    std::uint32_t m_instruction;
    std::vector<bool> m_irShift;
    std::vector<bool> m_drShift;
};
} // namespace Simulator
KIV_COMPONENT_API_END
