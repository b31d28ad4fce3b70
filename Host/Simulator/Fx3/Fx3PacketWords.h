#pragma once
// The 32-bit little-endian words of the command and acknowledgement packets that both firmwares speak.

#include <cstddef>
#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class IFx3Board;

// Word `index` of a packet; 0 for a word the packet is too short to hold.
std::uint32_t packetWord(const std::vector<std::uint8_t>& packet, std::size_t index);

struct Fx3AckWords_t
{
    std::uint32_t echo;
    std::uint32_t status;
};

// The echo and status of an acknowledgement, after the acknowledgement fault armed for the command.
Fx3AckWords_t acknowledgementWords(IFx3Board& board, std::uint32_t code, std::uint32_t status);
} // namespace Simulator
KIV_COMPONENT_API_END
