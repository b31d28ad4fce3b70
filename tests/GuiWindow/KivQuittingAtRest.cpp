// Kiv itself (its main is compiled in), with a person at its window who, once the window has listed the
// demo bench's modules, quits the way KIV_QUIT_BY names: "Ctrl+Q", "close" (the window's close button, as the
// window manager asks) or "SIGTERM" (as a session manager asks). For the tests of what a quit leaves behind
// (QuitTests.cpp).
#include "PersonAtTheWindow.h"

#include <QCoreApplication>

#include <csignal>
#include <unistd.h>

namespace
{
void Quit()
{
    CWindowDriver& person = PersonAtTheWindow();
    QQuickWindow* window = &person.Window();
    // The enumeration has ended: the window is at rest.
    if (person.FindText("Brenna RD8") == nullptr)
        qFatal("The window did not list the bench's modules");
    const QString way = qEnvironmentVariable("KIV_QUIT_BY");
    if (way == "Ctrl+Q")
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    else if (way == "close")
        window->close();
    else if (way == "SIGTERM")
        ::kill(::getpid(), SIGTERM);
    else
        qFatal("KIV_QUIT_BY names no way to quit");
}

// When the application object is made: the person acts once Kiv runs its event loop.
void ArrangeTheQuit()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &Quit, Qt::QueuedConnection);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(ArrangeTheQuit)
