#pragma once
// Reads a whole image file (an FPGA bitstream or flash image named by a caller) into memory.

#include <cstdint>
#include <string>
#include <vector>

namespace KivLib
{
using ByteImage = std::vector<std::uint8_t>;

// No module flash is larger than 512 Mbit (64 MiB); a quarter of a gigabyte leaves room for larger parts
// while keeping a wrong file (a disk image, a device) from being pulled into memory whole.
constexpr std::uint64_t kMaxImageFileBytes = 256ull * 1024 * 1024;

// The whole file as raw bytes. False, with the image empty, when the path names nothing, something other
// than a regular file, a file larger than kMaxImageFileBytes, or a file that cannot be opened or read to its
// end; the reason is logged.
bool ReadFileBytes(const std::string& path, ByteImage& image);
} // namespace KivLib
