// Runs the window's QML test cases (tst_*.qml) with the window's resources and QML types available.
#include "Window/WindowResources.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class CQmlTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { KivGui::RegisterWindowResources(); }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Screenshots land in the build folder, beside the programs' folder.
        const QString screenshots =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../screenshots");
        QDir().mkpath(screenshots);
        engine->rootContext()->setContextProperty("screenshotFolder", QDir::cleanPath(screenshots));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(KivGuiWindow, CQmlTestSetup)

#include "QmlTestMain.moc"
