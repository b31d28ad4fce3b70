/*
 * Turns flash operations into chip-select frames of single-byte exchanges and accounts for their
 * time on the wire. A frame runs through select(), exchange() and deselect(), and these expect a
 * flash to be attached, so the callers test for that first. Programs and erases send write enable
 * in a frame of its own, then the command, then poll in waitReady(). Address length, page size and
 * erase unit all follow from the JEDEC ID, which is cached after its first read.
 */
#include "Simulator/Fx3/SpiFlashPort.h"

#include <algorithm>

namespace Simulator
{
namespace
{
using namespace std::chrono_literals;

constexpr std::uint32_t kSpansionS25fl512sId = 0x010220;
// The FX3's SPI master runs one data line at up to 33 MHz (FX3 datasheet, SPI interface); the firmware
// drives the flash at that clock, so every byte on the wire costs eight of its periods.
constexpr double kFirmwareSpiClockHz = 33e6;
constexpr std::uint64_t kThreeByteLimit = 16ull * 1024 * 1024;

// In the first range the code is the power of two itself: 0x18 gives 2^24, 16 MB. The second range
// starts again at 64 MB for 0x20 and doubles with each step. Other codes give 0.
std::uint64_t capacityFromCode(std::uint8_t code)
{
    if (code >= 0x14 && code <= 0x19)
        return 1ull << code; // 0x14 1 MB ... 0x19 32 MB
    if (code >= 0x20 && code <= 0x25)
        return 64ull * 1024 * 1024 << (code - 0x20);
    return 0;
}
} // namespace

CSpiFlashPort::CSpiFlashPort() : m_clockHz(kFirmwareSpiClockHz) {}

void CSpiFlashPort::select()
{
    m_flash->select();
    m_bytesOnWire = 0;
}

std::uint8_t CSpiFlashPort::exchange(std::uint8_t byte)
{
    ++m_bytesOnWire;
    return m_flash->exchange(byte);
}

void CSpiFlashPort::deselect()
{
    // The bytes were on the wire before the select line rises and starts whatever the flash does next.
    const auto wireTime = std::chrono::duration_cast<Os::Duration>(
        std::chrono::duration<double>(8.0 * static_cast<double>(m_bytesOnWire) / m_clockHz));
    if (m_uncharged != nullptr)
        *m_uncharged += wireTime;
    else
        Os::chargeModelledTime(wireTime);
    m_bytesOnWire = 0;
    m_flash->deselect();
}

void CSpiFlashPort::command(std::uint8_t opcode, const std::vector<std::uint8_t>& tail)
{
    if (!m_flash)
        return;
    select();
    exchange(opcode);
    for (auto byte : tail)
        exchange(byte);
    deselect();
}

std::uint32_t CSpiFlashPort::readJedecId()
{
    if (!m_flash)
        return 0xFFFFFF;
    select();
    exchange(0x9F);
    std::uint32_t id = 0;
    // The first byte ends up highest: 01, 02, 20 become 0x010220. The 0xFF sent is only there to
    // clock the answer in.
    for (int i = 0; i < 3; ++i)
        id = (id << 8) | exchange(0xFF);
    deselect();
    return id;
}

std::uint32_t CSpiFlashPort::jedecId()
{
    // Zero means not read yet. attach() sets it back, so a newly attached flash is asked for its
    // own ID.
    if (m_id == 0)
        m_id = readJedecId();
    return m_id;
}

std::uint64_t CSpiFlashPort::capacityBytes()
{
    // The cast keeps the low byte, which is the capacity code.
    return capacityFromCode(static_cast<std::uint8_t>(jedecId()));
}

std::uint32_t CSpiFlashPort::pageSize()
{
    return jedecId() == kSpansionS25fl512sId ? 512 : 256;
}

std::uint32_t CSpiFlashPort::eraseUnit()
{
    return jedecId() == kSpansionS25fl512sId ? 256 * 1024 : 64 * 1024;
}

bool CSpiFlashPort::wide()
{
    // Exactly 16 MB still uses three bytes, as its last address is 0xFFFFFF.
    return capacityBytes() > kThreeByteLimit;
}

// High byte first. Callers pick the opcode by the length of this list, so the opcode and the
// address form always agree.
std::vector<std::uint8_t> CSpiFlashPort::addressBytes(std::uint32_t address)
{
    std::vector<std::uint8_t> bytes;
    if (wide())
        bytes.push_back(static_cast<std::uint8_t>(address >> 24));
    bytes.push_back(static_cast<std::uint8_t>(address >> 16));
    bytes.push_back(static_cast<std::uint8_t>(address >> 8));
    bytes.push_back(static_cast<std::uint8_t>(address));
    return bytes;
}

std::vector<std::uint8_t> CSpiFlashPort::read(std::uint32_t address, std::uint32_t length)
{
    std::vector<std::uint8_t> data(length, 0xFF);
    if (!m_flash || length == 0)
        return data;
    // Must come before select(): the first call may read the JEDEC ID, which is a frame of its own
    // and would break into this one.
    const auto addressPart = addressBytes(address);
    select();
    exchange(addressPart.size() == 4 ? 0x13 : 0x03);
    for (auto byte : addressPart)
        exchange(byte);
    for (auto& byte : data)
        byte = exchange(0xFF);
    deselect();
    return data;
}

std::vector<std::uint8_t> CSpiFlashPort::readAhead(std::uint32_t address, std::uint32_t length,
                                                   Os::Duration& wireTime)
{
    wireTime = Os::Duration{0};
    // The pointer is set only while read() runs, because it refers to the caller's variable.
    // Deselecting adds to the time, hence the zero above.
    m_uncharged = &wireTime;
    auto data = read(address, length);
    m_uncharged = nullptr;
    return data;
}

// Polls at least once, with one frame per poll, and tests the deadline only after a busy status,
// so a flash that is ready at the last poll still counts as ready.
bool CSpiFlashPort::waitReady(Os::Duration pollStep, Os::Duration bound)
{
    if (!m_flash)
        return false;
    const Os::Duration deadline = Os::now() + bound;
    for (;;)
    {
        select();
        exchange(0x05);
        const std::uint8_t status = exchange(0xFF);
        deselect();
        // Bit 0 of the status register is set while a program or erase is running.
        if ((status & 0x01) == 0)
            return true;
        if (Os::now() >= deadline)
            return false;
        Os::sleepFor(pollStep);
    }
}

// The data must stay within one page, since a NOR flash wraps to the start of the page instead of
// moving to the next.
bool CSpiFlashPort::programPage(std::uint32_t address, const std::uint8_t* data, std::uint32_t length)
{
    if (!m_flash)
        return false;
    const auto addressPart = addressBytes(address);
    // The flash accepts a program only after write enable, and that takes effect when its own
    // frame ends.
    command(0x06);
    select();
    exchange(addressPart.size() == 4 ? 0x12 : 0x02);
    for (auto byte : addressPart)
        exchange(byte);
    for (std::uint32_t i = 0; i < length; ++i)
        exchange(data[i]);
    deselect();
    return waitReady(50us, 1s);
}

// Stops at the first failing piece, leaving the earlier ones programmed. Empty data succeed
// without touching the flash.
bool CSpiFlashPort::program(std::uint32_t address, const std::vector<std::uint8_t>& data)
{
    // 256-byte pieces that never cross a 256-byte boundary suit every page size in use.
    std::size_t offset = 0;
    while (offset < data.size())
    {
        const std::uint32_t at = address + static_cast<std::uint32_t>(offset);
        // The first piece runs up to the next boundary: 600 bytes at 0x1F0 are split into 16, 256,
        // 256 and 72.
        const std::size_t piece = std::min<std::size_t>(256 - (at % 256), data.size() - offset);
        // An all-ones piece changes nothing on a NOR flash.
        if (std::any_of(data.begin() + static_cast<std::ptrdiff_t>(offset),
                        data.begin() + static_cast<std::ptrdiff_t>(offset + piece),
                        [](std::uint8_t byte) { return byte != 0xFF; }) &&
            !programPage(at, data.data() + offset, static_cast<std::uint32_t>(piece)))
            return false;
        offset += piece;
    }
    return true;
}

bool CSpiFlashPort::eraseSector4k(std::uint32_t address)
{
    if (!m_flash)
        return false;
    const auto addressPart = addressBytes(address);
    command(0x06);
    // The 4-byte opcode is used exactly when the address has four bytes.
    command(addressPart.size() == 4 ? 0x21 : 0x20, addressPart);
    return waitReady(1ms, 5s);
}

bool CSpiFlashPort::eraseBlock(std::uint32_t address)
{
    if (!m_flash)
        return false;
    const auto addressPart = addressBytes(address);
    command(0x06);
    command(addressPart.size() == 4 ? 0xDC : 0xD8, addressPart);
    return waitReady(1ms, 10s);
}

bool CSpiFlashPort::eraseChip()
{
    if (!m_flash)
        return false;
    // No address is sent, so this works without knowing the flash's capacity.
    command(0x06);
    command(0xC7);
    return waitReady(10ms, 1000s);
}
} // namespace Simulator
