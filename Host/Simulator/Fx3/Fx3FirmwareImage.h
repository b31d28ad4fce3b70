#pragma once
// Firmware images that the simulated FX3 recognises. The real firmware is not part of the project: a model
// image is an ordinary ".img" whose first section, at the entry address, starts with a marker block that
// names the firmware kind and version. The ROM boot loader model looks for it at the entry address when it
// jumps, and at power-on in the image it reads from the boot flash.
//
// Marker block (44 bytes): the text "VELMORANT FX3 FIRMWARE MODEL" padded with zeros to 32 bytes, the kind
// (1 slave-FIFO firmware, 2 the older firmware), three zero bytes, the four version bytes (major, minor,
// third, fourth), and the byte sum of the 40 bytes before it, as a little-endian 32-bit word.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Simulator/Fx3/Fx3BootImage.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EFx3FirmwareKind : std::uint8_t
{
    SlaveFifo = 1,
    Obsolete = 2
};

using Fx3FirmwareVersion = std::array<std::uint8_t, 4>;

struct Fx3FirmwareIdentity_t
{
    EFx3FirmwareKind kind;
    Fx3FirmwareVersion version;
};

// The version of the image that ships beside the program.
constexpr Fx3FirmwareVersion kPlaceholderFirmwareVersion{2, 1, 0, 1};
constexpr std::uint32_t kFirmwareEntryAddress = 0x40003000;
constexpr std::size_t kFirmwareMarkerSize = 44;

std::vector<std::uint8_t> firmwareMarker(const Fx3FirmwareIdentity_t& identity);
std::optional<Fx3FirmwareIdentity_t> recogniseFirmwareMarker(const std::uint8_t* bytes, std::size_t length);

// An image with the marker at its entry and a body of code-like filler, so that a download takes several
// requests.
Fx3BootImage_t modelFirmwareImage(const Fx3FirmwareIdentity_t& identity);
std::vector<std::uint8_t> modelFirmwareImageBytes(const Fx3FirmwareIdentity_t& identity);
// The firmware that ships beside the program ("VelmorantFx3SlaveFifoApplication.img").
std::vector<std::uint8_t> placeholderFirmwareImageBytes();

// The firmware an image carries at its entry address, if the model knows it.
std::optional<Fx3FirmwareIdentity_t> recogniseFirmwareImage(const Fx3BootImage_t& image);
} // namespace Simulator
KIV_COMPONENT_API_END
