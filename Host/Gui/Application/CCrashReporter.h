#pragma once

#include <QString>

namespace KivGui
{
// On a fatal signal, writes a crash report (signal, version, backtrace) to a file in a local folder, then
// lets the signal end the process as it would have. Nothing is sent anywhere.
class CCrashReporter
{
public:
    // Returns false when the folder cannot be made; the program then runs without crash reports.
    static bool Install(const QString& reportFolder, const QString& applicationVersion);
    static void Uninstall();
};
} // namespace KivGui
