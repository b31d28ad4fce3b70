#pragma once
// The command set of the slave-FIFO firmware: command codes with the names used in log lines, the
// firmware's status texts, and the layout of command packets and of the I2C block inside them.

#include <cstdint>
#include <string>
#include <vector>

namespace Zandrel
{
namespace Fx3CommandProtocol
{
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

// The fixed third word of the I2C commands.
constexpr std::uint32_t kI2cCommandMarker = 200;
constexpr std::size_t kI2cBlockSize = 12;

// "Unknown command" for a code without a name.
std::string commandName(std::uint32_t code);
// The firmware's text for the low byte of a status word; "Unknown error code" for anything else.
std::string statusText(std::uint32_t statusCode);

// The command code and its parameters as little-endian 32-bit words.
std::vector<std::uint8_t> commandWords(std::uint32_t code, const std::vector<std::uint32_t>& parameters);

// Pads with 0xFF up to the packet size; a longer packet is left as it is.
void padToPacket(std::vector<std::uint8_t>& packet, std::size_t packetSize);

// Little-endian 32-bit word at a byte offset; bytes beyond the buffer read as 0xFF, as in a short packet.
std::uint32_t wordAt(const std::vector<std::uint8_t>& buffer, std::size_t offset);

// The 12 bytes that follow the three words of commands 12 and 13; without the sub-address only the device
// address is sent (a read that continues where the device's pointer stands). Returns false for a
// sub-address type other than 0, 1 and 2.
bool buildI2cBlock(bool isRead, bool withSubaddress, std::uint8_t deviceAddress, std::uint16_t subaddress,
                   int subaddressType, std::vector<std::uint8_t>& block);
} // namespace Fx3CommandProtocol
} // namespace Zandrel
