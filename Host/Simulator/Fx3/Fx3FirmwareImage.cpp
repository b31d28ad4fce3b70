/*
 * Builds boot images that carry a marker block at their entry address, and reads that marker back
 * to tell which firmware an image stands for. Building and recognising share one byte sum, so a
 * marker made here passes the check here, while a damaged one gives no identity.
 */
#include "Simulator/Fx3/Fx3FirmwareImage.h"

#include <cstring>

namespace Simulator
{
namespace
{
constexpr char kMarkerText[] = "VELMORANT FX3 FIRMWARE MODEL";
constexpr std::size_t kMarkerTextField = 32;
constexpr std::uint32_t kBodyAddress = 0x40004000;
constexpr std::size_t kBodySize = 8 * 1024 + 512;

std::uint32_t markerSum(const std::uint8_t* bytes)
{
    // Adds up bytes 0 to 39 in two runs, leaving out the stored sum at 40. The total is at most 40
    // * 255 = 10200, so it cannot overflow.
    std::uint32_t sum = 0;
    for (std::size_t i = kMarkerTextField; i < kMarkerTextField + 8; ++i)
        sum += bytes[i];
    for (std::size_t i = 0; i < kMarkerTextField; ++i)
        sum += bytes[i];
    return sum;
}
} // namespace

std::vector<std::uint8_t> firmwareMarker(const Fx3FirmwareIdentity_t& identity)
{
    std::vector<std::uint8_t> marker(kFirmwareMarkerSize, 0);
    // Copies the 28 characters without the terminating zero; bytes 28 to 31 stay zero from the
    // vector's fill.
    std::memcpy(marker.data(), kMarkerText, sizeof(kMarkerText) - 1);
    marker[32] = static_cast<std::uint8_t>(identity.kind);
    for (std::size_t i = 0; i < 4; ++i)
        marker[36 + i] = identity.version[i];
    const std::uint32_t sum = markerSum(marker.data());
    for (std::size_t i = 0; i < 4; ++i)
        marker[40 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    return marker;
}

std::optional<Fx3FirmwareIdentity_t> recogniseFirmwareMarker(const std::uint8_t* bytes, std::size_t length)
{
    // The length is checked before any byte is read, so null or short input gives no identity.
    if (bytes == nullptr || length < kFirmwareMarkerSize ||
        std::memcmp(bytes, kMarkerText, sizeof(kMarkerText) - 1) != 0)
        return std::nullopt;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i)
        stored |= static_cast<std::uint32_t>(bytes[40 + i]) << (8 * i);
    if (stored != markerSum(bytes))
        return std::nullopt;
    const std::uint8_t kind = bytes[32];
    if (kind != static_cast<std::uint8_t>(EFx3FirmwareKind::SlaveFifo) &&
        kind != static_cast<std::uint8_t>(EFx3FirmwareKind::Obsolete))
        return std::nullopt;
    return Fx3FirmwareIdentity_t{static_cast<EFx3FirmwareKind>(kind),
                                 {bytes[36], bytes[37], bytes[38], bytes[39]}};
}

Fx3BootImage_t modelFirmwareImage(const Fx3FirmwareIdentity_t& identity)
{
    Fx3BootImage_t image;
    Fx3BootImageSection_t entry{kFirmwareEntryAddress, firmwareMarker(identity)};
    entry.data.resize(64, 0);
    Fx3BootImageSection_t body{kBodyAddress, std::vector<std::uint8_t>(kBodySize)};
    // Only the first two version bytes vary the seed, so equal versions give an identical body on
    // every run.
    std::uint32_t state = 0x12345678u ^ identity.version[0] ^ (identity.version[1] << 8);
    for (auto& byte : body.data)
    {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    image.sections = {entry, body};
    image.entryAddress = kFirmwareEntryAddress;
    return image;
}

std::vector<std::uint8_t> modelFirmwareImageBytes(const Fx3FirmwareIdentity_t& identity)
{
    return writeFx3BootImage(modelFirmwareImage(identity));
}

std::vector<std::uint8_t> placeholderFirmwareImageBytes()
{
    return modelFirmwareImageBytes({EFx3FirmwareKind::SlaveFifo, kPlaceholderFirmwareVersion});
}

std::optional<Fx3FirmwareIdentity_t> recogniseFirmwareImage(const Fx3BootImage_t& image)
{
    // Only the first section that starts exactly at the entry address counts; a marker elsewhere
    // is ignored.
    for (const auto& section : image.sections)
        if (section.address == image.entryAddress)
            return recogniseFirmwareMarker(section.data.data(), section.data.size());
    return std::nullopt;
}
} // namespace Simulator
