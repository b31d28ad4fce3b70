/*
 * Selecting a module row opens a channel for it, publishes its data as context properties, fills
 * the action list and asks the window for the first action's view. Once the window reports that
 * view as loaded, the action's callback ties it to the channel. Signals between the window, this
 * object and the worker thread are queued, so each slot runs on its receiver's own thread.
 * AttachQmlEngine has to come before any selection, and StopWorker ends the worker before the
 * models it uses go away.
 */
#include "CKivApplication.h"

#include "AppDataFolder.h"
#include "Gui/Actions/ActionTable.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Models/NoticeLog.h"
#include "Gui/Worker/CModuleChannel.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "Gui/Worker/CWorkerThread.h"
#include "KivLib.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QWindow>

#include <utility>

namespace
{
// One name can stand under several codes that differ in revision, and the codes do not follow the
// revisions: "Brenna WN1" is revision 1 under 15, 2 under 30 and 3 under 28.
struct BaseboardName_t
{
    std::uint32_t code;
    const char* name;
    int hardwareRevision;
};

const BaseboardName_t kBaseboards[] = {{15, "Brenna WN1", 1}, {27, "Brenna+ WN1", 4}, {28, "Brenna WN1", 3},
                                       {29, "Tolva KT1", 2},  {30, "Brenna WN1", 2},  {31, "Tolva KT1", 1}};

// Returns a pointer into the static table, which the caller does not own, or null for a code that
// is not listed.
const BaseboardName_t* FindBaseboard(std::uint32_t code)
{
    for (const BaseboardName_t& board : kBaseboards)
        if (board.code == code)
            return &board;
    return nullptr;
}

// For character arrays that may be filled to the last byte without a terminator: the length stops
// at size, so a full field of 4 bytes gives 4 bytes of text and nothing behind it is read.
QString FixedText(const char* field, std::size_t size)
{
    return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, static_cast<uint>(size))));
}
} // namespace

// Members are initialised in the order of their declaration. The enumerator therefore gets the
// addresses of models that are not constructed yet, and its constructor may only keep them. The
// last filter list copies m_xilinxBitstreamFilters, which must stay declared before it.
CKivApplication::CKivApplication(int& argc, char** argv)
    : QApplication(argc, argv),
      m_enumerator(std::make_unique<CModuleEnumerator>(&m_modulesModel, &m_propertiesModel, &m_actionModel)),
      m_alteraBitstreamFilters{"Bitstream files (*.rpd)", "All files (*)"},
      m_xilinxBitstreamFilters{"Bitstream files (*.bit *.bin)", "All files (*)"},
      m_alteraFlashImageFilters{"Bitstream files (*.rbf *.img *.bin)", "All files (*)"},
      m_xilinxFlashImageFilters(m_xilinxBitstreamFilters)
{
}

// The worker has to end here, before the members are destroyed, because the enumerator and the
// channel hold pointers to the models.
CKivApplication::~CKivApplication()
{
    StopWorker();
}

// PublishModule sets the same names later, so a property added there needs its empty value here
// too.
void CKivApplication::SetSelectionContextDefaults(QQmlApplicationEngine& engine)
{
    QQmlContext* context = engine.rootContext();
    context->setContextProperty("currentModuleFamily", QString());
    context->setContextProperty("currentModuleSerialNumber", QString());
    context->setContextProperty("bitstreamFileFilters", QStringList());
    context->setContextProperty("flashImageFileFilters", QStringList());
    context->setContextProperty("moduleType", QString());
    context->setContextProperty("baseboardType", QString());
    context->setContextProperty("baseboardHardwareRevision", 0);
    context->setContextProperty("systemControllerFirmwareVersion", QString());
}

// Both failures return before anything is connected or the thread is started. The window must
// contain a child object named "actionsPanel".
bool CKivApplication::AttachQmlEngine(QQmlApplicationEngine* engine)
{
    m_engine = engine;
    m_workerThread = new CWorkerThread(this);
    m_enumerator->moveToThread(m_workerThread);

    if (engine->rootObjects().isEmpty())
        return false;
    // Held in a QPointer, which turns null when the window is destroyed; that is why later uses
    // test it first.
    m_rootWindow = engine->rootObjects().first();
    QObject* actionsPanel = m_rootWindow->findChild<QObject*>("actionsPanel");
    if (actionsPanel == nullptr)
        return false;

    // UniqueConnection keeps a repeated connect from running a slot twice for one signal. The cast
    // is needed because joining the two flags gives an int.
    const auto queued = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    // The window's signals and slots are found by name at run time, so a wrong name or signature
    // shows up only as a warning and a connection that does nothing.
    connect(m_rootWindow, SIGNAL(checkForUpdates()), this, SLOT(CheckForUpdatesManually()), queued);
    connect(m_rootWindow, SIGNAL(enableDiagnostics()), this, SLOT(EnableDiagnostics()), queued);
    // This signal has two receivers: this object forgets the selected row on the GUI thread, and
    // the enumerator's slot runs on the worker. Neither may count on the other having run first.
    connect(m_rootWindow, SIGNAL(enumerateModules()), this, SLOT(EnumerateModules()), queued);
    connect(m_rootWindow, SIGNAL(enumerateModules()), m_enumerator.get(), SLOT(EnumerateModules()), queued);
    connect(m_rootWindow, SIGNAL(selectedModuleChanged(int)), this, SLOT(SelectedModuleChanged(int)), queued);
    connect(actionsPanel, SIGNAL(selectionChanged(int)), this, SLOT(ActionPanelSelectionChanged(int)),
            queued);
    connect(m_rootWindow, SIGNAL(actionAreaLoaded()), this, SLOT(ActionAreaLoaded()), queued);
    connect(this, SIGNAL(SetRightPaneSource(QVariant)), m_rootWindow, SLOT(setRightPaneSource(QVariant)),
            queued);
    connect(this, SIGNAL(ViewConnectionSettled()), m_rootWindow, SLOT(viewConnectionSettled()), queued);
    connect(m_enumerator.get(), SIGNAL(EnumerationInProgress(QVariant)), m_rootWindow,
            SLOT(showOperationInProgressOverlay(QVariant)), queued);
    connect(m_enumerator.get(), SIGNAL(EnumerationComplete()), m_rootWindow, SLOT(enumerationComplete()),
            queued);
    connect(m_enumerator.get(), SIGNAL(ShowNotificationOverlay(QVariant, QVariant, QVariant)), m_rootWindow,
            SLOT(showNotificationOverlay(QVariant, QVariant, QVariant)), queued);

    // Started after the connections, so that no signal of the enumerator is emitted before the
    // window listens.
    m_workerThread->Start();
    qDebug() << "GUI thread = " << QThread::currentThread();
    qDebug() << "Enumerator thread = " << m_workerThread;
    return true;
}

void CKivApplication::StopWorker()
{
    // Makes a second call harmless, such as the destructor's after an earlier stop.
    if (m_workerThread == nullptr)
        return;
    m_workerThread->Stop();
    // The thread has ended: what lived on it is deleted here, after its last call.
    delete m_channel;
    m_channel = nullptr;
    // The enumerator goes before the thread object it was moved to.
    m_enumerator.reset();
    delete m_workerThread;
    m_workerThread = nullptr;
}

// The window decides when to end, as it knows of the running operation; without a window there is
// nothing to wait for, and the program quits directly.
void CKivApplication::RequestQuit()
{
    if (m_rootWindow == nullptr)
    {
        quit();
        return;
    }
    QMetaObject::invokeMethod(m_rootWindow, "requestQuit");
}

// The null tests matter because there is no channel before the first selection, and neither
// channel nor enumerator after StopWorker.
bool CKivApplication::IsOperationOrEnumerationRunning() const
{
    // The channel's own flag covers an operation whose overlay has not reached the window yet, the count
    // one whose end has not: its result is still on the way and belongs to the module selected now.
    return (m_enumerator && m_enumerator->IsEnumerating()) ||
           (m_channel != nullptr && m_channel->IsOperationRunning()) || m_operationsShown > 0;
}

void CKivApplication::callMe()
{
    qDebug() << "CallMe!";
}

void CKivApplication::CheckForUpdatesOnStartup()
{
    StartUpdateCheck(false);
}

void CKivApplication::CheckForUpdatesManually()
{
    StartUpdateCheck(true);
}

void CKivApplication::StartUpdateCheck(bool manual)
{
    // Made at the first check and used again for later ones, so its signal is connected just once.
    if (m_updateChecker == nullptr)
    {
        const QVersionNumber version = QVersionNumber::fromString(applicationVersion());
        m_updateChecker = new KivGui::CUpdateChecker(version, this);
        connect(m_updateChecker, &KivGui::CUpdateChecker::CheckFinished, this,
                &CKivApplication::OnUpdateCheckFinished);
    }
    // A request by hand is kept until a result arrives. When a person asks while the start-up
    // check is still running, false || true gives true and that answer is shown; an automatic
    // check cannot clear the flag.
    m_updateCheckAsked = m_updateCheckAsked || manual;
    const QSettings settings;
    const QUrl feed(settings.value("Updates/FeedUrl", KivGui::CUpdateChecker::kDefaultFeedUrl).toString());
    const QString trusted = settings.value("Updates/TrustedCertificates").toString();
    m_updateChecker->Check(feed, trusted);
}

void CKivApplication::OnUpdateCheckFinished(KivGui::CUpdateChecker::EResult result,
                                            const QString& newestVersion, const QString& detail)
{
    qDebug() << "Update check:" << result << newestVersion << detail;
    // Read and cleared in one step, before any return, so that the next automatic check starts out
    // silent again.
    const bool manual = std::exchange(m_updateCheckAsked, false);
    if (m_rootWindow == nullptr)
        return;
    QVariant icon;
    QString caption;
    QString message;
    switch (result)
    {
        // Shown for automatic checks too; the other two results return early unless a person
        // asked.
        case KivGui::CUpdateChecker::UpdateAvailable:
            icon = CNotificationIcon::NotificationIcon_Info;
            caption = "Update available";
            message = QString("Kiv %1 is available; this is Kiv %2. Download it from the maker's web site.")
                          .arg(newestVersion, applicationVersion());
            break;
        case KivGui::CUpdateChecker::UpToDate:
            if (!manual)
                return;
            icon = CNotificationIcon::NotificationIcon_OK;
            caption = "Kiv is up to date";
            message = QString("Kiv %1 is the newest version.").arg(applicationVersion());
            break;
        case KivGui::CUpdateChecker::CheckFailed:
            // At start-up a missing network is no news worth a notification.
            if (!manual)
                return;
            icon = CNotificationIcon::NotificationIcon_Warning;
            caption = "Update check failed";
            message = "Checking for updates failed with the error:\n\n" + detail;
            break;
    }
    // Logged now: the window shows it only once any result has been dismissed, and Kiv may end before.
    NoticeLog::Write(QStringLiteral("Update check result"), caption, message);
    QMetaObject::invokeMethod(m_rootWindow, "showNotice", Qt::QueuedConnection, Q_ARG(QVariant, icon),
                              Q_ARG(QVariant, caption), Q_ARG(QVariant, message));
}

// Row numbers may mean other modules after an enumeration, so the next selection counts as new
// even for the same row. The old channel stays until that selection replaces it.
void CKivApplication::EnumerateModules()
{
    qDebug() << "CKivApplication::EnumerateModules received";
    m_selectedModule = 0xFF;
}

void CKivApplication::EnableDiagnostics()
{
    // The app-data folder as the core library's logs have it, with the window's own folder below it.
    const QString path = KivGui::KivAppDataFolder() + "/logs/%D-%T.log";
    // The converted path exists only until this call returns.
    KivLib_EnableDiagnosticLoggingCustomFilePath(7, path.toUtf8().constData());
}

// Does nothing until AttachQmlEngine has set the engine.
void CKivApplication::SetContextProperty(const char* name, const QVariant& value)
{
    if (m_engine != nullptr)
        m_engine->rootContext()->setContextProperty(name, value);
}

// Replaces the channel and everything shown for the old module. A refused, repeated or
// out-of-range row leaves the current selection as it is.
void CKivApplication::SelectedModuleChanged(int rowIndex)
{
    qDebug() << "CKivApplication::SelectedModuleChanged called, table row index" << rowIndex;
    // Also when the selection changes nothing; when it opens a channel, after the new view has been asked
    // for, whose own answer then keeps the window's view waiting until it is connected.
    const auto settled = qScopeGuard([this] { emit ViewConnectionSettled(); });
    if (IsOperationOrEnumerationRunning())
    {
        qDebug() << "Module selection refused: an operation or enumeration is running";
        return;
    }
    // As a signed byte, 0xFF is -1 and means that no module is selected. With row 3 selected,
    // another 3 returns below, while after an enumeration the same 3 opens a channel again.
    const bool moduleSelected = static_cast<std::int8_t>(m_selectedModule) >= 0;
    if ((moduleSelected && rowIndex == m_selectedModule) || rowIndex < 0 ||
        rowIndex >= m_enumerator->GetModuleCount())
        return;

    // The models are emptied before the new channel is opened, so that no rows or actions of the
    // old module remain beside the new ones.
    m_selectedModule = static_cast<std::uint8_t>(rowIndex);
    m_actionModel.Clear();
    m_propertiesModel.Clear();

    if (m_channel != nullptr)
        m_channel->deleteLater(); // on the worker, after any call already queued for it
    // The channel is opened while it still belongs to the GUI thread and moved afterwards, since
    // moveToThread works only from the object's current thread. OpenModuleChannel is a direct call
    // here, although the enumerator lives on the worker; the check above has seen no enumeration
    // running.
    m_channel = new CModuleChannel(&m_propertiesModel);
    m_enumerator->OpenModuleChannel(static_cast<unsigned>(rowIndex), m_channel);
    m_channel->moveToThread(m_workerThread);
    ConnectModuleChannelToOverlay(m_channel);

    // Published before the first view is asked for, so that the view finds the new module's values
    // when it loads.
    PublishModule(m_channel->GetModuleInfo());
    for (const ActionProperties_t& action : ActionTable::ActionsForModule(m_channel->GetModuleInfo()))
        m_actionModel.AddAction(action);
    // Opens the first action's view; with an empty action list the range check there returns and
    // no view is requested.
    ActionPanelSelectionChanged(0);
}

// Context properties are visible to the whole window, so each value set here replaces the last
// module's.
void CKivApplication::PublishModule(const ModuleInfo_t& module)
{
    const QString family = FixedText(module.productFamilyName, sizeof module.productFamilyName);
    qDebug() << "Current product family = " << family;
    SetContextProperty("currentModuleFamily", family);
    const QString serial = QString::number(module.serialNumber);
    qDebug() << "Serial number = " << serial;
    SetContextProperty("currentModuleSerialNumber", serial);

    if (module.fpgaVendor == FpgaVendorXilinx)
    {
        SetContextProperty("bitstreamFileFilters", m_xilinxBitstreamFilters);
        SetContextProperty("flashImageFileFilters", m_xilinxFlashImageFilters);
    }
    else if (module.fpgaVendor == FpgaVendorAltera)
    {
        SetContextProperty("bitstreamFileFilters", m_alteraBitstreamFilters);
        SetContextProperty("flashImageFileFilters", m_alteraFlashImageFilters);
    }
    if (module.moduleType == ModuleTypeFpga)
        SetContextProperty("moduleType", "FPGA");
    else if (module.moduleType == ModuleTypeSoc)
        SetContextProperty("moduleType", "SoC");

    // Code 27 gives "Brenna+ WN1" with revision 4. An unknown code gives an empty name, revision 0
    // and no firmware version, even when the module reports a date.
    const BaseboardName_t* board = FindBaseboard(module.baseboardType);
    QString firmware;
    if (board != nullptr)
    {
        const QDate date(module.firmwareYear, module.firmwareMonth, module.firmwareDay);
        // The firmware version is its date: year 2021, month 3, day 9 becomes "09.03.2021". An
        // impossible date, such as month 0, leaves the text empty.
        if (date.isValid())
            firmware = date.toString("dd.MM.yyyy");
    }
    SetContextProperty("baseboardType", board != nullptr ? QString(board->name) : QString());
    SetContextProperty("baseboardHardwareRevision", board != nullptr ? board->hardwareRevision : 0);
    SetContextProperty("systemControllerFirmwareVersion", firmware);
}

// Called by the panel and, with index 0, by SelectedModuleChanged. It only asks for the view; the
// action's callback has to wait for ActionAreaLoaded.
void CKivApplication::ActionPanelSelectionChanged(int index)
{
    if (IsOperationOrEnumerationRunning())
    {
        qDebug() << "Action selection refused: an operation or enumeration is running";
        return;
    }
    ActionProperties_t action;
    // The range is tested first, so GetAction is not called with a row outside the model.
    if (index < 0 || index >= m_actionModel.rowCount() || !m_actionModel.GetAction(index, action))
        return;
    qDebug() << "CKivApplication::ActionPanelSelectionChanged received, index = " << index;
    qDebug() << "Action = " << action.title;
    qDebug() << "QML source file = " << action.viewUrl;
    // ActionAreaLoaded looks the action up again by this index once the view has loaded.
    m_selectedAction = index;
    emit SetRightPaneSource(action.viewUrl);
}

// The selected index is checked again because the action list may have changed while the view was
// loading. The guard reports the view as settled on every return, also for an action without a
// callback, and otherwise after the callback has run.
void CKivApplication::ActionAreaLoaded()
{
    qDebug() << "CKivApplication::ActionAreaLoaded received";
    const auto settled = qScopeGuard([this] { emit ViewConnectionSettled(); });
    ActionProperties_t action;
    if (m_selectedAction < 0 || m_selectedAction >= m_actionModel.rowCount() ||
        !m_actionModel.GetAction(m_selectedAction, action) || action.callback == nullptr)
        return;
    action.callback(m_rootWindow, m_channel);
}

// Called once for each new channel. The two lambdas keep m_operationsShown in step with the
// overlay, so each show needs its hide: a count left above zero would refuse every later
// selection.
void CKivApplication::ConnectModuleChannelToOverlay(CModuleChannel* channel)
{
    if (m_rootWindow == nullptr)
        return;
    connect(channel, SIGNAL(ShowOperationInProgressOverlay(QVariant)), m_rootWindow,
            SLOT(showOperationInProgressOverlay(QVariant)), Qt::QueuedConnection);
    connect(channel, SIGNAL(UpdateOperationInProgressOverlay(QVariant, QVariant, QVariant)), m_rootWindow,
            SLOT(updateOperationInProgressOverlay(QVariant, QVariant, QVariant)), Qt::QueuedConnection);
    connect(channel, SIGNAL(HideOperationInProgressOverlay()), m_rootWindow,
            SLOT(hideOperationInProgressOverlay()), Qt::QueuedConnection);
    connect(channel, SIGNAL(ShowNotificationOverlay(QVariant, QVariant, QVariant)), m_rootWindow,
            SLOT(showNotificationOverlay(QVariant, QVariant, QVariant)), Qt::QueuedConnection);
    // After the window's own connections: each change reaches this object after the window has made it.
    connect(
        channel, &CModuleChannel::ShowOperationInProgressOverlay, this, [this] { ++m_operationsShown; },
        Qt::QueuedConnection);
    connect(
        channel, &CModuleChannel::HideOperationInProgressOverlay, this, [this] { --m_operationsShown; },
        Qt::QueuedConnection);
}

void CKivApplication::BringWindowToFront()
{
    qDebug() << "Another start asked Kiv to come to the front";
    // The cast gives null when the window is gone or is not a QWindow.
    auto* window = qobject_cast<QWindow*>(m_rootWindow.data());
    if (window == nullptr)
        return;
    // Raising alone would not bring back a hidden window, and being on top does not give it the
    // keyboard focus, hence all three calls.
    window->show();
    window->raise();
    window->requestActivate();
}
