// The Kiv window end to end on the demo bench: the window is built in this process as main builds it, over
// libKivLib.so and the demo bench installed in virtual time, and driven with clicks, typed text and dropped
// files. Each case looks at what a person sees (the notification) and at what reached the simulated
// devices (flash bytes, the FPGA, the FT2232H's EEPROM, the FX3's boot flash). Each case runs in a process
// of its own, so that each meets a freshly started window and bench.
#include "DemoBenchWindow.h"
#include "WindowDriver.h"
#include "XServerInput.h"

#include "Application/CKivApplication.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "KivLib.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/Module/ModuleBaseBoard.h"
#include "Simulator/Module/ModuleFpga.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ProcessorShare.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The demo bench's modules, in the order of its file: the Tolva GX7 (Xilinx-like FPGA) on the Tolva KT1
// base board, the Brenna VL5 on the Brenna WN1, and the Brenna RD8 behind the FX3.
const char* const kTolvaModule = "Tolva GX7";
const char* const kBrennaModule = "Brenna VL5";
const char* const kFx3Module = "Brenna RD8";

const char* const kNotificationOk = "NotificationIcons_OK.svg";
const char* const kNotificationError = "NotificationIcons_Error.svg";
const char* const kNotificationWarning = "NotificationIcons_Warning.svg";

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& byte : bytes)
    {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

QByteArray AsBytes(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

bool AllBytesAre(const std::vector<std::uint8_t>& bytes, std::uint8_t value)
{
    return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t byte) { return byte == value; });
}
} // namespace

// Calls a function each time an item emits a signal of its own, such as a QML property's change signal.
class CSignalWatcher : public QObject
{
    Q_OBJECT

public:
    CSignalWatcher(QObject* item, const char* signature, std::function<void()> onSignal)
        : m_onSignal(std::move(onSignal))
    {
        const int signal = item->metaObject()->indexOfSignal(signature);
        if (signal >= 0)
            m_connected = QObject::connect(item, item->metaObject()->method(signal), this,
                                           metaObject()->method(metaObject()->indexOfSlot("Emitted()")));
    }

    bool Connected() const { return static_cast<bool>(m_connected); }

private slots:
    void Emitted() { m_onSignal(); }

private:
    std::function<void()> m_onSignal;
    QMetaObject::Connection m_connected;
};

// Counts the releases of one key that a window gets from the window system.
class CKeyReleaseCounter : public QObject
{
public:
    explicit CKeyReleaseCounter(unsigned scanCode) : m_scanCode(scanCode)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && watched->isWindowType() &&
            static_cast<QKeyEvent*>(event)->nativeScanCode() == m_scanCode)
            ++m_count;
        return false;
    }

private:
    unsigned m_scanCode;
    int m_count = 0;
};

// Every event that the X server was sent before has reached the window once a Shift tap sent after them has.
bool WindowHasTheInput(CXServerInput& server, const CKeyReleaseCounter& shiftReleases)
{
    const int before = shiftReleases.Count();
    server.PressKey(CXServerInput::kLeftShift);
    server.ReleaseKey(CXServerInput::kLeftShift);
    server.Sync();
    return WaitUntil([&] { return shiftReleases.Count() > before; });
}

// The process ID of the X server of this process's display, as the kernel tells it of the server's end of a
// connection to it; 0 where it cannot be told.
int XServerProcessId()
{
    const QString display = qEnvironmentVariable("DISPLAY").section(':', 1).section('.', 0, 0);
    const QByteArray path = QStringLiteral("/tmp/.X11-unix/X%1").arg(display).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (display.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return 0;
    ucred server{};
    socklen_t length = sizeof server;
    const bool told =
        ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &server, &length) == 0;
    ::close(connection);
    return told ? server.pid : 0;
}

// A busy loop per processor, each a program of its own, for as long as the object lives. This process and the
// X server keep to two processors first, which the loops then fill: the window and the server wait as on a
// machine whose every processor is busy, at the cost of two.
class CBusyProcessors
{
public:
    CBusyProcessors()
        : m_processors(TestSupport::KeepToProcessors(2)),
          m_serverShares(TestSupport::ShareProcessorsWith(XServerProcessId()))
    {
        for (int processor = 0; processor < m_processors; ++processor)
        {
            auto loop = std::make_unique<QProcess>();
            loop->start("/bin/sh", {"-c", "while :; do :; done"});
            if (loop->waitForStarted())
                m_loops.push_back(std::move(loop));
        }
    }
    ~CBusyProcessors()
    {
        for (const auto& loop : m_loops)
        {
            loop->kill();
            loop->waitForFinished();
        }
    }
    CBusyProcessors(const CBusyProcessors&) = delete;
    CBusyProcessors& operator=(const CBusyProcessors&) = delete;

    bool AllBusy() const { return m_serverShares && static_cast<int>(m_loops.size()) == m_processors; }

private:
    const int m_processors;
    const bool m_serverShares;
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// The Program button of the view that the right pane shows now; found without letting the window run.
QQuickItem* ShownProgramButton(QQuickItem* pageLoader)
{
    auto* view = pageLoader != nullptr ? pageLoader->property("item").value<QQuickItem*>() : nullptr;
    return view != nullptr ? view->findChild<QQuickItem*>("programButton") : nullptr;
}

// Counts the requests that the right pane's views send, whichever view it shows when: each view is watched
// from the moment the pane has loaded it, before it can take any input.
class CViewRequestCounter
{
public:
    CViewRequestCounter(QQuickItem* pageLoader, const char* requestSignature)
        : m_requestSignature(requestSignature),
          m_loads(pageLoader, "itemChanged()", [this, pageLoader] { Watch(pageLoader); })
    {
        Watch(pageLoader);
    }

    bool Connected() const { return m_loads.Connected() && !m_views.empty() && m_views.back()->Connected(); }
    int Count() const { return m_count; }

private:
    void Watch(QQuickItem* pageLoader)
    {
        if (auto* view = pageLoader->property("item").value<QQuickItem*>())
            m_views.push_back(
                std::make_unique<CSignalWatcher>(view, m_requestSignature, [this] { ++m_count; }));
    }

    const char* m_requestSignature;
    int m_count = 0;
    std::vector<std::unique_ptr<CSignalWatcher>> m_views;
    CSignalWatcher m_loads;
};

// The window's requests to end Kiv, counted instead of ending the test's event loop: once one has been seen,
// the window forgets it and takes the next gesture, as a Kiv started anew would.
class CQuitRequests : public QObject
{
public:
    explicit CQuitRequests(QQuickWindow& window) : m_window(window), m_engine(qmlEngine(&window))
    {
        QObject::disconnect(m_engine, SIGNAL(quit()), QCoreApplication::instance(), nullptr);
        connect(m_engine, &QQmlEngine::quit, this, [this] { ++m_count; });
    }
    ~CQuitRequests() override
    {
        QObject::connect(m_engine, &QQmlEngine::quit, QCoreApplication::instance(), &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }

    // Gives how long the window took to ask Kiv to end after `pressCtrlQ`; -1 when it did not within the wait
    // bound.
    qint64 MsToEndAfter(const std::function<void()>& pressCtrlQ)
    {
        const int before = m_count;
        QElapsedTimer clock;
        clock.start();
        pressCtrlQ();
        if (!WaitUntil([this, before] { return m_count > before; }))
            return -1;
        const qint64 took = clock.elapsed();
        m_window.setProperty("quitWhenOperationEnds", false);
        m_window.setProperty("quitWhenResultDismissed", false);
        if (auto* overlay = m_window.findChild<QQuickItem*>("progressOverlay"))
            overlay->setProperty("notice", QString());
        return took;
    }

private:
    QQuickWindow& m_window;
    QQmlEngine* m_engine;
    int m_count = 0;
};

// A person's Space on "Program": each press of Space that the window system delivers to the window finds the
// keyboard focus on the Program button of the right pane's view, where that button can take it.
class CSpaceOnProgram : public QObject
{
public:
    CSpaceOnProgram(QQuickWindow& window, QQuickItem* pageLoader, unsigned spaceScanCode)
        : m_window(window), m_pageLoader(pageLoader), m_spaceScanCode(spaceScanCode)
    {
        // Installed after the window's own key filter, so it sees each key event first.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && watched == &m_window &&
            static_cast<QKeyEvent*>(event)->nativeScanCode() == m_spaceScanCode)
            if (QQuickItem* button = ShownProgramButton(m_pageLoader))
                button->forceActiveFocus();
        return false;
    }

private:
    QQuickWindow& m_window;
    QPointer<QQuickItem> m_pageLoader;
    unsigned m_spaceScanCode;
};

// What a case's gestures on the FPGA views' "Program" did: the requests that the right pane's views sent, the
// results that the window showed, and the window's requests to end Kiv.
class CProgramGestures
{
public:
    CProgramGestures(QQuickWindow& window, QQuickItem* pageLoader)
        : m_requests(pageLoader, "programFpga(QString)"),
          m_resultWatcher(window.findChild<QQuickItem*>("notificationOverlay"), "presented()",
                          [this] { ++m_results; }),
          m_quits(window)
    {
    }

    bool Connected() const { return m_requests.Connected() && m_resultWatcher.Connected(); }
    int Requests() const { return m_requests.Count(); }
    int Results() const { return m_results; }
    CQuitRequests& Quits() { return m_quits; }

private:
    CViewRequestCounter m_requests;
    int m_results = 0;
    CSignalWatcher m_resultWatcher;
    CQuitRequests m_quits;
};

class CEndToEndTests : public QObject
{
    Q_OBJECT

public:
    CEndToEndTests(QQuickWindow& window, Simulator::CBench& bench, QString filesFolder)
        : m_driver(window, KIV_SCREENSHOT_DIR), m_bench(bench), m_files(std::move(filesFolder))
    {
    }

private:
    CWindowDriver m_driver;
    Simulator::CBench& m_bench;
    QDir m_files;

    std::shared_ptr<Simulator::CFt2232h> TolvaBaseBoardBridge()
    {
        return m_bench.devicesOf<Simulator::CFt2232h>().at(0);
    }

    std::shared_ptr<Simulator::CModuleBaseBoard> TolvaBaseBoard()
    {
        return Simulator::moduleBoardOn(TolvaBaseBoardBridge()->portB());
    }

    QString WriteFile(const QString& name, const std::vector<std::uint8_t>& bytes)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(AsBytes(bytes)) != static_cast<qint64>(bytes.size()))
            return QString();
        return file.fileName();
    }

    // A bitstream as the vendor tools write a ".bit" file for the Tolva GX7's FPGA.
    QString WriteBitstream(const QString& name)
    {
        return WriteFile(name, Simulator::makeModuleFpgaImage(Simulator::EModuleFpgaFamily::XilinxLike,
                                                              Pattern(20000, 7), 64));
    }

    // Programs the FPGA through its view and gives the notification that follows.
    CWindowDriver::Notification_t ConfigureFpga(const QString& bitstream)
    {
        QQuickItem* view = m_driver.OpenView(kTolvaModule, "FPGA Configuration", "directConfigurationView");
        if (view == nullptr)
            return {};
        QQuickItem* file = m_driver.Find("bitstreamFile", view);
        m_driver.Type(m_driver.Find("pathField", file), bitstream);
        if (!m_driver.Click(m_driver.Find("programButton", view)))
            return {};
        return m_driver.WaitForNotification();
    }

    // "<family>/<serial number>" of each module in the connected-modules table.
    QStringList ListedModules()
    {
        const auto* model = qmlEngine(&m_driver.Window())
                                ->rootContext()
                                ->contextProperty("connectedModuleListModel")
                                .value<QAbstractItemModel*>();
        if (model == nullptr)
            return {};
        const int familyRole = model->roleNames().key("moduleName");
        const int serialRole = model->roleNames().key("moduleSerialNumber");
        QStringList modules;
        for (int row = 0; row < model->rowCount(); ++row)
        {
            const QModelIndex index = model->index(row, 0);
            modules << model->data(index, familyRole).toString() + "/" +
                           model->data(index, serialRole).toString();
        }
        return modules;
    }

    // An object that lives on the worker thread, beside the module's channel.
    static QObject* WorkerObject()
    {
        auto* application = qobject_cast<CKivApplication*>(QCoreApplication::instance());
        return application != nullptr ? application->Enumerator() : nullptr;
    }

    // Runs `gesture` while the worker thread is kept busy, so that whatever the gesture asks of it waits in
    // its queue, as it does when the window takes in a whole gesture before the worker has answered the
    // first request of it, however soon the operation asked for first would end.
    static bool WithWorkerBusy(const std::function<bool()>& gesture)
    {
        struct Hold_t
        {
            std::mutex mutex;
            std::condition_variable changed;
            bool entered = false;
            bool released = false;
        };
        QObject* workerObject = WorkerObject();
        if (workerObject == nullptr)
            return false;
        const auto hold = std::make_shared<Hold_t>();
        QMetaObject::invokeMethod(
            workerObject,
            [hold] {
                std::unique_lock<std::mutex> lock(hold->mutex);
                hold->entered = true;
                hold->changed.notify_all();
                hold->changed.wait(lock, [&hold] { return hold->released; });
            },
            Qt::QueuedConnection);
        const auto release = qScopeGuard([&hold] {
            const std::lock_guard<std::mutex> lock(hold->mutex);
            hold->released = true;
            hold->changed.notify_all();
        });
        {
            std::unique_lock<std::mutex> lock(hold->mutex);
            if (!hold->changed.wait_for(lock, std::chrono::milliseconds(CWindowDriver::kWaitBoundMs),
                                        [&hold] { return hold->entered; }))
                return false;
        }
        return gesture();
    }

    // Everything queued for the worker thread before this call has run there, and what it sent to the window
    // has arrived: a request the channel did not drop has run and shown its result.
    bool WaitForWorker()
    {
        QObject* workerObject = WorkerObject();
        if (workerObject == nullptr)
            return false;
        auto reached = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            workerObject, [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!WaitUntil([reached] { return reached->load(); }))
            return false;
        bool arrived = false;
        QMetaObject::invokeMethod(
            this, [&arrived] { arrived = true; }, Qt::QueuedConnection);
        return WaitUntil([&arrived] { return arrived; });
    }

    // The commands that began a write of the FX3's boot flash, from its first page, since the trace was
    // cleared.
    int Fx3BootFlashWrites()
    {
        const auto trace = m_bench.devicesOf<Simulator::CFx3Device>().at(0)->trace();
        return static_cast<int>(std::count_if(trace.begin(), trace.end(), [](const std::string& line) {
            return line.rfind("command 4 0 0 ", 0) == 0;
        }));
    }

    // A key held down as the window system delivers it: one press, auto-repeated releases and presses, and
    // the release when the key is let go.
    void HoldKey(Qt::Key key, const QString& text, int repeats)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&m_driver.Window(), &press);
        for (int repeat = 0; repeat < repeats; ++repeat)
        {
            QKeyEvent repeatedRelease(QEvent::KeyRelease, key, Qt::NoModifier, text, true);
            QCoreApplication::sendEvent(&m_driver.Window(), &repeatedRelease);
            QKeyEvent repeatedPress(QEvent::KeyPress, key, Qt::NoModifier, text, true);
            QCoreApplication::sendEvent(&m_driver.Window(), &repeatedPress);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&m_driver.Window(), &release);
    }

    // A key event as the window system delivers it: with the key's scan code and the server's time.
    void SendServerKey(QEvent::Type type, Qt::Key key, const QString& text, unsigned long time)
    {
        QKeyEvent event(type, key, Qt::NoModifier, kSpaceScanCode, 0, 0, text);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&m_driver.Window(), &event);
    }
    static constexpr unsigned kSpaceScanCode = 65;

    // The worker has run whatever was queued for it, while the GUI thread handled nothing meanwhile: what
    // the worker sent to the window waits behind whatever the window is given next.
    static bool WaitForWorkerWithoutEvents()
    {
        QObject* workerObject = WorkerObject();
        if (workerObject == nullptr)
            return false;
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            workerObject, [done] { *done = true; }, Qt::QueuedConnection);
        QDeadlineTimer deadline(CWindowDriver::kWaitBoundMs);
        while (!done->load() && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        return done->load();
    }

    // The FX3 view's program page with the demo firmware image typed in, and its "Program" button.
    QQuickItem* Fx3ProgramButton()
    {
        const QString image = m_files.filePath("firmware.img");
        if (!QFile::exists(image) &&
            !QFile::copy(QCoreApplication::applicationDirPath() +
                             "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img",
                         image))
            return nullptr;
        QQuickItem* view = m_driver.OpenView(kFx3Module, "Cypress FX3 Configuration", "fx3ConfigurationView");
        if (view == nullptr)
            return nullptr;
        auto* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
        if (page == nullptr ||
            !m_driver.Type(m_driver.Find("pathField", m_driver.Find("firmwareFile", page)), image))
            return nullptr;
        return m_driver.Find("programButton", page);
    }

    // The SPI flash view on one of its operations, and the page of that operation.
    QQuickItem* OpenSpiFlashPage(const QString& operation)
    {
        QQuickItem* view =
            m_driver.OpenView(kTolvaModule, "SPI Flash Configuration", "spiFlashConfigurationView");
        if (view == nullptr)
            return nullptr;
        if (operation != "Program" && !m_driver.Choose(m_driver.Find("operationSelector", view), operation))
            return nullptr;
        QQuickItem* pageLoader = m_driver.Find("pageLoader", view);
        return pageLoader->property("item").value<QQuickItem*>();
    }

    std::shared_ptr<Simulator::CModuleBaseBoard> BrennaBaseBoard()
    {
        return Simulator::moduleBoardOn(m_bench.devicesOf<Simulator::CFt2232h>().at(1)->portB());
    }

    // The module's FPGA Configuration view with a bitstream its FPGA takes, which the module's view shows
    // again each time the module is chosen.
    bool OpenFpgaViewWithBitstream(const char* module)
    {
        const bool tolva = QByteArray(module) == kTolvaModule;
        const QString bitstream =
            tolva ? WriteBitstream("design.bit")
                  : WriteFile("design.rpd",
                              Simulator::makeModuleFpgaImage(Simulator::EModuleFpgaFamily::AlteraLike,
                                                             Pattern(20000, 9), 0, 8));
        QQuickItem* view = m_driver.OpenView(module, "FPGA Configuration", "directConfigurationView");
        if (view == nullptr ||
            !m_driver.Type(m_driver.Find("pathField", m_driver.Find("bitstreamFile", view)), bitstream))
            return false;
        // The view stores what was typed a while later; a view loaded anew before then would not show it.
        const QString serialNumber = qmlEngine(&m_driver.Window())
                                         ->rootContext()
                                         ->contextProperty("currentModuleSerialNumber")
                                         .toString();
        const QString key = QStringLiteral("Preferences/Modules/%1/%2/DirectConfiguration/bitstreamPath")
                                .arg(module, serialNumber);
        return WaitUntil([&key, &bitstream] { return QSettings().value(key).toString() == bitstream; });
    }

    QQuickItem* ProgramButtonShown()
    {
        return ShownProgramButton(m_driver.Window().findChild<QQuickItem*>("pageLoader"));
    }

    // The X server's key and button events go to the window: it has been given the keyboard.
    bool ServerInputReachesWindow(CXServerInput& server)
    {
        if (!server.IsOpen())
            return false;
        server.GiveFocus(m_driver.Window().winId());
        return WaitUntil([this] { return QGuiApplication::focusWindow() == &m_driver.Window(); });
    }

    // Where the screen shows the middle of the item.
    QPoint ScreenCentre(QQuickItem* item)
    {
        return m_driver.Window().mapToGlobal(
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    // A click where the window shows the middle of the item, taken in at once: unlike a click from QTest, it
    // lets the window do nothing else meanwhile, not even the calls queued for it.
    void ClickNow(QQuickItem* item)
    {
        QQuickWindow& window = m_driver.Window();
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, at, window.mapToGlobal(at.toPoint()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, window.mapToGlobal(at.toPoint()),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
    }

    // A tap of Space on the item, where it takes the keyboard, taken in at once as ClickNow's click is.
    void SpaceNow(QQuickItem* item)
    {
        item->forceActiveFocus();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(&m_driver.Window(), &event);
        }
    }

    static void PressCtrlQ(CXServerInput& server)
    {
        server.PressKey(CXServerInput::kLeftControl);
        server.PressKey(CXServerInput::kLetterQ);
        server.ReleaseKey(CXServerInput::kLetterQ);
        server.ReleaseKey(CXServerInput::kLeftControl);
    }

    struct FpgaTally_t
    {
        int requests;
        int results;
        unsigned tolvaConfigurations;
        unsigned brennaConfigurations;
    };

    FpgaTally_t Tally(const CProgramGestures& gestures)
    {
        return {gestures.Requests(), gestures.Results(), TolvaBaseBoard()->fpga()->configurations(),
                BrennaBaseBoard()->fpga()->configurations()};
    }

    // After a gesture that chose `chosen` and pressed "Program" as it went: the window took no request and
    // nothing ran, or it took one, which configured the chosen module's FPGA once and showed its one result,
    // then dismissed; either way the window shows the chosen module and takes input again. Empty when so,
    // else what was wrong.
    QString GestureOutcome(const char* chosen, const FpgaTally_t& before, const CProgramGestures& gestures)
    {
        if (!WaitForWorker())
            return QStringLiteral("the worker did not finish");
        const FpgaTally_t after = Tally(gestures);
        const bool tolvaChosen = QByteArray(chosen) == kTolvaModule;
        const int taken = after.requests - before.requests;
        const int shown = after.results - before.results;
        const unsigned tolvaRuns = after.tolvaConfigurations - before.tolvaConfigurations;
        const unsigned brennaRuns = after.brennaConfigurations - before.brennaConfigurations;
        const bool none = taken == 0 && shown == 0 && tolvaRuns == 0 && brennaRuns == 0;
        const bool one = taken == 1 && shown == 1 && tolvaRuns == (tolvaChosen ? 1u : 0u) &&
                         brennaRuns == (tolvaChosen ? 0u : 1u);
        if (!none && !one)
            return QStringLiteral(
                       "%1 request(s) taken, %2 result(s), %3 configuration(s) of the Tolva GX7's FPGA "
                       "and %4 of the Brenna VL5's")
                .arg(taken)
                .arg(shown)
                .arg(tolvaRuns)
                .arg(brennaRuns);
        if (one)
        {
            const QString caption = m_driver.WaitForNotification().caption;
            if (caption != QStringLiteral("Programming FPGA completed"))
                return QStringLiteral("the result reads \"%1\"").arg(caption);
            if (!m_driver.DismissNotification())
                return QStringLiteral("the result could not be dismissed");
        }
        QQuickWindow& window = m_driver.Window();
        QQmlContext* context = qmlEngine(&window)->rootContext();
        const bool takesInput = WaitUntil([&] {
            QQuickItem* button = ProgramButtonShown();
            return context->contextProperty("currentModuleFamily").toString() == chosen &&
                   !window.property("inputLocked").toBool() && button != nullptr && button->isEnabled();
        });
        return takesInput ? QString() : QStringLiteral("the window does not take input on the chosen module");
    }

private slots:
    void programSpiFlashWithVerifyAndBoot()
    {
        const auto image =
            Simulator::makeModuleFpgaImage(Simulator::EModuleFpgaFamily::XilinxLike, Pattern(60000, 3));
        const QString path = WriteFile("flash image.bin", image);
        QQuickItem* page = OpenSpiFlashPage("Program");
        QVERIFY(page != nullptr);
        QQuickItem* form = m_driver.Find("binaryFile", page);
        QVERIFY(m_driver.Type(m_driver.Find("pathField", form), path));
        QCOMPARE(m_driver.Find("sizeText", form)->property("text").toString(), QStringLiteral("58.6 kB"));
        QQuickItem* verify = m_driver.Find("verifySwitch", page);
        QVERIFY(m_driver.Click(verify));
        QVERIFY(verify->property("checked").toBool());
        QVERIFY(m_driver.Find("bootAfterProgramSwitch", page)->property("checked").toBool());
        QVERIFY(m_driver.Click(m_driver.Find("programButton", page)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-SpiFlashProgram"));
        QCOMPARE(notification.caption, QStringLiteral("Programming SPI flash completed."));
        QCOMPARE(notification.message,
                 QStringLiteral("The SPI flash was programmed successfully with the selected bitstream."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        auto board = TolvaBaseBoard();
        QVERIFY(board->flash()->contents(0, static_cast<std::uint32_t>(image.size())) == image);
        QVERIFY(AllBytesAre(board->flash()->contents(static_cast<std::uint32_t>(image.size()), 256), 0xFF));
        // Booted: the FPGA read the image from the flash itself.
        QVERIFY(board->fpga()->done());
        QCOMPARE(board->fpga()->configurations(), 1u);
        QVERIFY(m_driver.DismissNotification());
        QVERIFY(m_driver.Screenshot("EndToEnd-SpiFlashProgram-view"));
    }

    void configureFpga()
    {
        const auto notification = ConfigureFpga(WriteBitstream("design.bit"));
        QVERIFY(m_driver.Screenshot("EndToEnd-FpgaConfiguration"));
        QCOMPARE(notification.caption, QStringLiteral("Programming FPGA completed"));
        QCOMPARE(notification.message,
                 QStringLiteral("The FPGA was programmed successfully with the selected bitstream."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        auto board = TolvaBaseBoard();
        QVERIFY(board->fpga()->done());
        QCOMPARE(board->fpga()->configurations(), 1u);
    }

    void readFlashPartiallyToFile()
    {
        const auto stored = Pattern(0x3000, 11);
        auto board = TolvaBaseBoard();
        board->flash()->load(0x20000, stored);
        QQuickItem* page = OpenSpiFlashPage("Read");
        QVERIFY(page != nullptr);
        QVERIFY(m_driver.Click(m_driver.Find("partialButton", page)));
        QVERIFY(m_driver.Type(m_driver.Find("startAddressField", page), "20000"));
        QVERIFY(m_driver.Type(m_driver.Find("byteCountField", page), "3000"));
        const QString output = m_files.filePath("read back.bin");
        QVERIFY(m_driver.Type(m_driver.Find("pathField", m_driver.Find("outputFile", page)), output));
        QVERIFY(m_driver.Click(m_driver.Find("readButton", page)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-SpiFlashRead"));
        QCOMPARE(notification.caption, QStringLiteral("Reading SPI flash completed."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == AsBytes(stored));
    }

    void eraseFlashPartiallyKeepingTheNeighbours()
    {
        // A range that starts and ends inside erase sectors: the switch keeps the bytes around it.
        auto board = TolvaBaseBoard();
        board->flash()->load(0, std::vector<std::uint8_t>(0x20000, 0x00));
        QQuickItem* page = OpenSpiFlashPage("Erase");
        QVERIFY(page != nullptr);
        QVERIFY(m_driver.Click(m_driver.Find("partialButton", page)));
        QVERIFY(m_driver.Type(m_driver.Find("startAddressField", page), "1100"));
        QVERIFY(m_driver.Type(m_driver.Find("byteCountField", page), "1000"));
        QQuickItem* preserve = m_driver.Find("preserveBoundaryDataSwitch", page);
        QVERIFY(m_driver.Click(preserve));
        QVERIFY(preserve->property("checked").toBool());
        QVERIFY(m_driver.Click(m_driver.Find("eraseButton", page)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-SpiFlashErase"));
        QCOMPARE(notification.caption, QStringLiteral("Erasing SPI flash completed."));
        QCOMPARE(notification.message, QStringLiteral("The SPI flash was erased successfully."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        QVERIFY(AllBytesAre(board->flash()->contents(0x1100, 0x1000), 0xFF));
        QVERIFY(AllBytesAre(board->flash()->contents(0, 0x1100), 0x00));
        QVERIFY(AllBytesAre(board->flash()->contents(0x2100, 0x20000 - 0x2100), 0x00));
    }

    // A partial read and a partial erase with the byte count emptied and 0, on the module behind an FT2232H
    // and on the one behind the FX3: the button is not offered and a click on it runs nothing; with a count
    // of 1 the operation runs.
    void partialRangeOfNoBytesIsNotOffered()
    {
        QQuickWindow& window = m_driver.Window();
        auto* progress = window.findChild<QQuickItem*>("progressOverlay");
        auto* result = window.findChild<QQuickItem*>("notificationOverlay");
        QVERIFY(progress != nullptr && result != nullptr);
        int overlaysShown = 0;
        const CSignalWatcher overlayWatcher(progress, "shownChanged()", [&] {
            if (progress->property("shown").toBool())
                ++overlaysShown;
        });
        int results = 0;
        const CSignalWatcher resultWatcher(result, "presented()", [&results] { ++results; });
        QVERIFY(overlayWatcher.Connected() && resultWatcher.Connected());
        auto flash = TolvaBaseBoard()->flash();
        const auto stored = Pattern(0x1000, 5);
        flash->load(0x1000, stored);
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        const auto fx3Commands = [&fx3] {
            const auto trace = fx3->trace();
            return std::count_if(trace.begin(), trace.end(),
                                 [](const std::string& line) { return line.rfind("command ", 0) == 0; });
        };

        for (const char* module : {kTolvaModule, kFx3Module})
        {
            QQuickItem* view =
                m_driver.OpenView(module, "SPI Flash Configuration", "spiFlashConfigurationView");
            QVERIFY2(view != nullptr, module);
            for (const QString operation : {"Read", "Erase"})
            {
                const QByteArray name = QByteArray(module) + ", " + operation.toUtf8();
                const bool read = operation == "Read";
                const bool ftdiModule = QByteArray(module) == kTolvaModule;
                QVERIFY2(m_driver.Choose(m_driver.Find("operationSelector", view), operation), name);
                auto* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
                QVERIFY2(page != nullptr, name);
                QVERIFY2(m_driver.Click(m_driver.Find("partialButton", page)), name);
                QVERIFY2(m_driver.Type(m_driver.Find("startAddressField", page), "1000"), name);
                const QString output = m_files.filePath(name + ".bin");
                if (read)
                    QVERIFY2(
                        m_driver.Type(m_driver.Find("pathField", m_driver.Find("outputFile", page)), output),
                        name);
                QQuickItem* button = m_driver.Find(read ? "readButton" : "eraseButton", page);
                QQuickItem* countField = m_driver.Find("byteCountField", page);

                for (const QString count : {"", "0"})
                {
                    const QByteArray named = name + ", count \"" + count.toUtf8() + "\"";
                    const auto flashUse = flash->counters();
                    fx3->clearTrace();
                    QVERIFY2(m_driver.Type(countField, count), named);
                    QVERIFY2(!button->isEnabled(), named);
                    overlaysShown = 0;
                    results = 0;
                    // A person clicks it all the same.
                    QTest::mouseClick(
                        &window, Qt::LeftButton, Qt::NoModifier,
                        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
                    QVERIFY2(WaitForWorker(), named);
                    QVERIFY2(overlaysShown == 0 && results == 0, named);
                    QVERIFY2(flash->counters().bytesRead == flashUse.bytesRead, named);
                    QVERIFY2(flash->counters().sectorErases == flashUse.sectorErases, named);
                    QVERIFY2(fx3Commands() == 0, named);
                    QVERIFY2(!QFile::exists(output), named);
                }

                QVERIFY2(m_driver.Type(countField, "1"), name);
                QVERIFY2(m_driver.Click(button), name);
                const auto notification = m_driver.WaitForNotification();
                QCOMPARE(notification.caption, read ? QStringLiteral("Reading SPI flash completed.")
                                                    : QStringLiteral("Erasing SPI flash completed."));
                QVERIFY2(notification.iconSource.endsWith(kNotificationOk), name);
                if (read)
                {
                    QFile file(output);
                    QVERIFY2(file.open(QIODevice::ReadOnly), name);
                    const QByteArray bytes = file.readAll();
                    QCOMPARE(bytes.size(), 1);
                    if (ftdiModule)
                        QCOMPARE(static_cast<std::uint8_t>(bytes[0]), stored[0]);
                }
                else if (ftdiModule)
                {
                    QCOMPARE(flash->contents(0x1000, 1).at(0), std::uint8_t{0xFF});
                }
                QVERIFY2(m_driver.DismissNotification(), name);
            }
        }
    }

    void switchFtdiDeviceMode()
    {
        QQuickItem* view = m_driver.OpenView(kTolvaModule, "FTDI 2232H Configuration",
                                             "baseboardFtdi2232hConfigurationView");
        QVERIFY(view != nullptr);
        QVERIFY(m_driver.Choose(m_driver.Find("deviceModeSelector", view), "Xilinx JTAG"));
        QVERIFY(m_driver.Click(m_driver.Find("setDeviceModeButton", view)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-FtdiDeviceMode"));
        QCOMPARE(notification.caption, QStringLiteral("Device mode set."));
        QCOMPARE(notification.message, QStringLiteral("The FTDI device mode was set successfully."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        // The board's FT2232H now carries the JTAG personality: its texts and its user area.
        auto bridge = TolvaBaseBoardBridge();
        QCOMPARE(QString::fromStdString(bridge->eepromTexts().description),
                 QStringLiteral("Digilent Kiv JTAG"));
        QFile userArea(QCoreApplication::applicationDirPath() +
                       "/settings/FtdiDeviceConfig_XilinxJtagEepromUserArea.bin");
        QVERIFY(userArea.open(QIODevice::ReadOnly));
        const QByteArray expected = userArea.readAll();
        QVERIFY(AsBytes(bridge->userArea()).startsWith(expected));
    }

    // A choice left in one module's view, unsent, while the person moves on to another module.
    void eachModuleKeepsItsOwnSettings()
    {
        const char* const ftdiView = "baseboardFtdi2232hConfigurationView";
        QQuickItem* view = m_driver.OpenView(kTolvaModule, "FTDI 2232H Configuration", ftdiView);
        QVERIFY(view != nullptr);
        QVERIFY(m_driver.Choose(m_driver.Find("deviceModeSelector", view), "Xilinx JTAG"));

        QPointer<QQuickItem> brennaView =
            m_driver.OpenView(kBrennaModule, "FTDI 2232H Configuration", ftdiView);
        QVERIFY(brennaView != nullptr);
        QCOMPARE(m_driver.Find("deviceModeSelector", brennaView)->property("currentText").toString(),
                 QStringLiteral("Standard"));
        // Once that view has gone too, the settings hold all that the views have written.
        QVERIFY(m_driver.OpenView(kBrennaModule, "View Baseboard Information", "baseboardInformationView"));
        QTRY_VERIFY_WITH_TIMEOUT(brennaView == nullptr, CWindowDriver::kWaitBoundMs);

        QSettings settings;
        const QString tolvaMode = "Preferences/Modules/Tolva GX7/4711/Baseboard/FTDI2232H/deviceMode";
        const QString brennaMode = "Preferences/Modules/Brenna VL5/5120/Baseboard/FTDI2232H/deviceMode";
        QVERIFY(settings.contains(tolvaMode) && settings.contains(brennaMode));
        QCOMPARE(settings.value(tolvaMode).toInt(), 1);
        QCOMPARE(settings.value(brennaMode).toInt(), 0);
        const QStringList modules = ListedModules();
        QCOMPARE(modules.size(), 3);
        settings.beginGroup("Preferences/Modules");
        for (const QString& key : settings.allKeys())
        {
            const QString module = key.section('/', 0, 1);
            QVERIFY2(modules.contains(module), qPrintable(key));
        }
    }

    void programFx3FirmwareFromADroppedFile()
    {
        // A firmware image as a person keeps it: in a folder and under a name with a space and a non-ASCII
        // letter, dropped from the file manager.
        QVERIFY(m_files.mkpath("Kiv Firmware"));
        const QString image = m_files.filePath(QString::fromUtf8("Kiv Firmware/Slave FIFO \xC3\xBC.img"));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() +
                                "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img",
                            image));
        QQuickItem* view = m_driver.OpenView(kFx3Module, "Cypress FX3 Configuration", "fx3ConfigurationView");
        QVERIFY(view != nullptr);
        QQuickItem* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
        QVERIFY(page != nullptr);
        QQuickItem* pathField = m_driver.Find("pathField", m_driver.Find("firmwareFile", page));
        QVERIFY(m_driver.DropFile(pathField, image));
        QCOMPARE(pathField->property("text").toString(), image);
        QVERIFY(m_driver.Click(m_driver.Find("programButton", page)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-Fx3Program"));
        QCOMPARE(notification.caption, QStringLiteral("Programming FX3 SPI flash completed."));
        QCOMPARE(notification.message,
                 QStringLiteral("The FX3 SPI flash was programmed successfully with the selected firmware."));
        QVERIFY(notification.iconSource.endsWith(kNotificationOk));
        // The demo FX3 ran its firmware from RAM with an empty boot flash; after power-on it now boots the
        // firmware from the flash.
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        const unsigned bootsBefore = fx3->counters().bootsFromFlash;
        fx3->powerOn();
        fx3->finishReenumeration();
        QCOMPARE(fx3->counters().bootsFromFlash, bootsBefore + 1);
        QVERIFY(fx3->running() == Simulator::EFx3Running::SlaveFifoFirmware);
    }

    // A double-click on "Program", two quick taps of Space on it and Space held down on it, each with and
    // without verification: the FX3's boot flash is written once per gesture, and the one result shows once
    // the write has ended, with the progress overlay gone and not shown again behind it. Each gesture reaches
    // the window whole before the worker takes up its first request, as when the window is quicker than the
    // worker; the FX3 image is small and its write, in virtual time, quick enough to end between two clicks.
    void programFx3FirmwareOncePerGesture()
    {
        const QString image = m_files.filePath("firmware.img");
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() +
                                "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img",
                            image));
        QQuickItem* view = m_driver.OpenView(kFx3Module, "Cypress FX3 Configuration", "fx3ConfigurationView");
        QVERIFY(view != nullptr);
        QQuickItem* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
        QVERIFY(page != nullptr);
        QVERIFY(m_driver.Type(m_driver.Find("pathField", m_driver.Find("firmwareFile", page)), image));
        QQuickItem* verifySwitch = m_driver.Find("verifySwitch", page);
        QQuickItem* button = m_driver.Find("programButton", page);
        QQuickWindow& window = m_driver.Window();
        auto* progress = window.findChild<QQuickItem*>("progressOverlay");
        auto* result = window.findChild<QQuickItem*>("notificationOverlay");
        QVERIFY(progress != nullptr && result != nullptr);
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);

        int overlaysShown = 0;
        const CSignalWatcher overlayWatcher(progress, "shownChanged()", [&] {
            if (progress->property("shown").toBool())
                ++overlaysShown;
        });
        struct Presented_t
        {
            bool overlayShown;
            int writes;
        };
        std::vector<Presented_t> presented;
        const CSignalWatcher resultWatcher(result, "presented()", [&] {
            presented.push_back({progress->property("shown").toBool(), Fx3BootFlashWrites()});
        });
        QVERIFY(overlayWatcher.Connected() && resultWatcher.Connected());

        const auto focusButton = [&] {
            for (int tab = 0; tab < 10 && !button->hasActiveFocus(); ++tab)
                QTest::keyClick(&window, Qt::Key_Tab);
            return button->hasActiveFocus();
        };
        const auto centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        const std::vector<std::pair<const char*, std::function<bool()>>> gestures = {
            {"double-click",
             [&] {
                 QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
                 return true;
             }},
            {"two Space taps",
             [&] {
                 if (!focusButton())
                     return false;
                 QTest::keyClick(&window, Qt::Key_Space);
                 QTest::keyClick(&window, Qt::Key_Space);
                 return true;
             }},
            {"Space held", [&] {
                 if (!focusButton())
                     return false;
                 HoldKey(Qt::Key_Space, " ", 20);
                 return true;
             }}};

        for (const bool verify : {false, true})
        {
            if (verifySwitch->property("checked").toBool() != verify)
                QVERIFY(m_driver.Click(verifySwitch));
            QCOMPARE(verifySwitch->property("checked").toBool(), verify);
            for (const auto& gesture : gestures)
            {
                const QByteArray name = QByteArray(gesture.first) + (verify ? ", verify on" : ", verify off");
                fx3->clearTrace();
                overlaysShown = 0;
                presented.clear();
                QVERIFY2(button->isEnabled(), name);
                QVERIFY2(WithWorkerBusy(gesture.second), name);

                const auto notification = m_driver.WaitForNotification();
                QVERIFY2(WaitForWorker(), name);
                QCOMPARE(notification.caption, QStringLiteral("Programming FX3 SPI flash completed."));
                QString message = "The FX3 SPI flash was programmed successfully with the selected firmware.";
                if (verify)
                    message += "\n\nThe firmware was not verified: reading back the FX3 SPI flash is not "
                               "supported.";
                QCOMPARE(notification.message, message);
                QVERIFY2(notification.iconSource.endsWith(verify ? kNotificationWarning : kNotificationOk),
                         name);
                QVERIFY2(presented.size() == 1, name);
                QVERIFY2(overlaysShown == 1, name);
                QVERIFY2(!presented[0].overlayShown, name);
                QVERIFY2(presented[0].writes == 1, name);
                QVERIFY2(Fx3BootFlashWrites() == 1, name);
                QVERIFY2(!progress->property("shown").toBool(), name);
                if (verify && gesture.first == gestures.back().first)
                    QVERIFY(m_driver.Screenshot("EndToEnd-Fx3ProgramVerifyOnce"));
                QVERIFY2(m_driver.DismissNotification(), name);
            }
        }
    }

    // Gestures that outlast the operation they start, with the worker as quick as it may be: a double-click
    // whose second click the window takes in only once the first operation has ended on the worker, and
    // Space held on "Program" as a busy machine delivers it, its repeats as unmarked pairs of a release and a
    // press with the same server time, the first before the operation has ended and the others while its
    // result shows. The FX3's boot flash is written once per gesture, and the one result stays until a real
    // tap of Space, released and pressed again later, dismisses it.
    void programFx3FirmwareOnceWhenTheGestureOutlastsIt()
    {
        QQuickItem* button = Fx3ProgramButton();
        QVERIFY(button != nullptr);
        QQuickWindow& window = m_driver.Window();
        auto* result = window.findChild<QQuickItem*>("notificationOverlay");
        QVERIFY(result != nullptr);
        int results = 0;
        const CSignalWatcher resultWatcher(result, "presented()", [&results] { ++results; });
        QVERIFY(resultWatcher.Connected());
        const auto centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        unsigned long time = 100000;
        const auto focusButton = [&] {
            for (int tab = 0; tab < 10 && !button->hasActiveFocus(); ++tab)
                QTest::keyClick(&window, Qt::Key_Tab);
            return button->hasActiveFocus();
        };
        const std::vector<std::pair<const char*, std::function<bool()>>> gestures = {
            {"second click after the first operation ended",
             [&] {
                 // The worker waits until the first click has been taken in whole.
                 const bool firstClick = WithWorkerBusy([&] {
                     QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
                     return true;
                 });
                 if (!firstClick || !WaitForWorkerWithoutEvents())
                     return false;
                 QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre);
                 return true;
             }},
            {"Space held, its repeats unmarked", [&] {
                 if (!focusButton())
                     return false;
                 SendServerKey(QEvent::KeyPress, Qt::Key_Space, " ", time += 1000);
                 time += 500;
                 SendServerKey(QEvent::KeyRelease, Qt::Key_Space, " ", time);
                 SendServerKey(QEvent::KeyPress, Qt::Key_Space, " ", time);
                 if (!WaitForWorkerWithoutEvents() || m_driver.WaitForNotification().caption.isEmpty())
                     return false;
                 for (int repeat = 0; repeat < 20; ++repeat)
                 {
                     time += 30;
                     SendServerKey(QEvent::KeyRelease, Qt::Key_Space, " ", time);
                     SendServerKey(QEvent::KeyPress, Qt::Key_Space, " ", time);
                 }
                 SendServerKey(QEvent::KeyRelease, Qt::Key_Space, " ", time += 30);
                 return true;
             }}};

        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        for (const auto& gesture : gestures)
        {
            const char* const name = gesture.first;
            fx3->clearTrace();
            results = 0;
            QVERIFY2(button->isEnabled(), name);
            QVERIFY2(gesture.second(), name);

            const auto notification = m_driver.WaitForNotification();
            QVERIFY2(WaitForWorker(), name);
            QCOMPARE(notification.caption, QStringLiteral("Programming FX3 SPI flash completed."));
            QVERIFY2(results == 1, name);
            QVERIFY2(Fx3BootFlashWrites() == 1, name);
            QVERIFY2(result->property("shown").toBool(), name);

            SendServerKey(QEvent::KeyPress, Qt::Key_Space, " ", time += 200);
            SendServerKey(QEvent::KeyRelease, Qt::Key_Space, " ", time += 80);
            QVERIFY2(!result->property("shown").toBool(), name);
            QVERIFY2(WaitForWorker(), name);
            QVERIFY2(results == 1 && Fx3BootFlashWrites() == 1, name);
        }
    }

    // Space held 1.5 s on the FX3's "Program" six times, the X server repeating the held key as a desktop
    // does, with every processor busy: the boot flash is written once per hold, and its result stays until
    // a real tap of Space dismisses it; a later tap on the button runs it once more.
    void heldSpaceRunsOneOperationUnderLoad()
    {
        QQuickItem* button = Fx3ProgramButton();
        QVERIFY(button != nullptr);
        QQuickWindow& window = m_driver.Window();
        auto* result = window.findChild<QQuickItem*>("notificationOverlay");
        QVERIFY(result != nullptr);
        int results = 0;
        int resultsDuringHold = 0;
        bool holding = false;
        const CSignalWatcher resultWatcher(result, "presented()", [&] {
            ++results;
            resultsDuringHold += holding ? 1 : 0;
        });
        QVERIFY(resultWatcher.Connected());
        CXServerInput server;
        QVERIFY(server.IsOpen());
        QVERIFY(server.RepeatHeldKeys(500, 30));
        server.GiveFocus(window.winId());
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == &window, CWindowDriver::kWaitBoundMs);
        for (int tab = 0; tab < 10 && !button->hasActiveFocus(); ++tab)
            QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(button->hasActiveFocus());
        const CKeyReleaseCounter shiftReleases(server.KeyCode(CXServerInput::kLeftShift));
        const CKeyReleaseCounter spaceReleases(server.KeyCode(CXServerInput::kSpace));
        const auto windowHasTheKeys = [&] { return WindowHasTheInput(server, shiftReleases); };
        const auto tapSpace = [&] {
            server.PressKey(CXServerInput::kSpace);
            server.ReleaseKey(CXServerInput::kSpace);
            return windowHasTheKeys();
        };
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        const CBusyProcessors busy;
        QVERIFY(busy.AllBusy());

        int writes = 0;
        for (int hold = 1; hold <= 6; ++hold)
        {
            const QByteArray name = "hold " + QByteArray::number(hold);
            results = 0;
            const int releasesBefore = spaceReleases.Count();
            holding = true;
            server.PressKey(CXServerInput::kSpace);
            QTest::qWait(1500);
            holding = false;
            server.ReleaseKey(CXServerInput::kSpace);
            QVERIFY2(windowHasTheKeys(), name);
            // The server did repeat the key: the window had releases before the last.
            QVERIFY2(spaceReleases.Count() - releasesBefore > 1, name);
            QVERIFY2(!m_driver.WaitForNotification().caption.isEmpty(), name);
            QVERIFY2(WaitForWorker(), name);
            ++writes;
            QVERIFY2(Fx3BootFlashWrites() == writes, name);
            QVERIFY2(results == 1, name);
            QVERIFY2(result->property("shown").toBool(), name);
            if (hold == 1)
                QVERIFY(m_driver.Screenshot("EndToEnd-HeldSpaceResult"));

            QVERIFY2(tapSpace(), name);
            QVERIFY2(!result->property("shown").toBool(), name);
            QVERIFY2(WaitForWorker(), name);
            QVERIFY2(Fx3BootFlashWrites() == writes && results == 1, name);
            QTRY_VERIFY2_WITH_TIMEOUT(button->hasActiveFocus(), name, CWindowDriver::kWaitBoundMs);
        }
        qInfo("Results shown while Space was still held: %d of 6", resultsDuringHold);

        results = 0;
        QVERIFY(tapSpace());
        QVERIFY(!m_driver.WaitForNotification().caption.isEmpty());
        QVERIFY(WaitForWorker());
        QCOMPARE(Fx3BootFlashWrites(), writes + 1);
        QCOMPARE(results, 1);
        QVERIFY(tapSpace());
        QVERIFY(!result->property("shown").toBool());
    }

    // Ten double-clicks on the FX3's "Program", the X server taking the second click 1 ms after the first,
    // with every processor busy: the boot flash is written once per double-click, and its result stays
    // until a click away from the button dismisses it.
    void doubleClickRunsOneOperationUnderLoad()
    {
        QQuickItem* button = Fx3ProgramButton();
        QVERIFY(button != nullptr);
        QQuickWindow& window = m_driver.Window();
        auto* result = window.findChild<QQuickItem*>("notificationOverlay");
        QVERIFY(result != nullptr);
        int results = 0;
        const CSignalWatcher resultWatcher(result, "presented()", [&results] { ++results; });
        QVERIFY(resultWatcher.Connected());
        CXServerInput server;
        QVERIFY(server.IsOpen());
        server.GiveFocus(window.winId());
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::focusWindow() == &window, CWindowDriver::kWaitBoundMs);
        const QPoint onButton = window.mapToGlobal(
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        const QPoint awayFromButton = window.mapToGlobal(QPoint(20, 80));
        const CKeyReleaseCounter shiftReleases(server.KeyCode(CXServerInput::kLeftShift));
        const auto windowHasTheInput = [&] { return WindowHasTheInput(server, shiftReleases); };
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        const CBusyProcessors busy;
        QVERIFY(busy.AllBusy());

        for (int doubleClick = 1; doubleClick <= 10; ++doubleClick)
        {
            const QByteArray name = "double-click " + QByteArray::number(doubleClick);
            fx3->clearTrace();
            results = 0;
            server.MovePointer(onButton);
            server.Click(0);
            server.Click(1);
            QVERIFY2(windowHasTheInput(), name);
            QVERIFY2(!m_driver.WaitForNotification().caption.isEmpty(), name);
            QVERIFY2(WaitForWorker(), name);
            QVERIFY2(Fx3BootFlashWrites() == 1, name);
            QVERIFY2(results == 1, name);
            QVERIFY2(result->property("shown").toBool(), name);
            if (doubleClick == 1)
                QVERIFY(m_driver.Screenshot("EndToEnd-DoubleClickResult"));

            server.MovePointer(awayFromButton);
            server.Click(0);
            QVERIFY2(windowHasTheInput(), name);
            QVERIFY2(!result->property("shown").toBool(), name);
            QVERIFY2(WaitForWorker(), name);
            QVERIFY2(Fx3BootFlashWrites() == 1 && results == 1, name);
            // Until it has faded out, the box takes the clicks meant for the button.
            QVERIFY2(WaitUntil([result] { return !result->isVisible(); }), name);
        }
    }

    // The other module's row clicked, then a click or a Space on "Program" at each moment of the module
    // change, the window held there: before the application has taken the choice in, once it has opened the
    // chosen module's channel in place of the other's, once the chosen module's view has loaded, and once
    // that view is connected. The window takes no request, or one, which configures the chosen module's FPGA
    // once and shows its one result; Ctrl+Q then ends Kiv, at once or once that configuration has ended.
    void programAsTheModuleChanges()
    {
        QVERIFY(OpenFpgaViewWithBitstream(kTolvaModule) && OpenFpgaViewWithBitstream(kBrennaModule));
        QQuickWindow& window = m_driver.Window();
        QQuickItem* table = m_driver.Find("connectedModuleList");
        CProgramGestures gestures(window, m_driver.Find("pageLoader"));
        QVERIFY(gestures.Connected());
        QObject* application = QCoreApplication::instance();
        // Each moment lets run the queued calls that lead up to it, and nothing else.
        const std::vector<std::pair<const char*, std::function<bool()>>> moments = {
            {"chosen", [] { return true; }},
            {"channel opened",
             [application] {
                 QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
                 return true;
             }},
            {"view loaded",
             [application, &window] {
                 QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
                 QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
                 return true;
             }},
            {"view connected", [this] { return m_driver.WaitForRightPane(); }}};
        const std::vector<std::pair<const char*, std::function<void(QQuickItem*)>>> presses = {
            {"click", [this](QQuickItem* button) { ClickNow(button); }},
            {"Space", [this](QQuickItem* button) { SpaceNow(button); }}};

        const char* shown = kBrennaModule;
        for (const auto& moment : moments)
            for (const auto& press : presses)
            {
                const char* chosen = shown == kTolvaModule ? kBrennaModule : kTolvaModule;
                const QString name =
                    QStringLiteral("%1 chosen, %2 on Program once %3").arg(chosen, press.first, moment.first);
                const FpgaTally_t before = Tally(gestures);
                QQuickItem* row = m_driver.FindText(chosen, table);
                QVERIFY2(row != nullptr, qPrintable(name));
                ClickNow(row);
                QVERIFY2(moment.second(), qPrintable(name));
                QQuickItem* button = ProgramButtonShown();
                QVERIFY2(button != nullptr, qPrintable(name));
                // The window as it stands, without letting it run on.
                if (press.first == presses.front().first && moment.first == moments[1].first)
                    QVERIFY(QDir().mkpath(KIV_SCREENSHOT_DIR) &&
                            window.grabWindow().save(KIV_SCREENSHOT_DIR "/EndToEnd-ModuleChanging.png"));
                press.second(button);

                const qint64 quitMs = gestures.Quits().MsToEndAfter(
                    [&window] { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); });
                QVERIFY2(quitMs >= 0, qPrintable(name + ": Ctrl+Q did not end Kiv"));
                const QString wrong = GestureOutcome(chosen, before, gestures);
                QVERIFY2(wrong.isEmpty(), qPrintable(name + ": " + wrong));
                if (moment.first == moments.back().first)
                    QVERIFY2(gestures.Requests() > before.requests, qPrintable(name + ": nothing was taken"));
                shown = chosen;
            }
    }

    void programAsTheModuleChangesUnderLoad_data()
    {
        QTest::addColumn<bool>("space");
        QTest::newRow("click") << false;
        QTest::newRow("Space") << true;
    }

    // A click on the other module's row, and 0 to 200 ms later a click or a Space on "Program", the X server
    // timing and sending both with every processor busy: each gesture ends with no request taken, or with one
    // that configured the chosen module's FPGA once and showed its one result; the window takes input again,
    // and Ctrl+Q, sent right after the gesture, ends Kiv.
    void programAsTheModuleChangesUnderLoad()
    {
        QFETCH(bool, space);
        QVERIFY(OpenFpgaViewWithBitstream(kTolvaModule) && OpenFpgaViewWithBitstream(kBrennaModule));
        QQuickWindow& window = m_driver.Window();
        QQuickItem* table = m_driver.Find("connectedModuleList");
        QQuickItem* pageLoader = m_driver.Find("pageLoader");
        CProgramGestures gestures(window, pageLoader);
        QVERIFY(gestures.Connected());
        CXServerInput server;
        QVERIFY(ServerInputReachesWindow(server));
        const QPoint onProgram = ScreenCentre(ProgramButtonShown());
        const QPoint tolvaRow = ScreenCentre(m_driver.FindText(kTolvaModule, table));
        const QPoint brennaRow = ScreenCentre(m_driver.FindText(kBrennaModule, table));
        std::unique_ptr<CSpaceOnProgram> spaceOnProgram;
        if (space)
            spaceOnProgram =
                std::make_unique<CSpaceOnProgram>(window, pageLoader, server.KeyCode(CXServerInput::kSpace));
        const CBusyProcessors busy;
        QVERIFY(busy.AllBusy());

        const unsigned long delaysMs[] = {0,  2,  4,  6,  8,  10, 12,  15,  18,  21,  25, 30,
                                          35, 40, 50, 60, 75, 90, 110, 130, 150, 175, 200};
        const char* shown = kBrennaModule;
        int taken = 0;
        qint64 longestQuitMs = 0;
        bool resultSaved = false;
        for (const unsigned long delayMs : delaysMs)
        {
            const char* chosen = shown == kTolvaModule ? kBrennaModule : kTolvaModule;
            const QString name = QStringLiteral("%1 chosen, Program %2 ms later").arg(chosen).arg(delayMs);
            const FpgaTally_t before = Tally(gestures);
            server.MovePointer(chosen == kTolvaModule ? tolvaRow : brennaRow);
            server.Click(0);
            if (space)
            {
                server.PressKey(CXServerInput::kSpace, delayMs);
                server.ReleaseKey(CXServerInput::kSpace);
            }
            else
            {
                server.MovePointer(onProgram);
                server.Click(delayMs);
            }
            const qint64 quitMs = gestures.Quits().MsToEndAfter([&server] { PressCtrlQ(server); });
            QVERIFY2(quitMs >= 0, qPrintable(name + ": Ctrl+Q did not end Kiv"));
            longestQuitMs = std::max(longestQuitMs, quitMs);
            taken += gestures.Requests() - before.requests;
            if (gestures.Results() > before.results && !space && !resultSaved)
                resultSaved = m_driver.Screenshot("EndToEnd-ModuleChangedProgramResult");
            const QString wrong = GestureOutcome(chosen, before, gestures);
            QVERIFY2(wrong.isEmpty(), qPrintable(name + ": " + wrong));
            shown = chosen;
        }
        qInfo("Program was taken in %d of %d gestures; Ctrl+Q ended Kiv at most %lld ms after it was sent",
              taken, static_cast<int>(std::size(delaysMs)), longestQuitMs);
    }

    // F5, and a click on "Program" a few ms after it, or 0 to 200 ms after the enumeration's spinner has
    // gone, the X server timing and sending both with every processor busy. The enumeration chooses the
    // Tolva GX7 again and replaces its channel: each click is not taken, or configures its FPGA once and
    // shows the one result; the window takes input again, and Ctrl+Q, sent right after, ends Kiv.
    void programAsTheEnumerationEndsUnderLoad()
    {
        QVERIFY(OpenFpgaViewWithBitstream(kTolvaModule));
        QQuickWindow& window = m_driver.Window();
        auto* progress = window.findChild<QQuickItem*>("progressOverlay");
        CProgramGestures gestures(window, m_driver.Find("pageLoader"));
        QSignalSpy enumerations(WorkerObject(), SIGNAL(EnumerationComplete()));
        QVERIFY(progress != nullptr && gestures.Connected() && enumerations.isValid());
        CXServerInput server;
        QVERIFY(ServerInputReachesWindow(server));
        const QPoint onProgram = ScreenCentre(ProgramButtonShown());
        // The click of the gesture, sent when the spinner has gone where it is timed from that moment.
        unsigned long delayMs = 0;
        bool clickOnceTheSpinnerHasGone = false;
        bool clickSent = false;
        const auto sendClick = [&] {
            server.MovePointer(onProgram);
            server.Click(delayMs);
            clickSent = true;
        };
        const CSignalWatcher spinnerWatcher(progress, "shownChanged()", [&] {
            if (clickOnceTheSpinnerHasGone && !clickSent && !progress->property("shown").toBool())
                sendClick();
        });
        QVERIFY(spinnerWatcher.Connected());
        const CBusyProcessors busy;
        QVERIFY(busy.AllBusy());

        struct Gesture_t
        {
            bool afterTheSpinner;
            unsigned long delayMs;
        };
        const Gesture_t gesturesTimed[] = {{false, 0}, {false, 5},  {false, 20}, {true, 0},   {true, 5},
                                           {true, 10}, {true, 20},  {true, 30},  {true, 45},  {true, 60},
                                           {true, 80}, {true, 100}, {true, 130}, {true, 160}, {true, 200}};
        int taken = 0;
        qint64 longestQuitMs = 0;
        for (const Gesture_t& gesture : gesturesTimed)
        {
            const QString name = QStringLiteral("Program %1 ms after %2")
                                     .arg(gesture.delayMs)
                                     .arg(gesture.afterTheSpinner ? "the spinner has gone" : "F5");
            const FpgaTally_t before = Tally(gestures);
            const int enumerationsBefore = enumerations.count();
            delayMs = gesture.delayMs;
            clickOnceTheSpinnerHasGone = gesture.afterTheSpinner;
            clickSent = false;
            server.PressKey(CXServerInput::kF5);
            server.ReleaseKey(CXServerInput::kF5);
            if (!gesture.afterTheSpinner)
                sendClick();
            QVERIFY2(WaitUntil([&clickSent] { return clickSent; }), qPrintable(name));
            const qint64 quitMs = gestures.Quits().MsToEndAfter([&server] { PressCtrlQ(server); });
            QVERIFY2(quitMs >= 0, qPrintable(name + ": Ctrl+Q did not end Kiv"));
            longestQuitMs = std::max(longestQuitMs, quitMs);
            // The worker takes up what was queued for it once the enumeration has ended.
            QVERIFY2(WaitUntil([&] { return enumerations.count() > enumerationsBefore; }), qPrintable(name));
            taken += gestures.Requests() - before.requests;
            const QString wrong = GestureOutcome(kTolvaModule, before, gestures);
            QVERIFY2(wrong.isEmpty(), qPrintable(name + ": " + wrong));
        }
        qInfo("Program was taken in %d of %d gestures; Ctrl+Q ended Kiv at most %lld ms after it was sent",
              taken, static_cast<int>(std::size(gesturesTimed)), longestQuitMs);
    }

    void programFx3FirmwareRefusesAFileThatIsNoImage()
    {
        // Release notes that came with the firmware, saved under the image's extension by mistake.
        std::string text;
        while (text.size() < 280)
            text += "Release notes: this file is text, not firmware.\n";
        text.resize(280);
        const QString notes =
            WriteFile("release notes.img", std::vector<std::uint8_t>(text.begin(), text.end()));
        QQuickItem* view = m_driver.OpenView(kFx3Module, "Cypress FX3 Configuration", "fx3ConfigurationView");
        QVERIFY(view != nullptr);
        QQuickItem* page = m_driver.Find("pageLoader", view)->property("item").value<QQuickItem*>();
        QVERIFY(page != nullptr);
        QVERIFY(m_driver.Type(m_driver.Find("pathField", m_driver.Find("firmwareFile", page)), notes));
        auto fx3 = m_bench.devicesOf<Simulator::CFx3Device>().at(0);
        fx3->clearTrace();
        QVERIFY(m_driver.Click(m_driver.Find("programButton", page)));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-Fx3ProgramRefused"));
        QCOMPARE(notification.caption, QStringLiteral("Progamming FX3 SPI flash failed"));
        QCOMPARE(notification.message,
                 QStringLiteral("Programming the FX3 SPI flash failed with the error:\n\n"
                                "The file is not an FX3 firmware image"));
        QVERIFY(notification.iconSource.endsWith(kNotificationError));
        // The FX3 was not sent a single command: its boot flash is as it was.
        for (const std::string& line : fx3->trace())
            QVERIFY2(line.rfind("command ", 0) != 0, line.c_str());
    }

    void fx3ThatMayNotBeOpenedLeavesTheOtherModulesListed()
    {
        // The first enumeration found all three modules; from now on the FX3 refuses to be opened, as one
        // does whose USB node this user may not open.
        QQuickItem* moduleTable = m_driver.Find("connectedModuleList");
        QVERIFY(m_driver.FindText(kFx3Module, moduleTable));
        m_bench.devicesOf<Simulator::CFx3Device>().at(0)->refuseOpens(1000000);
        QVERIFY(m_driver.Click(m_driver.Find("enumerateButton")));

        const auto notification = m_driver.WaitForNotification();
        QVERIFY(m_driver.Screenshot("EndToEnd-Fx3MayNotBeOpened"));
        QCOMPARE(notification.caption, QStringLiteral("Not every USB device could be searched"));
        QVERIFY(notification.iconSource.endsWith(kNotificationWarning));
        QVERIFY2(notification.message.contains(KivLib_GetErrorString(KIVLIB_ERROR_FX3_ENUMERATE)),
                 qPrintable(notification.message));
        QVERIFY(notification.message.contains("\"USB permissions\" in the README"));
        QVERIFY(m_driver.DismissNotification());

        // The modules of the FT2232H base boards are listed and work.
        QCOMPARE(m_driver.Find("moduleCountLabel")->property("text").toString(),
                 QStringLiteral("2 modules detected."));
        QVERIFY(m_driver.FindText(kTolvaModule, moduleTable));
        QVERIFY(m_driver.FindText("Brenna VL5", moduleTable));
        QVERIFY(!m_driver.FindText(kFx3Module, moduleTable, 0));
        const auto result = ConfigureFpga(WriteBitstream("design.bit"));
        QCOMPARE(result.caption, QStringLiteral("Programming FPGA completed"));
        QVERIFY(TolvaBaseBoard()->fpga()->done());
    }

    void failingOperationShowsTheLibraryError()
    {
        // The FPGA takes the bitstream but never raises DONE.
        auto fpga = TolvaBaseBoard()->fpga();
        Simulator::ModuleFpgaConfig_t config = fpga->config();
        config.doneNeverRises = true;
        fpga->setConfig(config);

        const auto notification = ConfigureFpga(WriteBitstream("design.bit"));
        QVERIFY(m_driver.Screenshot("EndToEnd-FpgaConfigurationFailed"));
        QCOMPARE(notification.caption, QStringLiteral("Progamming FPGA failed"));
        QVERIFY(notification.iconSource.endsWith(kNotificationError));
        const QString prefix = "Programming the FPGA failed with the error:\n\n";
        QVERIFY2(notification.message.startsWith(prefix), qPrintable(notification.message));
        const QString libraryText = notification.message.mid(prefix.size());
        QCOMPARE(libraryText, QString::fromUtf8(KivLib_GetErrorString(KIVLIB_ERROR_BOOT_FPGA)));
        QVERIFY(!fpga->done());
    }
};

int main(int argc, char** argv)
{
    return RunOnDemoBenchWindow(argc, argv,
                                [](QQuickWindow& window, Simulator::CBench& bench, const QString& files) {
                                    return std::make_unique<CEndToEndTests>(window, bench, files);
                                });
}

#include "EndToEndTests.moc"
