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

// A file written piece by piece where its path leads: a symlink is followed, and what it names is written,
// never replaced by something else.
// - A regular file, new or existing, is written under a temporary beside it that takes its place only when
//   committed; an existing one keeps its mode and owner. The temporary has no name until then (where the
//   file system allows), so that nothing is left behind however the program ends; where it must have one
//   from the start, it is removed when dropped. Until committed, and when dropped, the path keeps what it
//   held: a transfer that fails half-way loses nothing.
// - An existing regular file beside which no temporary can take its place (a folder the user may not write,
//   an owner the temporary cannot be given) keeps what it held until committed as well: the bytes are staged
//   in a file without a name, beside it when the folder allows, else in the user's temporary folder
//   ($TMPDIR, else /tmp), and copied into it only when committed. The space the new bytes need is reserved
//   before any of its bytes is overwritten; should the copy still fail after that, the file is left empty,
//   so that a part of the bytes never passes for all of them. Where nothing can be staged, it is not written.
// - A FIFO or a device is written in place as a stream. A FIFO that no one reads is not opened: waiting for
//   a reader could last for ever. A reader that goes away fails the write; it does not end the program.
// A file the user may not write is not written, whatever its folder allows.
class COutputFile
{
public:
    explicit COutputFile(const std::string& path);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // False when the path leads nowhere that can be written.
    bool isOpen() const { return m_descriptor >= 0; }
    bool append(const void* data, std::size_t size);
    // False when the bytes could not all be written where the path leads; the path then holds what is
    // described above for a dropped file.
    bool commit();

private:
    enum class EWay
    {
        Temporary, // beside the file, moved over it when committed
        Staged,    // beside the file or in the temporary folder, copied into the existing file when committed
        Stream,    // into a FIFO or a device
    };

    bool commitTemporary();
    bool commitStaged();
    void discard();

    std::string m_path;          // where the path leads, its symlinks followed
    std::string m_temporaryPath; // a temporary that had to be made with a name; empty for one without
    int m_descriptor = -1;       // where the bytes go
    int m_existing = -1;         // the existing file that staged bytes go into when committed
    EWay m_way = EWay::Temporary;
    bool m_writeFailed = false;
};
} // namespace Common
