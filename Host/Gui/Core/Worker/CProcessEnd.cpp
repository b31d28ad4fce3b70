#include "Gui/Worker/CProcessEnd.h"

#include "Gui/Worker/CRunningOperation.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace
{
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "any thread may claim the end, also during exit()");

// Copies of the paths, never freed while a slot holds them: the end may read them on any thread, at any time.
// A slot is emptied with one exchange, so either the end or KeepAtEnd gets its copy, never both.
std::array<std::atomic<char*>, 4> g_filesRemovedAtEnd{};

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

// Claims the end for this thread, says what it cuts off and removes what says Kiv runs; a thread that comes
// after another waits for the end the other has begun.
void BeginTheEnd(const char* reason)
{
    if (g_ending.exchange(true))
    {
        // Returning would run exit handlers beside the thread that is about to end the process.
        for (;;)
            ::pause();
    }
    std::fflush(nullptr);
    if (reason != nullptr)
        WriteLine(reason);
    const QString interrupted = CRunningOperation::InterruptionLine();
    if (!interrupted.isEmpty())
        WriteLine(interrupted.toUtf8());
    for (auto slot = g_filesRemovedAtEnd.rbegin(); slot != g_filesRemovedAtEnd.rend(); ++slot)
        if (const char* path = slot->exchange(nullptr))
            ::unlink(path);
}
} // namespace

void CProcessEnd::EndNow(int status, const char* reason)
{
    BeginTheEnd(reason);
    ::_exit(status);
}

void CProcessEnd::EndBySignal(int signal, const char* reason)
{
    BeginTheEnd(reason);
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process: as a shell reports an end by that signal.
    ::_exit(128 + signal);
}

void CProcessEnd::RemoveAtEnd(const QString& path)
{
    char* copy = ::strdup(QFile::encodeName(path).constData());
    for (std::atomic<char*>& slot : g_filesRemovedAtEnd)
    {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy))
            return;
    }
    std::free(copy);
}

void CProcessEnd::KeepAtEnd(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    for (std::atomic<char*>& slot : g_filesRemovedAtEnd)
    {
        char* held = slot.load();
        if (held != nullptr && name == held && slot.compare_exchange_strong(held, nullptr))
        {
            std::free(held);
            return;
        }
    }
}
