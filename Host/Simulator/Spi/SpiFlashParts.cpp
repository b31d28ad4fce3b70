/*
 * Holds the table of known flash parts and finds entries in it by name. The table is built on the
 * first call that needs it and is not changed afterwards, so the lookup can hand out references
 * into it that stay valid for the life of the process. A flash is made from such an entry, which
 * fixes its identity, geometry and busy times. The default name is itself one of the entries, so
 * looking it up succeeds.
 */
#include "Simulator/Spi/SpiFlashParts.h"

#include <stdexcept>

namespace Simulator
{
namespace
{
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Part sizes are given in MiB and multiplied in 32 bits, so they must stay below 4096. The largest
// here, 64, gives 67108864 bytes.
constexpr std::uint32_t kMiB = 1024 * 1024;

// Fills SpiFlashPart_t by position, so the list below must keep the order of the struct's members,
// and a member added or moved there needs the same change here. Several neighbouring parameters
// share a type: swapping page with sector, or timing with maximum, would still compile and give a
// part with wrong behaviour.
SpiFlashPart_t part(std::string name, std::vector<std::uint8_t> id, std::uint32_t sizeMiB, std::uint32_t page,
                    std::uint32_t sector, bool smallSectors, EQuadEnableBit quadEnable,
                    SpiFlashTiming_t timing, SpiFlashTiming_t maximum)
{
    return {std::move(name), std::move(id), sizeMiB * kMiB, page,   sector,
            smallSectors,    quadEnable,    timing,         maximum};
}

// Initialisation of a function-local static is thread-safe, and the table is const afterwards, so
// several threads can look parts up without a lock. Timing values are positional too: W25Q128JV
// typically takes 700 µs for a page, 45 ms for 4 KiB, 120 ms for 32 KiB, 150 ms for a sector, 40 s
// for the chip and 10 ms for a status write. A part without small sectors must still fill those
// columns, or the later times would shift; S25FL512S repeats its sector time of 520 ms there. Each
// id needs at least three bytes, because jedecIdWord() reads three without checking the length.
const std::vector<SpiFlashPart_t>& parts()
{
    using Q = EQuadEnableBit;
    // Busy times, typical then maximum, in the order page program (a whole page), 4 KiB, 32 KiB and sector
    // erase, chip erase, status-register write; from the parts' datasheets (program and erase
    // characteristics, AC tables): Winbond W25Q128JV/W25Q256JV/W25Q512JV, Micron N25Q128A/N25Q256A and
    // MT25QL512ABB, Macronix MX25L12835F/MX25L25635F, Cypress S25FL128S/S25FL256S/S25FL512S. Where a part has
    // no 32 KiB erase figure its sector figure stands in; the 256 Mbit Macronix chip-erase maximum lies
    // between its 128 and 512 Mbit siblings'. Never destroyed: a bench may still be loaded on another thread
    // while the process exits.
    static const std::vector<SpiFlashPart_t>* const table = new std::vector<SpiFlashPart_t>{
        part("W25Q128JV", {0xEF, 0x40, 0x18}, 16, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(700), milliseconds(45), milliseconds(120), milliseconds(150), seconds(40),
              milliseconds(10)},
             {milliseconds(3), milliseconds(400), milliseconds(1600), seconds(2), seconds(200),
              milliseconds(15)}),
        part("W25Q256JV", {0xEF, 0x40, 0x19}, 32, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(700), milliseconds(45), milliseconds(120), milliseconds(150), seconds(80),
              milliseconds(10)},
             {milliseconds(3), milliseconds(400), milliseconds(1600), seconds(2), seconds(400),
              milliseconds(15)}),
        part("W25Q512JV", {0xEF, 0x40, 0x20}, 64, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(700), milliseconds(45), milliseconds(120), milliseconds(150), seconds(160),
              milliseconds(10)},
             {milliseconds(3), milliseconds(400), milliseconds(1600), seconds(2), seconds(800),
              milliseconds(15)}),
        part("N25Q128A", {0x20, 0xBA, 0x18}, 16, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(500), milliseconds(250), milliseconds(500), milliseconds(700), seconds(170),
              milliseconds(8)},
             {milliseconds(5), milliseconds(800), seconds(3), seconds(3), seconds(250), milliseconds(8)}),
        part("N25Q256A", {0x20, 0xBA, 0x19}, 32, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(500), milliseconds(250), milliseconds(500), milliseconds(700), seconds(240),
              milliseconds(8)},
             {milliseconds(5), milliseconds(800), seconds(3), seconds(3), seconds(480), milliseconds(8)}),
        part("MT25QL512", {0x20, 0xBA, 0x20}, 64, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(120), milliseconds(50), milliseconds(100), milliseconds(150), seconds(153),
              milliseconds(8)},
             {microseconds(1800), milliseconds(400), seconds(1), seconds(1), seconds(460), milliseconds(8)}),
        part("MX25L12835F", {0xC2, 0x20, 0x18}, 16, 256, 65536, true, Q::StatusRegister1Bit6,
             {microseconds(330), milliseconds(30), milliseconds(150), milliseconds(250), seconds(40),
              milliseconds(40)},
             {milliseconds(3), milliseconds(200), seconds(1), seconds(2), seconds(80), milliseconds(40)}),
        part("MX25L25635F", {0xC2, 0x20, 0x19}, 32, 256, 65536, true, Q::StatusRegister1Bit6,
             {microseconds(330), milliseconds(30), milliseconds(150), milliseconds(250), seconds(80),
              milliseconds(40)},
             {milliseconds(3), milliseconds(200), seconds(1), seconds(2), seconds(300), milliseconds(40)}),
        part("S25FL128S", {0x01, 0x20, 0x18, 0x4D, 0x01, 0x80}, 16, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(250), milliseconds(130), milliseconds(130), milliseconds(130), seconds(33),
              milliseconds(500)},
             {microseconds(750), milliseconds(650), milliseconds(650), milliseconds(650), seconds(165),
              milliseconds(500)}),
        part("S25FL256S", {0x01, 0x02, 0x19, 0x4D, 0x01, 0x80}, 32, 256, 65536, true, Q::StatusRegister2Bit1,
             {microseconds(250), milliseconds(130), milliseconds(130), milliseconds(130), seconds(66),
              milliseconds(500)},
             {microseconds(750), milliseconds(650), milliseconds(650), milliseconds(650), seconds(330),
              milliseconds(500)}),
        // Uniform 256 KiB sectors and a 512-byte programming buffer; no 4 KiB erase.
        part("S25FL512S", {0x01, 0x02, 0x20, 0x4D, 0x00, 0x80}, 64, 512, 262144, false,
             Q::StatusRegister2Bit1,
             {microseconds(340), milliseconds(520), milliseconds(520), milliseconds(520), seconds(103),
              milliseconds(500)},
             {microseconds(1300), milliseconds(2600), milliseconds(2600), milliseconds(2600), seconds(360),
              milliseconds(500)}),
    };
    return *table;
}
} // namespace

// Scans the table in order and compares names exactly, including case, so "w25q128jv" is not
// found. Names must be unique, since a second entry with the same name could never be reached. The
// result refers to the table entry itself, not to a copy.
const SpiFlashPart_t& spiFlashPart(const std::string& name)
{
    for (const auto& known : parts())
        if (known.name == name)
            return known;
    throw std::invalid_argument("unknown SPI flash part \"" + name + "\"");
}

// Returns copies of the names in table order, so the caller may sort or change the list without
// touching the table.
std::vector<std::string> spiFlashPartNames()
{
    std::vector<std::string> names;
    for (const auto& known : parts())
        names.push_back(known.name);
    return names;
}

// The text must match a table entry exactly: makeSpiFlash() looks it up when a description names
// no part, and would otherwise refuse each such description.
const std::string& defaultSpiFlashPartName()
{
    // Never destroyed, like the part table.
    static const std::string* const name = new std::string("W25Q128JV");
    return *name;
}
} // namespace Simulator
