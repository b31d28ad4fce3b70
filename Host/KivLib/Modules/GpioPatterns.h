#pragma once
// The patterns of the base board's eight control lines (the FT2232H's high-byte GPIO) that a module channel
// drives around each kind of access.

#include <array>
#include <cstdint>

namespace KivLib
{
struct GpioPinState
{
    std::uint32_t pin;       // 0-7
    std::uint32_t direction; // 1 output, anything else input
    std::uint32_t level;     // only the low byte counts: non-zero high
};

using GpioPattern = std::array<GpioPinState, 8>;

enum EGpioPattern
{
    GpioPatternFpgaConfiguration = 0,
    GpioPatternSpare = 1,
    GpioPatternFlashAccess = 2,
    GpioPatternIdle = 3,
    GpioPatternI2cAccess = 4,
    GpioPatternEepromProgrammingIdle = 5,
    GpioPatternEepromProgrammingI2c = 6,
    GpioPatternDetectionIdle = 7,
    GpioPatternDetectionI2c = 8,
};

constexpr std::uint32_t kGpioOutput = 1;
constexpr std::uint32_t kGpioInput = 0;

// Line roles.
constexpr std::uint32_t kFpgaDoneLine = 1;
constexpr std::uint32_t kFpgaInitLine = 2;
constexpr std::uint32_t kConfigurationStartLine = 3;
constexpr std::uint32_t kConfigurationSelectLine = 4;

const GpioPattern& GetGpioPattern(EGpioPattern pattern);

std::uint8_t GetGpioDirectionMask(const GpioPattern& pattern);
std::uint8_t GetGpioLevelMask(const GpioPattern& pattern);

// A copy of the pattern with one line set.
GpioPattern WithGpioLine(GpioPattern pattern, std::uint32_t pin, std::uint32_t direction,
                         std::uint32_t level);

// Every input entry of the pattern takes the level of its bit in the byte read.
void ApplyGpioInputs(GpioPattern& pattern, std::uint8_t levelsRead);

inline bool GpioLineHigh(const GpioPattern& pattern, std::uint32_t pin)
{
    return (pattern[pin].level & 0xFF) != 0;
}
} // namespace KivLib
