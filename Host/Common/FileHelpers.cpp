#include "Common/FileHelpers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Os/Os.h"

namespace Common
{
std::string GetExecutableFolderPath()
{
    return Os::programFolder();
}

bool fileExists(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string getFileExtensionA(const std::string& path)
{
    if (!fileExists(path))
        return "File not found";
    // Done by hand: library path classes disagree on names such as ".hidden"; here the extension always
    // runs from the last dot of the last component.
    std::size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return std::string();
    return path.substr(dot);
}

namespace
{
// Closes the descriptor when the read or write is done, whichever way it ends.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~CFileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int get() const { return m_descriptor; }
    // The close result matters for a write: it may be where a full disk is reported.
    bool close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }

private:
    int m_descriptor;
};
} // namespace

EFileRead readRegularFile(const std::string& path, std::uint64_t maximumSize,
                          std::vector<std::uint8_t>& bytes)
{
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR || path.empty() ? EFileRead::NotFound : EFileRead::Failed;
    // Checked before opening: opening a pipe would wait for a writer.
    if (!S_ISREG(info.st_mode))
        return EFileRead::NotRegularFile;
    CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return EFileRead::Failed;
    // The path may have been replaced in between; what counts is what was opened.
    if (::fstat(file.get(), &info) != 0)
        return EFileRead::Failed;
    if (!S_ISREG(info.st_mode))
        return EFileRead::NotRegularFile;
    if (static_cast<std::uint64_t>(info.st_size) > maximumSize)
        return EFileRead::TooLarge;

    // A file that grows while it is read is still read only up to one byte past the limit.
    std::vector<std::uint8_t> content(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;)
    {
        if (filled == content.size())
        {
            if (content.size() > maximumSize)
                return EFileRead::TooLarge;
            content.resize(content.size() + 1);
        }
        const ssize_t count = ::read(file.get(), content.data() + filled, content.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return EFileRead::Failed;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    if (content.size() > maximumSize)
        return EFileRead::TooLarge;
    bytes = std::move(content);
    return EFileRead::Read;
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty())
        return false;
    CFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t count = ::write(file.get(), bytes + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return file.close();
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    return writeWholeFile(path, bytes.data(), bytes.size());
}

bool writeWholeFile(const std::string& path, const std::string& text)
{
    return writeWholeFile(path, text.data(), text.size());
}
} // namespace Common
