/*
 * Answers the vendor control requests of a simulated boot loader. control sorts them into RAM
 * requests, which read, write or jump, and flash requests, which erase, program or read the
 * board's boot flash. Both kinds return false for what they refuse and touch the caller's buffer
 * only after their length checks. A host loads a program by writing its sections to RAM and then
 * sending a jump, which hands over to the board.
 */
#include "Simulator/Fx3/Fx3BootLoader.h"

#include <cstring>

#include "Simulator/Fx3/SpiFlashPort.h"

namespace Simulator
{
namespace
{
// Vendor requests (bRequest) of the ROM boot loader: 0xA0 reads and writes RAM and jumps to a program; the
// others reach the boot flash through the flash programmer that the model folds into the loader.
enum ERequest : std::uint8_t
{
    FirmwareLoad = 0xA0,
    FlashWrite = 0xC2, // wIndex: the 256-byte page; OUT data up to kFlashChunk bytes
    FlashRead = 0xC3,  // wIndex: the 256-byte page; IN data up to kFlashChunk bytes
    FlashErase = 0xC4, // OUT with wValue 1: erase the 64 KiB sector wIndex; IN: the erase status byte
};

// bmRequestType fields.
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr unsigned kTypeShift = 5;
// Bits 5 and 6 hold the type: 0x40 shifted right by 5 and masked gives 2, a vendor request.
constexpr std::uint8_t kTypeMask = 0x03;
constexpr std::uint8_t kTypeVendor = 2;

constexpr std::uint16_t kEraseSector = 1; // wValue of an erasing FlashErase
constexpr std::uint8_t kEraseDone = 0;
constexpr std::uint8_t kEraseFailed = 2;
constexpr std::uint32_t kFlashPageSize = 256;
constexpr std::uint32_t kFlashSectorSize = 64 * 1024;

// Read with FirmwareLoad, four bytes: the boot loader's version.
constexpr std::uint32_t kVersionAddress = 0xFFFF0020;
constexpr std::uint32_t kSystemRamBase = 0x40000000;
constexpr std::uint32_t kSystemRamSize = 512 * 1024;
constexpr std::uint32_t kInstructionRamSize = 16 * 1024;
constexpr std::uint32_t kMaximumWrite = 4096;
constexpr std::uint32_t kFlashChunk = 2048;

bool isIn(const CyUsb::UsbSetupPacket_t& setup)
{
    return (setup.bmRequestType & kDirectionIn) != 0;
}

bool isVendor(const CyUsb::UsbSetupPacket_t& setup)
{
    return ((setup.bmRequestType >> kTypeShift) & kTypeMask) == kTypeVendor;
}
} // namespace

CFx3BootLoader::CFx3BootLoader(IFx3Board& board)
    : m_board(board), m_systemRam(kSystemRamSize, 0), m_instructionRam(kInstructionRamSize, 0)
{
}

// The loader works through control requests alone, so packets sent to other endpoints are dropped
// and none is ever ready to send.
void CFx3BootLoader::receivePacket(std::uint8_t, const std::vector<std::uint8_t>&) {}

std::optional<std::vector<std::uint8_t>> CFx3BootLoader::nextPacket(std::uint8_t)
{
    return std::nullopt;
}

// Maps a device address to the model's RAM, or gives null unless the whole range lies inside one
// of the two blocks.
std::uint8_t* CFx3BootLoader::memory(std::uint32_t address, std::uint32_t length)
{
    // The sum is taken in 64 bits: 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass for
    // instruction RAM.
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    if (end <= kInstructionRamSize)
        return m_instructionRam.data() + address;
    if (address >= kSystemRamBase && end <= static_cast<std::uint64_t>(kSystemRamBase) + kSystemRamSize)
        return m_systemRam.data() + (address - kSystemRamBase);
    return nullptr;
}

bool CFx3BootLoader::control(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data)
{
    if (!isVendor(setup))
        return false;
    if (setup.bRequest == FirmwareLoad)
        return bootLoaderRequest(setup, data);
    return flashRequest(setup, data);
}

bool CFx3BootLoader::bootLoaderRequest(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data)
{
    // wIndex 0x4000 with wValue 0x0100 means address 0x40000100.
    const std::uint32_t address = (static_cast<std::uint32_t>(setup.wIndex) << 16) | setup.wValue;
    if (isIn(setup))
    {
        // Tested before the RAM lookup, because this address lies in neither block and would be
        // refused there.
        if (address == kVersionAddress && setup.wLength == 4)
        {
            for (int i = 0; i < 4; ++i)
                data[i] = static_cast<std::uint8_t>(kVersion >> (8 * i));
            return true;
        }
        const std::uint8_t* source = memory(address, setup.wLength);
        if (source == nullptr)
            return false;
        std::memcpy(data, source, setup.wLength);
        return true;
    }
    // An OUT request without data is the jump, so a write of zero bytes does not exist.
    if (setup.wLength == 0)
    {
        const std::uint8_t* entry = memory(address, kFirmwareMarkerSize);
        m_board.trace("boot loader jump to " + std::to_string(address));
        // The program is not executed; the marker at its entry tells the board which firmware to
        // start. An entry outside RAM, or too near its end for a whole marker, gives no firmware,
        // yet the request still succeeds.
        m_board.startImage(entry != nullptr ? recogniseFirmwareMarker(entry, kFirmwareMarkerSize)
                                            : std::nullopt);
        return true;
    }
    std::uint8_t* target = memory(address, setup.wLength);
    // The range and the 4096-byte limit are both checked before anything is copied, so a refused
    // write leaves RAM unchanged.
    if (target == nullptr || setup.wLength > kMaximumWrite)
        return false;
    std::memcpy(target, data, setup.wLength);
    return true;
}

bool CFx3BootLoader::flashRequest(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data)
{
    CSpiFlashPort& flash = m_board.bootFlash();
    // Without a flash each of these requests is refused, the erase status included.
    if (!flash.present())
        return false;
    // wIndex counts pages of 256 bytes, so 0x0010 is address 0x1000 and 16 bits reach just under
    // 16 MiB.
    const std::uint32_t pageAddress = static_cast<std::uint32_t>(setup.wIndex) * kFlashPageSize;
    switch (setup.bRequest)
    {
        case FlashErase:
            if (isIn(setup))
            {
                if (setup.wLength < 1)
                    return false;
                // Reports the latest erase; reading it does not reset it.
                data[0] = m_eraseStatus;
                return true;
            }
            if (setup.wValue != kEraseSector)
                return false;
            // Here wIndex counts 64 KiB sectors, not pages: 2 is address 0x20000. A failed erase
            // still returns true, and the host learns of it from the status byte.
            m_eraseStatus = flash.eraseBlock(static_cast<std::uint32_t>(setup.wIndex) * kFlashSectorSize)
                                ? kEraseDone
                                : kEraseFailed;
            return true;
        case FlashWrite:
            if (isIn(setup) || setup.wLength > kFlashChunk)
                return false;
            // Unlike an erase, a failed program refuses the request itself.
            return flash.program(pageAddress, std::vector<std::uint8_t>(data, data + setup.wLength));
        case FlashRead: {
            if (!isIn(setup) || setup.wLength > kFlashChunk)
                return false;
            const auto bytes = flash.read(pageAddress, setup.wLength);
            // The length copied is that of the bytes returned, which has to stay within wLength,
            // the room the host gave.
            std::memcpy(data, bytes.data(), bytes.size());
            return true;
        }
        default:
            return false;
    }
}
} // namespace Simulator
