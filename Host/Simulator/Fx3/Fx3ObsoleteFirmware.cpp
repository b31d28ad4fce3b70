/*
 * Answers the older firmware's commands one packet at a time. A command packet is decoded and
 * carried out at once, and its acknowledgement waits in a queue until the host reads the response
 * endpoint, so answers leave in command order.
 */
#include "Simulator/Fx3/Fx3ObsoleteFirmware.h"

#include "Simulator/Fx3/Fx3PacketWords.h"
#include "Simulator/Fx3/SpiFlashPort.h"

namespace Simulator
{
namespace
{
// The older firmware's small command set, by the code in a command packet's first word.
enum ECommand : std::uint32_t
{
    EraseFlash = 2, // first 64 KiB sector, sector count
    SelectFlash = 6,
    StartBootloader = 10, // hands over to the ROM boot loader, without an answer
};

constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusNotSupported = 70;
constexpr std::uint32_t kStatusFailure = 74;
constexpr std::uint64_t kSectorSize = 64 * 1024;
} // namespace

CFx3ObsoleteFirmware::CFx3ObsoleteFirmware(IFx3Board& board) : m_board(board) {}

void CFx3ObsoleteFirmware::queueAck(std::uint32_t code, std::uint32_t status)
{
    // An armed acknowledgement fault can change either word here, after the command has already
    // been carried out.
    const Fx3AckWords_t words = acknowledgementWords(m_board, code, status);
    // The answer fills a whole bulk packet; bytes after the two words stay 0xFF.
    std::vector<std::uint8_t> packet(m_board.bulkPacketSize(), 0xFF);
    for (int i = 0; i < 4; ++i)
    {
        packet[i] = static_cast<std::uint8_t>(words.echo >> (8 * i));
        packet[4 + i] = static_cast<std::uint8_t>(words.status >> (8 * i));
    }
    m_responses.push_back(std::move(packet));
}

void CFx3ObsoleteFirmware::receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet)
{
    if (endpoint != kFx3CommandOutEndpoint)
        return;
    // Words missing from a short packet read as 0, so a bare erase command means first sector 0
    // and count 0.
    const std::uint32_t code = packetWord(packet, 0);
    m_board.trace("obsolete command " + std::to_string(code) + " " + std::to_string(packetWord(packet, 1)) +
                  " " + std::to_string(packetWord(packet, 2)));
    switch (code)
    {
        case SelectFlash:
            queueAck(code, kStatusSuccess);
            break;
        case EraseFlash: {
            CSpiFlashPort& flash = m_board.bootFlash();
            const std::uint32_t first = packetWord(packet, 1);
            const std::uint32_t count = packetWord(packet, 2);
            const std::uint64_t capacity = flash.capacityBytes();
            // Without a flash the loop never runs and the answer is a failure; with one, a count
            // of 0 succeeds and erases nothing.
            bool erased = flash.present();
            // The 64-bit sum keeps first + count from wrapping. The loop ends at the first erase
            // that fails.
            for (std::uint64_t sector = first; erased && sector < static_cast<std::uint64_t>(first) + count;
                 ++sector)
                if (sector * kSectorSize < capacity)
                    erased = flash.eraseBlock(static_cast<std::uint32_t>(sector * kSectorSize));
            queueAck(code, erased ? kStatusSuccess : kStatusFailure);
            break;
        }
        case StartBootloader:
            m_board.handOverToBootLoader();
            break;
        default:
            queueAck(code, kStatusNotSupported);
            break;
    }
}

std::optional<std::vector<std::uint8_t>> CFx3ObsoleteFirmware::nextPacket(std::uint8_t endpoint)
{
    // An empty queue gives no packet, so the host's read has nothing to take yet.
    if (endpoint != kFx3ResponseInEndpoint || m_responses.empty())
        return std::nullopt;
    auto packet = std::move(m_responses.front());
    m_responses.pop_front();
    return packet;
}

bool CFx3ObsoleteFirmware::control(const CyUsb::UsbSetupPacket_t&, std::uint8_t*)
{
    return false;
}
} // namespace Simulator
