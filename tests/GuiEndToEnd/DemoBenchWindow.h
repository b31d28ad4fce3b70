#pragma once
// The Kiv window built in a test's process as main builds it, over libKivLib.so and the demo bench installed
// in virtual time. Settings, logs and the files of the cases go to a folder of their own, never to the
// user's; the window opens at the top left at its default size.

#include <QString>
#include <QStringList>
#include <functional>

class QQuickWindow;

namespace Simulator
{
class CBench;
}

// Runs `cases` once the window is shown, and gives its status; 1 when the window cannot be shown.
int RunOnDemoBenchWindow(
    int argc, char** argv,
    const std::function<int(QQuickWindow& window, Simulator::CBench& bench, const QString& filesFolder,
                            const QStringList& arguments)>& cases);
