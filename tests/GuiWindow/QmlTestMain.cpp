// Runs the window's QML test cases (tst_*.qml) with the window's resources and QML types available.
#include "Plugins/QmlPlugins.h"
#include "Window/WindowResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

class CQmlTestSetup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsFolder;

public slots:
    void applicationAvailable()
    {
        KivGui::RegisterWindowResources();
        KivGui::ImportQmlPlugins();
        // The window's settings go to a folder of the test run's own, never to the user's.
        QCoreApplication::setOrganizationName("Velmorant");
        QCoreApplication::setOrganizationDomain("velmorant.com");
        QCoreApplication::setApplicationName("KivWindowTests");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
    }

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
