#pragma once
// The FX3 firmware's SPI master: drives a SPI NOR flash with its standard commands (JEDEC ID, read, write
// enable, page program, sector and chip erase, status polling). Flashes above 16 MB are reached with the
// 4-byte-address opcodes. A missing flash reads as all ones, as on an open bus.

#include <cstdint>
#include <memory>
#include <vector>

#include "Os/Os.h"
#include "Simulator/Bench/SpiDevice.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CSpiFlashPort
{
public:
    CSpiFlashPort();

    void attach(std::shared_ptr<ISpiDevice> flash)
    {
        m_flash = std::move(flash);
        m_id = 0;
    }
    bool present() const { return m_flash != nullptr; }

    // Manufacturer, memory type and capacity code as one 24-bit value.
    std::uint32_t readJedecId();
    std::uint32_t jedecId(); // as read first
    // Capacity from the JEDEC capacity code (0 when unknown).
    std::uint64_t capacityBytes();
    std::uint32_t pageSize();  // 512 on a flash with ID 0x010220, else 256
    std::uint32_t eraseUnit(); // 256 KiB on a flash with ID 0x010220, else 64 KiB

    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t length);
    // A read that runs beside the caller (the firmware fills one buffer while the host empties another):
    // its wire time is given back to be placed on the firmware's own schedule instead of being charged.
    std::vector<std::uint8_t> readAhead(std::uint32_t address, std::uint32_t length, Os::Duration& wireTime);
    // The SPI clock; the ROM boot loader runs the boot flash at the clock its image header names.
    void setClockHz(double hz) { m_clockHz = hz; }
    double clockHz() const { return m_clockHz; }
    // Each call waits until the flash is ready again; false when it stays busy past a generous bound.
    bool programPage(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
    bool program(std::uint32_t address, const std::vector<std::uint8_t>& data);
    bool eraseSector4k(std::uint32_t address);
    bool eraseBlock(std::uint32_t address); // the flash's large erase unit (0xD8)
    bool eraseChip();

private:
    std::shared_ptr<ISpiDevice> m_flash;
    std::uint32_t m_id = 0; // read once: 0 until then
    std::uint64_t m_bytesOnWire = 0;
    double m_clockHz;
    // Set while a read ahead runs: deselecting adds the wire time here instead of charging it.
    Os::Duration* m_uncharged = nullptr;

    // One chip-select frame; deselecting charges the wire time of the bytes it carried.
    void select();
    std::uint8_t exchange(std::uint8_t byte);
    void deselect();

    bool wide();
    void command(std::uint8_t opcode, const std::vector<std::uint8_t>& tail = {});
    std::vector<std::uint8_t> addressBytes(std::uint32_t address);
    bool waitReady(Os::Duration pollStep, Os::Duration bound);
};
} // namespace Simulator
KIV_COMPONENT_API_END
