// The Kiv window while an operation runs and while its result shows, over the stand-in core library, which
// holds an operation or an enumeration open for as long as a case needs: what the keyboard, the mouse and the
// application object may still do, the update check's answer, quitting, the busy spinner of each operation,
// and the window once it is idle. The update feed's server takes the window's connections and never answers.
// The window is built in this process as main builds it; each case runs in a process and under a display of
// its own.
#include "FakeKivLib.h"
#include "FeedServer.h"
#include "KivLog.h"
#include "KivTestWindow.h"
#include "WindowDriver.h"

#include "Application/CKivApplication.h"
#include "Application/CUpdateChecker.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "Plugins/ActivityIndicator/CActivityIndicator.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace
{
ModuleInfo_t Module(const char* family, std::uint32_t serial, EModuleInterfaceType interfaceType,
                    std::uint32_t baseboardType)
{
    ModuleInfo_t module = FakeKivLib::MakeModule(family, serial);
    module.interfaceType = static_cast<std::uint32_t>(interfaceType);
    module.moduleType = ModuleTypeFpga;
    module.fpgaVendor = FpgaVendorXilinx;
    module.baseboardType = baseboardType;
    return module;
}

const char* const kTolvaModule = "Tolva GX7";
const char* const kBrennaModule = "Brenna VL5";

int CallCount(const std::string& function)
{
    const auto names = FakeKivLib::CallNames();
    return static_cast<int>(std::count(names.begin(), names.end(), function));
}
} // namespace

class CBusyWindowTests : public QObject
{
    Q_OBJECT

public:
    CBusyWindowTests(CKivApplication& application, QQuickWindow& window, const CSilentServer& feedServer)
        : m_application(application), m_window(window), m_feedServer(feedServer),
          m_driver(window, KIV_SCREENSHOT_DIR)
    {
    }

private:
    CKivApplication& m_application;
    QQuickWindow& m_window;
    const CSilentServer& m_feedServer;
    CWindowDriver m_driver;

    QString SelectedFamily() const
    {
        return qmlEngine(&m_window)->rootContext()->contextProperty("currentModuleFamily").toString();
    }

    bool OperationRunning() const { return m_window.property("operationRunning").toBool(); }

    QQuickItem* Overlay() { return m_window.findChild<QQuickItem*>("progressOverlay"); }

    QQuickItem* ResultBox() { return m_window.findChild<QQuickItem*>("notificationOverlay"); }

    QString ResultCaption()
    {
        return m_window.findChild<QQuickItem*>("notificationCaption")->property("text").toString();
    }

    QQuickItem* LoadedView() { return m_driver.Find("pageLoader")->property("item").value<QQuickItem*>(); }

    // The GUI thread has handled everything posted to it before, and what that posted in turn.
    void Flush()
    {
        for (int round = 0; round < 3; ++round)
        {
            bool done = false;
            QMetaObject::invokeMethod(
                this, [&done] { done = true; }, Qt::QueuedConnection);
            QTRY_VERIFY(done);
        }
    }

    // The worker has finished the call it ran and whatever was queued for it before, without the GUI thread
    // handling anything meanwhile.
    static bool WaitForWorkerWithoutEvents(CModuleEnumerator* workerObject)
    {
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            workerObject, [&done] { done = true; }, Qt::QueuedConnection);
        QDeadlineTimer deadline(10000);
        while (!done.load() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        return done.load();
    }

    // Waits, without handling GUI events, until `function` has entered the library `count` times in all.
    static bool WaitForLibraryCall(const std::string& function, int count = 1)
    {
        QDeadlineTimer deadline(10000);
        while (CallCount(function) < count && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        return CallCount(function) >= count;
    }

    QStringList PropertyNames() const
    {
        QStringList names;
        CModulePropertiesTableModel* properties = m_application.PropertiesModel();
        for (int row = 0; row < properties->rowCount(); ++row)
            names << properties->data(properties->index(row, 0), CModulePropertiesTableModel::DescriptionRole)
                         .toString();
        return names;
    }

    // The first enumeration has selected the first module and shown its first view.
    void WaitUntilSettled()
    {
        QTRY_COMPARE_WITH_TIMEOUT(SelectedFamily(), QString(kTolvaModule), 20000);
        QVERIFY(m_driver.Find("directConfigurationView", m_driver.Find("pageLoader")) != nullptr);
        QTRY_VERIFY(!Overlay()->isVisible());
    }

    // An action of the selected module by its title, and its view.
    QQuickItem* OpenAction(const QString& title, const char* viewName)
    {
        if (!m_driver.Click(m_driver.FindText(title, m_driver.Find("actionsPanel"))))
            return nullptr;
        QQuickItem* view = m_driver.Find(viewName, m_driver.Find("pageLoader"));
        // The application connects the loaded view to the module's channel through a queued call.
        Flush();
        return view;
    }

    // Clicks the button with the library holding operations open, and waits until the window shows the
    // operation running.
    void StartHeldOperation(QQuickItem* button, const std::string& function)
    {
        FakeKivLib::HoldOperations();
        QVERIFY(m_driver.Click(button));
        QVERIFY(WaitForLibraryCall(function));
        QTRY_VERIFY(OperationRunning());
        QTRY_VERIFY(Overlay()->isVisible());
    }

    void Click(QQuickItem* item)
    {
        QVERIFY(item != nullptr);
        QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

private slots:
    void init() { WaitUntilSettled(); }

    // As in the report: the module list has the keyboard, and the person presses keys and clicks while the
    // module boots, and presses the keys again while its result shows. Nothing changes until the result has
    // been dismissed; it belongs to the module that booted.
    void inputDuringAnOperationOrItsResultChangesNothing()
    {
        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        QQuickItem* table = m_driver.Find("connectedModuleList");
        Click(m_driver.FindText(kTolvaModule, table));
        QTRY_VERIFY(table->hasActiveFocus());
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        StartHeldOperation(m_driver.Find("bootButton", bootView), "KivLib_BootFpgaFromSpiFlash");
        const int channelsOpened = CallCount("KivLib_CreateModuleChannelBySerialNumber");
        QQuickItem* actions = m_driver.Find("actionsPanel");
        const int currentAction = actions->property("currentIndex").toInt();

        const auto pressKeys = [this] {
            for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Tab, Qt::Key_Down})
                QTest::keyClick(&m_window, key);
            QTest::keyClick(&m_window, Qt::Key_P, Qt::ControlModifier); // preferences
            QTest::keyClick(&m_window, Qt::Key_F5);                     // enumerate
        };
        pressKeys();
        Click(m_driver.FindText(kBrennaModule, table));
        Click(m_driver.FindText("SPI Flash Configuration", actions));
        // Whatever else asks: the application object takes no selection either.
        m_application.SelectedModuleChanged(1);
        m_application.ActionPanelSelectionChanged(0);
        Flush();
        QVERIFY(m_driver.Screenshot("GuiWindow-busy-operation"));

        QCOMPARE(SelectedFamily(), QString(kTolvaModule));
        QCOMPARE(table->property("currentRow").toInt(), 0);
        QCOMPARE(actions->property("currentIndex").toInt(), currentAction);
        QCOMPARE(LoadedView(), bootView);
        QCOMPARE(CallCount("KivLib_CreateModuleChannelBySerialNumber"), channelsOpened);
        QVERIFY(OperationRunning());

        FakeKivLib::ReleaseOperations();
        const auto notification = m_driver.WaitForNotification();
        QCOMPARE(notification.caption, QStringLiteral("Booting from SPI flash completed."));
        pressKeys();
        Flush();
        QVERIFY(m_driver.Screenshot("GuiWindow-busy-result"));
        QCOMPARE(SelectedFamily(), QString(kTolvaModule));
        QCOMPARE(table->property("currentRow").toInt(), 0);
        QCOMPARE(LoadedView(), bootView);
        QCOMPARE(ResultCaption(), notification.caption);
        QCOMPARE(CallCount("KivLib_BootFpgaFromSpiFlash"), 1);
        QCOMPARE(CallCount("KivLib_EnumerateModules"), 1);
        QCOMPARE(CallCount("KivLib_CreateModuleChannelBySerialNumber"), channelsOpened);
        QCOMPARE(FakeKivLib::OverlappingCalls(), 0);

        // Once the result has been dismissed, with a key, the keyboard works again, where it was.
        QTest::keyClick(&m_window, Qt::Key_Escape);
        QTRY_VERIFY(!ResultBox()->isVisible());
        QTRY_VERIFY(table->hasActiveFocus());
        QTest::keyClick(&m_window, Qt::Key_Down);
        QTRY_COMPARE(SelectedFamily(), QString(kBrennaModule));
    }

    // The FPGA view with a bitstream typed in, programmed with a click and then from the keyboard. Under the
    // result Tab and Space neither open the file dialog nor enumerate, and the key that dismisses the result
    // (Enter, Space or Escape) does nothing else: the focus is back where it was, and the FPGA is programmed
    // once for each press of its button.
    void keysThatDismissAResultDoNothingElse()
    {
        QTemporaryDir files;
        QFile bitstream(files.filePath("design.bit"));
        QVERIFY(bitstream.open(QIODevice::WriteOnly) && bitstream.write(QByteArray(1000, 'x')) == 1000);
        bitstream.close();
        QQuickItem* view = OpenAction("FPGA Configuration", "directConfigurationView");
        QVERIFY(view != nullptr);
        QQuickItem* file = m_driver.Find("bitstreamFile", view);
        QQuickItem* pathField = m_driver.Find("pathField", file);
        QVERIFY(m_driver.Type(pathField, bitstream.fileName()));
        QQuickItem* programButton = m_driver.Find("programButton", view);
        const QString programmed = QStringLiteral("Programming FPGA completed");

        QVERIFY(m_driver.Click(programButton));
        QCOMPARE(m_driver.WaitForNotification().caption, programmed);
        // Tab would go to "Browse...", and Space press it.
        QTest::keyClick(&m_window, Qt::Key_Tab);
        QTest::keyClick(&m_window, Qt::Key_Space);
        QTRY_VERIFY(!ResultBox()->isVisible());
        QTRY_VERIFY(pathField->hasActiveFocus());
        QVERIFY(!file->property("hasOpenedDialog").toBool());

        QTest::keyClick(&m_window, Qt::Key_Tab);
        QTest::keyClick(&m_window, Qt::Key_Tab);
        QTRY_VERIFY(programButton->hasActiveFocus());
        int programs = 1;
        for (const Qt::Key dismissKey : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        {
            QTest::keyClick(&m_window, Qt::Key_Space);
            ++programs;
            QCOMPARE(m_driver.WaitForNotification().caption, programmed);
            // Tab would go from "Program" to "Enumerate", and Space press it.
            QTest::keyClick(&m_window, Qt::Key_Tab);
            QTest::keyClick(&m_window, dismissKey);
            QTRY_VERIFY(!ResultBox()->isVisible());
            QTRY_VERIFY(programButton->hasActiveFocus());
            Flush();
            QCOMPARE(CallCount("KivLib_ProgramFpgaFromFile"), programs);
        }
        QCOMPARE(CallCount("KivLib_EnumerateModules"), 1);
        QVERIFY(!file->property("hasOpenedDialog").toBool());
    }

    // As in the report: the start-up check waits on a feed server that never answers, and a person asks for
    // a check twice and then boots the module, which fails. Both requests join the running check; "Check for
    // updates" cannot be chosen during the boot; the check's time-out, whenever it comes, never hides the
    // boot's result, and once that has been dismissed it tells that the update server did not answer. Kiv's
    // log has each of the two once, the answer as soon as it came, while the window still held it back.
    void updateCheckAnswerWaitsForTheResultToBeDismissed()
    {
        const CKivLog log;
        QTRY_COMPARE(m_feedServer.connections, 1);
        auto* checker = m_application.findChild<KivGui::CUpdateChecker*>();
        QVERIFY(checker != nullptr);
        QSignalSpy answers(checker, &KivGui::CUpdateChecker::CheckFinished);
        QVERIFY(m_driver.ChooseFromMenu("&Help", "&Check for updates..."));
        QVERIFY(m_driver.ChooseFromMenu("&Help", "&Check for updates..."));
        Flush();

        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        FakeKivLib::SetResult("KivLib_BootFpgaFromSpiFlash", KIVLIB_ERROR_BOOT_FPGA);
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        StartHeldOperation(m_driver.Find("bootButton", bootView), "KivLib_BootFpgaFromSpiFlash");
        QVERIFY(!m_window.findChild<QObject*>("actionCheckForUpdates")->property("enabled").toBool());
        FakeKivLib::ReleaseOperations();
        const auto result = m_driver.WaitForNotification();
        QCOMPARE(result.caption, QStringLiteral("Booting from SPI flash failed"));
        QVERIFY(result.message.contains("try increasing the timeout period"));

        // The transfer time-out of the check: half a minute after it started.
        QVERIFY(WaitUntil([&answers] { return answers.count() > 0; }, 120000));
        Flush();
        QCOMPARE(ResultCaption(), result.caption);
        const QStringList notices = log.LinesStartingWith("Update check result: ");
        QCOMPARE(notices.size(), 1);
        QVERIFY2(
            notices[0].startsWith("Update check result: Update check failed - Checking for updates failed "
                                  "with the error: The update server did not answer"),
            qPrintable(notices[0]));
        QCOMPARE(log.LinesStartingWith("Operation result: ").size(), 1);
        QCOMPARE(m_window.findChild<QQuickItem*>("notificationMessage")->property("text").toString(),
                 result.message);

        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_COMPARE(ResultCaption(), QStringLiteral("Update check failed"));
        const auto notice = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("GuiWindow-update-check-unanswered"));
        QVERIFY2(notice.message.contains("The update server did not answer"), qPrintable(notice.message));
        QTest::keyClick(&m_window, Qt::Key_Return);
        QTRY_VERIFY(!ResultBox()->isVisible());
        Flush();
        QVERIFY(!ResultBox()->isVisible());
        QCOMPARE(answers.count(), 1);
        QCOMPARE(m_feedServer.connections, 1);
    }

    // Selections that reach the application object while the worker is busy, before the window has shown
    // that it is or after the worker has finished but before the window has shown the result, and during an
    // enumeration: none is taken.
    void applicationTakesNoSelectionWhileTheWorkerIsBusy()
    {
        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        const auto release = qScopeGuard([] {
            FakeKivLib::ReleaseOperations();
            FakeKivLib::ReleaseEnumerations();
        });
        FakeKivLib::HoldOperations();
        const int channelsOpened = CallCount("KivLib_CreateModuleChannelBySerialNumber");
        // The view asks as its button does, without a click's turn of the event loop, which could already
        // bring the window the news of the start.
        QMetaObject::invokeMethod(bootView, "bootFromSpiFlash", Q_ARG(int, 5000));
        QVERIFY(WaitForLibraryCall("KivLib_BootFpgaFromSpiFlash"));
        // The window holds its input from the request on; the application object has not heard of it yet.
        QVERIFY(OperationRunning());
        m_application.SelectedModuleChanged(1);
        QCOMPARE(SelectedFamily(), QString(kTolvaModule));

        Flush();
        FakeKivLib::ReleaseOperations();
        QVERIFY(WaitForWorkerWithoutEvents(m_application.Enumerator()));
        QVERIFY(OperationRunning()); // the end and the result are still on their way to the window
        m_application.SelectedModuleChanged(1);
        QCOMPARE(SelectedFamily(), QString(kTolvaModule));
        QCOMPARE(m_driver.WaitForNotification().caption, QStringLiteral("Booting from SPI flash completed."));
        QCOMPARE(CallCount("KivLib_CreateModuleChannelBySerialNumber"), channelsOpened);
        QVERIFY(m_driver.DismissNotification());

        // An enumeration forgets the selection; one asked for while it runs would keep the new list's first
        // module from being opened when the enumeration ends.
        FakeKivLib::HoldEnumerations();
        QTest::keyClick(&m_window, Qt::Key_F5);
        QVERIFY(WaitForLibraryCall("KivLib_EnumerateModules", 2));
        Flush();
        m_application.SelectedModuleChanged(0);
        FakeKivLib::ReleaseEnumerations();
        QTRY_COMPARE(CallCount("KivLib_CreateModuleChannelBySerialNumber"), channelsOpened + 1);
        QTRY_COMPARE(SelectedFamily(), QString(kTolvaModule));
        QVERIFY(PropertyNames().contains("Property 0"));
        QVERIFY(!PropertyNames().contains("Not opened"));
    }

    // Ctrl+Q and the window's close button while an operation runs: the window lives on and says that Kiv
    // will close; Kiv quits when the operation has ended, and not before.
    void quittingWaitsForTheRunningOperation()
    {
        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        StartHeldOperation(m_driver.Find("bootButton", bootView), "KivLib_BootFpgaFromSpiFlash");

        bool waitedAlive = false;
        bool released = false;
        QTimer::singleShot(0, this, [&] {
            // Whatever fails below, the operation ends, and with it the event loop.
            const auto end = qScopeGuard([&released] {
                released = true;
                FakeKivLib::ReleaseOperations();
            });
            QTest::keyClick(&m_window, Qt::Key_Q, Qt::ControlModifier);
            QVERIFY(!m_window.close());
            QQuickItem* notice = m_driver.Find("overlayNotice", Overlay(), 5000);
            QVERIFY(notice != nullptr);
            QCOMPARE(notice->property("text").toString(),
                     QStringLiteral("Kiv will close when the running operation ends."));
            // The window still runs: its clock goes on.
            const int seconds = Overlay()->property("elapsedSeconds").toInt();
            QTRY_VERIFY_WITH_TIMEOUT(Overlay()->property("elapsedSeconds").toInt() > seconds, 10000);
            QVERIFY(m_window.isVisible());
            QVERIFY(m_driver.Screenshot("GuiWindow-quit-during-operation"));
            QCOMPARE(CallCount("KivLib_BootFpgaFromSpiFlash"), 1);
            waitedAlive = true;
        });
        // Bounds the case should Kiv never quit.
        QTimer::singleShot(60000, this, [] { QCoreApplication::exit(2); });
        const int exitCode = QCoreApplication::exec();

        QVERIFY(waitedAlive);
        QVERIFY(released);
        QCOMPARE(exitCode, 0);
        QVERIFY(!OperationRunning());
        QCOMPARE(CallCount("KivLib_BootFpgaFromSpiFlash"), 1);
    }

    // Ctrl+Q during an operation that then fails: the failure is logged and shown, and Kiv quits only once
    // the person has dismissed it.
    void quittingDuringAFailingOperationShowsTheFailureFirst()
    {
        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        FakeKivLib::SetResult("KivLib_BootFpgaFromSpiFlash", KIVLIB_ERROR_BOOT_FPGA);
        const CKivLog log;
        QSignalSpy quits(qmlEngine(&m_window), SIGNAL(quit()));
        StartHeldOperation(m_driver.Find("bootButton", bootView), "KivLib_BootFpgaFromSpiFlash");
        QTest::keyClick(&m_window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(m_window.property("quitWhenOperationEnds").toBool());
        FakeKivLib::ReleaseOperations();

        const auto notification = m_driver.WaitForNotification();
        QCOMPARE(notification.caption, QStringLiteral("Booting from SPI flash failed"));
        QVERIFY(notification.iconSource.endsWith("NotificationIcons_Error.svg"));
        QVERIFY(
            log.Contains(QStringLiteral("Operation result: Booting from SPI flash failed - Booting from SPI "
                                        "flash failed with the error: ") +
                         QString::fromUtf8(KivLib_GetErrorString(KIVLIB_ERROR_BOOT_FPGA))));
        Flush();
        QCOMPARE(quits.count(), 0);
        QVERIFY(m_window.isVisible());
        QVERIFY(m_driver.Screenshot("GuiWindow-quit-after-failed-operation"));

        QVERIFY(m_driver.DismissNotification());
        QTRY_COMPARE(quits.count(), 1);
    }

    // An erase that ends at 100 %, then one without progress: the spinner turns for the second as well.
    void spinnerTurnsForEveryOperation()
    {
        QQuickItem* view = OpenAction("SPI Flash Configuration", "spiFlashConfigurationView");
        QVERIFY(view != nullptr);
        QVERIFY(m_driver.Choose(m_driver.Find("operationSelector", view), "Erase"));
        QQuickItem* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
        QVERIFY(page != nullptr);
        QQuickItem* eraseButton = m_driver.Find("eraseButton", page);
        FakeKivLib::SetProgressReports(
            {{ProgressOperationSpiFlashErase, 0, -1}, {ProgressOperationSpiFlashErase, 2, 100}});
        QVERIFY(m_driver.Click(eraseButton));
        QCOMPARE(m_driver.WaitForNotification().caption, QStringLiteral("Erasing SPI flash completed."));
        QVERIFY(m_driver.DismissNotification());

        const auto release = qScopeGuard([] { FakeKivLib::ReleaseOperations(); });
        StartHeldOperation(eraseButton, "KivLib_EraseSpiFlashChip");
        auto* spinner = m_window.findChild<KivGui::CActivityIndicator*>("progressSpinnerIndicator");
        QVERIFY(spinner != nullptr);
        QTRY_COMPARE(spinner->opacity(), 1.0);
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->isRepaintTimerActive());
        QVERIFY(m_driver.Screenshot("GuiWindow-second-erase"));
    }

    // Once settled after an operation, the window renders nothing: not one update of its scene while the
    // event loop runs many of the spinner's repaint periods. Before, the hidden spinners asked for one every
    // period (the render loop may then find nothing changed and skip the swap, but not the update).
    void idleWindowRendersNothing()
    {
        QQuickItem* bootView = OpenAction("Boot from SPI Flash", "bootFromSpiFlashView");
        QVERIFY(bootView != nullptr);
        QVERIFY(m_driver.Click(m_driver.Find("bootButton", bootView)));
        QVERIFY(!m_driver.WaitForNotification().caption.isEmpty());
        QVERIFY(m_driver.DismissNotification());

        // Counted on the render thread, which may still be in an update when this case ends.
        const auto frames = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = connect(
            &m_window, &QQuickWindow::beforeSynchronizing, this, [frames] { ++*frames; },
            Qt::DirectConnection);
        const auto stopCounting = qScopeGuard([&counting] { QObject::disconnect(counting); });
        int quietPeriods = 0;
        int framesBefore = frames->load();
        QTimer period;
        period.setInterval(KivGui::CActivityIndicator::kRepaintPeriodMs);
        connect(&period, &QTimer::timeout, this, [&] {
            const int now = frames->load();
            quietPeriods = now == framesBefore ? quietPeriods + 1 : 0;
            framesBefore = now;
        });
        period.start();
        QTRY_VERIFY_WITH_TIMEOUT(quietPeriods >= 25, 20000);
        QVERIFY(!Overlay()->isVisible());
        for (auto* indicator : m_window.findChildren<KivGui::CActivityIndicator*>())
            QVERIFY(!indicator->isRepaintTimerActive());
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!UsePrivateKivHome(home))
        return 1;

    FakeKivLib::SetModules({Module(kTolvaModule, 1001, ModuleInterfaceFtdi2232h, 29),
                            Module(kBrennaModule, 1002, ModuleInterfaceFtdi2232h, 30),
                            Module("Brenna RD8", 1003, ModuleInterfaceCypressFx3, 0)});

    CKivApplication application(argc, argv);
    CSilentServer feedServer;
    if (!feedServer.listen(QHostAddress::LocalHost))
        return 1;
    QSettings(home.filePath("config/Velmorant/Kiv.conf"), QSettings::IniFormat)
        .setValue("Updates/FeedUrl",
                  QString("https://127.0.0.1:%1/appcast.xml").arg(feedServer.serverPort()));
    return RunOnKivWindow(
        application,
        [&application, &feedServer](QQuickWindow& window) {
            return std::make_unique<CBusyWindowTests>(application, window, feedServer);
        },
        [] {
            FakeKivLib::ReleaseOperations();
            FakeKivLib::ReleaseEnumerations();
        });
}

#include "BusyWindowTests.moc"
