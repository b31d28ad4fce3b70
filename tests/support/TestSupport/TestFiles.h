#pragma once
// Whole-file reads and writes for the tests; a file that cannot be read reads as empty, a write that fails
// throws.

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The size of the largest file in the folder that this process holds open, whether it has a name there or
// none (a file made without one); 0 when it holds none there. Shows a file being written where no name of
// it can be seen.
std::uintmax_t LargestFileHeldOpenIn(const std::string& folder);
} // namespace TestSupport
