#pragma once
// Log lines of a device channel begin with the channel's prefix ("Device 3: ").

#include <cstdint>
#include <string>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"

#define ZANDREL_CHANNEL_LOG(severity, ...) KIV_LOG(severity, m_logPrefix, __VA_ARGS__)

namespace Zandrel
{
inline std::string hexText(std::uint32_t value)
{
    return Common::toHexStringA(value);
}

inline std::string channelLogPrefix(std::uint8_t deviceIndex)
{
    return "Device " + std::to_string(deviceIndex) + ": ";
}

// "FX3" for the controller's boot flash, "module" for the module's flash.
inline const char* flashTargetWord(int target)
{
    return target == 0 ? "FX3" : target == 1 ? "module" : "unknown";
}
} // namespace Zandrel
