// The wrappers and the worker objects over the real libKivLib.so, on a simulated bench given as a bench file:
// one FT2232H base board (type 28) carrying a Tolva GX7 module whose ATSHA204A holds its product data.
#include "Gui/CoreLibApi/ModuleEnumeratorApi.h"
#include "Gui/Models/CActionListModel.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CProgrammedModulesTableModel.h"
#include "Gui/Worker/CModuleChannel.h"
#include "Gui/Worker/CModuleEnumerator.h"
#include "Os/Os.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace
{
// Serial 0x00C0FFEE, family 0x0017 revision 2, configuration bytes from 8, MAC 00:0A:35:01:02:03 at 24.
const char* const kBench = R"({"ft2232h": [{"ports": {"B": {"low": [{"type": "module-board", "fpga": "xilinx",
  "baseboardType": 28, "i2cDevices": [{"type": "atsha204a", "locked": true, "otpZone": [
  0, 192, 255, 238, 0, 23, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255,
  0, 10, 53, 1, 2, 3]}]}]}}}]})";
} // namespace

// Runs the GUI's library wrappers and its worker objects against one simulated module, from
// finding it to erasing, programming and reading its SPI flash. The set-up slot writes the bench
// description to a temporary folder and points the library to it through the environment, so it
// has to finish before the first library call. One test uses the wrappers directly and checks
// result codes and buffer sizes; the other drives the workers and checks the signals they send to
// the user interface.
class BenchTests : public QObject
{
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    // Qt Test runs this slot once, before the test slots. If a check fails here, the others are
    // not run.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QFile bench(m_folder.filePath("bench.json"));
        QVERIFY(bench.open(QIODevice::WriteOnly));
        bench.write(kBench);
        // Closing flushes the text to disk, so the file is complete before its path is made known.
        bench.close();
        // Modelled time, as every bench test runs: the simulated chips' timing (the EEPROM's wake pulse
        // among it) is then that of the modelled wire, not of how fast this process happens to run.
        Os::setVirtualTime(true);
        ::setenv("KIV_BENCH", bench.fileName().toUtf8().constData(), 1);
        ::setenv("APPDATA", m_folder.path().toUtf8().constData(), 1);
    }

    // Goes through the failing calls along with the good ones: an index past the end, a channel
    // that is not yet connected, an unknown serial number and an operation meant for another kind
    // of board.
    void wrapperForwardsToTheLibrary()
    {
        auto enumerator = KivLib::MakeModuleEnumeratorApi();
        QVERIFY(enumerator);
        QCOMPARE(enumerator->EnumerateModules(), KIVLIB_SUCCESS);
        std::uint8_t count = 0;
        QCOMPARE(enumerator->GetConnectedModuleCount(count), KIVLIB_SUCCESS);
        QCOMPARE(count, std::uint8_t(1));
        ModuleInfo_t info{};
        QCOMPARE(enumerator->GetModuleInfo(0, info), KIVLIB_SUCCESS);
        QCOMPARE(QString(info.productFamilyName), QStringLiteral("Tolva GX7"));
        // The first four bytes of the OTP zone, 0, 192, 255 and 238, are 00 C0 FF EE in hex,
        // highest byte first.
        QCOMPARE(info.serialNumber, 0x00C0FFEEu);
        // With one module, index 0 is the only valid one.
        QCOMPARE(enumerator->GetModuleInfo(1, info), KIVLIB_ERROR_INVALID_MODULE_INDEX);

        // The new channel object is not tied to a module yet, so an operation on it reports an
        // invalid handle.
        auto channel = KivLib::MakeModuleChannelApi();
        QCOMPARE(channel->EraseSpiFlashChip(), KIVLIB_ERROR_INVALID_MODULE_HANDLE);
        QCOMPARE(enumerator->CreateModuleChannelBySerialNumber(1, channel),
                 KIVLIB_ERROR_INVALID_SERIAL_NUMBER);
        QCOMPARE(enumerator->CreateModuleChannelBySerialNumber(info.serialNumber, channel), KIVLIB_SUCCESS);

        // Programming takes the length argument, not the buffer's size; reading grows but never shrinks.
        KivLib::ByteVector data(64);
        // Each byte holds its own index, so data that lands at the wrong offset is noticed.
        for (std::size_t index = 0; index < data.size(); ++index)
            data[index] = static_cast<std::uint8_t>(index);
        // Flash programming can only turn ones into zeros, so the range is erased to 0xFF first.
        QCOMPARE(channel->EraseSpiFlashPartial(0, 4096, false), KIVLIB_SUCCESS);
        // 16 of the 64 bytes are to be written; the read below shows whether the other 48 stayed
        // out.
        QCOMPARE(channel->ProgramSpiFlash(0, 16, data, SpiFlashDataWidthX1, false, true, false, 0),
                 KIVLIB_SUCCESS);
        // The filler 0x55 differs from erased flash (0xFF), which makes untouched buffer bytes
        // recognisable.
        KivLib::ByteVector read(100, 0x55);
        QCOMPARE(channel->ReadSpiFlash(0, 32, read), KIVLIB_SUCCESS);
        QCOMPARE(read.size(), std::size_t(100));
        QVERIFY(std::equal(data.begin(), data.begin() + 16, read.begin()));
        // Bytes 16 to 31 are still erased, so programming stopped at the given length.
        QVERIFY(std::all_of(read.begin() + 16, read.begin() + 32, [](std::uint8_t b) { return b == 0xFF; }));
        // The first byte past the 32 requested keeps its filler: the larger buffer was neither cut
        // nor overwritten there.
        QCOMPARE(read[32], std::uint8_t(0x55));
        KivLib::ByteVector small;
        QCOMPARE(channel->ReadSpiFlash(0, 8, small), KIVLIB_SUCCESS);
        QCOMPARE(small.size(), std::size_t(8));
        // The module sits on an FTDI board, so the call is refused for the kind of channel, and
        // the path does not matter.
        QCOMPARE(channel->ProgramCypressFx3SpiFlash("/nowhere.img"), KIVLIB_ERROR_NOT_FX3_CHANNEL);
        QCOMPARE(KivLib::ModuleChannelApi::GetErrorString(0),
                 std::string("The operation completed successfully"));
    }

    // Follows the workers as the user interface would: enumerate, open the module found, program
    // an image from a file, then try a file that does not exist.
    void channelOperationsOnTheBench()
    {
        CProgrammedModulesTableModel modules;
        CModulePropertiesTableModel properties;
        CActionListModel actions;
        CModuleEnumerator enumerator(&modules, &properties, &actions);
        // The spy is set up before the enumeration starts, so the signal cannot be missed.
        QSignalSpy complete(&enumerator, &CModuleEnumerator::EnumerationComplete);
        enumerator.EnumerateModules();
        // Runs the event loop until the signal arrives, for at most ten seconds; the models are
        // checked only after that.
        QVERIFY(complete.wait(10000));
        QCOMPARE(modules.rowCount(), 1);
        CModuleChannel channel(&properties);
        QVERIFY(enumerator.OpenModuleChannel(0, &channel));
        QVERIFY(properties.rowCount() > 4);

        // One list collects all three overlay signals, so their order can be checked as well as
        // their presence.
        QStringList order;
        connect(&channel, &CModuleChannel::ShowOperationInProgressOverlay, this, [&] { order << "show"; });
        connect(&channel, &CModuleChannel::UpdateOperationInProgressOverlay, this,
                [&](const QVariant& text) { order << text.toString(); });
        connect(&channel, &CModuleChannel::HideOperationInProgressOverlay, this, [&] { order << "hide"; });
        QSignalSpy notifications(&channel, &CModuleChannel::ShowNotificationOverlay);

        QFile image(m_folder.filePath("image.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(8192, '\x5A'));
        image.close();
        channel.ProgramSpiFlash(image.fileName(), 0, false, false, true, false, 0);
        // Checked directly after the call without waiting: the notification has been sent by the
        // time ProgramSpiFlash returns.
        QCOMPARE(notifications.count(), 1);
        // The first argument is 0 after a success and 1 after the failure below.
        QCOMPARE(notifications[0][0].toInt(), 0);
        QCOMPARE(order.first(), QStringLiteral("show"));
        QCOMPARE(order.last(), QStringLiteral("hide"));
        QVERIFY(order.contains("Programming SPI flash complete."));
        QVERIFY(order.indexOf("Erasing SPI flash complete.") <
                order.indexOf("Programming SPI flash complete."));

        // The count of two shows that a failed operation also sends exactly one notification; its
        // third argument joins the name of the operation with the library's error text.
        channel.ProgramFpga(m_folder.filePath("missing.bit"));
        QCOMPARE(notifications.count(), 2);
        QCOMPARE(notifications[1][0].toInt(), 1);
        QCOMPARE(notifications[1][2].toString(),
                 QStringLiteral("Programming the FPGA failed with the error:\n\nThe "
                                "specified file could not be found"));
    }
};

// Runs with a QCoreApplication, which gives an event loop without needing a display.
QTEST_GUILESS_MAIN(BenchTests)
#include "BenchTests.moc"
