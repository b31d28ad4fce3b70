#include "DemoBenchWindow.h"

#include "Application/CKivApplication.h"
#include "Application/KivMainWindow.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

int RunOnDemoBenchWindow(
    int argc, char** argv,
    const std::function<std::unique_ptr<QObject>(QQuickWindow& window, Simulator::CBench& bench,
                                                 const QString& filesFolder)>& makeCases)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QDir(home.path()).mkpath("config/Velmorant");
    QDir(home.path()).mkpath("files");
    QFile settings(home.filePath("config/Velmorant/Kiv.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    // The window at the top left; the start-up update check fails at once (nothing listens on port 1) and,
    // as at any start without a network, shows nothing.
    settings.write("[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n");
    settings.close();
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("APPDATA", home.filePath("appdata").toUtf8());
    qunsetenv("KIV_BENCH");

    TestSupport::CBenchFixture bench(TestSupport::CBenchFixture::EInstall::Later);
    bench.addBenchFile(Os::programFolder() + "/settings/DemoBench.json");
    bench.install();

    CKivApplication application(argc, argv);
    KivGui::SetApplicationIdentity();
    int status = 1;
    {
        QQmlApplicationEngine engine;
        if (!KivGui::ShowMainWindow(application, engine))
            return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (window == nullptr)
            return 1;
        const std::unique_ptr<QObject> cases = makeCases(*window, bench.bench(), home.filePath("files"));
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
        // A person types into the window that has the keyboard. Without it the first click only asks the
        // display to activate the window, and the keys typed meanwhile go nowhere.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return 1;
        status = QTest::qExec(cases.get(), application.arguments());
        application.StopWorker();
    }
    return status;
}
