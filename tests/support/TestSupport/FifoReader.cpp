/*
 * The constructor makes the FIFO, opens both its ends and starts the thread; finish() wakes that
 * thread through a second pipe, joins it and hands over the bytes. Until the join only the thread
 * touches m_bytes, so it needs no lock.
 */
#include "TestSupport/FifoReader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport
{
CFifoReader::CFifoReader(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path);
    // The read end first: a write end may only be opened without waiting once a reader is there.
    m_readEnd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Not tried when the read end failed, so the one test of m_ownWriteEnd covers both opens.
    m_ownWriteEnd = m_readEnd < 0 ? -1 : ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_ownWriteEnd < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
    {
        for (int descriptor : {m_readEnd, m_ownWriteEnd})
            if (descriptor >= 0)
                ::close(descriptor);
        throw std::runtime_error("cannot open the FIFO " + path);
    }
    m_reader = std::thread([this] { run(); });
}

CFifoReader::~CFifoReader()
{
    finish();
}

std::vector<std::uint8_t> CFifoReader::finish()
{
    // False on a second call, such as the destructor's after a test's own: nothing is closed twice
    // and the same bytes come back.
    if (m_reader.joinable())
    {
        const char stop = 1;
        while (::write(m_stop[1], &stop, 1) < 0 && errno == EINTR)
        {
        }
        m_reader.join();
        for (int descriptor : {m_readEnd, m_ownWriteEnd, m_stop[0], m_stop[1]})
            ::close(descriptor);
    }
    return m_bytes;
}

void CFifoReader::run()
{
    pollfd watched[2] = {{m_readEnd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    for (;;)
    {
        if (::poll(watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // After the stop the writer has returned: what it wrote is all in the pipe.
        takeWhatIsThere();
        if (watched[1].revents != 0)
            return;
    }
}

void CFifoReader::takeWhatIsThere()
{
    std::uint8_t chunk[65536];
    for (;;)
    {
        const ssize_t count = ::read(m_readEnd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // With the own write end open, an empty pipe gives EAGAIN here, which leads back to
        // poll().
        if (count <= 0)
            return;
        m_bytes.insert(m_bytes.end(), chunk, chunk + count);
    }
}
} // namespace TestSupport
