#pragma once
// Whether bytes are a firmware image that the FX3's boot loader accepts, judged before any of them go to a
// device: a file that is not one must never end up in the boot flash, where the FX3 would find no firmware
// at its next start.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zandrel
{
// Empty when the bytes are such an image: the "CY" signature, an executable image of the plain firmware
// type 0xB0, sections that end where the checksum begins, the checksum that the boot loader computes (the
// sum of all section words modulo 2^32), and no larger than the FX3's RAM. Otherwise what is wrong, for the
// log.
std::string fx3FirmwareImageProblem(const std::vector<std::uint8_t>& bytes);

// The same for a caller's bytes, of which none is read when there are more than an image can hold.
std::string fx3FirmwareImageProblem(const std::uint8_t* bytes, std::size_t size);

// The same for a file, read only when it is a regular file no larger than an image can be.
std::string fx3FirmwareImageFileProblem(const std::string& path);
} // namespace Zandrel
