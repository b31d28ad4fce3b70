#pragma once
// The Kiv window built in a test's process as main builds it, over libKivLib.so and the demo bench installed
// in virtual time. Settings, logs and the files of the cases go to a folder of their own, never to the
// user's; the window opens at the top left at its default size.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QQuickWindow;

namespace Simulator
{
class CBench;
}

// Makes the test object with `makeCases` before the window first spins its event loop (so that a driver in it
// sees every view the application asks for), runs its cases once the window is shown, and gives their
// status; 1 when the window cannot be shown.
int RunOnDemoBenchWindow(
    int argc, char** argv,
    const std::function<std::unique_ptr<QObject>(QQuickWindow& window, Simulator::CBench& bench,
                                                 const QString& filesFolder)>& makeCases);
