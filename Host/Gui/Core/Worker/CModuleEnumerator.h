#pragma once
// Finds the attached modules (on the worker thread) and opens the selected one (on the GUI thread). The
// models it fills are GUI-thread objects: the worker hands them its changes instead of touching them.

#include "Gui/CoreLibApi/ModuleEnumeratorApi.h"
#include "KivLib.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CActionListModel;
class CModuleChannel;
class CModulePropertiesTableModel;
class CProgrammedModulesTableModel;

class CModuleEnumerator : public QObject
{
    Q_OBJECT
public:
    CModuleEnumerator(CProgrammedModulesTableModel* modulesModel,
                      CModulePropertiesTableModel* propertiesModel, CActionListModel* actionListModel,
                      QObject* parent = nullptr);
    ~CModuleEnumerator() override;

    // GUI thread. Gives the channel the module of `row` (of the last enumeration) and the core library's
    // channel on it, then fills the properties model. Does nothing for a row beyond the last enumeration.
    // Never waits for an enumeration: while one runs, the channel is left unopened and says so. True when
    // the library channel was created.
    bool OpenModuleChannel(unsigned row, CModuleChannel* channel);

    // The number of modules of the last enumeration; from any thread.
    std::uint8_t GetModuleCount() const { return m_moduleCount.load(); }
    // From any thread: true from the start of an enumeration until its rows are handed to the GUI thread.
    bool IsEnumerating() const { return m_enumerating.load(); }

signals:
    void EnumerationInProgress(QVariant message);
    void EnumerationComplete();
    // After EnumerationComplete, when the enumeration failed or a bridge could not be searched: what failed,
    // for the result overlay.
    void ShowNotificationOverlay(QVariant icon, QVariant caption, QVariant message);

public slots:
    // Worker thread. Requests that arrive while it runs are answered by its result and dropped.
    void EnumerateModules();

private:
    std::shared_ptr<KivLib::ModuleEnumeratorApi> m_api;
    KIVLIB_RESULT m_createStatus = KIVLIB_SUCCESS;
    CProgrammedModulesTableModel* m_modulesModel;
    CModulePropertiesTableModel* m_propertiesModel;
    CActionListModel* m_actionListModel;
    // Held by whichever thread uses m_api, so that the core library never sees the enumerator from two
    // threads at once.
    std::mutex m_apiMutex;
    std::atomic<std::uint8_t> m_moduleCount{0};
    std::atomic<bool> m_enumerating{false};
};
