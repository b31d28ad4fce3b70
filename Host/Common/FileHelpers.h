#pragma once
// Program folder, existence and extension checks, whole-file reads and writes.

#include <cstdint>
#include <string>
#include <vector>

namespace Common
{
// The folder of the running program, without a trailing '/'.
std::string GetExecutableFolderPath();

// True when the path names an existing file or folder; a path that cannot be examined counts as missing.
bool fileExists(const std::string& path);

// The extension of the last path component from its last dot, as spelled (".xml", ".XML", empty without a
// dot); "File not found" when the path does not exist. Callers compare it case-sensitively.
std::string getFileExtensionA(const std::string& path);

enum class EFileRead
{
    Read,
    NotFound,
    NotRegularFile, // a folder, a device, a pipe: nothing with an end to read up to
    TooLarge,       // more bytes than the caller can use
    Failed,         // no access, or a read error
};

// Reads a regular file whole, refusing anything larger than maximumSize bytes without reading it. bytes is
// only changed when the file was read.
EFileRead readRegularFile(const std::string& path, std::uint64_t maximumSize,
                          std::vector<std::uint8_t>& bytes);

// Creates or replaces the file with exactly these bytes; false when it cannot be created or written whole.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size);
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool writeWholeFile(const std::string& path, const std::string& text);
} // namespace Common
