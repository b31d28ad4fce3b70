/*
 * Names the application and builds its main window on a CKivApplication and a QML engine that the
 * caller owns. ShowMainWindow works in a fixed order: QML types and context properties first, then
 * the load that uses them, then the wiring of the loaded window, and last the two delayed start-up
 * jobs.
 */
#include "KivMainWindow.h"

#include "CKivApplication.h"
#include "Gui/Input/CKeyRepeatFilter.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "Plugins/QmlPlugins.h"
#include "Views/ViewResources.h"
#include "Window/WindowResources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <QtQml>

namespace KivGui
{
const char* const kMainWindowTitle = "Velmorant Kiv 2.2 Beta";

namespace
{
// The program's resources and QML modules are there before main runs.
const bool g_resourcesRegistered = []() {
    RegisterWindowResources();
    RegisterViewResources();
    ImportQmlPlugins();
    return true;
}();
} // namespace

void SetApplicationIdentity()
{
    QCoreApplication::setOrganizationName("Velmorant");
    QCoreApplication::setOrganizationDomain("velmorant.com");
    QCoreApplication::setApplicationName("Kiv");
    QCoreApplication::setApplicationVersion(QString("%1.%2.%3.%4").arg(2).arg(2).arg(1).arg(0));
}

bool ShowMainWindow(CKivApplication& application, QQmlApplicationEngine& engine)
{
    QGuiApplication::setWindowIcon(QIcon(":/images/KivIcon.svg"));
    application.installEventFilter(new CKeyRepeatFilter(&application));
    qmlRegisterType<CProgrammedModulesTableModel>("CustomComponents", 1, 0, "ModuleListTableModel");
    qmlRegisterType<CModulePropertiesTableModel>("CustomComponents", 1, 0, "ModulePropertiesTableModel");
    qmlRegisterType<CActionListModel>("CustomComponents", 1, 0, "ActionListModel");
    qmlRegisterType<CNotificationIcon>("CustomEnums", 1, 0, "NotificationIcon");

    // These names are looked up by the QML as it loads, so they must be set before engine.load,
    // and renaming one means changing the QML too.
    QQmlContext* context = engine.rootContext();
    context->setContextProperty("mainWindowName", QString(kMainWindowTitle));
    context->setContextProperty("connectedModuleListModel", application.ModulesModel());
    context->setContextProperty("modulePropertiesListModel", application.PropertiesModel());
    context->setContextProperty("actionListModel", application.ActionModel());
    context->setContextProperty("appAccess", &application);
    CKivApplication::SetSelectionContextDefaults(engine);

    engine.load(QUrl("qrc:///MainApplicationWindow.qml"));
    // Needs the loaded window, and on failure returns before the timers below are armed.
    if (!application.AttachQmlEngine(&engine))
        return false;

    CKivApplication* app = &application;
    // Both timers need the event loop, so they fire only after this function has returned and the
    // loop runs. With the application as context object, neither fires once it is gone.
    QTimer::singleShot(100, app, &CKivApplication::CheckForUpdatesOnStartup);
    QTimer::singleShot(100, app, [app]() {
        // The call is queued to the enumerator's own thread, so the GUI thread doesn't wait for
        // it. The method is found by its name at run time; a rename would not be caught by the
        // compiler.
        QMetaObject::invokeMethod(app->Enumerator(), "EnumerateModules", Qt::QueuedConnection);
    });
    return true;
}
} // namespace KivGui
