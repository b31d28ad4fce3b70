#include "KivLib/Bitstream/ImageFileReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/DiagnosticLogging.h"

namespace KivLib
{
namespace
{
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

private:
    int m_descriptor;
};

bool Refuse(const std::string& path, const char* reason)
{
    KIV_LOG(Common::LogError, "Failed to read file ", path, " - ", reason);
    return false;
}
} // namespace

bool ReadFileBytes(const std::string& path, ByteImage& image)
{
    image.clear();
    // Non-blocking, so that a named pipe cannot hold the open; the checks below run on what was opened.
    CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return Refuse(path, errno == ENOENT ? "the file could not be found" : std::strerror(errno));
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return Refuse(path, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return Refuse(path, "not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > kMaxImageFileBytes)
        return Refuse(path, "the file is larger than any image a module takes");

    ByteImage bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Refuse(path, std::strerror(errno));
        if (count == 0)
            return Refuse(path, "the file ended before its size");
        done += static_cast<std::size_t>(count);
    }
    image = std::move(bytes);
    return true;
}
} // namespace KivLib
