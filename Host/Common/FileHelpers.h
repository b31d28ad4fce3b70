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

// A file written piece by piece under a temporary name beside its path, which takes the path's place (created
// or replaced) only when committed. Until then, and when it is dropped uncommitted, the path keeps what it
// held: a transfer that fails half-way loses nothing and leaves no partial file behind.
class CFileReplacement
{
public:
    explicit CFileReplacement(const std::string& path);
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // False when the temporary file could not be created.
    bool isOpen() const { return m_descriptor >= 0; }
    bool append(const void* data, std::size_t size);
    // False, with the path as it was, when the file could not be created, written whole or moved into place.
    bool commit();

private:
    void discard();

    std::string m_path;
    std::string m_temporaryPath;
    int m_descriptor = -1;
    bool m_writeFailed = false;
};
} // namespace Common
