#pragma once
// Keeps bytes of a flash that could not be written back after an erase, in a file a person can write back
// from: <app-data>/Velmorant/<library>/preserved/<device>-<flash address>-<date>-<time>.bin.

#include <cstdint>
#include <string>
#include <vector>

namespace Common
{
// The path of the file written, or an empty text when no file could be written.
std::string savePreservedFlashBytes(const std::string& library, const std::string& device,
                                    std::uint64_t address, const std::vector<std::uint8_t>& bytes);
} // namespace Common
