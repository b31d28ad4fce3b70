#include "Zandrel/Fx3FirmwareVersion.h"

namespace Zandrel
{
namespace
{
constexpr unsigned kOldNumberingOffset = 100;
// Versions 1.x carry 100 + x in the major byte, so the major bytes in use start at 2.
constexpr unsigned kLowestMajorInUse = 2;
constexpr unsigned kOldestSupportedMajor = 2;
constexpr unsigned kOldestSupportedMinor = 1;
} // namespace

bool isSupportedFirmwareVersion(const Fx3FirmwareVersion& version)
{
    const unsigned major = version[0];
    const unsigned minor = version[1];
    if (major > kOldNumberingOffset)
        return false;
    return major > kOldestSupportedMajor ||
           (major == kOldestSupportedMajor && minor >= kOldestSupportedMinor);
}

bool isPlausibleFirmwareVersion(const Fx3FirmwareVersion& version)
{
    return version[0] >= kLowestMajorInUse;
}

std::string firmwareVersionText(const Fx3FirmwareVersion& version)
{
    const bool oldNumbering = version[0] > kOldNumberingOffset;
    const unsigned major = oldNumbering ? 1u : version[0];
    const unsigned minor = oldNumbering ? version[0] - kOldNumberingOffset : version[1];
    // The old numbering carries its minor number in the major byte; the minor byte is not shown then.
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string bundledFirmwareVersionText()
{
    return std::to_string(kOldestSupportedMajor) + "." + std::to_string(kOldestSupportedMinor) + ".0.X";
}
} // namespace Zandrel
