/*
 * Runs flash, FPGA and FTDI operations on one module and reports them to the window through
 * signals. Each slot logs its arguments, then hands RunOperation its texts and a lambda that makes
 * the library call; RunOperation brackets that call with the overlay and sends the result. While
 * the call runs, the library's progress reports enter through static callbacks, which find the
 * object in their user pointer and lead to ReportProgress. The module record, the API and the open
 * failure are set first, because the callbacks, the property rows and the failure messages read
 * them.
 */
#include "Gui/Worker/CModuleChannel.h"

#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Models/NoticeLog.h"
#include "Gui/Models/Utf8Text.h"
#include "Gui/Worker/CRunningOperation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include <cstdint>
#include <utility>

namespace
{
void Trace(const QString& line)
{
    qDebug().noquote() << line;
}

QString Flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// N is deduced from the array, so the field's size cannot be passed wrongly; a plain pointer would
// not compile here.
template <std::size_t N> QString FieldText(const char (&field)[N])
{
    return Utf8Text::FromField(field, N);
}

// An address, length or time-out from a view, as the core library takes it.
std::uint32_t Unsigned(int value)
{
    // No range check is made: a negative int wraps modulo 2^32, so -1 arrives as 4294967295.
    return static_cast<std::uint32_t>(value);
}

// Begins with a blank line because FailureMessage appends it as is after the error text. Only
// BootFromSpiFlash passes it; the other operations give nullptr.
const char* const kBootFailureSuffix =
    "\n\nIf the boot timed out, try increasing the timeout period. Be sure to also check the Loaded LED on "
    "the "
    "base board, where applicable - this is the definitive indicator of boot success/failure.";
} // namespace

// The model is kept as a plain pointer and not owned here; it may be null, in which case
// PopulateModuleProperties does nothing.
CModuleChannel::CModuleChannel(CModulePropertiesTableModel* propertiesModel, QObject* parent)
    : QObject(parent), m_propertiesModel(propertiesModel)
{
}

CModuleChannel::~CModuleChannel() = default;

void CModuleChannel::SetModuleInfo(const ModuleInfo_t& moduleInfo)
{
    m_moduleInfo = moduleInfo;
}

// The API may be set together with a failure text. Both are kept: a non-empty m_openFailure stops
// callback registration and property queries, and it is added to the message of an operation that
// fails.
void CModuleChannel::SetModuleChannelApi(std::shared_ptr<KivLib::ModuleChannelApi> api,
                                         const QString& openFailure)
{
    m_api = std::move(api);
    m_openFailure = openFailure;
}

void CModuleChannel::RegisterProgressCallbacks()
{
    // A channel that was not opened has no handle to register with.
    if (!m_api || !m_openFailure.isEmpty())
        return;
    // Each pair ties a library operation code to the callback that checks for the same code, so
    // the two must be changed together.
    const std::pair<int, ProgressCallbackFunction> callbacks[] = {
        {ProgressOperationFpgaProgramming, &CModuleChannel::ProgramFpgaProgressCallback},
        {ProgressOperationSpiFlashProgramming, &CModuleChannel::ProgramFlashProgressCallback},
        {ProgressOperationSpiFlashRead, &CModuleChannel::ReadFlashProgressCallback},
        {ProgressOperationSpiFlashErase, &CModuleChannel::EraseFlashProgressCallback}};
    for (const auto& callback : callbacks)
    {
        // The object's own address goes along as the user pointer, and the callbacks cast it back.
        // A registration that fails is only logged and the rest are still tried; that operation
        // then runs without progress updates.
        if (m_api->SetProgressCallbackFunction(callback.first, callback.second, this) != KIVLIB_SUCCESS)
            Trace(QStringLiteral("Failed to set callback"));
    }
}

// Rebuilds the panel from nothing on each call: first the rows from the module record, then the
// open failure if there is one, then what the library lists, and EEPROM last. The record's rows
// need no opened channel, so they appear even when opening failed.
void CModuleChannel::PopulateModuleProperties()
{
    if (m_propertiesModel == nullptr)
        return;
    m_propertiesModel->Clear();
    m_propertiesModel->AddProperty(QStringLiteral("Configuration"),
                                   FieldText(m_moduleInfo.configurationName));
    m_propertiesModel->AddProperty(QStringLiteral("Revision"), static_cast<int>(m_moduleInfo.revision));
    m_propertiesModel->AddProperty(QStringLiteral("MAC address"), FieldText(m_moduleInfo.macAddressText));
    // Without this row the panel would only lack the module's properties, with no word of why.
    if (!m_openFailure.isEmpty())
        m_propertiesModel->AddProperty(QStringLiteral("Not opened"), m_openFailure);
    std::uint8_t count = 0;
    // The order of the tests matters: m_api is checked before it is used, and the library is not
    // asked once opening has failed. In each of these cases the count is 0 and the loop below,
    // which uses m_api unchecked, does not run.
    if (!m_api || !m_openFailure.isEmpty() || m_api->GetConfigurationPropertyCount(count) != KIVLIB_SUCCESS)
        count = 0;
    for (std::uint8_t index = 0; index < count; ++index)
    {
        ModuleConfigProperty_t property{};
        // A property that cannot be read is left out without ending the loop, so the later ones
        // are still listed.
        if (m_api->GetConfigurationProperty(index, property) == KIVLIB_SUCCESS)
            m_propertiesModel->AddProperty(property);
    }
    m_propertiesModel->AddProperty(QStringLiteral("EEPROM"), FieldText(m_moduleInfo.eepromChipName));
}

// The shared path of all operation slots. It runs the call synchronously on the calling thread and
// returns only after the result has been emitted, which is why the slots can let their lambdas
// capture locals and parameters by reference.
KIVLIB_RESULT CModuleChannel::RunOperation(
    const OperationTexts_t& texts, const std::function<KIVLIB_RESULT(KivLib::ModuleChannelApi&)>& call,
    CNotificationIcon::ENotificationIcon successIcon)
{
    m_operationRunning = true;
    emit ShowOperationInProgressOverlay(QString::fromUtf8(texts.overlay));
    // Stays in place when there is no API at all, so that case ends in the normal failure message
    // rather than a silent return.
    KIVLIB_RESULT status = KIVLIB_ERROR_INVALID_MODULE_HANDLE;
    if (m_api)
    {
        // Lives just for the library call: the closing brace destroys it before the queue is
        // cleared and the overlay hidden.
        const CRunningOperation running(texts.overlay, m_moduleInfo.serialNumber);
        // An API whose opening failed is still called; the status it returns decides the result.
        status = call(*m_api);
    }
    // Requests queued while this one ran would start another operation the person never saw offered: they
    // go before the window learns that this one has ended, so that a request made after that runs.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    emit HideOperationInProgressOverlay();
    if (status == KIVLIB_SUCCESS)
        ShowResult(successIcon, QString::fromUtf8(texts.successCaption),
                   QString::fromUtf8(texts.successMessage));
    else
        ShowResult(CNotificationIcon::NotificationIcon_Error, QString::fromUtf8(texts.failureCaption),
                   FailureMessage(texts, status));
    m_operationRunning = false;
    return status;
}

void CModuleChannel::ShowResult(CNotificationIcon::ENotificationIcon icon, const QString& caption,
                                const QString& message)
{
    // Logged as well as shown: the window may never show it (Kiv quits, or loses its display, once the
    // operation has ended).
    NoticeLog::Write(QStringLiteral("Operation result"), caption, message);
    // The icon is sent as an int because the signal carries QVariant values.
    emit ShowNotificationOverlay(static_cast<int>(icon), caption, message);
}

// Builds the text in a fixed order: the operation's own sentence, the library's error string, the
// reason the module could not be opened, then the operation's hint. A failed boot on an opened
// module thus reads as the failure sentence, the error, and the advice on the timeout.
QString CModuleChannel::FailureMessage(const OperationTexts_t& texts, KIVLIB_RESULT status) const
{
    QString message = QString::fromUtf8(texts.failureText) +
                      QString::fromStdString(KivLib::ModuleChannelApi::GetErrorString(status));
    if (!m_openFailure.isEmpty())
        message += QStringLiteral("\n\nThe module could not be opened: ") + m_openFailure;
    if (texts.failureSuffix != nullptr)
        message += QString::fromUtf8(texts.failureSuffix);
    return message;
}

void CModuleChannel::ProgramFpga(QString bitstreamFilePath)
{
    Trace(QStringLiteral("CModuleChannel::ProgramFpga signal received, file = ") + bitstreamFilePath);
    // The library gets the path as UTF-8 bytes in a std::string. The local outlives the lambda
    // that refers to it, since RunOperation finishes the call before it returns.
    const std::string path = bitstreamFilePath.toUtf8().toStdString();
    RunOperation({"Programming FPGA...", "Programming FPGA completed",
                  "The FPGA was programmed successfully with the selected bitstream.",
                  "Progamming FPGA failed", "Programming the FPGA failed with the error:\n\n", nullptr},
                 [&path](KivLib::ModuleChannelApi& api) { return api.ProgramFpgaFromFile(path); });
}

void CModuleChannel::ProgramSpiFlash(QString binaryFilePath, int startAddress, bool isQuadMode,
                                     bool preserveBoundaryData, bool verify, bool bootAfterProgram,
                                     int bootTimeoutMilliseconds)
{
    Trace(QStringLiteral("CModuleChannel::ProgramSpiFlash signal received:"));
    Trace(QStringLiteral("File: ") + binaryFilePath);
    Trace(QStringLiteral("Start address: %1").arg(startAddress));
    Trace(QStringLiteral("Quad mode: ") + Flag(isQuadMode));
    Trace(QStringLiteral("Preserve boundary data: ") + Flag(preserveBoundaryData));
    Trace(QStringLiteral("Verify: ") + Flag(verify));
    Trace(QStringLiteral("Boot after program: ") + Flag(bootAfterProgram));
    const std::string path = binaryFilePath.toUtf8().toStdString();
    // x4 and x1 are enumerators with the values 1 and 0, not lane counts: quad mode passes 1.
    const int dataWidth = isQuadMode ? x4 : x1;
    RunOperation(
        {"Programming SPI flash...", "Programming SPI flash completed.",
         "The SPI flash was programmed successfully with the selected bitstream.",
         "Programming SPI flash failed", "Programming the SPI flash failed with the error:\n\n", nullptr},
        [&](KivLib::ModuleChannelApi& api) {
            // Programming, the optional check and the optional boot are one library call, so they
            // share one overlay and one result; a boot that fails here is reported under the
            // programming caption, without the boot hint.
            return api.ProgramSpiFlashFromFile(Unsigned(startAddress), path, dataWidth, preserveBoundaryData,
                                               verify, bootAfterProgram, Unsigned(bootTimeoutMilliseconds));
        });
}

void CModuleChannel::EraseSpiFlashChip()
{
    Trace(QStringLiteral("CModuleChannel::EraseSpiFlashChip signal received:"));
    // Takes no address or length, unlike EraseSpiFlashPartial; both show the same result texts and
    // differ only in the overlay text.
    RunOperation({"Erasing SPI flash chip...", "Erasing SPI flash completed.",
                  "The SPI flash was erased successfully.", "Erasing SPI flash failed",
                  "Erasing the SPI flash failed with the error:\n\n", nullptr},
                 [](KivLib::ModuleChannelApi& api) { return api.EraseSpiFlashChip(); });
}

void CModuleChannel::EraseSpiFlashPartial(int startAddress, int numberOfBytesToErase,
                                          bool preserveBoundaryData)
{
    Trace(QStringLiteral("CModuleChannel::EraseSpiFlashPartial signal received:"));
    Trace(QStringLiteral("Start address: %1").arg(startAddress));
    Trace(QStringLiteral("Bytes to erase: %1").arg(numberOfBytesToErase));
    Trace(QStringLiteral("Preserve boundary data: ") + Flag(preserveBoundaryData));
    RunOperation({"Erasing SPI flash...", "Erasing SPI flash completed.",
                  "The SPI flash was erased successfully.", "Erasing SPI flash failed",
                  "Erasing the SPI flash failed with the error:\n\n", nullptr},
                 [&](KivLib::ModuleChannelApi& api) {
                     // Start and length are passed on unchanged; nothing here aligns them or
                     // compares them with the size of the flash.
                     return api.EraseSpiFlashPartial(Unsigned(startAddress), Unsigned(numberOfBytesToErase),
                                                     preserveBoundaryData);
                 });
}

void CModuleChannel::ReadSpiFlashChip(QString outputFilePath)
{
    Trace(QStringLiteral("CModuleChannel::ReadSpiFlash signal received:"));
    Trace(QStringLiteral("Output file path: ") + outputFilePath);
    const std::string path = outputFilePath.toUtf8().toStdString();
    // The library writes the file itself; this slot only supplies the path and never holds the
    // data that was read.
    RunOperation({"Reading SPI flash...", "Reading SPI flash completed.",
                  "The SPI flash was read successfully.", "Reading SPI flash failed",
                  "Reading the SPI flash failed with the error:\n\n", nullptr},
                 [&path](KivLib::ModuleChannelApi& api) { return api.ReadSpiFlashChipToFile(path); });
}

void CModuleChannel::ReadSpiFlashPartial(QString outputFilePath, int startAddress, int numberOfBytesToRead)
{
    Trace(
        QStringLiteral("CModuleChannel::ReadSpiFlash signal received: start address = %1, number of bytes to "
                       "read = %2")
            .arg(startAddress)
            .arg(numberOfBytesToRead));
    const std::string path = outputFilePath.toUtf8().toStdString();
    RunOperation(
        {"Reading SPI flash...", "Reading SPI flash completed.", "The SPI flash was read successfully.",
         "Reading SPI flash failed", "Reading the SPI flash failed with the error:\n\n", nullptr},
        [&](KivLib::ModuleChannelApi& api) {
            // The library takes the address and length before the path, while the slot receives
            // the path first.
            return api.ReadSpiFlashToFile(Unsigned(startAddress), Unsigned(numberOfBytesToRead), path);
        });
}

void CModuleChannel::SetBaseboardFtdiDeviceMode(QString deviceMode)
{
    Trace(QStringLiteral("CModuleChannel::SetBaseboardFtdiDeviceMode signal received: device mode = ") +
          deviceMode);
    // The text must match "Xilinx JTAG" exactly, including case; whatever else arrives, an empty
    // text included, selects the standard mode. Renaming the choice in a view means changing it
    // here too.
    const int mode =
        deviceMode == QStringLiteral("Xilinx JTAG") ? FtdiDeviceModeXilinxJtag : FtdiDeviceModeStandard;
    RunOperation({"Setting FTDI device mode...", "Device mode set.",
                  "The FTDI device mode was set successfully.", "Setting device mode failed",
                  "Setting the FTDI device mode failed with the error:\n\n", nullptr},
                 [mode](KivLib::ModuleChannelApi& api) { return api.SetBaseboardFtdiDeviceMode(mode); });
}

void CModuleChannel::BootFromSpiFlash(int bootTimeoutMilliseconds)
{
    Trace(QStringLiteral("CModuleChannel::BootFromSpiFlash signal received:"));
    // The one operation with a failure suffix, so its error box also carries the advice on the
    // timeout and the Loaded LED.
    RunOperation({"Booting from SPI flash...", "Booting from SPI flash completed.",
                  "Booting completed successfully.", "Booting from SPI flash failed",
                  "Booting from SPI flash failed with the error:\n\n", kBootFailureSuffix},
                 [bootTimeoutMilliseconds](KivLib::ModuleChannelApi& api) {
                     return api.BootFpgaFromSpiFlash(Unsigned(bootTimeoutMilliseconds));
                 });
}

void CModuleChannel::ProgramFx3SpiFlash(QString firmwareImage, bool verify)
{
    Trace(QStringLiteral("CModuleChannel::ProgramFx3SpiFlash signal received:"));
    Trace(QStringLiteral("File: ") + firmwareImage);
    Trace(QStringLiteral("Verify: ") + Flag(verify));
    const std::string path = firmwareImage.toUtf8().toStdString();
    // The core library writes the FX3's own flash without reading it back: a user who asked for a check
    // is told that none was made, rather than handed a success that implies one.
    const char* const programmed =
        "The FX3 SPI flash was programmed successfully with the selected firmware.";
    const char* const programmedUnverified =
        "The FX3 SPI flash was programmed successfully with the selected firmware.\n\nThe firmware was not "
        "verified: reading back the FX3 SPI flash is not supported.";
    // verify reaches only the texts and the icon, not the library call. With verify set, a success
    // shows the warning icon and the longer message; a failure looks the same either way.
    RunOperation(
        {"Programming FX3 SPI flash...", "Programming FX3 SPI flash completed.",
         verify ? programmedUnverified : programmed, "Progamming FX3 SPI flash failed",
         "Programming the FX3 SPI flash failed with the error:\n\n", nullptr},
        [&path](KivLib::ModuleChannelApi& api) { return api.ProgramCypressFx3SpiFlash(path); },
        verify ? CNotificationIcon::NotificationIcon_Warning : CNotificationIcon::NotificationIcon_OK);
}

void CModuleChannel::EraseFx3SpiFlashChip()
{
    Trace(QStringLiteral("CModuleChannel::EraseFx3SpiFlashChip signal received:"));
    RunOperation({"Erasing FX3 SPI flash chip...", "Erasing FX3 SPI flash completed.",
                  "The FX3 SPI flash was erased successfully.", "Erasing FX3 SPI flash chip failed",
                  "Erasing the FX3 firmware SPI flash failed with the error:\n\n", nullptr},
                 [](KivLib::ModuleChannelApi& api) { return api.EraseCypressFx3SpiFlash(); });
}

// Turns one library report into an overlay update. States 0 and 1 show the running text, state 2
// the finished text with the bar hidden and the value at 100; other states emit nothing.
void CModuleChannel::ReportProgress(int state, int value, const char* runningText, const char* finishedText)
{
    // The library reports -1 or 0 to 100; read as a signed byte, whatever came through the int.
    const int percent = static_cast<std::int8_t>(value);
    if (state == 0 || state == 1)
        emit UpdateOperationInProgressOverlay(QString::fromUtf8(runningText), percent != -1, percent);
    else if (state == 2)
        emit UpdateOperationInProgressOverlay(QString::fromUtf8(finishedText), false, 100);
}

void CModuleChannel::OnProgramFpgaProgress(int state, int value)
{
    ReportProgress(state, value, "Programming FPGA...", "Programming FPGA complete.");
}

void CModuleChannel::OnEraseFlashProgress(int state, int value)
{
    // Narrowed in the same way as in ReportProgress, so the log shows the number the overlay
    // receives.
    Trace(QStringLiteral("Erase flash callback: %1").arg(static_cast<int>(static_cast<std::int8_t>(value))));
    ReportProgress(state, value, "Erasing SPI flash...", "Erasing SPI flash complete.");
}

void CModuleChannel::OnProgramFlashProgress(int state, int value)
{
    ReportProgress(state, value, "Programming SPI flash...", "Programming SPI flash complete.");
}

void CModuleChannel::OnReadFlashProgress(int state, int value)
{
    ReportProgress(state, value, "Reading SPI flash...", "Reading SPI flash complete.");
}

// A static function because the library takes a plain function pointer; the object comes back
// through user. A report for another operation, or one without an object, is dropped. The three
// callbacks below follow the same pattern with their own operation codes.
void CModuleChannel::ProgramFpgaProgressCallback(int operation, int state, int value, void* user)
{
    if (operation == ProgressOperationFpgaProgramming && user != nullptr)
        static_cast<CModuleChannel*>(user)->OnProgramFpgaProgress(state, value);
}

void CModuleChannel::EraseFlashProgressCallback(int operation, int state, int value, void* user)
{
    if (operation == ProgressOperationSpiFlashErase && user != nullptr)
        static_cast<CModuleChannel*>(user)->OnEraseFlashProgress(state, value);
}

void CModuleChannel::ProgramFlashProgressCallback(int operation, int state, int value, void* user)
{
    if (operation == ProgressOperationSpiFlashProgramming && user != nullptr)
        static_cast<CModuleChannel*>(user)->OnProgramFlashProgress(state, value);
}

void CModuleChannel::ReadFlashProgressCallback(int operation, int state, int value, void* user)
{
    if (operation == ProgressOperationSpiFlashRead && user != nullptr)
        static_cast<CModuleChannel*>(user)->OnReadFlashProgress(state, value);
}
