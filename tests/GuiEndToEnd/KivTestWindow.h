#pragma once
// The Kiv window in a test's process, as main builds it. Its settings, logs and remembered values go to a
// folder of their own, never to the user's: the window opens at the top left at its default size, and the
// start-up update check fails at once (nothing listens on port 1) and, as at any start without a network,
// shows nothing.

#include <QObject>
#include <functional>
#include <memory>

class CKivApplication;
class QQuickWindow;
class QTemporaryDir;

// Points the settings, data and app-data folders of this process below `home`; false when the settings
// cannot be written there.
bool UsePrivateKivHome(const QTemporaryDir& home);

// Shows the window of `application`, makes the test object with `makeCases` before the window first spins
// its event loop (so that a driver in it sees every view the application asks for), runs its cases once the
// window is shown and has the keyboard, then `afterCases`, and stops the worker. Gives the cases' status; 1
// when the window cannot be shown.
int RunOnKivWindow(CKivApplication& application,
                   const std::function<std::unique_ptr<QObject>(QQuickWindow& window)>& makeCases,
                   const std::function<void()>& afterCases = {});
