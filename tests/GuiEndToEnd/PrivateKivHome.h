#pragma once
// Settings, logs and remembered values of a window under test go to a folder of their own, never to the
// user's: the window opens at the top left at its default size, and the start-up update check fails at once
// (nothing listens on port 1) and, as at any start without a network, shows nothing.

class QTemporaryDir;

// Points the settings, data and app-data folders of this process below `home`; false when the settings
// cannot be written there.
bool UsePrivateKivHome(const QTemporaryDir& home);
