#pragma once
// The window as the program shows it, built on an application object: what main does between creating the
// application and running its event loop, apart from the desktop services (one instance, crash reports).
// A test that must share the process with the window builds it the same way.

class CKivApplication;
class QQmlApplicationEngine;

namespace KivGui
{
// The title of the main window; another start looks for the first by it.
extern const char* const kMainWindowTitle;

// The organisation and application names and the version, which the settings store and the command line
// read. Needs no application object.
void SetApplicationIdentity();

// Sets the window icon, registers the window's QML types, publishes the application's models and objects to
// the engine, loads the main window, wires it to the application and the worker thread, and arms the start-up
// update check and the first enumeration. False when the window cannot be loaded.
bool ShowMainWindow(CKivApplication& application, QQmlApplicationEngine& engine);
} // namespace KivGui
