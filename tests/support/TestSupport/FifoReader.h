#pragma once
// A FIFO made at a path, with a reader on a thread of its own that takes everything written into it, so that
// a writer of more than the pipe holds is not held up. Whatever the writer does (writes, never opens the
// FIFO, keeps it open), finish() returns once the writer's call has returned and the pipe has been emptied:
// the reader keeps a write end of its own, so it never takes the writer's close for the end of the stream,
// and stops when it is told to.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport
{
class CFifoReader
{
public:
    // Throws when the FIFO cannot be made or opened.
    explicit CFifoReader(const std::string& path);
    ~CFifoReader();
    CFifoReader(const CFifoReader&) = delete;
    CFifoReader& operator=(const CFifoReader&) = delete;

    // Stops the reader and gives what it took; call it after the writer's call has returned.
    std::vector<std::uint8_t> finish();

private:
    void run();
    void takeWhatIsThere();

    int m_readEnd = -1;
    int m_ownWriteEnd = -1;
    int m_stop[2] = {-1, -1};
    std::vector<std::uint8_t> m_bytes;
    std::thread m_reader;
};
} // namespace TestSupport
