#pragma once
// The operations of one opened module. Created and opened on the GUI thread, then moved to the worker
// thread, where queued calls from the views run one at a time. Every operation shows the progress overlay,
// calls the core library, hides the overlay and shows the result; progress reports of the library update the
// overlay on the way.

#include "Gui/CoreLibApi/ModuleChannelApi.h"
#include "Gui/Models/CNotificationIcon.h"
#include "KivLib.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class CModulePropertiesTableModel;

class CModuleChannel : public QObject
{
    Q_OBJECT
public:
    enum ESpiFlashDataWidth
    {
        x1 = 0,
        x4 = 1
    };
    Q_ENUM(ESpiFlashDataWidth)

    explicit CModuleChannel(CModulePropertiesTableModel* propertiesModel, QObject* parent = nullptr);
    ~CModuleChannel() override;

    // Opening (GUI thread, before the move to the worker): the module's record, the library channel with why
    // it could not be opened (empty when it was), then the callbacks and the properties.
    void SetModuleInfo(const ModuleInfo_t& moduleInfo);
    const ModuleInfo_t& GetModuleInfo() const { return m_moduleInfo; }
    void SetModuleChannelApi(std::shared_ptr<KivLib::ModuleChannelApi> api,
                             const QString& openFailure = QString());
    QString GetOpenFailure() const { return m_openFailure; }
    // From any thread: true while an operation runs on the worker, from before its overlay is shown until
    // after its result has been sent.
    bool IsOperationRunning() const { return m_operationRunning.load(); }
    void RegisterProgressCallbacks();
    void PopulateModuleProperties();

    static void ProgramFpgaProgressCallback(int operation, int state, int value, void* user);
    static void EraseFlashProgressCallback(int operation, int state, int value, void* user);
    static void ProgramFlashProgressCallback(int operation, int state, int value, void* user);
    static void ReadFlashProgressCallback(int operation, int state, int value, void* user);

    void OnProgramFpgaProgress(int state, int value);
    void OnEraseFlashProgress(int state, int value);
    void OnProgramFlashProgress(int state, int value);
    void OnReadFlashProgress(int state, int value);

signals:
    void ShowOperationInProgressOverlay(QVariant message);
    void UpdateOperationInProgressOverlay(QVariant message, QVariant showProgressBar, QVariant progressValue);
    void HideOperationInProgressOverlay();
    void ShowNotificationOverlay(QVariant icon, QVariant caption, QVariant message);

public slots:
    void ProgramFpga(QString bitstreamFilePath);
    void ProgramSpiFlash(QString binaryFilePath, int startAddress, bool isQuadMode, bool preserveBoundaryData,
                         bool verify, bool bootAfterProgram, int bootTimeoutMilliseconds);
    void EraseSpiFlashChip();
    void EraseSpiFlashPartial(int startAddress, int numberOfBytesToErase, bool preserveBoundaryData);
    void ReadSpiFlashChip(QString outputFilePath);
    void ReadSpiFlashPartial(QString outputFilePath, int startAddress, int numberOfBytesToRead);
    void SetBaseboardFtdiDeviceMode(QString deviceMode);
    void BootFromSpiFlash(int bootTimeoutMilliseconds);
    void ProgramFx3SpiFlash(QString firmwareImage, bool verify);
    void EraseFx3SpiFlashChip();

private:
    struct OperationTexts_t
    {
        const char* overlay;
        const char* successCaption;
        const char* successMessage;
        const char* failureCaption;
        const char* failureText;
        const char* failureSuffix;
    };

    // Runs one operation under the progress overlay and shows its result, a success with `successIcon`;
    // returns its status.
    KIVLIB_RESULT RunOperation(
        const OperationTexts_t& texts, const std::function<KIVLIB_RESULT(KivLib::ModuleChannelApi&)>& call,
        CNotificationIcon::ENotificationIcon successIcon = CNotificationIcon::NotificationIcon_OK);
    QString FailureMessage(const OperationTexts_t& texts, KIVLIB_RESULT status) const;
    // Logs the result of an operation and sends it to the window.
    void ShowResult(CNotificationIcon::ENotificationIcon icon, const QString& caption,
                    const QString& message);
    void ReportProgress(int state, int value, const char* runningText, const char* finishedText);

    std::shared_ptr<KivLib::ModuleChannelApi> m_api;
    ModuleInfo_t m_moduleInfo{};
    CModulePropertiesTableModel* m_propertiesModel;
    QString m_openFailure;
    std::atomic<bool> m_operationRunning{false};
};
