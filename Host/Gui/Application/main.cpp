// Kiv: the window program.
#include "AppDataFolder.h"
#include "CCommandLine.h"
#include "CCrashReporter.h"
#include "CKivApplication.h"
#include "CQuitSignals.h"
#include "CSingleInstance.h"
#include "DisplayLoss.h"
#include "KivLib.h"
#include "KivMainWindow.h"
#include "SystemLibraryLeaks.h"

#include <QDebug>
#include <QQmlApplicationEngine>

namespace
{
// A second start ends with this status after asking the first to come to the front.
constexpr int kSecondInstanceExitCode = 255;
} // namespace

int main(int argc, char** argv)
{
    // Help and version are answered before anything starts, so that asking for them costs nothing.
    KivGui::SetApplicationIdentity();
    KivGui::CCommandLine::AnswerHelpAndVersion(argc, argv);

    // Start-up fails rather than run a second copy: the first gets the request to come to the front.
    auto application = std::make_unique<CKivApplication>(argc, argv);
    KivGui::EndKivOnceWhenTheDisplayIsLost();
    KivGui::CSingleInstance singleInstance(KivGui::CSingleInstance::DefaultLockFolder(),
                                           KivGui::CSingleInstance::DefaultServerName());
    if (!singleInstance.Claim())
        return kSecondInstanceExitCode;
    // A session manager at logout or a terminal asks to end as a person does with Ctrl+Q: a running operation
    // is not cut off, and Kiv ends as it always does (the lock above is let go).
    auto quitSignals = std::make_unique<KivGui::CQuitSignals>();
    QObject::connect(quitSignals.get(), &KivGui::CQuitSignals::QuitRequested, application.get(),
                     [&application](const QString& signalName) {
                         qDebug().noquote() << "Quit requested by" << signalName;
                         application->RequestQuit();
                     });

    auto engine = std::make_unique<QQmlApplicationEngine>();

    KivGui::CCommandLine commandLine;
    commandLine.Process(*application);
    if (commandLine.DiagnosticsRequested())
    {
        KivLib_EnableDiagnosticLogging(7);
        qDebug() << "Diagnostic logging enabled";
    }

    if (!KivGui::ShowMainWindow(*application, *engine))
    {
        qCritical("Kiv could not load its main window.");
        return 1;
    }
    QObject::connect(&singleInstance, &KivGui::CSingleInstance::ActivationRequested, application.get(),
                     &CKivApplication::BringWindowToFront);

    if (!KivGui::CCrashReporter::Install(KivGui::KivAppDataFolder() + "/crashes",
                                         application->applicationVersion()))
        qDebug() << "Crash reports cannot be written below" << KivGui::KivAppDataFolder();
    qDebug() << "Kiv is running";

    const int exitCode = application->exec();
    KivGui::KeepSystemLibrariesLoaded();

    KivGui::CCrashReporter::Uninstall();
    // The worker finishes its running call before the window and the models it reports to go.
    application->StopWorker();
    quitSignals.reset();
    engine.reset();
    application.reset();
    return exitCode;
}
