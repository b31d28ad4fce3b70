// Kiv itself (its main is compiled in), with a person at its window who, once the window is up, starts a chip
// erase of one module's flash: the module whose family KIV_ERASE_MODULE names. For the tests of how Kiv ends
// while an operation runs (ProcessEndTests.cpp), which wait for Kiv's own log lines; this adds none.
#include "WindowDriver.h"

#include "Application/KivMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace
{
QQuickWindow* MainWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->title() == KivGui::kMainWindowTitle)
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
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

void StartTheErase()
{
    QQuickWindow* window = MainWindow();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window))
        qFatal("The person at the window found no window");
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        qFatal("The window did not take the keyboard");
    // Kept for the process: Kiv goes on running once the erase has started.
    static auto* const driver = new CWindowDriver(*window, QDir::tempPath());
    if (!EraseTheChip(*driver, qEnvironmentVariable("KIV_ERASE_MODULE")))
        qFatal("The person at the window could not start the erase");
}

// When the application object is made: the person acts once Kiv runs its event loop.
void ArrangeTheErase()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &StartTheErase, Qt::QueuedConnection);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArrangeTheErase)
