/*
 * Prepares a private home, then installs the simulated bench, and only then builds the
 * application, whose window goes to the caller's factory together with the bench and the files
 * folder.
 */
#include "DemoBenchWindow.h"
#include "KivTestWindow.h"

#include "Application/CKivApplication.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"

#include <QDir>
#include <QTemporaryDir>

int RunOnDemoBenchWindow(
    int argc, char** argv,
    const std::function<std::unique_ptr<QObject>(QQuickWindow& window, Simulator::CBench& bench,
                                                 const QString& filesFolder)>& makeCases)
{
    // Declared before the bench and the application, so it is destroyed after them and its folder
    // outlasts both.
    QTemporaryDir home;
    if (!UsePrivateKivHome(home) || !QDir(home.path()).mkpath("files"))
        return 1;
    qunsetenv("KIV_BENCH");

    TestSupport::CBenchFixture bench(TestSupport::CBenchFixture::EInstall::Later);
    bench.addBenchFile(Os::programFolder() + "/settings/DemoBench.json");
    bench.install();

    CKivApplication application(argc, argv);
    return RunOnKivWindow(application, [&](QQuickWindow& window) {
        return makeCases(window, bench.bench(), home.filePath("files"));
    });
}
