/*
 * Turns named line patterns into the direction byte and the level byte that a GPIO write takes. A
 * caller looks a pattern up in a constant table, may change one line in a copy, and derives both
 * masks from the result. In the other direction, ApplyGpioInputs puts levels read from the board
 * back into a pattern.
 */
#include "KivLib/Modules/GpioPatterns.h"

namespace KivLib
{
namespace
{
constexpr std::uint32_t kD = kGpioOutput;
constexpr std::uint32_t kI = kGpioInput;

constexpr GpioPattern Pattern(std::uint32_t d0, std::uint32_t l0, std::uint32_t d3, std::uint32_t l3,
                              std::uint32_t d2, std::uint32_t l2, std::uint32_t d4, std::uint32_t l4,
                              std::uint32_t l5, std::uint32_t l6)
{
    return GpioPattern{{{0, d0, l0},
                        {1, kI, 0},
                        {2, d2, l2},
                        {3, d3, l3},
                        {4, d4, l4},
                        {5, kD, l5},
                        {6, kD, l6},
                        {7, kI, 0}}};
}

// Lines 1 and 7 are inputs in every pattern, lines 5 and 6 outputs.
//                                              line 0   line 3   line 2   line 4   5  6
constexpr GpioPattern kFpgaConfiguration = Pattern(kD, 1, kD, 0, kI, 0, kD, 1, 0, 1);
constexpr GpioPattern kSpare = Pattern(kD, 1, kD, 0, kI, 0, kD, 0, 0, 1);
constexpr GpioPattern kFlashAccess = Pattern(kD, 1, kD, 1, kD, 0, kD, 0, 0, 1);
constexpr GpioPattern kIdle = Pattern(kD, 0, kD, 1, kI, 0, kI, 0, 1, 1);
constexpr GpioPattern kI2cAccess = Pattern(kD, 1, kD, 1, kI, 0, kI, 0, 1, 0);

// Indexed by EGpioPattern with no range check, so the order must follow the enumerators.
constexpr GpioPattern kPatterns[] = {kFpgaConfiguration, kSpare, kFlashAccess, kIdle, kI2cAccess, kIdle,
                                     kI2cAccess,         kIdle,  kI2cAccess};
} // namespace

const GpioPattern& GetGpioPattern(EGpioPattern pattern)
{
    return kPatterns[pattern];
}

std::uint8_t GetGpioDirectionMask(const GpioPattern& pattern)
{
    std::uint8_t mask = 0;
    for (const auto& entry : pattern)
        if (entry.direction == kGpioOutput)
            mask = static_cast<std::uint8_t>(mask | (1u << entry.pin));
    return mask;
}

std::uint8_t GetGpioLevelMask(const GpioPattern& pattern)
{
    std::uint8_t mask = 0;
    for (const auto& entry : pattern)
        if ((entry.level & 0xFF) != 0)
            mask = static_cast<std::uint8_t>(mask | (1u << entry.pin));
    return mask;
}

GpioPattern WithGpioLine(GpioPattern pattern, std::uint32_t pin, std::uint32_t direction, std::uint32_t level)
{
    pattern[pin].direction = direction;
    pattern[pin].level = level;
    return pattern;
}

void ApplyGpioInputs(GpioPattern& pattern, std::uint8_t levelsRead)
{
    // Outputs keep the level they are driven to, whatever was read.
    for (auto& entry : pattern)
        if (entry.direction != kGpioOutput)
            entry.level = (levelsRead >> entry.pin) & 1u;
}
} // namespace KivLib
