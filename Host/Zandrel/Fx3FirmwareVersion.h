#pragma once
// Which versions of the slave-FIFO firmware this library works with, and how a version reads in log lines.

#include <array>
#include <cstdint>
#include <string>

namespace Zandrel
{
// The four bytes of the firmware's version reply: major, minor, third, fourth.
using Fx3FirmwareVersion = std::array<std::uint8_t, 4>;

// Versions from 2.1 on are supported, compared as versions (3.0 is newer than 2.1). A major number above
// 100 belongs to the old numbering (1.x), which is never supported.
bool isSupportedFirmwareVersion(const Fx3FirmwareVersion& version);

// A version the firmware can report: a major number of 2 to 100 (the current numbering) or above 100 (the
// old one). 0 and 1 belong to neither; {1, 0, 0, 0} is what the acknowledgement of the version command
// reads as when it is taken for the reply.
bool isPlausibleFirmwareVersion(const Fx3FirmwareVersion& version);

// "2.1.0.5"; a major number above 100 reads as 1.(major - 100).
std::string firmwareVersionText(const Fx3FirmwareVersion& version);

// The version of the image this library downloads, as announced in log lines: "2.1.0.X".
std::string bundledFirmwareVersionText();
} // namespace Zandrel
