/*
 * Install keeps the folder, the version and the earlier signal actions in plain globals and puts
 * one handler on the listed fatal signals. When one arrives, the handler builds a file name and a
 * header in stack buffers, writes the report through a bare file descriptor and raises the signal
 * again. The small text helpers stand in for library strings, which would allocate. Uninstall puts
 * the earlier actions back.
 */
#include "CCrashReporter.h"

#include <QDir>
#include <array>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace KivGui
{
namespace
{
constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Prepared when installed: a signal handler may not allocate.
char g_reportFolder[1024];
char g_version[64];
bool g_installed = false;
std::array<struct sigaction, kFatalSignals.size()> g_previous;

// Starts at the terminator, which buffer must already hold, and cuts the text so that a new one
// fits: a buffer of 8 holding "abcde" takes two more characters.
void Append(char* buffer, std::size_t size, const char* text)
{
    const std::size_t used = std::strlen(buffer);
    std::size_t i = 0;
    while (text[i] != '\0' && used + i + 1 < size)
    {
        buffer[used + i] = text[i];
        ++i;
    }
    buffer[used + i] = '\0';
}

// The digits come out lowest first, so 305 is collected as 5, 0, 3 and then turned round; the
// do-while gives "0" for zero.
void AppendNumber(char* buffer, std::size_t size, unsigned long value)
{
    char digits[24];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[24];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(buffer, size, text);
}

// One write may take only part of the text, so the rest is tried again; an error ends it early.
void WriteText(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

const char* SignalName(int signal)
{
    switch (signal)
    {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGABRT:
            return "SIGABRT (aborted)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        default:
            return "fatal signal";
    }
}

void OnFatalSignal(int signal)
{
    // The longest folder Install accepts, 1023 bytes, leaves 176 for the file name.
    char path[1200] = "";
    Append(path, sizeof path, g_reportFolder);
    Append(path, sizeof path, "/crash-");
    AppendNumber(path, sizeof path, static_cast<unsigned long>(::time(nullptr)));
    Append(path, sizeof path, "-");
    AppendNumber(path, sizeof path, static_cast<unsigned long>(::getpid()));
    Append(path, sizeof path, ".txt");
    // O_EXCL refuses an existing file, so an earlier report is not overwritten. When the file
    // cannot be made, the signal is still raised below.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        char header[256] = "Kiv crash report\nVersion: ";
        Append(header, sizeof header, g_version);
        Append(header, sizeof header, "\nSignal: ");
        AppendNumber(header, sizeof header, static_cast<unsigned long>(signal));
        Append(header, sizeof header, " ");
        Append(header, sizeof header, SignalName(signal));
        Append(header, sizeof header, "\nBacktrace:\n");
        WriteText(fd, header);
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Let the signal do what it would have done without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
} // namespace

bool CCrashReporter::Install(const QString& reportFolder, const QString& applicationVersion)
{
    if (!QDir().mkpath(reportFolder))
        return false;
    const QByteArray folder = QDir(reportFolder).absolutePath().toUtf8();
    const QByteArray version = applicationVersion.toUtf8();
    // An equal size is refused too, because the copies below take the terminator along: a version
    // may have 63 bytes at most.
    if (folder.size() >= static_cast<int>(sizeof g_reportFolder) ||
        version.size() >= static_cast<int>(sizeof g_version))
        return false;
    std::memcpy(g_reportFolder, folder.constData(), static_cast<std::size_t>(folder.size()) + 1);
    std::memcpy(g_version, version.constData(), static_cast<std::size_t>(version.size()) + 1);
    // Load the unwinder now: backtrace() loads it on first use, which a signal handler must not do.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND gives the same signal its default action if it strikes again inside the
    // handler; SA_NODEFER lets the raised signal act at once instead of waiting for the handler to
    // return.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
    g_installed = true;
    return true;
}

void CCrashReporter::Uninstall()
{
    // Without an earlier Install, g_previous holds only zeros, and restoring it would replace the
    // actions in force.
    if (!g_installed)
        return;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
        ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}
} // namespace KivGui
