#pragma once
// Which sectors of a serial NOR flash to erase for a byte range, which bytes around the range to keep, and
// which pages to program afterwards, in the order that loses least when a transfer fails half-way. Pure
// computation, shared by the FTDI and the FX3 library.

#include <cstdint>
#include <vector>

namespace Common
{
struct FlashGeometry_t
{
    std::uint64_t capacity = 0;        // bytes
    std::uint32_t pageSize = 256;      // programming granularity
    std::uint32_t blockSize = 65536;   // the part's regular erase unit
    std::uint32_t smallSectorSize = 0; // a finer erase unit every sector of the part has; 0 when it has none
};

// Bytes [begin, end) of the flash.
struct FlashSpan_t
{
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - begin; }
    bool empty() const { return end <= begin; }
    bool operator==(const FlashSpan_t& other) const { return begin == other.begin && end == other.end; }
};

// count erase units of unitSize bytes from address.
struct FlashEraseRun_t
{
    std::uint64_t address = 0;
    std::uint32_t unitSize = 0;
    std::uint32_t count = 0;

    bool operator==(const FlashEraseRun_t& other) const
    {
        return address == other.address && unitSize == other.unitSize && count == other.count;
    }
};

struct FlashRangePlan_t
{
    FlashSpan_t range;                  // the bytes asked for, clipped to the flash
    std::vector<FlashEraseRun_t> erase; // in address order; together they cover erased
    FlashSpan_t erased;
    FlashSpan_t keepHead; // bytes before the range that the erase takes and that must be written back
    FlashSpan_t keepTail; // bytes after the range, likewise
    // Whole pages that hold kept bytes: programmed before anything else, so that a failure later loses
    // none of them. Adjacent or shared pages are joined.
    std::vector<FlashSpan_t> restorePages;
    // The other whole pages that hold bytes of the range, when data is programmed into it.
    std::vector<FlashSpan_t> dataPages;

    // Every page to program: restorePages and dataPages together.
    FlashSpan_t image() const;
};

// The plan for programming (or, with program false, erasing) length bytes from start. Without keeping the
// bytes around the range, whole blocks are erased and only the pages of the range programmed. Keeping them,
// the edges are erased in small sectors where the part has them, blocks in between, so that as few bytes as
// possible have to be read, held and written back. A range that runs past the end of the flash ends there.
FlashRangePlan_t planFlashRange(const FlashGeometry_t& geometry, std::uint64_t start, std::uint64_t length,
                                bool keepBoundaryBytes, bool program);

// The bytes of plan.image(): 0xFF, then the kept bytes and the data at their places.
std::vector<std::uint8_t> composeFlashImage(const FlashRangePlan_t& plan,
                                            const std::vector<std::uint8_t>& head,
                                            const std::vector<std::uint8_t>& data,
                                            const std::vector<std::uint8_t>& tail);

// The finer erase unit of a part by its JEDEC ID (manufacturer in bits 23-16): 4096 for the makers whose
// parts all erase 4 KiB sectors anywhere in the array, 0 for the others. Some parts of other makers erase
// 4 KiB only in a few parameter sectors and ignore the command elsewhere, which would leave old bits under
// new data.
std::uint32_t smallSectorSizeOfJedecId(std::uint32_t jedecId);
} // namespace Common
