#pragma once
// The older firmware of the system (USB ID 0x04B4:0x00F1), as far as the host still uses it. Same endpoints
// and packet framing as the slave-FIFO firmware; acknowledgements are word 0 the command and word 1 the
// status. Commands: 6 (one word) is acknowledged; 2 (first sector, count) erases 64 KiB sectors of the
// controller's boot flash and is acknowledged; 10 hands over to the ROM boot loader without an answer;
// anything else is acknowledged with status 70.

#include <cstdint>
#include <deque>
#include <vector>

#include "Simulator/Fx3/Fx3Program.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFx3ObsoleteFirmware : public IFx3Program
{
public:
    explicit CFx3ObsoleteFirmware(IFx3Board& board);

    void receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet) override;
    std::optional<std::vector<std::uint8_t>> nextPacket(std::uint8_t endpoint) override;
    bool control(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data) override;

private:
    IFx3Board& m_board;
    std::deque<std::vector<std::uint8_t>> m_responses;

    void queueAck(std::uint32_t code, std::uint32_t status);
};
} // namespace Simulator
KIV_COMPONENT_API_END
