#pragma once
// The window program's application object: it wires the main window to the enumerator and the module
// channels on the worker thread, reacts to module and action selection, and runs the update check.

#include "CUpdateChecker.h"
#include "Gui/Models/CActionListModel.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CProgrammedModulesTableModel.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>

class CModuleChannel;
class CModuleEnumerator;
class CWorkerThread;
class QQmlApplicationEngine;

class CKivApplication : public QApplication
{
    Q_OBJECT

public:
    CKivApplication(int& argc, char** argv);
    ~CKivApplication() override;

    CProgrammedModulesTableModel* ModulesModel() { return &m_modulesModel; }
    CModulePropertiesTableModel* PropertiesModel() { return &m_propertiesModel; }
    CActionListModel* ActionModel() { return &m_actionModel; }
    CModuleEnumerator* Enumerator() { return m_enumerator.get(); }

    // Connects the loaded window to this object and to the enumerator and starts the worker thread.
    // False when the window is missing what the program needs.
    bool AttachQmlEngine(QQmlApplicationEngine* engine);

    // Stops the worker thread after its running call; the enumerator and the channel go with it.
    void StopWorker();

    // Quits as the window's own quit does (Ctrl+Q, closing it): after the running operation, if any.
    void RequestQuit();

    // True while an enumeration or an operation runs, until the window has been told that it has ended.
    // No module or action is selected and no channel opened meanwhile, whatever asks for it.
    bool IsOperationOrEnumerationRunning() const;

    // The context properties that change with each selection, at their empty values, so that views reading
    // them before the first selection see empty texts rather than undefined names.
    static void SetSelectionContextDefaults(QQmlApplicationEngine& engine);

    Q_INVOKABLE void callMe();

signals:
    void SetRightPaneSource(QVariant source);
    // Once for each module selection and each loaded view, when what it asks for has been done (or refused):
    // the window's view takes input only once all it reported have been answered.
    void ViewConnectionSettled();

public slots:
    void CheckForUpdatesOnStartup();
    void CheckForUpdatesManually();
    void EnumerateModules();
    void SelectedModuleChanged(int rowIndex);
    void ActionPanelSelectionChanged(int index);
    void ActionAreaLoaded();
    void EnableDiagnostics();
    // Another start asked this one to come to the front.
    void BringWindowToFront();

private:
    void StartUpdateCheck(bool manual);
    void OnUpdateCheckFinished(KivGui::CUpdateChecker::EResult result, const QString& newestVersion,
                               const QString& detail);
    void ConnectModuleChannelToOverlay(CModuleChannel* channel);
    void PublishModule(const ModuleInfo_t& module);
    void SetContextProperty(const char* name, const QVariant& value);

    QQmlApplicationEngine* m_engine = nullptr;
    QPointer<QObject> m_rootWindow;
    std::unique_ptr<CModuleEnumerator> m_enumerator;
    CModuleChannel* m_channel = nullptr;
    CProgrammedModulesTableModel m_modulesModel;
    CModulePropertiesTableModel m_propertiesModel;
    CActionListModel m_actionModel;
    std::int32_t m_selectedAction = 0;
    CWorkerThread* m_workerThread = nullptr;
    std::uint8_t m_selectedModule = 0xFF;
    // Operations whose overlay has been shown and not yet hidden, as the window sees them.
    int m_operationsShown = 0;
    KivGui::CUpdateChecker* m_updateChecker = nullptr;
    // A person asked for the running update check: its answer is shown whatever it is.
    bool m_updateCheckAsked = false;

    QStringList m_alteraBitstreamFilters;
    QStringList m_xilinxBitstreamFilters;
    QStringList m_alteraFlashImageFilters;
    QStringList m_xilinxFlashImageFilters;
};
