#include "Common/FileHelpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The folder a file stands in, as the system would take it from the path.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in the folder: it goes with its last descriptor, however the program ends. -1 with
// errno set when it cannot be made.
int openUnnamedIn(const std::string& folder, mode_t mode)
{
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// The answers of a system or file system that makes no file without a name; a named one is made instead.
bool unnamedFilesRefused(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A name beside the path that no one else uses: the pid and a counter of this process.
std::string temporaryNameBeside(const std::string& path)
{
    static std::atomic<unsigned> s_counter{0};
    return path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++s_counter);
}

// A new named file beside the path; a name left behind by someone else is never reused.
int createNamedBeside(const std::string& path, mode_t mode, std::string& temporaryPath)
{
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporaryPath = temporaryNameBeside(path);
        descriptor = ::open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        temporaryPath.clear();
    return descriptor;
}

// Gives a temporary the existing file's owner and mode. The owner first: a change of owner clears the
// set-user-ID and set-group-ID bits of the mode.
bool takeOwnerAndMode(int descriptor, const struct stat& existing)
{
    struct stat made
    {
    };
    const bool sameOwner =
        ::fstat(descriptor, &made) == 0 && made.st_uid == existing.st_uid && made.st_gid == existing.st_gid;
    return (sameOwner || ::fchown(descriptor, existing.st_uid, existing.st_gid) == 0) &&
           ::fchmod(descriptor, existing.st_mode & 07777) == 0;
}

// A new file of its own beside the path, so that the final rename stays on the same file system. It has no
// name where the file system allows, so that a program that ends abruptly leaves nothing behind; where it
// must have one, temporaryPath gets it. When it is to stand in for an existing file it takes that file's
// owner and mode, or is not made at all. -1 when it cannot be made.
int createTemporaryBeside(const std::string& path, const struct stat* existing, std::string& temporaryPath)
{
    temporaryPath.clear();
    const mode_t mode = existing ? 0600 : 0666;
    int descriptor = openUnnamedIn(folderOf(path), mode);
    if (descriptor < 0 && unnamedFilesRefused(errno))
        descriptor = createNamedBeside(path, mode, temporaryPath);
    if (descriptor < 0 || !existing || takeOwnerAndMode(descriptor, *existing))
        return descriptor;
    ::close(descriptor);
    if (!temporaryPath.empty())
        ::unlink(temporaryPath.c_str());
    temporaryPath.clear();
    return -1;
}

// Gives a temporary without a name the name beside the path that the final rename moves; false when it
// cannot have one. The descriptor's entry in /proc names the file; without /proc the descriptor itself is
// linked, as far as the system lets this program.
bool nameUnnamedBeside(int descriptor, const std::string& path, std::string& temporaryPath)
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporaryPath = temporaryNameBeside(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporaryPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == ENOENT && ::linkat(descriptor, "", AT_FDCWD, temporaryPath.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    temporaryPath.clear();
    return false;
}

// The user's temporary folder: $TMPDIR when it names one, else /tmp.
std::string temporaryFolder()
{
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && named[0] != '\0' ? named : "/tmp";
}

// A file without a name for bytes that go into an existing file later: beside it when its folder takes
// one, else in the temporary folder. Where a file system makes none without a name, a named one is made and
// its name removed at once. -1 when none can be made.
int createStaging(const std::string& path)
{
    for (const std::string& folder : {folderOf(path), temporaryFolder()})
    {
        int descriptor = openUnnamedIn(folder, 0600);
        if (descriptor < 0 && unnamedFilesRefused(errno))
        {
            std::string named;
            descriptor = createNamedBeside(folder + "/.kiv-staging", 0600, named);
            if (descriptor >= 0)
                ::unlink(named.c_str());
        }
        if (descriptor >= 0)
            return descriptor;
    }
    return -1;
}

// Reserves the blocks of the first size bytes of the file, so that overwriting them cannot run out of
// space; a file system that reserves nothing in advance is written without. False when the space is not
// there.
bool reserveSpace(int descriptor, off_t size)
{
    if (size == 0 || ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

// Copies the first size bytes of one file over those of the other, a piece at a time; overwritten is set
// once a byte of the target has changed.
bool copyOver(int source, int target, off_t size, bool& overwritten)
{
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    off_t offset = 0;
    while (offset < size)
    {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - offset, piece.size()));
        const ssize_t count = ::pread(source, piece.data(), wanted, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(count))
        {
            const ssize_t done =
                ::pwrite(target, piece.data() + written, static_cast<std::size_t>(count) - written,
                         offset + static_cast<off_t>(written));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
            overwritten = true;
            written += static_cast<std::size_t>(done);
        }
        offset += count;
    }
    return true;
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
    // Opened without creating or truncating anything: only a look at what is there, and the file that staged
    // bytes go into should no temporary take its place. Not blocking, so that a FIFO without a reader is
    // refused instead of waited for.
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
    m_descriptor = createStaging(m_path);
    if (m_descriptor < 0)
    {
        ::close(existing);
        return;
    }
    m_existing = existing;
    m_way = EWay::Staged;
}

COutputFile::~COutputFile()
{
    discard();
}

bool COutputFile::append(const void* data, std::size_t size)
{
    if (m_descriptor < 0 || m_writeFailed)
        return false;
    CPipeSignalHold hold(m_way == EWay::Stream);
    m_writeFailed = !writeAll(m_descriptor, data, size);
    return !m_writeFailed;
}

bool COutputFile::commit()
{
    if (m_descriptor < 0 || m_writeFailed)
    {
        discard();
        return false;
    }
    bool written = false;
    switch (m_way)
    {
        case EWay::Temporary:
            written = commitTemporary();
            break;
        case EWay::Staged:
            written = commitStaged();
            break;
        case EWay::Stream:
            // The close may be where a failed write is reported.
            written = ::close(m_descriptor) == 0;
            m_descriptor = -1;
            break;
    }
    discard();
    return written;
}

bool COutputFile::commitTemporary()
{
    // A temporary without a name gets one only now, so that the rename can move it over the path.
    if (m_temporaryPath.empty() && !nameUnnamedBeside(m_descriptor, m_path, m_temporaryPath))
        return false;
    // The close may be where a full disk is reported.
    const bool closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    if (closed && ::rename(m_temporaryPath.c_str(), m_path.c_str()) == 0)
    {
        m_temporaryPath.clear();
        return true;
    }
    return false;
}

bool COutputFile::commitStaged()
{
    const off_t size = ::lseek(m_descriptor, 0, SEEK_CUR);
    // Until the first byte is overwritten a failure leaves the file as it was.
    bool overwritten = false;
    bool copied =
        size >= 0 && reserveSpace(m_existing, size) && copyOver(m_descriptor, m_existing, size, overwritten);
    if (copied)
    {
        overwritten = true;
        copied = ::ftruncate(m_existing, size) == 0;
    }
    if (!copied && overwritten)
        (void)::ftruncate(m_existing, 0);
    // The close may be where a full disk is reported.
    const bool closed = ::close(m_existing) == 0;
    m_existing = -1;
    return copied && closed;
}

void COutputFile::discard()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    if (m_existing >= 0)
        ::close(m_existing);
    m_existing = -1;
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
}
} // namespace Common
