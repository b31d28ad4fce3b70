// The worker-thread objects over a stand-in core library: the overlay and result signals of every channel
// operation, the progress handlers, failures the bench cannot make, the enumeration batch on the GUI thread,
// the core library never entered from two threads at once, one click reaching the channel once, and the
// worker thread's stop.
#include "FakeKivLib.h"
#include "KivLog.h"

#include "Gui/Actions/ViewConnections.h"
#include "Gui/CoreLibApi/ModuleEnumeratorApi.h"
#include "Gui/Models/CActionListModel.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CNotificationIcon.h"
#include "Gui/Models/CProgrammedModulesTableModel.h"
#include "Gui/Worker/CModuleChannel.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "Gui/Worker/CWorkerThread.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>

namespace
{
// Far beyond what any wait here takes on a loaded machine: it only keeps a broken case from hanging.
constexpr int kWaitBoundMs = 60000;

ModuleInfo_t Module(const char* family, std::uint32_t serial)
{
    return FakeKivLib::MakeModule(family, serial);
}

// The log line of an enumeration's notice (icon, caption, message): the message on one line.
QString NoticeLine(const QVariantList& notification)
{
    // Every blank line inside the message becomes one space, so "failed with the error:\n\nNo
    // data" turns into "failed with the error: No data". Element 0, the icon, does not appear in
    // the line.
    return "Enumeration result: " + notification[1].toString() + " - " +
           notification[2].toString().replace("\n\n", " ");
}

// Records every overlay signal of a channel (or the enumerator) in emission order.
struct OverlayRecord_t
{
    // A short name given by the recorder, not the signal's own name: "show", "update", "hide" and
    // "notify" for a channel, "inProgress", "complete" and "notify" for the enumerator.
    QString signal;
    // In the order the signal passes them. For "notify" that is icon, caption, message, which is
    // why the tests read elements 0, 1 and 2. Empty for "hide" and "complete".
    QVariantList arguments;
};

// Being a QObject, it serves as the context of its connections, so they end with it. A test can
// therefore create a fresh recorder for each pass over one channel without earlier recorders still
// listening. The direct connections run the lambdas on the emitting thread at the moment of
// emission, which keeps the order true when the source lives on a worker thread.
class COverlayRecorder : public QObject
{
public:
    template <typename Source> void Watch(Source* source)
    {
        // Decided at compile time: the branch that is not taken is not instantiated, so the
        // channel's signals are never looked up on the enumerator or the reverse. Any type other
        // than CModuleChannel ends up in the enumerator branch.
        if constexpr (std::is_same_v<Source, CModuleChannel>)
        {
            connect(
                source, &CModuleChannel::ShowOperationInProgressOverlay, this,
                [this](const QVariant& message) { Add("show", {message}); }, Qt::DirectConnection);
            connect(
                source, &CModuleChannel::UpdateOperationInProgressOverlay, this,
                [this](const QVariant& message, const QVariant& bar, const QVariant& value) {
                    Add("update", {message, bar, value});
                },
                Qt::DirectConnection);
            connect(
                source, &CModuleChannel::HideOperationInProgressOverlay, this, [this] { Add("hide", {}); },
                Qt::DirectConnection);
            connect(
                source, &CModuleChannel::ShowNotificationOverlay, this,
                [this](const QVariant& icon, const QVariant& caption, const QVariant& message) {
                    Add("notify", {icon, caption, message});
                },
                Qt::DirectConnection);
        }
        else
        {
            connect(
                source, &CModuleEnumerator::EnumerationInProgress, this,
                [this](const QVariant& message) { Add("inProgress", {message}); }, Qt::DirectConnection);
            connect(
                source, &CModuleEnumerator::EnumerationComplete, this, [this] { Add("complete", {}); },
                Qt::DirectConnection);
            connect(
                source, &CModuleEnumerator::ShowNotificationOverlay, this,
                [this](const QVariant& icon, const QVariant& caption, const QVariant& message) {
                    Add("notify", {icon, caption, message});
                },
                Qt::DirectConnection);
        }
    }

    void Add(const QString& signal, const QVariantList& arguments)
    {
        // The emitting thread appends here while the test thread may be polling Signals() in a
        // QTRY macro, so both sides need the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({signal, arguments});
    }

    // Returns a copy taken under the lock, so callers can walk the records while a worker goes on
    // adding to the original. The copy is a temporary: keep it, or copy the part needed, before
    // using references into it.
    std::vector<OverlayRecord_t> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    QStringList Signals()
    {
        // Takes no lock of its own, because Records() locks and std::mutex must not be locked
        // twice by the same thread.
        QStringList names;
        for (const auto& record : Records())
            names << record.signal;
        return names;
    }

private:
    // Guards m_records, which is only touched in Add() and Records().
    std::mutex m_mutex;
    std::vector<OverlayRecord_t> m_records;
};

// A channel interface that is not the core library's wrapper.
class CForeignChannelApi : public KivLib::IModuleChannelApi
{
public:
    // All overrides ignore their arguments, leave output references untouched and return 0. The
    // class exists only for its type: the enumerator wrapper has to turn it away before any of
    // these could matter.
    KIVLIB_RESULT GetConfigurationPropertyCount(std::uint8_t&) override { return 0; }
    KIVLIB_RESULT GetConfigurationProperty(std::uint8_t, ModuleConfigProperty_t&) override { return 0; }
    KIVLIB_RESULT ProgramSpiFlashFromFile(std::uint32_t, const std::string&, int, bool, bool, bool,
                                          std::uint32_t) override
    {
        return 0;
    }
    KIVLIB_RESULT ProgramSpiFlash(std::uint32_t, std::uint32_t, const KivLib::ByteVector&, int, bool, bool,
                                  bool, std::uint32_t) override
    {
        return 0;
    }
    KIVLIB_RESULT ReadSpiFlash(std::uint32_t, std::uint32_t, KivLib::ByteVector&) override { return 0; }
    KIVLIB_RESULT ReadSpiFlashToFile(std::uint32_t, std::uint32_t, const std::string&) override { return 0; }
    KIVLIB_RESULT ReadSpiFlashChipToFile(const std::string&) override { return 0; }
    KIVLIB_RESULT EraseSpiFlashChip() override { return 0; }
    KIVLIB_RESULT EraseSpiFlashPartial(std::uint32_t, std::uint32_t, bool) override { return 0; }
    KIVLIB_RESULT TestSpiFlash(std::uint32_t, std::uint32_t, bool, int) override { return 0; }
    KIVLIB_RESULT ProgramFpga(const KivLib::ByteVector&) override { return 0; }
    KIVLIB_RESULT ProgramFpgaFromFile(const std::string&) override { return 0; }
    KIVLIB_RESULT BootFpgaFromSpiFlash(std::uint32_t) override { return 0; }
    KIVLIB_RESULT ProgramCypressFx3SpiFlash(const std::string&) override { return 0; }
    KIVLIB_RESULT EraseCypressFx3SpiFlash() override { return 0; }
    KIVLIB_RESULT SetBaseboardFtdiDeviceMode(int) override { return 0; }
    KIVLIB_RESULT CycleFtdiDevicePort(bool) override { return 0; }
    KIVLIB_RESULT GetFtdiDeviceComPortNumber(int&) override { return 0; }
    KIVLIB_RESULT OpenI2cAccess(std::uint32_t) override { return 0; }
    KIVLIB_RESULT CloseI2cAccess() override { return 0; }
    KIVLIB_RESULT I2cRead(std::uint8_t, std::uint32_t, int, std::uint32_t, KivLib::ByteVector&) override
    {
        return 0;
    }
    KIVLIB_RESULT I2cWrite(std::uint8_t, std::uint32_t, int, const KivLib::ByteVector&) override { return 0; }
    KIVLIB_RESULT SetProgressCallbackFunction(int, ProgressCallbackFunction, void*) override { return 0; }
};

// The application's three models and the enumerator over them.
struct Models_t
{
    // The enumerator is given pointers to these three, and channels one to the properties. The
    // tests declare the models first, so that reverse destruction removes the enumerator and any
    // channel on the stack before the models they point to.
    CProgrammedModulesTableModel modules;
    CModulePropertiesTableModel properties;
    CActionListModel actions;
};

using ChannelCall = std::function<void(CModuleChannel&)>;

// One row of channelSlots(): the operation to run, the library function it must end in, and the
// texts the window must be sent in the success and the failure case.
struct SlotCase_t
{
    ChannelCall call;
    // The library function expected as the last call, and also the one made to fail. The trailing
    // underscore is needed because export is a C++ keyword.
    QString export_;
    QString overlay;
    QString successCaption;
    QString successMessage;
    QString failureCaption;
    // Only the beginning of the failure message. The test appends the library's error text, and
    // for booting from flash a further hint.
    QString failureText;
};
} // namespace

// QTest columns hold their values as QVariant, which needs these types declared to Qt's meta-type
// system. The macro specialises a template in the global namespace, so it has to stand outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(SlotCase_t)
Q_DECLARE_METATYPE(ChannelCall)
Q_DECLARE_METATYPE(std::vector<long long>)

class WorkerTests : public QObject
{
    Q_OBJECT

    // An enumeration of `modules` on the test thread, then channel opened on row 0.
    void OpenChannel(Models_t& models, CModuleEnumerator& enumerator, CModuleChannel& channel)
    {
        // Created before the enumeration starts, so that no signal can be missed.
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        enumerator.EnumerateModules();
        // QSignalSpy::wait() counts only signals that arrive while it waits. This works because
        // EnumerationComplete is emitted from the event loop, after EnumerateModules() has
        // returned, even when both are on this thread.
        QVERIFY(complete.wait(kWaitBoundMs));
        QVERIFY(enumerator.OpenModuleChannel(0, &channel));
        // Opening a channel fills the properties table, so rows here show that the module's
        // details arrived as well.
        QVERIFY(models.properties.rowCount() > 0);
    }

private slots:
    // QtTest runs this before each test function and again before each data row, so forced
    // results, module lists and recorded calls of one case do not leak into the next.
    void init() { FakeKivLib::Reset(); }

    // Checks the library wrappers directly, without models or worker: what they refuse before
    // calling the library, how they pass arguments on, and that they release their handles.
    void wrappersRefuseWhatTheLibraryMustNotSee()
    {
        // A channel object of another class: no export is called.
        auto enumerator = KivLib::MakeModuleEnumeratorApi();
        QVERIFY(enumerator);
        // Creating the enumerator has itself called the library. Clearing that record makes the
        // empty call list below mean that the two refusals made no library call.
        FakeKivLib::Reset();
        CForeignChannelApi foreign;
        QCOMPARE(enumerator->CreateModuleChannelByIndex(0, foreign), KIVLIB_ERROR_ILLEGAL_TYPECAST);
        QCOMPARE(enumerator->CreateModuleChannelBySerialNumber(7, foreign), KIVLIB_ERROR_ILLEGAL_TYPECAST);
        QVERIFY(FakeKivLib::CallNames().empty());

        // A length beyond the buffer would have the library read past it.
        auto channel = KivLib::MakeModuleChannelApi();
        // Here the channel comes from the library's own factory, so the type check passes and a
        // real handle is created. The later live count of 1 refers to this handle.
        QCOMPARE(enumerator->CreateModuleChannelBySerialNumber(7, channel), KIVLIB_SUCCESS);
        FakeKivLib::Reset();
        // Sixteen bytes: the request for 17 is one past the end and must be refused, the request
        // for 8 lies within the buffer and must go through.
        const KivLib::ByteVector data(16, 0xA5);
        QCOMPARE(channel->ProgramSpiFlash(0, 17, data, 0, false, false, false, 0),
                 KIVLIB_ERROR_INVALID_ARGUMENT);
        QVERIFY(FakeKivLib::CallNames().empty());
        QCOMPARE(channel->ProgramSpiFlash(0x100, 8, data, 1, true, false, true, 500), KIVLIB_SUCCESS);
        // The recorded numbers are the address, the length and the remaining arguments in call
        // order, with booleans as 0 or 1. The length is the 8 asked for, not the 16 the buffer
        // holds, and the buffer itself is not among the numbers.
        QCOMPARE(FakeKivLib::LastCall("KivLib_ProgramSpiFlash").numbers,
                 (std::vector<long long>{0x100, 8, 1, 1, 0, 1, 500}));

        // Release gives both handles back, once.
        QCOMPARE(FakeKivLib::LiveChannels(), 1);
        // The count of live channels was still 1 after the Reset() above, so Reset() forgets calls
        // but not open handles. What brings the count down to 0 is the destruction of the wrapper.
        channel.reset();
        enumerator.reset();
        QCOMPARE(FakeKivLib::LiveChannels(), 0);
        QCOMPARE(FakeKivLib::LiveEnumerators(), 0);
    }

    void refusedEnumeratorLeavesNothingAndIsReported()
    {
        // This forced result stays in effect for the whole test: first for the factory called
        // directly, then for the CModuleEnumerator, which meets the same refusal.
        FakeKivLib::SetResult("KivLib_CreateModuleEnumerator", KIVLIB_ERROR_SHA1_INITIALISE);
        // Starts as success, so that the comparison below proves that the factory wrote the error
        // into it.
        KIVLIB_RESULT status = KIVLIB_SUCCESS;
        QVERIFY(!KivLib::MakeModuleEnumeratorApi(&status));
        QCOMPARE(status, KIVLIB_ERROR_SHA1_INITIALISE);
        QCOMPARE(FakeKivLib::LiveEnumerators(), 0);

        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        COverlayRecorder recorder;
        recorder.Watch(&enumerator);
        // The object can be built although the library refused its enumerator. The refusal shows
        // up as a notice when an enumeration is asked for.
        enumerator.EnumerateModules();
        // QTRY_COMPARE keeps the event loop running until the list matches, as the signals do not
        // all arrive before the call returns. The order matters to the window: the progress
        // overlay is ended before the notice is shown.
        QTRY_COMPARE(recorder.Signals(), (QStringList{"inProgress", "complete", "notify"}));
        const auto notification = recorder.Records().back().arguments;
        // The tests expect icon value 1 for a failure and 0 for a plain success.
        QCOMPARE(notification[0].toInt(), 1);
        QVERIFY(notification[2].toString().contains("could not create its module enumerator"));
        QCOMPARE(models.modules.rowCount(), 0);
    }

    // Zero modules is a case of its own: the models must still be cleared and the end announced,
    // but no rows may be inserted.
    void enumerationFillsModelsInOneBatchOnTheGuiThread_data()
    {
        QTest::addColumn<int>("moduleCount");
        QTest::newRow("no module") << 0;
        QTest::newRow("three modules") << 3;
    }

    void enumerationFillsModelsInOneBatchOnTheGuiThread()
    {
        QFETCH(int, moduleCount);
        std::vector<ModuleInfo_t> modules;
        // Families alternate and serial numbers count down, so three modules are 900, 899 and 898.
        // An order changed on the way, for instance by sorting, would show in the serial check at
        // the end.
        for (int index = 0; index < moduleCount; ++index)
            modules.push_back(
                Module(index % 2 ? "Brenna VL5" : "Tolva GX7", 900u - static_cast<unsigned>(index)));
        FakeKivLib::SetModules(modules);

        Models_t models;
        // Rows left from before make the clearing visible: without them, empty tables after the
        // enumeration would prove nothing.
        models.modules.AddModule(Module("Stale", 1));
        models.properties.AddProperty(QStringLiteral("Stale"), 1);
        // Checks the model's begin and end signals and its indexes at every change, and reports a
        // violation as a failure of this test.
        QAbstractItemModelTester tester(&models.modules,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        // Declared after the enumerator and so destroyed before it: if a check returns early, the
        // thread has ended before the object living on it goes.
        CWorkerThread worker;
        // Done before the thread starts and from the thread that owns the object, as Qt requires.
        // The models stay behind on the test thread, which plays the GUI thread here.
        enumerator.moveToThread(&worker);
        worker.Start();

        // What reached the window, and on which thread, in order.
        QStringList events;
        bool allOnGuiThread = true;
        // thread() is the thread of this test object, the test thread. One call from elsewhere
        // turns the flag false, and it stays false.
        auto note = [&](const QString& event) {
            allOnGuiThread = allOnGuiThread && QThread::currentThread() == thread();
            events << event;
        };
        // Direct on purpose: the lambda runs on whichever thread changes the model, so a change
        // made on the worker is noticed. A queued connection would move every call to this thread
        // and hide it.
        connect(
            &models.modules, &QAbstractItemModel::modelReset, this, [&] { note("reset"); },
            Qt::DirectConnection);
        connect(
            &models.modules, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) {
                note(QStringLiteral("rows %1-%2").arg(first).arg(last));
            },
            Qt::DirectConnection);
        // Queued, unlike the two above, so that the entry is added to the list on this thread
        // whichever thread emits the signal.
        connect(
            &enumerator, &CModuleEnumerator::EnumerationComplete, this, [&] { note("complete"); },
            Qt::QueuedConnection);
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        QSignalSpy failures(&enumerator, &CModuleEnumerator::ShowNotificationOverlay);

        QMetaObject::invokeMethod(&enumerator, "EnumerateModules", Qt::QueuedConnection);
        QVERIFY(complete.wait(kWaitBoundMs));
        // The spy can see the signal before the queued lambda has run, so the entry itself has to
        // be waited for as well.
        QTRY_VERIFY(events.contains("complete"));
        worker.Stop();

        // For three modules the list must be "reset", "rows 0-2", "complete". Row-by-row insertion
        // would give "rows 0-0", "rows 1-1", "rows 2-2" and fail. For no module it is "reset",
        // "complete".
        QStringList expected{"reset"};
        if (moduleCount > 0)
            expected << QStringLiteral("rows 0-%1").arg(moduleCount - 1);
        expected << "complete";
        QCOMPARE(events, expected);
        QVERIFY(allOnGuiThread);
        // A successful enumeration, even one that finds nothing, sends no notice.
        QCOMPARE(failures.count(), 0);
        QCOMPARE(models.properties.rowCount(), 0);
        QCOMPARE(enumerator.GetModuleCount(), moduleCount);
        // Role 258 yields the serial number as text: row 0 must read 900, row 2 must read 898.
        for (int row = 0; row < moduleCount; ++row)
            QCOMPARE(models.modules.data(models.modules.index(row, 0), 258).toString(),
                     QString::number(900 - row));
    }

    // Each row lets a different step of an enumeration fail: the search itself, asking for the
    // number of modules, or reading one module's record. All three must look the same to the user.
    void failedEnumerationIsReported_data()
    {
        QTest::addColumn<QString>("function");
        QTest::newRow("enumeration") << "KivLib_EnumerateModules";
        QTest::newRow("count") << "KivLib_GetConnectedModuleCount";
        QTest::newRow("record") << "KivLib_GetModuleInfo";
    }

    void failedEnumerationIsReported()
    {
        QFETCH(QString, function);
        // One module is present, so the empty table at the end comes from the failure and not from
        // an empty bench.
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        FakeKivLib::SetResult(function.toStdString(), KIVLIB_ERROR_XML_DATA_NOT_LOADED);
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        COverlayRecorder recorder;
        recorder.Watch(&enumerator);
        const CKivLog log;
        enumerator.EnumerateModules();
        QTRY_COMPARE(recorder.Signals(), (QStringList{"inProgress", "complete", "notify"}));
        const auto notification = recorder.Records().back().arguments;
        QCOMPARE(notification[0].toInt(), 1);
        QCOMPARE(notification[1].toString(), QStringLiteral("Enumerating modules failed"));
        // Only the beginning and the end are checked, which leaves room for changes to the text
        // between the introduction and the library's error.
        QVERIFY(notification[2].toString().startsWith(
            "Enumerating the connected modules failed with the error:\n\n"));
        QVERIFY(notification[2].toString().endsWith(
            "EEPROM memory map / standard configuration data not loaded"));
        QCOMPARE(models.modules.rowCount(), 0);
        // The comparison with a list of one also proves that the notice is logged exactly once,
        // with the same caption and message the window got.
        QCOMPARE(log.LinesStartingWith("Enumeration result: "), QStringList{NoticeLine(notification)});
    }

    // A bridge that could not be searched leaves the modules of the others listed, with a warning that says
    // what failed and what to do.
    void bridgeThatCouldNotBeSearchedLeavesTheOthersListed_data()
    {
        // The codes travel as int, a type QtTest can already store in a column, and are cast back
        // before use.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("FX3") << static_cast<int>(KIVLIB_ERROR_FX3_ENUMERATE)
                             << "Failed to enumerate Cypress FX3 devices";
        QTest::newRow("FTDI") << static_cast<int>(KIVLIB_ERROR_FTDI_ENUMERATE)
                              << "Failed to enumerate FTDI devices";
    }

    void bridgeThatCouldNotBeSearchedLeavesTheOthersListed()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        FakeKivLib::SetModules({Module("Tolva GX7", 5), Module("Brenna VL5", 6)});
        // The same function fails as in the "enumeration" row of the previous test, but these two
        // codes do not end the enumeration: the module list is still read and shown. The error
        // code alone decides between failure and warning.
        FakeKivLib::SetResult("KivLib_EnumerateModules", static_cast<KIVLIB_RESULT>(status));
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        COverlayRecorder recorder;
        recorder.Watch(&enumerator);
        const CKivLog log;
        enumerator.EnumerateModules();
        QTRY_COMPARE(recorder.Signals(), (QStringList{"inProgress", "complete", "notify"}));

        // Both the table and the enumerator's own count must hold the two modules, because opening
        // a channel goes by the row number.
        QCOMPARE(models.modules.rowCount(), 2);
        QCOMPARE(enumerator.GetModuleCount(), 2);
        const auto notification = recorder.Records().back().arguments;
        QCOMPARE(notification[0].toInt(), static_cast<int>(CNotificationIcon::NotificationIcon_Warning));
        QCOMPARE(notification[1].toString(), QStringLiteral("Not every USB device could be searched"));
        QCOMPARE(
            notification[2].toString(),
            "Some USB devices could not be searched for modules; the modules that were found are listed. "
            "The error was:\n\n" +
                text +
                "\n\nCheck the USB cables and that this user may open the boards (see \"USB "
                "permissions\" in the README), then enumerate again.");
        QCOMPARE(log.LinesStartingWith("Enumeration result: "), QStringList{NoticeLine(notification)});

        // The listed modules must be usable too, not just visible: a channel opens on the second
        // row despite the warning.
        CModuleChannel channel(&models.properties);
        QVERIFY(enumerator.OpenModuleChannel(1, &channel));
    }

    // Covers a module that is listed but cannot be opened: the reason must appear in the
    // properties table and again in the message of any operation tried on that channel.
    void failedChannelCreationIsShown()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        // Opening goes through the serial number found for the row, so this is the library
        // function that has to fail.
        FakeKivLib::SetResult("KivLib_CreateModuleChannelBySerialNumber", KIVLIB_ERROR_INVALID_SERIAL_NUMBER);
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        enumerator.EnumerateModules();
        QVERIFY(complete.wait(kWaitBoundMs));

        CModuleChannel channel(&models.properties);
        QVERIFY(!enumerator.OpenModuleChannel(0, &channel));
        QStringList rows;
        // Role 256 is the name and 257 the value, which gives lines such as "Revision=2". An empty
        // value leaves "MAC address=".
        for (int row = 0; row < models.properties.rowCount(); ++row)
            rows << models.properties.data(models.properties.index(row, 0), 256).toString() + "=" +
                        models.properties.data(models.properties.index(row, 0), 257).toString();
        // The module's own properties are shown even though opening failed, with the reason in a
        // "Not opened" row among them. The comparison fixes the order of the rows as well.
        QCOMPARE(rows, (QStringList{"Configuration=Custom", "Revision=2", "MAC address=",
                                    "Not opened=Invalid module serial number", "EEPROM=Atmel ATSHA204A"}));

        COverlayRecorder recorder;
        recorder.Watch(&channel);
        // The channel still accepts the call. The library's own error is about the missing handle,
        // which tells the user little, so the message adds the reason kept from the failed
        // opening.
        channel.EraseSpiFlashChip();
        QCOMPARE(recorder.Records().back().arguments[2].toString(),
                 QStringLiteral(
                     "Erasing the SPI flash failed with the error:\n\nInvalid module handle\n\nThe module "
                     "could not be opened: Invalid module serial number"));

        // A row beyond the last enumeration changes nothing.
        CModuleChannel unopened(&models.properties);
        // The enumeration found one module, so row 1 is the first row out of range. The table is
        // emptied first so that any row written by the refused call would be seen.
        models.properties.Clear();
        QVERIFY(!enumerator.OpenModuleChannel(1, &unopened));
        QCOMPARE(models.properties.rowCount(), 0);
    }

    // One row for each operation of the channel. The texts are compared exactly as they stand
    // here, including spelling and the closing full stop that some captions have and others lack,
    // so a changed text in the channel has to be changed here too.
    void channelSlots_data()
    {
        QTest::addColumn<SlotCase_t>("slot");
        const QString program = "Programming the SPI flash failed with the error:\n\n";
        QTest::newRow("ProgramFpga") << SlotCase_t{
            [](CModuleChannel& c) { c.ProgramFpga("/tmp/a.bit"); },
            "KivLib_ProgramFpgaFromFile",
            "Programming FPGA...",
            "Programming FPGA completed",
            "The FPGA was programmed successfully with the selected bitstream.",
            "Progamming FPGA failed",
            "Programming the FPGA failed with the error:\n\n"};
        QTest::newRow("ProgramSpiFlash") << SlotCase_t{
            [](CModuleChannel& c) { c.ProgramSpiFlash("/tmp/a.bin", 0x1000, true, true, false, true, 3000); },
            "KivLib_ProgramSpiFlashFromFile",
            "Programming SPI flash...",
            "Programming SPI flash completed.",
            "The SPI flash was programmed successfully with the selected bitstream.",
            "Programming SPI flash failed",
            program};
        QTest::newRow("EraseSpiFlashChip") << SlotCase_t{[](CModuleChannel& c) { c.EraseSpiFlashChip(); },
                                                         "KivLib_EraseSpiFlashChip",
                                                         "Erasing SPI flash chip...",
                                                         "Erasing SPI flash completed.",
                                                         "The SPI flash was erased successfully.",
                                                         "Erasing SPI flash failed",
                                                         "Erasing the SPI flash failed with the error:\n\n"};
        QTest::newRow("EraseSpiFlashPartial")
            << SlotCase_t{[](CModuleChannel& c) { c.EraseSpiFlashPartial(0x2000, 4096, true); },
                          "KivLib_EraseSpiFlashPartial",
                          "Erasing SPI flash...",
                          "Erasing SPI flash completed.",
                          "The SPI flash was erased successfully.",
                          "Erasing SPI flash failed",
                          "Erasing the SPI flash failed with the error:\n\n"};
        QTest::newRow("ReadSpiFlashChip")
            << SlotCase_t{[](CModuleChannel& c) { c.ReadSpiFlashChip("/tmp/out.bin"); },
                          "KivLib_ReadSpiFlashChipToFile",
                          "Reading SPI flash...",
                          "Reading SPI flash completed.",
                          "The SPI flash was read successfully.",
                          "Reading SPI flash failed",
                          "Reading the SPI flash failed with the error:\n\n"};
        QTest::newRow("ReadSpiFlashPartial")
            << SlotCase_t{[](CModuleChannel& c) { c.ReadSpiFlashPartial("/tmp/out.bin", 16, 32); },
                          "KivLib_ReadSpiFlashToFile",
                          "Reading SPI flash...",
                          "Reading SPI flash completed.",
                          "The SPI flash was read successfully.",
                          "Reading SPI flash failed",
                          "Reading the SPI flash failed with the error:\n\n"};
        QTest::newRow("SetBaseboardFtdiDeviceMode")
            << SlotCase_t{[](CModuleChannel& c) { c.SetBaseboardFtdiDeviceMode("Standard"); },
                          "KivLib_SetBaseboardFtdiDeviceMode",
                          "Setting FTDI device mode...",
                          "Device mode set.",
                          "The FTDI device mode was set successfully.",
                          "Setting device mode failed",
                          "Setting the FTDI device mode failed with the error:\n\n"};
        QTest::newRow("BootFromSpiFlash") << SlotCase_t{[](CModuleChannel& c) { c.BootFromSpiFlash(2500); },
                                                        "KivLib_BootFpgaFromSpiFlash",
                                                        "Booting from SPI flash...",
                                                        "Booting from SPI flash completed.",
                                                        "Booting completed successfully.",
                                                        "Booting from SPI flash failed",
                                                        "Booting from SPI flash failed with the error:\n\n"};
        QTest::newRow("ProgramFx3SpiFlash")
            << SlotCase_t{[](CModuleChannel& c) { c.ProgramFx3SpiFlash("/tmp/fw.img", false); },
                          "KivLib_ProgramCypressFx3SpiFlash",
                          "Programming FX3 SPI flash...",
                          "Programming FX3 SPI flash completed.",
                          "The FX3 SPI flash was programmed successfully with the selected firmware.",
                          "Progamming FX3 SPI flash failed",
                          "Programming the FX3 SPI flash failed with the error:\n\n"};
        QTest::newRow("EraseFx3SpiFlashChip")
            << SlotCase_t{[](CModuleChannel& c) { c.EraseFx3SpiFlashChip(); },
                          "KivLib_EraseCypressFx3SpiFlash",
                          "Erasing FX3 SPI flash chip...",
                          "Erasing FX3 SPI flash completed.",
                          "The FX3 SPI flash was erased successfully.",
                          "Erasing FX3 SPI flash chip failed",
                          "Erasing the FX3 firmware SPI flash failed with the error:\n\n"};
    }

    // Runs each operation twice on one open channel, first succeeding and then failing. The
    // channel lives on the test thread, so every signal has been recorded by the time the call
    // returns and no waiting is needed.
    void channelSlots()
    {
        QFETCH(SlotCase_t, slot);
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        CModuleChannel channel(&models.properties);
        OpenChannel(models, enumerator, channel);

        for (const bool fails : {false, true})
        {
            // The second pass replaces the result set by the first. All operations get the same
            // error code, so the same error text can be expected for each.
            FakeKivLib::SetResult(slot.export_.toStdString(),
                                  fails ? KIVLIB_ERROR_PROGRAM_FLASH : KIVLIB_SUCCESS);
            // New in each pass: the old recorder is destroyed and its connections with it, so the
            // three expected signals belong to this pass alone.
            COverlayRecorder recorder;
            recorder.Watch(&channel);
            slot.call(channel);
            // The overlay must be hidden before the notice appears, after a failure just as after
            // a success. An overlay left showing would keep covering the window.
            QCOMPARE(recorder.Signals(), (QStringList{"show", "hide", "notify"}));
            const auto records = recorder.Records();
            QCOMPARE(records[0].arguments[0].toString(), slot.overlay);
            // The operation's own function must be the last library call, so nothing may be called
            // after it.
            QCOMPARE(FakeKivLib::CallNames().back(), slot.export_.toStdString());
            const QVariantList& notification = records[2].arguments;
            if (!fails)
            {
                QCOMPARE(notification[0].toInt(), 0);
                QCOMPARE(notification[1].toString(), slot.successCaption);
                QCOMPARE(notification[2].toString(), slot.successMessage);
                continue;
            }
            QCOMPARE(notification[0].toInt(), 1);
            QCOMPARE(notification[1].toString(), slot.failureCaption);
            QString message = slot.failureText + "Failed to program the SPI flash";
            // Only booting adds a hint, since a timeout there does not settle whether the FPGA has
            // booted. For every other operation the message ends with the library's error text.
            if (slot.export_ == "KivLib_BootFpgaFromSpiFlash")
                message +=
                    "\n\nIf the boot timed out, try increasing the timeout period. Be sure to also check the "
                    "Loaded LED on the base board, where applicable - this is the definitive indicator of "
                    "boot "
                    "success/failure.";
            QCOMPARE(notification[2].toString(), message);
        }
    }

    // Checks how the values given to the channel reach the library: numbers and booleans in order,
    // the text or path separately.
    void channelArguments_data()
    {
        QTest::addColumn<ChannelCall>("call");
        QTest::addColumn<QString>("function");
        QTest::addColumn<std::vector<long long>>("numbers");
        QTest::addColumn<QString>("text");
        // The arguments 8, false, false, true, false, 9 must arrive as 8, 0, 0, 1, 0, 9. The next
        // row inverts all four booleans, so a flag stuck at one value fails in one of the two.
        QTest::newRow("x1") << ChannelCall([](CModuleChannel& c) {
            c.ProgramSpiFlash("/f", 8, false, false, true, false, 9);
        }) << "KivLib_ProgramSpiFlashFromFile"
                            << std::vector<long long>{8, 0, 0, 1, 0, 9} << "/f";
        QTest::newRow("x4") << ChannelCall([](CModuleChannel& c) {
            c.ProgramSpiFlash("/f", 8, true, true, false, true, 9);
        }) << "KivLib_ProgramSpiFlashFromFile"
                            << std::vector<long long>{8, 1, 1, 0, 1, 9} << "/f";
        // This exact spelling selects mode 0. The row after it, in lower case, must give 1, which
        // fixes that the name is compared with regard to case.
        QTest::newRow("Xilinx JTAG") << ChannelCall([](CModuleChannel& c) {
            c.SetBaseboardFtdiDeviceMode("Xilinx JTAG");
        }) << "KivLib_SetBaseboardFtdiDeviceMode"
                                     << std::vector<long long>{0} << "";
        QTest::newRow("xilinx jtag") << ChannelCall([](CModuleChannel& c) {
            c.SetBaseboardFtdiDeviceMode("xilinx jtag");
        }) << "KivLib_SetBaseboardFtdiDeviceMode"
                                     << std::vector<long long>{1} << "";
        // A character outside ASCII has to reach the library as UTF-8. The test decodes the
        // recorded text as UTF-8, so a path converted through another encoding would not compare
        // equal.
        QTest::newRow("UTF-8 path") << ChannelCall([](CModuleChannel& c) {
            c.ProgramFpga(QString::fromUtf8("/tmp/bü.bit"));
        }) << "KivLib_ProgramFpgaFromFile"
                                    << std::vector<long long>{} << QString::fromUtf8("/tmp/bü.bit");
        QTest::newRow("partial read")
            << ChannelCall([](CModuleChannel& c) { c.ReadSpiFlashPartial("/o", 16, 32); })
            << "KivLib_ReadSpiFlashToFile" << std::vector<long long>{16, 32} << "/o";
    }

    void channelArguments()
    {
        QFETCH(ChannelCall, call);
        QFETCH(QString, function);
        QFETCH(std::vector<long long>, numbers);
        QFETCH(QString, text);
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        CModuleChannel channel(&models.properties);
        OpenChannel(models, enumerator, channel);
        call(channel);
        // Looks up the last call of that one function, not the last call overall.
        const auto last = FakeKivLib::LastCall(function.toStdString());
        QCOMPARE(last.numbers, numbers);
        QCOMPARE(QString::fromStdString(last.text), text);
    }

    // Erase, programming and read reports under one overlay, each through its own handler; a report reaches
    // every registered callback and only its own operation's handler answers.
    void progressUpdatesComeBeforeTheResult()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        CModuleChannel channel(&models.properties);
        OpenChannel(models, enumerator, channel);
        // Each report is operation, state, value. States 0, 1 and 2 become start, running and
        // complete, and only a running value within range shows a bar. So {1, 1, 40} gives
        // "bar|40", while {2, 1, 255} gives no bar and -1. The unknown state 7 and operation 4,
        // which has no handler, produce nothing: ten reports give eight updates.
        FakeKivLib::SetProgressReports({{1, 0, -1},
                                        {1, 1, 40},
                                        {1, 2, 100},
                                        {2, 1, 255},
                                        {2, 1, 70},
                                        {2, 2, 100},
                                        {3, 1, 10},
                                        {3, 7, 10},
                                        {3, 2, 100},
                                        {4, 1, 10}});
        COverlayRecorder recorder;
        recorder.Watch(&channel);
        // The reports are delivered during this call, so the updates must lie between "show" and
        // "hide".
        channel.ProgramSpiFlash("/tmp/a.bin", 0, false, false, true, false, 0);

        QStringList updates;
        // Turns an update into "message|bar or -|value" and leaves other signals as their bare
        // name, so one list shows the order and the contents together.
        for (const auto& record : recorder.Records())
            updates << (record.signal == "update" ? QStringLiteral("%1|%2|%3")
                                                        .arg(record.arguments[0].toString(),
                                                             record.arguments[1].toBool() ? "bar" : "-",
                                                             record.arguments[2].toString())
                                                  : record.signal);
        QCOMPARE(updates, (QStringList{"show", "Erasing SPI flash...|-|-1", "Erasing SPI flash...|bar|40",
                                       "Erasing SPI flash complete.|-|100", "Programming SPI flash...|-|-1",
                                       "Programming SPI flash...|bar|70",
                                       "Programming SPI flash complete.|-|100", "Reading SPI flash...|bar|10",
                                       "Reading SPI flash complete.|-|100", "hide", "notify"}));
    }

    // The FX3 firmware is never read back: asking for a check must not earn a message that claims one.
    void fx3VerifyIsNotClaimed()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        CModuleChannel channel(&models.properties);
        OpenChannel(models, enumerator, channel);
        COverlayRecorder recorder;
        recorder.Watch(&channel);
        channel.ProgramFx3SpiFlash("/tmp/fw.img", true);
        const auto notification = recorder.Records().back().arguments;
        // Neither the 0 of a plain success nor the 1 of a failure: the programming worked, but the
        // check asked for did not take place.
        QCOMPARE(notification[0].toInt(), 2);
        QCOMPARE(notification[1].toString(), QStringLiteral("Programming FX3 SPI flash completed."));
        QVERIFY(notification[2].toString().startsWith(
            "The FX3 SPI flash was programmed successfully with the selected firmware."));
        QVERIFY(notification[2].toString().contains("not verified"));
        // The request to verify does not change the library call: the same function gets the same
        // path.
        QCOMPARE(FakeKivLib::LastCall("KivLib_ProgramCypressFx3SpiFlash").text, std::string("/tmp/fw.img"));

        // When programming fails, the usual failure notice is sent, and the remark about
        // verification must not be added to it.
        FakeKivLib::SetResult("KivLib_ProgramCypressFx3SpiFlash", KIVLIB_ERROR_FX3_PROGRAM_FLASH);
        channel.ProgramFx3SpiFlash("/tmp/fw.img", true);
        QCOMPARE(recorder.Records().back().arguments[0].toInt(), 1);
        QVERIFY(!recorder.Records().back().arguments[2].toString().contains("verified"));
    }

    // Keyboard shortcuts reach the window under the overlay: more enumeration requests while one runs, and a
    // module selection that opens a channel from the GUI thread. None of it enters the core library while
    // the worker is inside it.
    void coreLibraryNeverEnteredFromTwoThreads()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5), Module("Brenna VL5", 6)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        CModuleChannel first(&models.properties);
        // Done while the enumerator still lives on this thread. It leaves a filled module list
        // behind, so the refusal of the second channel later cannot be put down to a missing row.
        OpenChannel(models, enumerator, first);

        // Clears the calls made so far, so that the counts at the end cover only the threaded
        // part. The modules and the hold are set again after it.
        FakeKivLib::Reset();
        FakeKivLib::SetModules({Module("Tolva GX7", 5), Module("Brenna VL5", 6)});
        FakeKivLib::HoldEnumerations();
        CWorkerThread worker;
        enumerator.moveToThread(&worker);
        worker.Start();
        // Created after the first enumeration, so its count starts at 0 and must end at 1.
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        QMetaObject::invokeMethod(&enumerator, "EnumerateModules", Qt::QueuedConnection);
        // Inside the library, before this thread has had the worker's clearing of the models.
        QVERIFY(FakeKivLib::WaitForHeldEnumeration(kWaitBoundMs));
        // Both requests wait in the worker's event queue, since the worker is held inside the
        // library and cannot take them until that call returns.
        QMetaObject::invokeMethod(&enumerator, "EnumerateModules", Qt::QueuedConnection);
        QMetaObject::invokeMethod(&enumerator, "EnumerateModules", Qt::QueuedConnection);

        CModuleChannel second(&models.properties);
        // Asked from this thread while the worker is inside the library. It must come back at once
        // with a refusal and a reason, as waiting would freeze the window and going on would enter
        // the library a second time.
        QVERIFY(!enumerator.OpenModuleChannel(1, &second));
        QVERIFY(second.GetOpenFailure().contains("being updated"));

        FakeKivLib::ReleaseEnumerations();
        QVERIFY(complete.wait(kWaitBoundMs));
        // The requests queued meanwhile have been dealt with on the worker, and whatever that sent back
        // here has arrived.
        static std::atomic<bool> workerReached;
        // The variable is static and keeps its value between runs, so it is cleared before use.
        // Being static it needs no capture, so the queued call carries no data of this thread.
        workerReached = false;
        // Qt delivers queued events to one object in the order they were posted. This one was
        // posted after the two extra requests, so once it has run, both have been handled.
        QMetaObject::invokeMethod(
            &enumerator, [] { workerReached = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(workerReached.load(), kWaitBoundMs);
        // Delivers what those requests may have posted to this thread. Without it, a second
        // completion could still be waiting unseen when the signals are counted.
        QCoreApplication::sendPostedEvents();
        worker.Stop();
        QCOMPARE(complete.count(), 1);
        const auto names = FakeKivLib::CallNames();
        QCOMPARE(std::count(names.begin(), names.end(), "KivLib_EnumerateModules"), 1);
        QCOMPARE(FakeKivLib::OverlappingCalls(), 0);
        // The same channel object and the same row that were refused before: the refusal was only
        // temporary, and a later success clears the stored reason.
        QVERIFY(enumerator.OpenModuleChannel(1, &second));
        QVERIFY(second.GetOpenFailure().isEmpty());
    }

    // Requests that reach the channel while an operation runs are dropped: only a request made after the
    // window has been told of the end starts another operation.
    void requestsQueuedDuringAnOperationAreDropped()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        // Allocated on the heap so that the guard below can choose when it is deleted, after the
        // thread it was moved to has stopped.
        auto* channel = new CModuleChannel(&models.properties);
        OpenChannel(models, enumerator, *channel);
        CWorkerThread worker;
        channel->moveToThread(&worker);
        COverlayRecorder recorder;
        recorder.Watch(channel);
        // Each finished operation sends one notice, so counting notices counts results.
        const auto results = [&recorder] { return recorder.Signals().count("notify"); };
        worker.Start();
        // Deleted once its thread has ended, as the application deletes the channel of a stopped worker.
        const auto stop = qScopeGuard([&worker, channel] {
            // Scope guards run in reverse order of declaration, so the guard that releases held
            // operations, declared further down, runs before this one. The other way round, Stop()
            // would wait for a worker that is still held in the library.
            worker.Stop();
            delete channel;
        });

        // The channel stays open, only the record of calls is cleared. The first entry that
        // appears afterwards therefore means that the worker has entered the library for the
        // erase.
        FakeKivLib::Reset();
        FakeKivLib::HoldOperations();
        // A failed check returns early: the worker must not be left waiting inside the library.
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        QMetaObject::invokeMethod(channel, "EraseSpiFlashChip", Qt::QueuedConnection);
        QDeadlineTimer deadline(5000);
        // Waits without running the event loop, until the worker is seen inside the library. Only
        // then is it certain that the next two requests arrive during an operation.
        while (FakeKivLib::CallNames().empty() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(channel->IsOperationRunning());
        // The value 100 marks the request that must be dropped. The boot that is allowed later
        // uses 200, so the last check can tell them apart.
        QMetaObject::invokeMethod(channel, "BootFromSpiFlash", Qt::QueuedConnection, Q_ARG(int, 100));
        QMetaObject::invokeMethod(channel, "EraseSpiFlashChip", Qt::QueuedConnection);
        FakeKivLib::ReleaseOperations();
        QTRY_COMPARE(results(), 1);
        // The result can arrive here before the channel stops counting as running. A request sent
        // in between would be dropped like the others, so this has to be waited for first.
        QTRY_VERIFY(!channel->IsOperationRunning());

        QMetaObject::invokeMethod(channel, "BootFromSpiFlash", Qt::QueuedConnection, Q_ARG(int, 200));
        QTRY_COMPARE(results(), 2);
        // The worker is done with the channel once it no longer counts an operation as running.
        QTRY_VERIFY(!channel->IsOperationRunning());
        const auto calls = FakeKivLib::CallNames();
        // Four requests were sent, but only the first erase and the last boot may have reached the
        // library.
        QCOMPARE(calls,
                 (std::vector<std::string>{"KivLib_EraseSpiFlashChip", "KivLib_BootFpgaFromSpiFlash"}));
        QCOMPARE(FakeKivLib::LastCall("KivLib_BootFpgaFromSpiFlash").numbers, std::vector<long long>{200});
    }

    // Every operation, the FX3 programming with and without verification among them: requests made before
    // it started or while it ran (a double-click, a key held down) are dropped, the channel counts as
    // running from its start to its result, and a request made after its result runs.
    void everyOperationDropsTheRequestsQueuedWhileItRuns()
    {
        // A plain function, so that what a queued request carries to the worker is one pointer.
        using Call = void (*)(CModuleChannel&);
        // The name only labels failed checks. Two rows use the same library function, with and
        // without verification, which is why the calls are counted anew for each row.
        struct Request_t
        {
            const char* name;
            Call call;
            std::string export_;
        };
        const Request_t requests[] = {
            {"ProgramFpga", [](CModuleChannel& c) { c.ProgramFpga("/tmp/a.bit"); },
             "KivLib_ProgramFpgaFromFile"},
            {"ProgramSpiFlash",
             [](CModuleChannel& c) { c.ProgramSpiFlash("/tmp/a.bin", 0, false, false, true, true, 100); },
             "KivLib_ProgramSpiFlashFromFile"},
            {"EraseSpiFlashChip", [](CModuleChannel& c) { c.EraseSpiFlashChip(); },
             "KivLib_EraseSpiFlashChip"},
            {"EraseSpiFlashPartial", [](CModuleChannel& c) { c.EraseSpiFlashPartial(0, 0x400, false); },
             "KivLib_EraseSpiFlashPartial"},
            {"ReadSpiFlashChip", [](CModuleChannel& c) { c.ReadSpiFlashChip("/tmp/o.bin"); },
             "KivLib_ReadSpiFlashChipToFile"},
            {"ReadSpiFlashPartial", [](CModuleChannel& c) { c.ReadSpiFlashPartial("/tmp/o.bin", 0, 1); },
             "KivLib_ReadSpiFlashToFile"},
            {"SetBaseboardFtdiDeviceMode",
             [](CModuleChannel& c) { c.SetBaseboardFtdiDeviceMode("Standard"); },
             "KivLib_SetBaseboardFtdiDeviceMode"},
            {"BootFromSpiFlash", [](CModuleChannel& c) { c.BootFromSpiFlash(100); },
             "KivLib_BootFpgaFromSpiFlash"},
            {"ProgramFx3SpiFlash", [](CModuleChannel& c) { c.ProgramFx3SpiFlash("/tmp/fw.img", false); },
             "KivLib_ProgramCypressFx3SpiFlash"},
            {"ProgramFx3SpiFlash verified",
             [](CModuleChannel& c) { c.ProgramFx3SpiFlash("/tmp/fw.img", true); },
             "KivLib_ProgramCypressFx3SpiFlash"},
            {"EraseFx3SpiFlashChip", [](CModuleChannel& c) { c.EraseFx3SpiFlashChip(); },
             "KivLib_EraseCypressFx3SpiFlash"}};

        FakeKivLib::SetModules({Module("Tolva GX7", 5)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        auto* channel = new CModuleChannel(&models.properties);
        OpenChannel(models, enumerator, *channel);
        CWorkerThread worker;
        channel->moveToThread(&worker);
        COverlayRecorder recorder;
        recorder.Watch(channel);
        worker.Start();
        // Deleted once its thread has ended, as the application deletes the channel of a stopped worker; the
        // worker has been idle since the last wait below, so nothing of the two threads overlaps.
        const auto stop = qScopeGuard([&worker, channel] {
            worker.Stop();
            delete channel;
        });
        // A failed check returns early: the worker must not be left waiting inside the library.
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        // A queued request carries nothing from this thread: the worker finds the channel and the row's call
        // through atomics, which the thread sanitizer sees, not through the hand-over of Qt's event queue,
        // which it does not.
        static std::atomic<CModuleChannel*> s_channel;
        static std::atomic<Call> s_call;
        static std::atomic<bool> s_reached;
        // Set once before the first request and valid throughout, because the channel is deleted
        // only after the worker has stopped.
        s_channel = channel;
        const auto request = [channel](Call call) {
            // The queued call reads this when it runs, not when it is posted. All requests of one
            // row share the same call, so the value may change only when none is pending, which
            // the wait at the end of each row ensures.
            s_call = call;
            QMetaObject::invokeMethod(
                channel, [] { s_call.load()(*s_channel.load()); }, Qt::QueuedConnection);
        };
        const auto count = [&recorder](const char* signal) { return recorder.Signals().count(signal); };
        // Whatever was queued for the worker before this has run by the time it returns.
        const auto waitForWorker = [channel] {
            // Cleared before posting, so that a true left from the previous wait cannot end this
            // one early. Events for one object arrive in posting order, so the marker runs after
            // everything queued before it.
            s_reached = false;
            QMetaObject::invokeMethod(
                channel, [] { s_reached = true; }, Qt::QueuedConnection);
            return QTest::qWaitFor([] { return s_reached.load(); }, kWaitBoundMs);
        };

        for (const Request_t& each : requests)
        {
            const QByteArray name(each.name);
            const auto calls = [&each] {
                const auto names = FakeKivLib::CallNames();
                return std::count(names.begin(), names.end(), each.export_);
            };
            // Forgets the calls of the previous row, after which the hold is set again so that
            // this row's first operation stops inside the library.
            FakeKivLib::Reset();
            FakeKivLib::HoldOperations();
            // The recorder lives through all rows and keeps counting, so results are compared with
            // the number at the start of the row.
            const int results = count("notify");
            // Two requests at once, like a double-click: the second is in the queue before the
            // first operation has ended, and possibly before it has begun.
            request(each.call);
            request(each.call);
            QDeadlineTimer deadline(kWaitBoundMs);
            while (calls() == 0 && !deadline.hasExpired())
                QThread::yieldCurrentThread();
            QVERIFY2(channel->IsOperationRunning(), name);
            // The third request arrives while the operation is certainly running. Of the three,
            // one may run.
            request(each.call);
            FakeKivLib::ReleaseOperations();
            QTRY_COMPARE_WITH_TIMEOUT(count("notify"), results + 1, kWaitBoundMs);
            QTRY_VERIFY2_WITH_TIMEOUT(!channel->IsOperationRunning(), name, kWaitBoundMs);
            // One result so far does not prove that the others were dropped, as they might still
            // be queued. After this wait they have been handled, and the counts that follow are
            // final.
            QVERIFY(waitForWorker());
            QCOMPARE(count("notify"), results + 1);
            QVERIFY2(calls() == 1, name);
            // Every overlay that was opened has its result, so a dropped request must not flash an
            // overlay either.
            QCOMPARE(count("show"), count("notify"));

            // The channel is free and the operations are no longer held, so this request must run:
            // a second result and a second library call.
            request(each.call);
            QTRY_COMPARE_WITH_TIMEOUT(count("notify"), results + 2, kWaitBoundMs);
            QVERIFY2(calls() == 2, name);
            // Leaves the worker idle before the next row changes the shared call, and before the
            // guards stop the thread after the last row.
            QVERIFY(waitForWorker());
        }
    }

    // A view connected again (loaded twice in a row, or after a module change) runs its operation once per
    // click, on the channel of the module selected last.
    void oneClickReachesTheChannelOnce()
    {
        FakeKivLib::SetModules({Module("Tolva GX7", 5), Module("Brenna VL5", 6)});
        Models_t models;
        CModuleEnumerator enumerator(&models.modules, &models.properties, &models.actions);
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        enumerator.EnumerateModules();
        QVERIFY(complete.wait(kWaitBoundMs));

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nQtObject { objectName: \"directConfigurationView\"; "
                          "signal programFpga(string path) }",
                          QUrl());
        QObject root;
        QObject* view = component.create();
        QVERIFY2(view != nullptr, qPrintable(component.errorString()));
        // Makes the view a child of root, below which the connecting function looks for it by its
        // object name. It also lets root delete the view.
        view->setParent(&root);

        auto* firstChannel = new CModuleChannel(&models.properties);
        QVERIFY(enumerator.OpenModuleChannel(0, firstChannel));
        // Each operation begins by showing its overlay, so this counts how often the channel was
        // started.
        QSignalSpy firstRuns(firstChannel, &CModuleChannel::ShowOperationInProgressOverlay);
        ViewConnections::ConnectDirectConfigurationView(&root, firstChannel);
        ViewConnections::ConnectDirectConfigurationView(&root, firstChannel);
        // Calling a signal by name emits it, which is what a click in the view does.
        QMetaObject::invokeMethod(view, "programFpga", Q_ARG(QString, QStringLiteral("/a.bit")));
        QTRY_COMPARE(firstRuns.count(), 1);

        // The module changes: the old channel goes (deferred), the view is connected to the new one twice.
        CModuleChannel secondChannel(&models.properties);
        QVERIFY(enumerator.OpenModuleChannel(1, &secondChannel));
        QSignalSpy secondRuns(&secondChannel, &CModuleChannel::ShowOperationInProgressOverlay);
        // Deletion waits for the event loop, so the old channel still exists while the view is
        // connected to the new one. Its connection must be removed explicitly: otherwise the next
        // click could reach both, and the count of the first channel would not stay at 1.
        firstChannel->deleteLater();
        ViewConnections::ConnectDirectConfigurationView(&root, &secondChannel);
        ViewConnections::ConnectDirectConfigurationView(&root, &secondChannel);
        // Forgets the programming done through the first channel, so that the single call counted
        // below belongs to the second.
        FakeKivLib::Reset();
        QMetaObject::invokeMethod(view, "programFpga", Q_ARG(QString, QStringLiteral("/b.bit")));
        QTRY_COMPARE(secondRuns.count(), 1);
        // A second connection would have queued its call with the first.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(secondRuns.count(), 1);
        QCOMPARE(firstRuns.count(), 1);
        const auto names = FakeKivLib::CallNames();
        QCOMPARE(std::count(names.begin(), names.end(), "KivLib_ProgramFpgaFromFile"), 1);

        // A missing view, or a channel of another class: nothing is connected.
        QObject notAChannel;
        // A plain QObject in place of a channel, and next a view that does not exist below root.
        // Both calls must also leave the existing connection alone: the click after them still
        // starts the second channel once, taking its count from 1 to 2.
        ViewConnections::ConnectDirectConfigurationView(&root, &notAChannel);
        ViewConnections::ConnectBootFromSpiFlashView(&root, &secondChannel);
        QMetaObject::invokeMethod(view, "programFpga", Q_ARG(QString, QStringLiteral("/c.bit")));
        QTRY_COMPARE(secondRuns.count(), 2);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(secondRuns.count(), 2);
    }

    // Stopping the worker lets the running call finish before the thread object goes.
    void workerThreadStopsAfterTheRunningCall()
    {
        // The call captures nothing: Qt hands it to the worker through its own queue, which ThreadSanitizer
        // cannot see, so data in the call object would look raced.
        static std::atomic<bool> started;
        // Set as the last step of the call, so it is true only if the call ran to its end.
        static std::atomic<bool> finished;
        started = false;
        finished = false;
        QObject* runner = new QObject;
        // Held by a pointer so that the test decides when the thread object is destroyed while the
        // call is running.
        auto worker = std::make_unique<CWorkerThread>();
        runner->moveToThread(worker.get());
        worker->Start();
        // The runner lives on the worker thread, so Qt queues the call there instead of running it
        // here.
        QMetaObject::invokeMethod(runner, [] {
            started = true;
            // Long enough for the destruction below to fall into the middle of the call.
            QThread::msleep(200);
            finished = true;
        });
        // The call has to be under way first. If the thread object went earlier, the call might
        // never be taken from the queue and the test would say nothing about a running one.
        QDeadlineTimer deadline(kWaitBoundMs);
        while (!started.load() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(started.load());
        // There is no explicit Stop() here: destroying the thread object must by itself wait for
        // the call. If it did not, the flag checked next would still be false.
        worker.reset();
        QVERIFY(finished.load());
        // Its thread has ended, so the object can be deleted from this one.
        delete runner;
    }
};

// Provides a main() with a QCoreApplication: there is an event loop for queued signals and waits,
// but no display is needed. The .moc file is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(WorkerTests)
#include "WorkerTests.moc"
