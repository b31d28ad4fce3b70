// The Kiv window end to end on the demo bench: the window is built in this process as main builds it, over
// libKivLib.so and the demo bench installed in virtual time, and driven with clicks, typed text and dropped
// files. Each case looks at what a person sees (the notification) and at what reached the simulated
// devices (flash bytes, the FPGA, the FT2232H's EEPROM, the FX3's boot flash). Each case runs in a process
// of its own, so that each meets a freshly started window and bench.
#include "WindowDriver.h"

#include "Application/CKivApplication.h"
#include "Application/KivMainWindow.h"
#include "KivLib.h"
#include "Os/Os.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/Module/ModuleBaseBoard.h"
#include "Simulator/Module/ModuleFpga.h"
#include "TestSupport/BenchFixture.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace
{
// The demo bench's modules, in the order of its file: the Tolva GX7 (Xilinx-like FPGA) on the Tolva KT1
// base board, the Brenna VL5 on the Brenna WN1, and the Brenna RD8 behind the FX3.
const char* const kTolvaModule = "Tolva GX7";
const char* const kFx3Module = "Brenna RD8";

const char* const kNotificationOk = "NotificationIcons_OK.svg";
const char* const kNotificationError = "NotificationIcons_Error.svg";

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
    // Settings, logs and the files of the cases go to a folder of their own, never to the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QDir(home.path()).mkpath("config/Velmorant");
    QDir(home.path()).mkpath("files");
    QFile settings(home.filePath("config/Velmorant/Kiv.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    // The window at the top left; the start-up update check fails at once (nothing listens on port 1) and,
    // as at any start without a network, shows nothing.
    settings.write("[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n");
    settings.close();
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("APPDATA", home.filePath("appdata").toUtf8());
    qunsetenv("KIV_BENCH");

    TestSupport::CBenchFixture bench(TestSupport::CBenchFixture::EInstall::Later);
    bench.addBenchFile(Os::programFolder() + "/settings/DemoBench.json");
    bench.install();

    CKivApplication application(argc, argv);
    KivGui::SetApplicationIdentity();
    int status = 1;
    {
        QQmlApplicationEngine engine;
        if (!KivGui::ShowMainWindow(application, engine))
            return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (window == nullptr || !QTest::qWaitForWindowExposed(window))
            return 1;
        // A person types into the window that has the keyboard. Without it the first click only asks the
        // display to activate the window, and the keys typed meanwhile go nowhere.
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return 1;
        CEndToEndTests tests(*window, bench.bench(), home.filePath("files"));
        status = QTest::qExec(&tests, application.arguments());
        application.StopWorker();
    }
    return status;
}

#include "EndToEndTests.moc"
