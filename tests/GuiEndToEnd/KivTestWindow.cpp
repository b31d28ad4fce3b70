#include "KivTestWindow.h"

#include "Application/CKivApplication.h"
#include "Application/KivMainWindow.h"
#include "WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

bool UsePrivateKivHome(const QTemporaryDir& home)
{
    if (!home.isValid() || !QDir(home.path()).mkpath("config/Velmorant"))
        return false;
    QFile settings(home.filePath("config/Velmorant/Kiv.conf"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n") < 0)
        return false;
    settings.close();
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("APPDATA", home.filePath("appdata").toUtf8());
    return true;
}

int RunOnKivWindow(CKivApplication& application,
                   const std::function<std::unique_ptr<QObject>(QQuickWindow& window)>& makeCases,
                   const std::function<void()>& afterCases)
{
    KivGui::SetApplicationIdentity();
    QQmlApplicationEngine engine;
    if (!KivGui::ShowMainWindow(application, engine))
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (window == nullptr)
        return 1;
    const std::unique_ptr<QObject> cases = makeCases(*window);
    // The X server shows the window and gives it the keyboard in its own time, seconds on a busy machine.
    if (!QTest::qWaitForWindowExposed(window, CWindowDriver::kWaitBoundMs))
        return 1;
    // A person types into the window that has the keyboard, and shortcuts reach only that window. Without it
    // the first click only asks the display to activate the window, and the keys typed meanwhile go nowhere.
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window, CWindowDriver::kWaitBoundMs))
        return 1;
    const int status = QTest::qExec(cases.get(), application.arguments());
    if (afterCases)
        afterCases();
    application.StopWorker();
    return status;
}
