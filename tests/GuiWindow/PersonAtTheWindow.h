#pragma once
// The person at the window of a Kiv that runs its own main (the programs that the process tests start): once
// Kiv runs its event loop, the window is found, waited for until it shows and has the keyboard, and driven as
// a person drives it. Anything the person cannot do ends the program with a message.
#include "WindowDriver.h"

#include "Application/KivMainWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest>

// The driver of Kiv's main window, made at the first call and kept for the process, as the window is.
inline CWindowDriver& PersonAtTheWindow()
{
    static CWindowDriver* const driver = [] {
        QQuickWindow* window = nullptr;
        for (QWindow* each : QGuiApplication::topLevelWindows())
            if (each->title() == KivGui::kMainWindowTitle)
                window = qobject_cast<QQuickWindow*>(each);
        // The X server shows the window and gives it the keyboard in its own time, seconds on a busy machine.
        if (window == nullptr || !QTest::qWaitForWindowExposed(window, CWindowDriver::kWaitBoundMs))
            qFatal("The person at the window found no window");
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window, CWindowDriver::kWaitBoundMs))
            qFatal("The window did not take the keyboard");
        return new CWindowDriver(*window, QDir::tempPath());
    }();
    return *driver;
}
