#include "CQuitSignals.h"

#include "Gui/Worker/CProcessEnd.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace KivGui
{
namespace
{
constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGHUP, SIGINT};

// Signals sent together reach Kiv a moment apart when the machine is busy: the sender, or the thread of Kiv
// that is to take the second, may wait that long for a processor. A person who signals again on purpose
// takes far longer. Counted from the first signal's arrival, not from when the event loop gets to it, which
// may take seconds on a busy machine.
constexpr std::int64_t kTogetherWithinNs = 250'000'000;

// When the first quit signal arrived, on the monotonic clock; kNoSignalYet before. Any thread of the process
// may run the handler, several at once, so the handler shares nothing with the others but this lock-free
// value and the pipes.
constexpr std::int64_t kNoSignalYet = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> g_firstArrival{kNoSignalYet};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the signal handler may use only lock-free atomics");

// A signal handler may only write: it hands the first signal's number to the event loop through one pipe,
// and a later signal's number to the thread that ends Kiv through the other.
int g_requestPipe[2] = {-1, -1};
int g_endPipe[2] = {-1, -1};
// Tells the ending thread that Kiv ends the normal way; no signal has this number.
constexpr unsigned char kNoEnd = 0;

std::array<struct sigaction, kQuitSignals.size()> g_previous;
std::array<bool, kQuitSignals.size()> g_taken{};

std::int64_t MonotonicNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Send(int fd, unsigned char number)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
}

void OnQuitSignal(int signal)
{
    const int savedErrno = errno;
    const std::int64_t arrival = MonotonicNowNs();
    std::int64_t first = kNoSignalYet;
    if (g_firstArrival.compare_exchange_strong(first, arrival))
        Send(g_requestPipe[1], static_cast<unsigned char>(signal));
    else if (arrival - first >= kTogetherWithinNs)
        Send(g_endPipe[1], static_cast<unsigned char>(signal));
    // Otherwise it came together with the first (a service manager sends SIGTERM and SIGHUP back to back):
    // one request.
    errno = savedErrno;
}

void RestorePreviousActions()
{
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i)
        if (g_taken[i])
            ::sigaction(kQuitSignals[i], &g_previous[i], nullptr);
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

void EndKivOnASignalSentOnPurpose()
{
    unsigned char number = kNoEnd;
    ssize_t got = 0;
    do
        got = ::read(g_endPipe[0], &number, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1 || number == kNoEnd)
        return;
    const std::string reason =
        ("Quit requested again by " + SignalName(number) + ": Kiv ends at once.").toStdString();
    CProcessEnd::EndBySignal(number, reason.c_str());
}

void ClosePipe(int (&pipe)[2])
{
    for (int& fd : pipe)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
} // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent)
{
    if (g_requestPipe[0] >= 0 || ::pipe2(g_requestPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The ending thread blocks on its end; the handler's end never does.
    if (::pipe2(g_endPipe, O_CLOEXEC) != 0 || ::fcntl(g_endPipe[1], F_SETFL, O_NONBLOCK) != 0)
    {
        ClosePipe(g_requestPipe);
        ClosePipe(g_endPipe);
        return;
    }
    m_ender = std::thread(&EndKivOnASignalSentOnPurpose);
    m_notifier = std::make_unique<QSocketNotifier>(g_requestPipe[0], QSocketNotifier::Read);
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
    Send(g_endPipe[1], kNoEnd);
    m_ender.join();
    g_firstArrival = kNoSignalYet;
    m_notifier.reset();
    ClosePipe(g_requestPipe);
    ClosePipe(g_endPipe);
}

void CQuitSignals::OnSignalArrived()
{
    unsigned char number = 0;
    // The handler writes once, for the first signal; those sent with it are folded into it.
    if (::read(g_requestPipe[0], &number, 1) != 1)
        return;
    // Taken up once those sent with it have had their time, and not before: a signal sent once the request
    // is logged always ends Kiv at once. A precise timer, as a coarse one may fire early.
    const std::int64_t leftNs = g_firstArrival.load() + kTogetherWithinNs - MonotonicNowNs();
    const int leftMs = leftNs > 0 ? static_cast<int>((leftNs + 999'999) / 1'000'000) : 0;
    QTimer::singleShot(leftMs, Qt::PreciseTimer, this,
                       [this, number] { emit QuitRequested(SignalName(number)); });
}
} // namespace KivGui
