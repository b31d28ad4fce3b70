#pragma once
// Numbers in bench descriptions, read the same way by every model family: a JSON number or a decimal or
// "0x" hexadecimal text, never negative, within a limit the caller gives.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Throws std::runtime_error naming the key for a value that is not such a number or exceeds the maximum.
std::uint64_t benchUnsigned(const nlohmann::json& value, const std::string& key, std::uint64_t maximum);
// The same for a key that a description must have.
std::uint64_t benchUnsignedField(const nlohmann::json& object, const std::string& key, std::uint64_t maximum);
} // namespace Simulator
KIV_COMPONENT_API_END
