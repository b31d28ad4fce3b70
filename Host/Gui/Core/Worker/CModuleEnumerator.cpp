#include "Gui/Worker/CModuleEnumerator.h"

#include "Gui/Models/CActionListModel.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Models/CProgrammedModulesTableModel.h"
#include "Gui/Models/NoticeLog.h"
#include "Gui/Worker/CModuleChannel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <vector>

namespace
{
QString ErrorText(KIVLIB_RESULT status)
{
    return QString::fromStdString(KivLib::ModuleChannelApi::GetErrorString(status));
}

// The enumeration's own failure: the module data files could not be loaded, so nothing was searched.
bool IsConfigurationDataFailure(KIVLIB_RESULT status)
{
    switch (status)
    {
        case KIVLIB_ERROR_FILE_NOT_FOUND:
        case KIVLIB_ERROR_INVALID_FILE_EXTENSION:
        case KIVLIB_ERROR_XML_DATA_NOT_LOADED:
        case KIVLIB_ERROR_XML_PARSE:
        case KIVLIB_ERROR_CONFIGURATION_MISMATCH:
            return true;
        default:
            return false;
    }
}

QString ThreadName(const QThread* thread)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(thread), 0, 16);
}
} // namespace

CModuleEnumerator::CModuleEnumerator(CProgrammedModulesTableModel* modulesModel,
                                     CModulePropertiesTableModel* propertiesModel,
                                     CActionListModel* actionListModel, QObject* parent)
    : QObject(parent), m_api(KivLib::MakeModuleEnumeratorApi(&m_createStatus)), m_modulesModel(modulesModel),
      m_propertiesModel(propertiesModel), m_actionListModel(actionListModel)
{
}

CModuleEnumerator::~CModuleEnumerator() = default;

void CModuleEnumerator::EnumerateModules()
{
    qDebug().noquote() << QStringLiteral("CModuleEnumerator::EnumerateModules called, thread = ") +
                              ThreadName(QThread::currentThread());
    m_enumerating = true;
    emit EnumerationInProgress(QStringLiteral("Enumerating connected modules..."));

    QPointer<CProgrammedModulesTableModel> modules(m_modulesModel);
    QPointer<CModulePropertiesTableModel> properties(m_propertiesModel);
    QPointer<CActionListModel> actions(m_actionListModel);
    QMetaObject::invokeMethod(
        m_modulesModel,
        [modules, properties, actions] {
            if (modules)
                modules->Clear();
            if (properties)
                properties->Clear();
            if (actions)
                actions->Clear();
        },
        Qt::QueuedConnection);

    std::vector<ModuleInfo_t> found;
    QString failure;
    // A bridge that could not be searched (an FX3 this user may not open, say) leaves what the other bridges
    // gave in the library's lists: those modules are listed and usable, and the failure is told beside them.
    QString bridgeFailure;
    {
        std::lock_guard<std::mutex> lock(m_apiMutex);
        std::uint8_t count = 0;
        KIVLIB_RESULT status = m_createStatus;
        if (!m_api)
            failure = QStringLiteral("The core library could not create its module enumerator: ") +
                      ErrorText(status == KIVLIB_SUCCESS ? KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE : status);
        else if ((status = m_api->EnumerateModules()) != KIVLIB_SUCCESS && IsConfigurationDataFailure(status))
            failure = ErrorText(status);
        else
        {
            if (status != KIVLIB_SUCCESS)
                bridgeFailure = ErrorText(status);
            if ((status = m_api->GetConnectedModuleCount(count)) != KIVLIB_SUCCESS)
                failure = ErrorText(status);
        }
        for (std::uint8_t index = 0; failure.isEmpty() && index < count; ++index)
        {
            ModuleInfo_t info{};
            if ((status = m_api->GetModuleInfo(index, info)) == KIVLIB_SUCCESS)
                found.push_back(info);
            else
                failure = QStringLiteral("Module %1 of %2: ").arg(index + 1).arg(count) + ErrorText(status);
        }
        m_moduleCount = static_cast<std::uint8_t>(found.size());
    }

    // What failed, for the result box; logged now, the window may never show it.
    QVariant icon;
    QString caption;
    QString message;
    if (!failure.isEmpty())
    {
        icon = static_cast<int>(CNotificationIcon::NotificationIcon_Error);
        caption = QStringLiteral("Enumerating modules failed");
        message = QStringLiteral("Enumerating the connected modules failed with the error:\n\n") + failure;
    }
    else if (!bridgeFailure.isEmpty())
    {
        icon = static_cast<int>(CNotificationIcon::NotificationIcon_Warning);
        caption = QStringLiteral("Not every USB device could be searched");
        message = QStringLiteral("Some USB devices could not be searched for modules; the modules that were "
                                 "found are listed. The error was:\n\n") +
                  bridgeFailure +
                  QStringLiteral("\n\nCheck the USB cables and that this user may open the boards (see \"USB "
                                 "permissions\" in the README), then enumerate again.");
    }
    if (!caption.isEmpty())
        NoticeLog::Write(QStringLiteral("Enumeration result"), caption, message);

    // Requests queued while this one ran (keyboard shortcuts work under the overlay) would only repeat it.
    // They go before the completion is posted: a request made once the window has seen the completion is a
    // new one and must run.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Over before the rows arrive: selecting the first of them is how the window ends an enumeration.
    m_enumerating = false;

    // One batch on the GUI thread: the rows, then the completion, then what failed.
    QPointer<CModuleEnumerator> self(this);
    QMetaObject::invokeMethod(
        m_modulesModel,
        [self, modules, found, icon, caption, message] {
            if (modules)
                modules->AddModules(found);
            if (!self)
                return;
            qDebug().noquote() << QStringLiteral("Emitting CModuleEnumerator::EnumerationComplete");
            emit self->EnumerationComplete();
            if (!caption.isEmpty())
                emit self->ShowNotificationOverlay(icon, caption, message);
        },
        Qt::QueuedConnection);
}

bool CModuleEnumerator::OpenModuleChannel(unsigned row, CModuleChannel* channel)
{
    if (channel == nullptr)
        return false;
    std::unique_lock<std::mutex> lock(m_apiMutex, std::try_to_lock);
    ModuleInfo_t info{};
    if (row >= m_moduleCount.load() || !m_modulesModel->GetModule(static_cast<int>(row), info))
        return false;
    channel->SetModuleInfo(info);
    auto api = KivLib::MakeModuleChannelApi();
    QString failure;
    if (!lock.owns_lock())
        failure =
            QStringLiteral("the module list is being updated; select the module again when it is done.");
    else if (!m_api)
        failure = ErrorText(KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE);
    else if (const KIVLIB_RESULT status = m_api->CreateModuleChannelBySerialNumber(info.serialNumber, api);
             status != KIVLIB_SUCCESS)
        failure = ErrorText(status);
    if (lock.owns_lock())
        lock.unlock();
    if (!failure.isEmpty())
        qDebug().noquote() << QStringLiteral("Opening module SN%1 failed: ").arg(info.serialNumber) + failure;
    channel->SetModuleChannelApi(api, failure);
    channel->RegisterProgressCallbacks();
    channel->PopulateModuleProperties();
    return failure.isEmpty();
}
