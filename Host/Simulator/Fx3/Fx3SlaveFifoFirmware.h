#pragma once
// The slave-FIFO firmware model and the protocol it expects from the host.
//
// Endpoints (interface order after the control endpoint): 1 data-OUT 0x01, 2 data-IN 0x81, 3 command-OUT
// 0x02, 4 response-IN 0x82, all bulk with one packet size M (1024 at super speed, 512 at high speed, 64 at
// full speed).
//
// Commands. A command is one packet on command-OUT: little-endian 32-bit words (code, then parameters),
// for I2C the 12-byte I2C block right after the three words (and for a write the data after it), padded
// with 0xFF to M bytes. Only the leading words are read; the padding is ignored, and a packet shorter than
// the words it needs is answered with status 64.
//
// Answers on response-IN, each one packet of exactly M bytes padded with 0xFF:
// - a reply (commands 1, 9, 13, 15, 18, 20) comes before the acknowledgement: 1 the version in bytes 0-3;
//   9 the JEDEC ID in word 0 (manufacturer bits 16-23, type 8-15, capacity code 0-7; 0x00FFFFFF when no
//   flash answers); 13 the bytes read from byte 0; 15 PHY errors in word 0 and LINK errors in word 1;
//   20 upstream SuperSpeed resets in word 0 and downstream in word 1; 18 the hardware configuration in
//   byte 0;
// - a progress packet per erased unit (commands 5, 6, 19): word 0 the command, word 1 status 0, word 2
//   the number of units erased so far;
// - the acknowledgement (every command but 3): word 0 the command, word 1 the status (low byte the
//   firmware's status code, 0 success; 64 bad parameters; 69 time-out, as an FPGA that never raised DONE;
//   70 a command this firmware does not know; 74 a NACK on the I2C bus or a flash that failed).
//
// Data phases. They never carry a length of their own: the command gives it.
// - 4 (target, start page, page count): page count x P bytes follow on command-OUT, P 512 on a module
//   flash with ID 0x010220 and 256 otherwise, cut into packets of M bytes; the last packet carries the
//   remainder padded with 0xFF to M. When the length is a multiple of M there is no further packet: the
//   firmware counts bytes, so an extra packet would be taken as the next command. The pages are programmed
//   (the range is not erased first) and the acknowledgement follows.
// - 11 (length): the bitstream follows the same way; the acknowledgement reports DONE (0) or 69.
// - 8 (target, address, length): the bytes come on response-IN in packets of M bytes, the last one padded
//   with 0xFF to M (no extra packet for a length that is a multiple of M), then the acknowledgement.
//   Reading past the end of the flash wraps as the flash does.
// - 5, 6, 19 (target, first unit, count): 4 KiB, 64 KiB and 256 KiB units; one progress packet after each
//   unit, then the acknowledgement. Units past the end of the flash are not erased and still counted.
// Targets: 0 the controller's boot flash, 1 the module's flash; any other target is answered with 64.
//
// Other commands: 2 (mode) stores the mode; 3 hands over to the ROM boot loader without an answer (the
// device re-enumerates); 7 (target) erases the whole chip; 10 (width) stores the width; 12 and 13 (chunk
// length, 200) run one I2C transfer each (the chunk must fit the packet); 14 (milliseconds) holds SDA low
// that long; 17 (milliseconds) loads the FPGA from the module flash. Data sent on data-OUT loops back
// through the FPGA's FIFO to data-IN.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "Os/Os.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Simulator/Fx3/Fx3Program.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFx3SlaveFifoFirmware : public IFx3Program
{
public:
    CFx3SlaveFifoFirmware(IFx3Board& board, Fx3FirmwareVersion version);

    void receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet) override;
    std::optional<std::vector<std::uint8_t>> nextPacket(std::uint8_t endpoint) override;
    bool control(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data) override;

    std::uint32_t slaveFifoMode() const { return m_slaveFifoMode; }
    std::uint32_t flashDataWidth() const { return m_flashDataWidth; }

private:
    // A command whose data still arrive on command-OUT.
    struct IncomingData
    {
        std::uint32_t command = 0;
        std::uint32_t target = 0;
        std::uint32_t startAddress = 0;
        std::uint64_t expected = 0;
        std::vector<std::uint8_t> received;
    };
    // A flash read whose packets are made as the host asks for them.
    struct ReadStream
    {
        std::uint32_t target = 0;
        std::uint32_t address = 0;
        std::uint64_t remaining = 0;
        // When the SPI master starts on the next packet. The firmware streams through two buffers: it reads
        // the next packet while the host takes the last one, so a read runs at the slower of the two.
        Os::Duration nextReadStart{0};
    };
    // Response-IN: packets in order; a stream entry makes its packets when it reaches the front.
    struct Response
    {
        std::vector<std::uint8_t> packet;
        std::optional<ReadStream> stream;
    };

    IFx3Board& m_board;
    Fx3FirmwareVersion m_version;
    std::optional<IncomingData> m_incoming;
    std::deque<Response> m_responses;
    std::deque<std::uint8_t> m_loopback;
    std::uint32_t m_slaveFifoMode = 0;
    std::uint32_t m_flashDataWidth = 0;

    void command(const std::vector<std::uint8_t>& packet);
    void continueData(const std::vector<std::uint8_t>& packet);
    void finishData();

    CSpiFlashPort* flashFor(std::uint32_t target);
    void eraseUnits(std::uint32_t code, std::uint32_t target, std::uint32_t first, std::uint32_t count);
    void i2cTransfer(std::uint32_t code, const std::vector<std::uint8_t>& packet);

    std::vector<std::uint8_t> blankPacket() const;
    void queuePacket(std::vector<std::uint8_t> packet);
    void queueWords(const std::vector<std::uint32_t>& words);
    void queueAck(std::uint32_t code, std::uint32_t status);
};
} // namespace Simulator
KIV_COMPONENT_API_END
