#include "CQuitSignals.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KivGui
{
namespace
{
constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGHUP, SIGINT};

// Signals sent together reach Kiv a moment apart when the machine is busy: the sender, or the thread of Kiv
// that is to take the second, may wait that long for a processor. A person who signals again on purpose
// takes far longer.
constexpr int kTogetherWithinMs = 250;

// Where the quit request stands. Any thread of the process may run the handler, several at once, so the
// handler shares nothing with the others but this lock-free state and the pipe.
enum EQuitRequest : int
{
    QuitNotRequested,
    // The first signal is on its way to the event loop, which lets those sent with it arrive: signals that
    // arrive meanwhile are folded into it.
    QuitRequestSent,
    // The event loop has taken the request up and logs it: a signal now is one sent after the request.
    QuitRequestTakenUp
};
std::atomic<int> g_quitRequest{QuitNotRequested};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may use only lock-free atomics");

// A signal handler may only write: it hands the signal's number to the event loop through this pipe.
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kQuitSignals.size()> g_previous;
std::array<bool, kQuitSignals.size()> g_taken{};

void RestorePreviousAction(std::size_t index)
{
    if (g_taken[index])
        ::sigaction(kQuitSignals[index], &g_previous[index], nullptr);
}

void RestorePreviousActions()
{
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        RestorePreviousAction(i);
}

void OnQuitSignal(int signal)
{
    const int savedErrno = errno;
    int request = QuitNotRequested;
    if (g_quitRequest.compare_exchange_strong(request, QuitRequestSent))
    {
        const auto number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    }
    else if (request == QuitRequestTakenUp)
    {
        // Sent once the request was logged: the person means it, and Kiv ends at once as it would have
        // without us. The signal is blocked while this runs; it acts when the handler returns.
        for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
            if (kQuitSignals[i] == signal)
                RestorePreviousAction(i);
        ::raise(signal);
    }
    // Otherwise it came together with the first (a service manager sends SIGTERM and SIGHUP back to back):
    // one request, which the event loop is about to take up.
    errno = savedErrno;
}

QString SignalName(int signal)
{
    switch (signal)
    {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        case SIGINT:
            return QStringLiteral("SIGINT");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}
} // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CQuitSignals::OnSignalArrived);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int quitSignal : kQuitSignals)
        sigaddset(&action.sa_mask, quitSignal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
    {
        // A signal the starter chose to ignore (nohup, a background job's SIGINT) stays ignored.
        if (::sigaction(kQuitSignals[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN)
            continue;
        g_taken[i] = ::sigaction(kQuitSignals[i], &action, nullptr) == 0;
    }
    m_installed = true;
}

CQuitSignals::~CQuitSignals()
{
    if (!m_installed)
        return;
    RestorePreviousActions();
    g_taken.fill(false);
    g_quitRequest = QuitNotRequested;
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CQuitSignals::OnSignalArrived()
{
    unsigned char number = 0;
    // The handler writes once, for the first signal; those sent with it are folded into it.
    if (::read(g_pipe[0], &number, 1) != 1)
        return;
    QTimer::singleShot(kTogetherWithinMs, this, [this, number] {
        // Before the request is logged: whoever sees the line and signals again ends Kiv at once.
        g_quitRequest = QuitRequestTakenUp;
        emit QuitRequested(SignalName(number));
    });
}
} // namespace KivGui
