#include "CQuitSignals.h"

#include <QSocketNotifier>
#include <array>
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

// A signal handler may only write: it hands the signal's number to the event loop through this pipe.
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kQuitSignals.size()> g_previous;
std::array<bool, kQuitSignals.size()> g_taken{};

void RestorePreviousActions()
{
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        if (g_taken[i])
            ::sigaction(kQuitSignals[i], &g_previous[i], nullptr);
}

void OnQuitSignal(int signal)
{
    const int savedErrno = errno;
    // The next one ends Kiv at once, as it would have without us.
    RestorePreviousActions();
    const auto number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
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
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CQuitSignals::OnSignalArrived()
{
    unsigned char number = 0;
    // Only the first signal is handled here; a second one has ended the process.
    while (::read(g_pipe[0], &number, 1) == 1)
        emit QuitRequested(SignalName(number));
}
} // namespace KivGui
