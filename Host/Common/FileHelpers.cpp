#include "Common/FileHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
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

namespace
{
bool writeAll(int descriptor, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t count = ::write(descriptor, bytes + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}
} // namespace

bool writeWholeFile(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty())
        return false;
    CFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return false;
    if (!writeAll(file.get(), data, size))
        return false;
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
CFileReplacement::CFileReplacement(const std::string& path) : m_path(path)
{
    if (path.empty() || path.back() == '/')
        return;
    // A name of its own beside the path, so that the final rename stays on the same file system; a name left
    // behind by someone else is never reused.
    static std::atomic<unsigned> s_counter{0};
    for (int attempt = 0; attempt < 100 && m_descriptor < 0; ++attempt)
    {
        m_temporaryPath = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter);
        m_descriptor = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_descriptor < 0 && errno != EEXIST)
            break;
    }
}

CFileReplacement::~CFileReplacement()
{
    discard();
}

bool CFileReplacement::append(const void* data, std::size_t size)
{
    if (m_descriptor < 0 || m_writeFailed)
        return false;
    m_writeFailed = !writeAll(m_descriptor, data, size);
    return !m_writeFailed;
}

bool CFileReplacement::commit()
{
    if (m_descriptor < 0 || m_writeFailed)
    {
        discard();
        return false;
    }
    // The close may be where a full disk is reported.
    const bool closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    if (!closed || ::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
    {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
        return false;
    }
    m_temporaryPath.clear();
    return true;
}

void CFileReplacement::discard()
{
    if (m_descriptor >= 0)
    {
        ::close(m_descriptor);
        m_descriptor = -1;
        ::unlink(m_temporaryPath.c_str());
    }
    m_temporaryPath.clear();
}
} // namespace Common
