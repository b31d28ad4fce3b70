/*
 * Locates the settings folder beside the running program and fills test buffers with bytes that
 * step by 7, which repeat after 256 because 7 is odd.
 */
#include "PellixTestSupport.h"

#include "Common/FileHelpers.h"

namespace PellixTest
{
std::string settingsFolder()
{
    return Common::GetExecutableFolderPath() + "/settings";
}
} // namespace PellixTest

namespace PellixChannelsTest
{
std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}
} // namespace PellixChannelsTest
