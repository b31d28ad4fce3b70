// Kiv: the window program.
#include "AppDataFolder.h"
#include "CCrashReporter.h"
#include "CKivApplication.h"
#include "CSingleInstance.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "KivLib.h"
#include "Plugins/QmlPlugins.h"
#include "Views/ViewResources.h"
#include "Window/WindowResources.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <QtQml>

namespace
{
const char* const kWindowTitle = "Velmorant Kiv 2.2 Beta";
// A second start ends with this status after asking the first to come to the front.
constexpr int kSecondInstanceExitCode = 255;

// The program's resources and QML modules are there before main runs.
const bool g_resourcesRegistered = []() {
    KivGui::RegisterWindowResources();
    KivGui::RegisterViewResources();
    KivGui::ImportQmlPlugins();
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    // Start-up fails rather than run a second copy: the first gets the request to come to the front.
    auto application = std::make_unique<CKivApplication>(argc, argv);
    KivGui::CSingleInstance singleInstance(KivGui::CSingleInstance::DefaultLockFolder(),
                                           KivGui::CSingleInstance::DefaultServerName());
    if (!singleInstance.Claim())
        return kSecondInstanceExitCode;

    auto engine = std::make_unique<QQmlApplicationEngine>();

    qmlRegisterType<CProgrammedModulesTableModel>("CustomComponents", 1, 0, "ModuleListTableModel");
    qmlRegisterType<CModulePropertiesTableModel>("CustomComponents", 1, 0, "ModulePropertiesTableModel");
    qmlRegisterType<CActionListModel>("CustomComponents", 1, 0, "ActionListModel");
    qmlRegisterType<CNotificationIcon>("CustomEnums", 1, 0, "NotificationIcon");

    QQmlContext* context = engine->rootContext();
    context->setContextProperty("mainWindowName", QString(kWindowTitle));
    context->setContextProperty("connectedModuleListModel", application->ModulesModel());
    context->setContextProperty("modulePropertiesListModel", application->PropertiesModel());
    context->setContextProperty("actionListModel", application->ActionModel());
    context->setContextProperty("appAccess", application.get());
    CKivApplication::SetSelectionContextDefaults(*engine);

    QCoreApplication::setOrganizationName("Velmorant");
    QCoreApplication::setOrganizationDomain("velmorant.com");
    QCoreApplication::setApplicationName("Kiv");
    QCoreApplication::setApplicationVersion(QString("%1.%2.%3.%4").arg(2).arg(2).arg(1).arg(0));
    QGuiApplication::setWindowIcon(QIcon(":/images/KivIcon.svg"));

    QCommandLineParser parser;
    parser.setApplicationDescription("Velmorant Kiv");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption diagnostics(
        QStringList{"d"},
        QCoreApplication::translate("enable-diagnostics", "Enable verbose diagnostics on startup"));
    parser.addOption(diagnostics);
    parser.process(*application);
    if (parser.isSet(diagnostics))
    {
        KivLib_EnableDiagnosticLogging(7);
        qDebug() << "Diagnostic logging enabled";
    }

    engine->load(QUrl("qrc:///MainApplicationWindow.qml"));
    if (!application->AttachQmlEngine(engine.get()))
    {
        qCritical("Kiv could not load its main window.");
        return 1;
    }
    QObject::connect(&singleInstance, &KivGui::CSingleInstance::ActivationRequested, application.get(),
                     &CKivApplication::BringWindowToFront);

    if (!KivGui::CCrashReporter::Install(KivGui::KivAppDataFolder() + "/crashes",
                                         application->applicationVersion()))
        qDebug() << "Crash reports cannot be written below" << KivGui::KivAppDataFolder();

    CKivApplication* app = application.get();
    QTimer::singleShot(100, app, &CKivApplication::CheckForUpdatesOnStartup);
    QTimer::singleShot(100, app, [app]() {
        QMetaObject::invokeMethod(app->Enumerator(), "EnumerateModules", Qt::QueuedConnection);
    });
    qDebug() << "Kiv is running";

    const int exitCode = application->exec();

    KivGui::CCrashReporter::Uninstall();
    // The worker finishes its running call before the window and the models it reports to go.
    application->StopWorker();
    engine.reset();
    application.reset();
    return exitCode;
}
