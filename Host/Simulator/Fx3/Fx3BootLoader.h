#pragma once
// The FX3 ROM boot loader model: no endpoints but the control endpoint, and vendor request 0xA0 to write and
// read RAM, to read the loader version (value 0x0020, index 0xFFFF) and, with no data, to jump to the entry
// address (value the low and index the high half). At the jump it looks for a firmware it knows at the entry
// address; a RAM image it does not know leaves the device silent until it is powered again.
//
// It also serves the flash-programmer requests with which the kit stores an image in the boot flash:
// 0xC4 OUT (value 1, index the 64 KiB sector) erases, 0xC4 IN (value 0, one byte) reports it (0 done,
// 2 failed); 0xC2 OUT and 0xC3 IN write and read up to 2 KiB from the 256-byte page in index. On the chip
// these belong to a programmer image loaded first; the model answers them itself.

#include <cstdint>
#include <vector>

#include "Simulator/Fx3/Fx3Program.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFx3BootLoader : public IFx3Program
{
public:
    explicit CFx3BootLoader(IFx3Board& board);

    void receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet) override;
    std::optional<std::vector<std::uint8_t>> nextPacket(std::uint8_t endpoint) override;
    bool control(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data) override;

    static constexpr std::uint32_t kVersion = 0x00010203;

private:
    IFx3Board& m_board;
    std::vector<std::uint8_t> m_systemRam;
    std::vector<std::uint8_t> m_instructionRam;
    std::uint8_t m_eraseStatus = 0;

    std::uint8_t* memory(std::uint32_t address, std::uint32_t length);
    bool bootLoaderRequest(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data);
    bool flashRequest(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data);
};
} // namespace Simulator
KIV_COMPONENT_API_END
