// Kiv itself (its main is compiled in), with a person at its window who, once the window is up, starts a chip
// erase of one module's flash: the module whose family KIV_ERASE_MODULE names. For the tests of how Kiv ends
// while an operation runs (ProcessEndTests.cpp), which wait for Kiv's own log lines; this adds two: when two
// threads run exit() at once, and when the window's thread is held (below).
#include "PersonAtTheWindow.h"

#include <QCoreApplication>
#include <QQuickItem>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
// On a busy machine exit() takes its time, and another thread that sees the display go may call exit() beside
// it; two threads that run the exit handlers at once free their lists twice. The first handler that exit()
// runs holds its thread a while (until a second exit() shows, or half a second has passed), so that such a
// second exit() meets the first whatever the machine's load; the next handler says so when it runs on another
// thread. Both are registered once Kiv runs, so that they run before Kiv's own.
std::atomic<bool> g_firstExitHeld{false};
std::thread::id g_firstExitThread;
std::atomic<bool> g_secondExitSeen{false};
const char kTwoExits[] = "exit() runs on two threads at once\n";

void HoldTheFirstExit()
{
    // Kiv's own end, once main has let the application object go: nothing else runs to meet.
    if (QCoreApplication::instance() == nullptr)
        return;
    g_firstExitThread = std::this_thread::get_id();
    g_firstExitHeld = true;
    for (int waited = 0; waited < 50 && !g_secondExitSeen; ++waited)
        ::usleep(10000);
}

void ReportASecondExit()
{
    if (g_firstExitHeld && g_firstExitThread != std::this_thread::get_id())
    {
        g_secondExitSeen = true;
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kTwoExits, sizeof kTwoExits - 1);
    }
}

void WatchForTwoExits()
{
    std::atexit(&ReportASecondExit);
    std::atexit(&HoldTheFirstExit);
}

bool EraseTheChip(CWindowDriver& driver, const QString& module)
{
    QQuickItem* view = driver.OpenView(module, "SPI Flash Configuration", "spiFlashConfigurationView");
    if (view == nullptr || !driver.Choose(driver.Find("operationSelector", view), "Erase"))
        return false;
    auto* page = driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
    return page != nullptr && driver.Click(driver.Find("fullChipButton", page)) &&
           driver.Click(driver.Find("eraseButton", page));
}

// With KIV_HOLD_WINDOW_MS, the window's thread is held that long once the erase shows, as a long layout or a
// slow display holds it; Kiv's log says so first.
void HoldTheWindowOnceTheEraseShows(CWindowDriver& driver)
{
    const int holdMs = qEnvironmentVariableIntValue("KIV_HOLD_WINDOW_MS");
    if (holdMs <= 0)
        return;
    if (driver.Find("progressOverlay") == nullptr)
        qFatal("The person at the window saw no erase");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [holdMs] {
            static const char kHeld[] = "The window is held\n";
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kHeld, sizeof kHeld - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        },
        Qt::QueuedConnection);
}

void StartTheErase()
{
    WatchForTwoExits();
    if (!EraseTheChip(PersonAtTheWindow(), qEnvironmentVariable("KIV_ERASE_MODULE")))
        qFatal("The person at the window could not start the erase");
    HoldTheWindowOnceTheEraseShows(PersonAtTheWindow());
}

// When the application object is made: the person acts once Kiv runs its event loop.
void ArrangeTheErase()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &StartTheErase, Qt::QueuedConnection);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArrangeTheErase)
