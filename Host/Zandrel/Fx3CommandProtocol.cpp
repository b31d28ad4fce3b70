/*
 * Converts between the values a channel works with and the bytes of the firmware's packets, and
 * turns command and status codes into text for log lines. A command starts as commandWords, may
 * have an I2C block put behind it, and is filled up by padToPacket; wordAt reads words back out of
 * an answer with the same byte order that commandWords writes. The functions keep no state between
 * calls, so threads may use them at the same time.
 */
#include "Zandrel/Fx3CommandProtocol.h"

namespace Zandrel
{
namespace Fx3CommandProtocol
{
// The parameter is a plain integer, not an ECommand, so a code outside the enumeration is accepted
// too and gets the default text.
std::string commandName(std::uint32_t code)
{
    switch (code)
    {
        case GetFirmwareVersion:
            return "Get firmware version";
        case InitialiseSlaveFifo:
            return "Initialise slave FIFO";
        case StartBootloader:
            return "Start bootloader";
        case ProgramSpiFlash:
            return "Program SPI flash";
        case EraseFlash4kSectors:
            return "Erase flash (4k sectors)";
        case EraseSpiFlash64kBlocks:
            return "Erase SPI flash (64k blocks)";
        case EraseFlashChip:
            return "Erase flash chip";
        case ReadSpiFlash:
            return "Read SPI flash";
        case GetFlashId:
            return "Get flash ID";
        case SetFlashDataWidth:
            return "Set flash data width (X1/X4)";
        case ProgramFpga:
            return "Program FPGA";
        case WriteI2c:
            return "Write I2C";
        case ReadI2c:
            return "Read I2C";
        case DriveI2cSdaLow:
            return "Drive I2C SDA low";
        case GetErrorCounts:
            return "Get error counts";
        case BootFpgaFromFlash:
            return "Boot FPGA from flash";
        case GetHardwareConfiguration:
            return "Get hardware configuration";
        case EraseSpiFlash256kBlocks:
            return "Erase SPI flash (256k blocks)";
        default:
            return "Unknown command";
    }
}

// The whole value is compared, so the caller has to mask a status word down to its low byte first:
// 0x45 (69) gives the timeout text, while 0x145 (325) matches nothing.
std::string statusText(std::uint32_t statusCode)
{
    struct StatusText_t
    {
        std::uint32_t code;
        const char* text;
    };
    // A constant with nothing to destroy: a thread may still report a status while the process exits.
    static constexpr StatusText_t texts[] = {
        {0, "Success"},
        {1, "The OS object being accessed has been deleted"},
        {2, "Bad memory pool passed to a function."},
        {3, "Bad (nullptr or unaligned) pointer passed to a function."},
        {4, "Non-zero wait requested from interrupt context."},
        {5, "Invalid size value passed into a function."},
        {6, "Invalid event group passed into a function"},
        {7, "Failed to set/get the event flags specified"},
        {8, "Invalid task option value specified for the function"},
        {9, "Invalid message queue passed to a function"},
        {10, "The message queue being read is empty"},
        {11, "The message queue being written to is full"},
        {12, "Invalid semaphore pointer passed to a function"},
        {13, "A semaphore get operation failed"},
        {14, "Invalid thread pointer passed to a function"},
        {15, "Invalid thread priority value passed to a function"},
        {16, "Failed to allocate memory"},
        {17, "Failed to delete an object because it is not idle"},
        {18, "Failed to resume a thread"},
        {19, "OS function failed because the current caller is not allowed"},
        {20, "Failed to suspend a thread"},
        {21, "Invalid timer pointer passed to a function"},
        {22, "Invalid (0) tick value passed to a timer function"},
        {23, "Failed to activate a timer"},
        {24, "Invalid thread pre-emption threshold value specified"},
        {25, "Thread suspension was cancelled"},
        {26, "Wait operation was aborted"},
        {27, "Failed to abort wait operation on a thread"},
        {28, "Invalid Mutex pointer passed to a function"},
        {29, "Failed to get a mutex"},
        {30, "Failed to put a mutex because it is not currently owned"},
        {31, "Error in priority inheritance"},
        {32, "Operation failed because relevant object is not idle or done"},
        {64, "One or more parameters to a function are invalid"},
        {65, "A null pointer has been passed in unexpectedly"},
        {66, "The object/module being referred to has not been started"},
        {67, "An object/module that is already active is being started"},
        {68, "Object/module referred to has not been configured"},
        {69, "Timeout on relevant operation"},
        {70, "Operation requested is not supported in current mode"},
        {71, "Invalid function call sequence"},
        {72, "Function call failed as it was aborted by another thread/isr"},
        {73, "DMA engine failed to completed requested operation"},
        {74, "Failure due to a non-specific system error"},
        {75, "Bad index value was passed in as parameter. Ex: for string descriptor"},
        {76, "Bad enumeration method specified"},
        {77, "Invalid configuration specified"},
        {78, "Internal DMA channel creation failed"},
        {79, "Internal DMA channel destroy failed"},
        {80, "Invalid descriptor type specified"},
        {81, "USB transfer was cancelled"},
        {82, "When a USB feature like remote wakeup is not enabled"},
        {83, "When a USB request / data transfer is stalled"},
        {84, "The block accessed has a fatal error and needs to be re-initialized"},
        {85, "Loss of bus arbitration: invalid bus behaviour or bus busy."},
        {86, "Failed to enter standby mode because one or more wakeup events are active"},
        {254, "No re-enumeration required"},
        {255, "The requested feature/operation is not enabled in the current configuration"},
    };
    // The codes have gaps (33 to 63 and 87 to 253), so the table is searched by code and cannot be
    // indexed with it.
    for (const StatusText_t& known : texts)
        if (known.code == statusCode)
            return known.text;
    return "Unknown error code";
}

std::vector<std::uint8_t> commandWords(std::uint32_t code, const std::vector<std::uint32_t>& parameters)
{
    std::vector<std::uint8_t> packet;
    // Room for the code and each parameter, four bytes apiece, so the appends below do not
    // reallocate.
    packet.reserve(4 * (parameters.size() + 1));
    // The lowest byte goes first whatever the byte order of the PC. Code 12 with the parameter 200
    // becomes 0C 00 00 00 C8 00 00 00.
    auto append = [&packet](std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8)
            packet.push_back(static_cast<std::uint8_t>(word >> shift));
    };
    append(code);
    for (auto word : parameters)
        append(word);
    return packet;
}

void padToPacket(std::vector<std::uint8_t>& packet, std::size_t packetSize)
{
    // Without this check, resize would cut a longer packet down to packetSize and lose its end.
    if (packet.size() < packetSize)
        packet.resize(packetSize, 0xFF);
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& buffer, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Each byte is checked on its own, so a word may lie partly inside the buffer: with five
        // bytes, the last being 0x01, the word at offset 4 reads 0xFFFFFF01. A missing answer
        // therefore reads as 0xFFFFFFFF and not as 0, which statusText would call a success.
        std::uint8_t byte = offset + i < buffer.size() ? buffer[offset + i] : 0xFF;
        word |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return word;
}

// Gathers the address bytes to send, then lays them out in the fixed block: address bytes from 0,
// their count at 8, and the restart mask at 10 and 11. Reading device 0x50 at sub-address 0x1234
// with type 2 gives the bytes A0 12 34 A1, the count 4 and the mask 0x0004.
bool buildI2cBlock(bool isRead, bool withSubaddress, std::uint8_t deviceAddress, std::uint16_t subaddress,
                   int subaddressType, std::vector<std::uint8_t>& block)
{
    // The type matters only when a sub-address is sent; without one, any value passes. On a
    // refusal the caller's block is left as it was.
    if (withSubaddress && (subaddressType < 0 || subaddressType > 2))
        return false;
    // The 7-bit device address moves up by one to make room for the direction bit, which is 0 for
    // writing and 1 for reading: 0x50 becomes 0xA0 and 0xA1.
    const auto writeAddress = static_cast<std::uint8_t>(deviceAddress << 1);
    const auto readAddress = static_cast<std::uint8_t>(writeAddress | 1);
    const auto high = static_cast<std::uint8_t>(subaddress >> 8);
    const auto low = static_cast<std::uint8_t>(subaddress & 0xFF);

    std::vector<std::uint8_t> bytes;
    std::uint16_t restartMask = 0;
    // With no sub-address to write first, the transfer can start in its final direction, so a read
    // needs no repeated start. Otherwise even a read begins with the write address, since the
    // sub-address has to be written to the device. Type 1 sends the low byte alone and drops the
    // high one; type 2 sends the high byte first, unlike the little-endian words around the block.
    if (!withSubaddress || subaddressType == 0)
        bytes = {isRead ? readAddress : writeAddress};
    else if (subaddressType == 1)
        bytes = {writeAddress, low};
    else
        bytes = {writeAddress, high, low};
    // The mask bit is the index of the last byte before the restart, so it has to be computed
    // before the read address is appended: A0 34 gives bit 1 (0x0002), A0 12 34 gives bit 2
    // (0x0004).
    if (isRead && bytes.size() > 1)
    {
        // The device address is sent again for reading after a repeated start behind the sub-address.
        restartMask = static_cast<std::uint16_t>(1u << (bytes.size() - 1));
        bytes.push_back(readAddress);
    }

    // Clears what the caller's vector held before, so unused address places are zero. At most four
    // bytes are gathered, which keeps them clear of the count at offset 8.
    block.assign(kI2cBlockSize, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        block[i] = bytes[i];
    // The count includes the repeated device address of a read, so it has to be taken after that
    // byte was appended.
    block[8] = static_cast<std::uint8_t>(bytes.size());
    block[9] = 0;
    block[10] = static_cast<std::uint8_t>(restartMask & 0xFF);
    block[11] = static_cast<std::uint8_t>(restartMask >> 8);
    return true;
}
} // namespace Fx3CommandProtocol
} // namespace Zandrel
