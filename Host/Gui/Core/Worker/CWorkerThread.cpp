#include "Gui/Worker/CWorkerThread.h"

#include "Gui/Worker/CProcessEnd.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace
{
// Worker threads started and not yet stopped.
std::atomic<int> g_runningWorkers{0};

// Runs when exit() is called, after the static objects made since the first worker started have gone (the
// libraries' own state is never destroyed) and before any made earlier.
void EndProcessBesideRunningWorker(int status, void*)
{
    if (g_runningWorkers.load() == 0)
        return;
    CProcessEnd::EndNow(status);
}
} // namespace

CWorkerThread::~CWorkerThread()
{
    Stop();
}

void CWorkerThread::Start()
{
    static std::once_flag exitHandled;
    std::call_once(exitHandled, [] { ::on_exit(EndProcessBesideRunningWorker, nullptr); });
    if (!m_started)
        ++g_runningWorkers;
    m_started = true;
    start(QThread::InheritPriority);
}

void CWorkerThread::Stop()
{
    quit();
    wait();
    if (m_started)
        --g_runningWorkers;
    m_started = false;
}
