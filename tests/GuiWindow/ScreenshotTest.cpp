// Kiv on the demo bench, as a person sees it after the first enumeration, with the start-up notification
// of a newer version: the screen grabbed to a PNG in the build folder, with a few pixels checked.
#include "FeedServer.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
bool WaitForOutput(QProcess& process, QByteArray& output, const QByteArray& text, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!output.contains(text) && clock.elapsed() < timeoutMs && process.state() == QProcess::Running)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForReadyRead(20);
        output += process.readAllStandardError();
    }
    return output.contains(text);
}

// The screen, grabbed again and again while serving the event loop, until it shows what `shows` looks for
// and has come to rest (the overlays fade and their spinner turns while they show): the grab that showed the
// same picture as the one before it, or the last grab once the bound has passed.
QImage GrabScreenWhen(const std::function<bool(const QImage&)>& shows, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    while (!(shows(screen) && screen == previous) && clock.elapsed() < timeoutMs)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        previous = std::move(screen);
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    }
    return screen;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Near(QRgb pixel, const QColor& expected, int tolerance = 16)
{
    const QColor actual(pixel);
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The window sits at the top left, under its menu bar.
const int kHeaderY = 21 + 25;

// Pixels of the module rows: of the selected row's focus colour, and of the rows' light text.
struct ModuleRows_t
{
    int selectedBlue = 0;
    int text = 0;
};

ModuleRows_t ModuleRows(const QImage& screen)
{
    ModuleRows_t rows;
    for (int y = 160; y < 260; ++y)
        for (int x = 12; x < 100; ++x)
        {
            const QColor pixel(screen.pixel(x, y));
            rows.selectedBlue += (pixel.blue() > 150 && pixel.red() < 80) ? 1 : 0;
            rows.text += (pixel.lightness() > 150 && std::abs(pixel.red() - pixel.blue()) < 30) ? 1 : 0;
        }
    return rows;
}

bool ShowsModuleRows(const QImage& screen)
{
    const ModuleRows_t rows = ModuleRows(screen);
    return rows.selectedBlue > 20 && rows.text > 40;
}

// The notification: the dimmed window, and the box's light border in the middle of the window.
bool IsDimmed(const QImage& screen)
{
    return QColor(screen.pixel(900, kHeaderY + 200)).lightness() < 20;
}

bool ShowsNotificationBox(const QImage& screen)
{
    for (int y = 250; y < 750; ++y)
        if (QColor(screen.pixel(600, y)).lightness() > 170)
            return true;
    return false;
}

TEST(KivScreenshot, DemoBenchAfterEnumeration)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath("runtime");
    QFile::setPermissions(folder.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A feed with a newer version, so that start-up shows its notification.
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              folder.filePath("feed.key"), "-out", folder.filePath("feed.pem")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);
    CFeedServer server(Read(folder.filePath("feed.pem")), Read(folder.filePath("feed.key")),
                       R"(<rss xmlns:kiv="https://www.velmorant.com/xml-namespaces/updates"><channel><item>)"
                       R"(<enclosure kiv:version="2.3.0.0"/></item></channel></rss>)");
    server.hold = true;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QDir().mkpath(folder.filePath("config/Velmorant"));
    QFile settings(folder.filePath("config/Velmorant/Kiv.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QString("[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:%1/appcast.xml\n"
                           "TrustedCertificates=%2\n")
                       .arg(server.serverPort())
                       .arg(folder.filePath("feed.pem"))
                       .toUtf8());
    settings.close();

    const QString binFolder = QCoreApplication::applicationDirPath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("APPDATA", folder.filePath("appdata"));
    environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
    environment.insert("KIV_BENCH", binFolder + "/settings/DemoBench.json");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    QProcess kiv;
    kiv.setProcessEnvironment(environment);
    kiv.start(binFolder + "/Kiv", QStringList());
    ASSERT_TRUE(kiv.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(WaitForOutput(kiv, output, "row count changed, 3")) << output.toStdString();
    ASSERT_TRUE(WaitForOutput(kiv, output, "Setting right pane source")) << output.toStdString();
    // The operation overlay has faded out over the listed modules.
    const QImage listed = GrabScreenWhen(ShowsModuleRows);
    const QString screenshots = QDir(binFolder).absoluteFilePath("../screenshots");
    QDir().mkpath(screenshots);
    EXPECT_TRUE(listed.save(screenshots + "/Kiv-demo-bench.png"));

    server.Release();
    ASSERT_TRUE(WaitForOutput(kiv, output, "CallMe!")) << output.toStdString();
    const QImage notified =
        GrabScreenWhen([](const QImage& screen) { return IsDimmed(screen) && ShowsNotificationBox(screen); });
    EXPECT_TRUE(notified.save(screenshots + "/Kiv-demo-bench-notification.png"));
    kiv.terminate();
    kiv.waitForFinished(10000);

    // Header bar: black beside its title, with the light title text; the connected-modules panel below it.
    EXPECT_TRUE(Near(listed.pixel(900, kHeaderY), Qt::black)) << std::hex << listed.pixel(900, kHeaderY);
    int titleInk = 0;
    for (int x = 60; x < 200; ++x)
        titleInk += QColor(listed.pixel(x, kHeaderY)).lightness() > 100 ? 1 : 0;
    EXPECT_GT(titleInk, 3) << "the header's title";
    // The first module row is selected (the focus colour); the other two rows carry light text.
    const ModuleRows_t rows = ModuleRows(listed);
    EXPECT_GT(rows.selectedBlue, 20) << "the selected row";
    EXPECT_GT(rows.text, 40) << "the module rows' text";
    EXPECT_TRUE(IsDimmed(notified));
    EXPECT_TRUE(ShowsNotificationBox(notified)) << "the notification's box";
}
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
