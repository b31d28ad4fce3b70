#include "Gui/Worker/CProcessEnd.h"

#include "Gui/Worker/CRunningOperation.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace
{
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "any thread may claim the end, also during exit()");

// Straight to the log (standard error), without Qt's message machinery, which exit() may be tearing down on
// another thread.
void WriteLine(QByteArray line)
{
    line += '\n';
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0)
    {
        const ssize_t written = ::write(STDERR_FILENO, data, static_cast<std::size_t>(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}
} // namespace

void CProcessEnd::EndNow(int status, const char* reason)
{
    if (g_ending.exchange(true))
    {
        // Another thread has claimed the end and is about to _exit; returning would run exit handlers beside
        // it.
        for (;;)
            ::pause();
    }
    std::fflush(nullptr);
    if (reason != nullptr)
        WriteLine(reason);
    const QString interrupted = CRunningOperation::InterruptionLine();
    if (!interrupted.isEmpty())
        WriteLine(interrupted.toUtf8());
    ::_exit(status);
}
