/*
 * Acts on the host's command packets by driving the board's flashes, FPGA and I2C bus, and queues
 * what the host reads back. A packet on command-OUT goes to command(), or to continueData() while
 * a data phase is open, so m_incoming alone decides how the next packet is understood. Responses
 * leave through nextPacket() in the order they were queued. Most work is finished while its
 * command is handled, but a flash read is queued as a stream that fetches each packet on request,
 * and a data phase ends in finishData() once the announced bytes are in. Loopback data has its own
 * queue and touches no command state.
 */
#include "Simulator/Fx3/Fx3SlaveFifoFirmware.h"

#include <algorithm>
#include <cstring>

#include "Os/Os.h"
#include "Simulator/Fx3/Fx3Fpga.h"
#include "Simulator/Fx3/Fx3I2cMaster.h"
#include "Simulator/Fx3/Fx3PacketWords.h"
#include "Simulator/Fx3/SpiFlashPort.h"

namespace Simulator
{
namespace
{
// The firmware's commands, by the code in a command packet's first word.
enum ECommand : std::uint32_t
{
    GetFirmwareVersion = 1,
    InitialiseSlaveFifo = 2,
    StartBootloader = 3,
    ProgramSpiFlash = 4,
    EraseFlash4kSectors = 5,
    EraseSpiFlash64kBlocks = 6,
    EraseFlashChip = 7,
    ReadSpiFlash = 8,
    GetFlashId = 9,
    SetFlashDataWidth = 10,
    ProgramFpga = 11,
    WriteI2c = 12,
    ReadI2c = 13,
    DriveI2cSdaLow = 14,
    GetErrorCounts = 15,
    BootFpgaFromFlash = 17,
    GetHardwareConfiguration = 18,
    EraseSpiFlash256kBlocks = 19,
    GetSuperSpeedResetEventCounts = 20,
};

// The flash a command's target parameter names.
enum EFlashTarget : std::uint32_t
{
    BootFlash = 0,
    ModuleFlash = 1,
};

constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusBadParameter = 64;
constexpr std::uint32_t kStatusTimeout = 69;
constexpr std::uint32_t kStatusNotSupported = 70;
constexpr std::uint32_t kStatusFailure = 74;

// The block follows three words, 3 x 4 = 12 bytes, so the data of an I2C write begin at byte 12 +
// 12 = 24.
constexpr std::size_t kWordsOffsetOfI2cBlock = 12;
constexpr std::size_t kI2cBlockSize = 12;

// Stores the word low byte first: 0x00010220 at offset 4 puts 20 02 01 00 in bytes 4 to 7. Bytes
// that would fall past the end are dropped, so the packet keeps its size.
void putWord(std::vector<std::uint8_t>& packet, std::size_t offset, std::uint32_t word)
{
    for (std::size_t i = 0; i < 4 && offset + i < packet.size(); ++i)
        packet[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// How many leading words each command needs, code included.
std::size_t wordsNeeded(std::uint32_t code)
{
    switch (code)
    {
        case ProgramSpiFlash:
        case EraseFlash4kSectors:
        case EraseSpiFlash64kBlocks:
        case ReadSpiFlash:
        case EraseSpiFlash256kBlocks:
            return 4;
        // This is only the first gate for I2C: i2cTransfer() also wants the whole 12-byte block,
        // 24 bytes in all.
        case WriteI2c:
        case ReadI2c:
            return 3;
        case InitialiseSlaveFifo:
        case EraseFlashChip:
        case GetFlashId:
        case SetFlashDataWidth:
        case ProgramFpga:
        case DriveI2cSdaLow:
        case BootFpgaFromFlash:
            return 2;
        // Unknown codes land here too, so a packet of one word passes the length check and gets
        // the not-supported answer instead of a bad-parameter one.
        default:
            return 1;
    }
}
} // namespace

// The board is held by reference and must outlive this object.
CFx3SlaveFifoFirmware::CFx3SlaveFifoFirmware(IFx3Board& board, Fx3FirmwareVersion version)
    : m_board(board), m_version(version)
{
}

// The size is asked of the board for each packet instead of being stored. The 0xFF fill is the
// padding the host sees behind shorter contents.
std::vector<std::uint8_t> CFx3SlaveFifoFirmware::blankPacket() const
{
    return std::vector<std::uint8_t>(m_board.bulkPacketSize(), 0xFF);
}

// An empty stream marks the entry as a finished packet; nextPacket() tells the two kinds of entry
// apart by that alone.
void CFx3SlaveFifoFirmware::queuePacket(std::vector<std::uint8_t> packet)
{
    m_responses.push_back(Response{std::move(packet), std::nullopt});
}

void CFx3SlaveFifoFirmware::queueWords(const std::vector<std::uint32_t>& words)
{
    auto packet = blankPacket();
    for (std::size_t i = 0; i < words.size(); ++i)
        putWord(packet, i * 4, words[i]);
    queuePacket(std::move(packet));
}

// Callers queue this after any reply or progress packets of the same command, because the queue
// order is the order on the wire.
void CFx3SlaveFifoFirmware::queueAck(std::uint32_t code, std::uint32_t status)
{
    const Fx3AckWords_t words = acknowledgementWords(m_board, code, status);
    queueWords({words.echo, words.status});
}

// Gives nullptr for an unknown target. command() refuses such targets before a target is stored,
// which is why nextPacket() and finishData() use the result without testing it.
CSpiFlashPort* CFx3SlaveFifoFirmware::flashFor(std::uint32_t target)
{
    if (target == BootFlash)
        return &m_board.bootFlash();
    if (target == ModuleFlash)
        return &m_board.moduleFlash();
    return nullptr;
}

void CFx3SlaveFifoFirmware::receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet)
{
    if (endpoint == kFx3DataOutEndpoint)
    {
        m_loopback.insert(m_loopback.end(), packet.begin(), packet.end());
        return;
    }
    if (endpoint != kFx3CommandOutEndpoint)
        return;
    // During a data phase the first word has no meaning as a command, even if it looks like one.
    // Only the byte count ends the phase.
    if (m_incoming)
        continueData(packet);
    else
        command(packet);
}

// An empty result means there is nothing to send on that endpoint at the moment. Taking a packet
// removes it from its queue.
std::optional<std::vector<std::uint8_t>> CFx3SlaveFifoFirmware::nextPacket(std::uint8_t endpoint)
{
    if (endpoint == kFx3DataInEndpoint)
    {
        if (m_loopback.empty())
            return std::nullopt;
        // Loopback packets are not padded: 1500 waiting bytes with 1024-byte packets leave as 1024
        // and then 476.
        const std::size_t count = std::min<std::size_t>(m_loopback.size(), m_board.bulkPacketSize());
        std::vector<std::uint8_t> packet(m_loopback.begin(),
                                         m_loopback.begin() + static_cast<std::ptrdiff_t>(count));
        m_loopback.erase(m_loopback.begin(), m_loopback.begin() + static_cast<std::ptrdiff_t>(count));
        return packet;
    }
    if (endpoint != kFx3ResponseInEndpoint || m_responses.empty())
        return std::nullopt;
    Response& front = m_responses.front();
    if (!front.stream)
    {
        // Moved out first, since pop_front() destroys the entry that front refers to.
        auto packet = std::move(front.packet);
        m_responses.pop_front();
        return packet;
    }
    ReadStream& stream = *front.stream;
    const std::uint32_t size = m_board.bulkPacketSize();
    // Compared in 64 bits, then narrowed safely because the result is at most one packet. A read
    // of 2500 bytes with 1024-byte packets gives 1024, 1024 and 452, the last followed by 572
    // bytes of padding.
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, stream.remaining));
    auto packet = blankPacket();
    Os::Duration wireTime{0};
    const auto bytes = flashFor(stream.target)->readAhead(stream.address, count, wireTime);
    std::copy(bytes.begin(), bytes.end(), packet.begin());
    // The host asks for this packet once it has taken the one before, which frees that packet's buffer for
    // the next read; this packet leaves only when its bytes are in.
    const Os::Duration readyAt = stream.nextReadStart + wireTime;
    // The next read starts when this one is done or when the host asked, whichever is later. With
    // readyAt at 10.25 ms, a request at 10.1 ms gives 10.25 ms and a request at 12 ms gives 12 ms.
    stream.nextReadStart = std::max(readyAt, Os::now());
    Os::advanceTo(readyAt);
    stream.address += count;
    stream.remaining -= count;
    // The entry stays at the front until its last byte is fetched, which holds back the
    // acknowledgement queued behind it. The stream reference is dead after the pop.
    if (stream.remaining == 0)
        m_responses.pop_front();
    return packet;
}

// Every control request gets false and the data buffer is left alone; the protocol runs over the
// bulk endpoints.
bool CFx3SlaveFifoFirmware::control(const CyUsb::UsbSetupPacket_t&, std::uint8_t*)
{
    return false;
}

// Checks the packet length first, then whether the board takes the command, and only then
// dispatches. A command that is both too short and unsupported is therefore answered with 64, not
// 70.
void CFx3SlaveFifoFirmware::command(const std::vector<std::uint8_t>& packet)
{
    const std::uint32_t code = packetWord(packet, 0);
    const std::uint32_t p1 = packetWord(packet, 1);
    const std::uint32_t p2 = packetWord(packet, 2);
    const std::uint32_t p3 = packetWord(packet, 3);
    // Traced ahead of the checks, so refused commands show up in the trace as well.
    m_board.trace("command " + std::to_string(code) + " " + std::to_string(p1) + " " + std::to_string(p2) +
                  " " + std::to_string(p3));
    // A flash read needs four words, so a packet of 12 bytes is refused and one of 16 is accepted.
    if (packet.size() < wordsNeeded(code) * 4)
    {
        queueAck(code, kStatusBadParameter);
        return;
    }
    if (m_board.commandUnsupported(code))
    {
        queueAck(code, kStatusNotSupported);
        return;
    }
    switch (code)
    {
        case GetFirmwareVersion:
            queuePacket([this] {
                auto reply = blankPacket();
                std::copy(m_version.begin(), m_version.end(), reply.begin());
                return reply;
            }());
            queueAck(code, kStatusSuccess);
            break;
        case InitialiseSlaveFifo:
            m_slaveFifoMode = p1;
            queueAck(code, kStatusSuccess);
            break;
        case StartBootloader:
            m_board.handOverToBootLoader();
            break;
        case ProgramSpiFlash:
        case ProgramFpga: {
            // The FPGA command's first parameter is a length, not a target, so it must not be
            // looked up as a flash. It still lands in incoming.target, which finishData() ignores
            // for the FPGA.
            const bool fpga = code == ProgramFpga;
            CSpiFlashPort* flash = fpga ? nullptr : flashFor(p1);
            if (!fpga && flash == nullptr)
            {
                queueAck(code, kStatusBadParameter);
                break;
            }
            IncomingData incoming;
            incoming.command = code;
            incoming.target = p1;
            if (fpga)
            {
                incoming.expected = p1;
                // Configuration has to begin before continueData() feeds the first bytes.
                m_board.fpga().beginConfiguration();
            }
            else
            {
                // The boot flash is taken to have 256-byte pages without asking it. On a module
                // flash with 512-byte pages, start page 3 and count 2 give address 1536 and 1024
                // expected bytes.
                const std::uint32_t pageSize = p1 == ModuleFlash ? flash->pageSize() : 256;
                incoming.startAddress = p2 * pageSize;
                incoming.expected = static_cast<std::uint64_t>(p3) * pageSize;
            }
            m_incoming = std::move(incoming);
            // With nothing to receive, no packet would ever trigger finishData(), and the next
            // command would be swallowed as data.
            if (m_incoming->expected == 0)
                finishData();
            break;
        }
        case EraseFlash4kSectors:
        case EraseSpiFlash64kBlocks:
        case EraseSpiFlash256kBlocks:
            eraseUnits(code, p1, p2, p3);
            break;
        case EraseFlashChip: {
            CSpiFlashPort* flash = flashFor(p1);
            // A wrong target gives 64, while an absent flash or one that stays busy gives 74.
            queueAck(code, flash == nullptr ? kStatusBadParameter
                                            : (flash->eraseChip() ? kStatusSuccess : kStatusFailure));
            break;
        }
        case ReadSpiFlash: {
            if (flashFor(p1) == nullptr)
            {
                queueAck(code, kStatusBadParameter);
                break;
            }
            // An empty read must not queue a stream: nextPacket() would send one packet of pure
            // padding for it. The current time is stored so that the first flash read runs from
            // the command on, not from the host's first request.
            if (p3 > 0)
                m_responses.push_back(Response{{}, ReadStream{p1, p2, p3, Os::now()}});
            // Queued before any byte is fetched, so this status says only that the target exists.
            queueAck(code, kStatusSuccess);
            break;
        }
        case GetFlashId: {
            CSpiFlashPort* flash = flashFor(p1);
            if (flash == nullptr)
            {
                queueAck(code, kStatusBadParameter);
                break;
            }
            // An absent flash is no error here: the ID word reads 0x00FFFFFF and the status is
            // still success.
            queueWords({flash->readJedecId()});
            queueAck(code, kStatusSuccess);
            break;
        }
        case SetFlashDataWidth:
            // Kept for flashDataWidth() to report; the flash transfers here do not depend on it.
            m_flashDataWidth = p1;
            queueAck(code, kStatusSuccess);
            break;
        case WriteI2c:
        case ReadI2c:
            i2cTransfer(code, packet);
            break;
        case DriveI2cSdaLow:
            // The time is charged before the bus is told of the low period. The shortest non-zero
            // hold is 1 ms, well above the 60 us the ATSHA204A model needs to wake.
            Os::chargeModelledTime(std::chrono::milliseconds(p1));
            m_board.i2c().holdSdaLow(std::chrono::milliseconds(p1));
            queueAck(code, kStatusSuccess);
            break;
        case GetErrorCounts:
            queueWords({m_board.counter("phyErrors"), m_board.counter("linkErrors")});
            queueAck(code, kStatusSuccess);
            break;
        case BootFpgaFromFlash:
            queueAck(code, m_board.fpga().bootFromFlash(m_board.moduleFlash(), std::chrono::milliseconds(p1))
                               ? kStatusSuccess
                               : kStatusTimeout);
            break;
        case GetHardwareConfiguration: {
            auto reply = blankPacket();
            reply[0] = m_board.hardwareConfiguration();
            queuePacket(std::move(reply));
            queueAck(code, kStatusSuccess);
            break;
        }
        case GetSuperSpeedResetEventCounts:
            queueWords({m_board.counter("upstreamResets"), m_board.counter("downstreamResets")});
            queueAck(code, kStatusSuccess);
            break;
        default:
            // Code 16, for example, has no entry and ends here.
            queueAck(code, kStatusNotSupported);
            break;
    }
}

// Needs an open data phase. FPGA bytes are passed on as they come, flash bytes are collected until
// the phase is complete.
void CFx3SlaveFifoFirmware::continueData(const std::vector<std::uint8_t>& packet)
{
    IncomingData& incoming = *m_incoming;
    const std::uint64_t missing = incoming.expected - incoming.received.size();
    // Cuts off the padding of the last packet. With 1536 bytes expected and 1024-byte packets, the
    // second packet gives 512 bytes and its other 512 are ignored.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(missing, packet.size()));
    if (incoming.command == ProgramFpga)
    {
        m_board.fpga().feed(packet.data(), take);
        incoming.received.resize(incoming.received.size() + take); // counted, not kept
    }
    else
        incoming.received.insert(incoming.received.end(), packet.begin(),
                                 packet.begin() + static_cast<std::ptrdiff_t>(take));
    if (incoming.received.size() == incoming.expected)
        finishData();
}

void CFx3SlaveFifoFirmware::finishData()
{
    // The phase is closed before the work starts, so each way out of this method leaves the next
    // packet to be read as a command.
    IncomingData incoming = std::move(*m_incoming);
    m_incoming.reset();
    if (incoming.command == ProgramFpga)
    {
        queueAck(ProgramFpga, m_board.fpga().endConfiguration() ? kStatusSuccess : kStatusTimeout);
        return;
    }
    // The target was checked when the phase was opened. All pages are written in this one call,
    // after the last data packet.
    CSpiFlashPort* flash = flashFor(incoming.target);
    queueAck(ProgramSpiFlash,
             flash->program(incoming.startAddress, incoming.received) ? kStatusSuccess : kStatusFailure);
}

void CFx3SlaveFifoFirmware::eraseUnits(std::uint32_t code, std::uint32_t target, std::uint32_t first,
                                       std::uint32_t count)
{
    CSpiFlashPort* flash = flashFor(target);
    if (flash == nullptr)
    {
        queueAck(code, kStatusBadParameter);
        return;
    }
    const std::uint64_t unit = code == EraseFlash4kSectors      ? 4096u
                               : code == EraseSpiFlash64kBlocks ? 64u * 1024
                                                                : 256u * 1024;
    // An unknown or absent flash has capacity 0, so each unit then counts as past the end: it is
    // skipped and still reported.
    const std::uint64_t capacity = flash->capacityBytes();
    std::uint32_t status = kStatusSuccess;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Computed in 64 bits: unit 0x10000 of 64 KiB lies at 2^32, which in 32 bits would become
        // 0 and erase the start of the flash.
        const std::uint64_t address = (static_cast<std::uint64_t>(first) + i) * unit;
        if (address < capacity)
        {
            bool erased = true;
            if (code == EraseFlash4kSectors)
                erased = flash->eraseSector4k(static_cast<std::uint32_t>(address));
            else
                for (std::uint64_t at = address; at < address + unit && erased; at += flash->eraseUnit())
                    erased = flash->eraseBlock(static_cast<std::uint32_t>(at));
            // A failure is remembered but the loop goes on, so the host still gets one progress
            // packet per unit. Those packets carry success; only the final acknowledgement tells
            // of the failure.
            if (!erased)
                status = kStatusFailure;
        }
        const Fx3AckWords_t progress = acknowledgementWords(m_board, code, kStatusSuccess);
        queueWords({progress.echo, progress.status, i + 1});
    }
    queueAck(code, status);
}

void CFx3SlaveFifoFirmware::i2cTransfer(std::uint32_t code, const std::vector<std::uint8_t>& packet)
{
    const std::uint32_t chunk = packetWord(packet, 1);
    const std::size_t dataOffset = kWordsOffsetOfI2cBlock + kI2cBlockSize;
    const bool write = code == WriteI2c;
    // The size test comes first because the unsigned subtraction behind it would wrap on a shorter
    // packet. With 512-byte packets a write carries up to 488 bytes, while a read may fill all 512
    // of its reply.
    if (packet.size() < dataOffset || (write && chunk > packet.size() - dataOffset) ||
        (!write && chunk > m_board.bulkPacketSize()))
    {
        queueAck(code, kStatusBadParameter);
        return;
    }
    Fx3I2cPreamble_t preamble{};
    std::memcpy(preamble.bytes, packet.data() + kWordsOffsetOfI2cBlock, sizeof(preamble.bytes));
    // Inside the block the length is byte 8 and the mask is bytes 10 and 11, low byte first; byte
    // 9 is not read. Mask bytes 02 01 give 0x0102.
    preamble.length = packet[kWordsOffsetOfI2cBlock + 8];
    preamble.controlMask = static_cast<std::uint16_t>(packet[kWordsOffsetOfI2cBlock + 10] |
                                                      (packet[kWordsOffsetOfI2cBlock + 11] << 8));
    // Keeps the length within the array, so a preamble handed to the bus never claims more bytes
    // than it holds.
    if (preamble.length == 0 || preamble.length > sizeof(preamble.bytes))
    {
        queueAck(code, kStatusBadParameter);
        return;
    }
    if (write)
    {
        const bool acknowledged = m_board.i2c().write(preamble, packet.data() + dataOffset, chunk);
        queueAck(code, acknowledged ? kStatusSuccess : kStatusFailure);
        return;
    }
    auto reply = blankPacket();
    const bool acknowledged = m_board.i2c().read(preamble, reply.data(), chunk);
    // The reply is queued even if the bus did not acknowledge, so the host takes two packets in
    // both cases.
    queuePacket(std::move(reply));
    queueAck(code, acknowledged ? kStatusSuccess : kStatusFailure);
}
} // namespace Simulator
