#include "DemoBenchWindow.h"
#include "PrivateKivHome.h"

#include "Application/CKivApplication.h"
#include "Application/KivMainWindow.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"

#include <QDir>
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
    if (!UsePrivateKivHome(home) || !QDir(home.path()).mkpath("files"))
        return 1;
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
