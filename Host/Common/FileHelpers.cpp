#include "Common/FileHelpers.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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

namespace
{
// Symlinks chained deeper than this are taken for a loop, as the system takes them.
constexpr int kMaximumLinkHops = 40;

// Where the path leads once the symlinks of its last component are followed: the file to write, and the
// folder a temporary must stand in to be moved over it. A link that leads nowhere yet leads to the file to
// create. Empty when the links cannot be followed.
std::string followLinks(std::string path)
{
    for (int hop = 0; hop < kMaximumLinkHops; ++hop)
    {
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
            return std::string();
        if (target[0] == '/')
            path.assign(target, static_cast<std::size_t>(length));
        else
            path = path.substr(0, path.find_last_of('/') + 1) +
                   std::string(target, static_cast<std::size_t>(length));
    }
    return std::string();
}

// A new file of its own beside the path, so that the final rename stays on the same file system; a name left
// behind by someone else is never reused. When it is to stand in for an existing file it takes that file's
// owner and mode, or is not made at all. -1 when it cannot be made.
int createTemporaryBeside(const std::string& path, const struct stat* existing, std::string& temporaryPath)
{
    static std::atomic<unsigned> s_counter{0};
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporaryPath = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter);
        descriptor =
            ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0 || !existing)
        return descriptor;
    struct stat made
    {
    };
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits of the mode.
    const bool sameOwner =
        ::fstat(descriptor, &made) == 0 && made.st_uid == existing->st_uid && made.st_gid == existing->st_gid;
    if ((sameOwner || ::fchown(descriptor, existing->st_uid, existing->st_gid) == 0) &&
        ::fchmod(descriptor, existing->st_mode & 07777) == 0)
        return descriptor;
    ::close(descriptor);
    ::unlink(temporaryPath.c_str());
    return -1;
}

// Holds SIGPIPE back from this thread while a stream is written, so that a reader that has gone fails the
// write instead of ending the host program; a SIGPIPE that the write raised is taken back before the mask
// returns.
class CPipeSignalHold
{
public:
    explicit CPipeSignalHold(bool needed)
    {
        if (!needed)
            return;
        ::sigemptyset(&m_pipe);
        ::sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_wasPending = ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
        m_held = ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~CPipeSignalHold()
    {
        if (!m_held)
            return;
        sigset_t pending;
        if (!m_wasPending && ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1)
        {
            const timespec now{0, 0};
            while (::sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR)
            {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    CPipeSignalHold(const CPipeSignalHold&) = delete;
    CPipeSignalHold& operator=(const CPipeSignalHold&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_held = false;
};
} // namespace

COutputFile::COutputFile(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return;
    m_path = followLinks(path);
    if (m_path.empty())
        return;
    // Opened without creating or truncating anything: only a look at what is there, and the way in should no
    // temporary stand beside it. Not blocking, so that a FIFO without a reader is refused instead of waited
    // for.
    const int existing = ::open(m_path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (existing < 0)
    {
        // Anything else (a file the user may not write, a folder, a FIFO no one reads) is not written.
        if (errno == ENOENT)
            m_descriptor = createTemporaryBeside(m_path, nullptr, m_temporaryPath);
        return;
    }
    struct stat info
    {
    };
    if (::fstat(existing, &info) != 0)
    {
        ::close(existing);
        return;
    }
    if (!S_ISREG(info.st_mode))
    {
        // From here a reader slower than the flash is waited for, as any writer of a pipe waits.
        const int flags = ::fcntl(existing, F_GETFL);
        if (flags < 0 || ::fcntl(existing, F_SETFL, flags & ~O_NONBLOCK) != 0)
        {
            ::close(existing);
            return;
        }
        m_descriptor = existing;
        m_way = EWay::Stream;
        return;
    }
    m_descriptor = createTemporaryBeside(m_path, &info, m_temporaryPath);
    if (m_descriptor >= 0)
    {
        ::close(existing);
        return;
    }
    m_temporaryPath.clear();
    m_descriptor = existing;
    m_way = EWay::InPlace;
}

COutputFile::~COutputFile()
{
    discard();
}

bool COutputFile::append(const void* data, std::size_t size)
{
    if (m_descriptor < 0 || m_writeFailed)
        return false;
    if (m_way == EWay::InPlace && !m_emptied)
    {
        // What the file held goes only now that there is something to put in its place.
        m_emptied = true;
        m_writeFailed = ::ftruncate(m_descriptor, 0) != 0;
    }
    if (!m_writeFailed)
    {
        CPipeSignalHold hold(m_way == EWay::Stream);
        m_writeFailed = !writeAll(m_descriptor, data, size);
    }
    return !m_writeFailed;
}

bool COutputFile::commit()
{
    if (m_descriptor < 0 || m_writeFailed)
    {
        discard();
        return false;
    }
    // Nothing read is nothing written: an in-place file then holds no bytes either.
    bool written = m_way != EWay::InPlace || m_emptied || ::ftruncate(m_descriptor, 0) == 0;
    // The close may be where a full disk is reported.
    written = ::close(m_descriptor) == 0 && written;
    m_descriptor = -1;
    if (m_way == EWay::Temporary && (!written || ::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0))
    {
        ::unlink(m_temporaryPath.c_str());
        written = false;
    }
    m_temporaryPath.clear();
    return written;
}

void COutputFile::discard()
{
    if (m_descriptor >= 0)
    {
        if (m_way == EWay::InPlace && m_emptied)
            (void)::ftruncate(m_descriptor, 0);
        ::close(m_descriptor);
        m_descriptor = -1;
        if (m_way == EWay::Temporary)
            ::unlink(m_temporaryPath.c_str());
    }
    m_temporaryPath.clear();
}
} // namespace Common
