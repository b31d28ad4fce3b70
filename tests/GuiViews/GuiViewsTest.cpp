// QML cases of the views (tst_*.qml beside this file), run by the quick test runner under a display.
#include "ViewsTestSupport.h"

#include "Plugins/QmlPlugins.h"
#include "Views/ViewResources.h"
#include "Window/WindowResources.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

// The runner finds these slots by name through the meta-object, so their names and signatures must
// stay. The application slot runs once, before any engine exists; the engine slot runs for each
// QML test file.
class CViewsTestSetup : public QObject
{
    Q_OBJECT
public slots:
    // The environment variable must be set before the first QSettings is made, because Qt works
    // out the settings path from it.
    void applicationAvailable()
    {
        // The per-user settings of these runs go to a folder of their own, never to the user's.
        qputenv("XDG_CONFIG_HOME", m_configFolder.path().toUtf8());
        // CViewsTestSupport makes its QSettings without arguments, which then take their file from
        // these two names.
        QCoreApplication::setOrganizationName("Velmorant");
        QCoreApplication::setApplicationName("Kiv");
        KivGui::ImportQmlPlugins();
        KivGui::RegisterWindowResources();
        KivGui::RegisterViewResources();
    }

    // Each engine starts with these values again, whatever an earlier file changed through
    // testSupport. Files in the data folder and stored settings do carry over.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQmlContext* context = engine->rootContext();
        context->setContextProperty("currentModuleFamily", "Tolva 1");
        context->setContextProperty("currentModuleSerialNumber", "SIM-0001");
        context->setContextProperty("moduleType", "FPGA");
        context->setContextProperty("bitstreamFileFilters",
                                    QStringList{"Bitstream files (*.bit)", "All files (*)"});
        context->setContextProperty("flashImageFileFilters",
                                    QStringList{"Flash images (*.bin)", "All files (*)"});
        context->setContextProperty("baseboardType", "");
        context->setContextProperty("baseboardHardwareRevision", "");
        context->setContextProperty("systemControllerFirmwareVersion", "");
        // The engine is the parent and deletes the object.
        context->setContextProperty("testSupport",
                                    new CViewsTestSupport(engine, m_dataFolder.path(), KIV_SCREENSHOT_DIR));
    }

private:
    QTemporaryDir m_configFolder;
    QTemporaryDir m_dataFolder;
};

QUICK_TEST_MAIN_WITH_SETUP(GuiViews, CViewsTestSetup)

#include "GuiViewsTest.moc"
