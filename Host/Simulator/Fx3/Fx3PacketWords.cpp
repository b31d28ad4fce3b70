/*
 * Reads words from command packets and prepares the two words of an answer, letting an armed fault
 * replace one of them.
 */
#include "Simulator/Fx3/Fx3PacketWords.h"

#include "Simulator/Fx3/Fx3Program.h"

namespace Simulator
{
std::uint32_t packetWord(const std::vector<std::uint8_t>& packet, std::size_t index)
{
    const std::size_t offset = index * 4;
    // Word 2 needs bytes 8 to 11, so a 10-byte packet gives 0 for it.
    if (offset + 4 > packet.size())
        return 0;
    return static_cast<std::uint32_t>(packet[offset]) |
           (static_cast<std::uint32_t>(packet[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(packet[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(packet[offset + 3]) << 24);
}

Fx3AckWords_t acknowledgementWords(IFx3Board& board, std::uint32_t code, std::uint32_t status)
{
    Fx3AckWords_t words{code, status};
    // Taking the fault uses it up, so call this once per answer.
    if (auto fault = board.takeAckFault(code))
    {
        if (fault->kind == EFx3AckFault::WrongEcho)
            words.echo = code + 1;
        else
            words.status = fault->value;
    }
    return words;
}
} // namespace Simulator
