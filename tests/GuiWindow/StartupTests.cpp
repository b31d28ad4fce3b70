// Kiv as a person starts it: the command line, one instance per user, the update check, crash reports. Each
// case runs the real program in a folder of its own (app data, settings, runtime folder), on an empty bench.
#include "FeedServer.h"
#include "KivProcessFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// LeakSanitizer looks this function up by its C name, hence extern "C". It covers leaks found in
// the test program itself: a leak whose stack passes through libfontconfig is dropped from the
// report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// An upper bound, not a delay: each wait that uses it returns as soon as its condition holds.
constexpr int kStartTimeoutMs = 60000;

class StartupTest : public ::testing::Test
{
protected:
    // QProcess and the event loop need an application object, and Program() takes its folder from
    // it.
    static void SetUpTestSuite() { KivProcessTest::EnsureCoreApplication("KivStartupTests"); }

    // A fatal failure here makes gtest skip the test body, so no case starts Kiv in a half-made
    // folder. Both device lists of the bench are empty.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Prepare());
        ASSERT_TRUE(m_folder.Write("bench.json", R"({"ft2232h": [], "fx3": []})"));
    }

    // Kiv is expected next to the test program, whatever the working directory is.
    QString Program() const { return QCoreApplication::applicationDirPath() + "/Kiv"; }

    // Built on the folder's own environment, which keeps each start inside it. The offscreen
    // platform and the software backend let the window load without a display or a graphics card.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = m_folder.Environment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_QUICK_BACKEND", "software");
        return environment;
    }

    // The caller owns the process. A failed start is recorded with EXPECT, because ASSERT needs a
    // function that returns void, so the object comes back even then and later waits on it fail.
    std::unique_ptr<QProcess> Start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment());
        // WaitForOutput reads standard error alone, so standard output must not be mixed into it.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(Program(), arguments);
        EXPECT_TRUE(process->waitForStarted(kStartTimeoutMs));
        return process;
    }

    // Waits, serving the event loop, until the program's messages contain `text`.
    static bool WaitForOutput(QProcess& process, QByteArray& output, const QByteArray& text,
                              int timeoutMs = kStartTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        // The output grows over repeated calls on the same buffer, so a text that an earlier call
        // already collected is found at once, without waiting.
        while (!output.contains(text) && clock.elapsed() < timeoutMs)
        {
            // A server of the test lives on this thread and answers only while events are
            // processed. Waiting on the process alone would leave Kiv's connection unanswered
            // until the timeout.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForReadyRead(20);
            output += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning)
            {
                // The process may write between the read above and its end, so its last words are
                // fetched once more before giving up.
                output += process.readAllStandardError();
                break;
            }
        }
        return output.contains(text);
    }

    // Asks with SIGTERM first, so that Kiv can shut down, and kills it only after ten seconds. The
    // last wait collects the ended process, so the next start in the same folder does not meet one
    // that is still running.
    static void Stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }

    // Call it before Start(), so that the settings are in place when the program comes up. An
    // empty certificate list leaves the test's self-signed certificate untrusted.
    void WriteSettings(const QString& feedUrl, const QString& certificates)
    {
        ASSERT_TRUE(m_folder.Write(
            "config/Velmorant/Kiv.conf",
            ("[Updates]\nFeedUrl=" + feedUrl + "\nTrustedCertificates=" + certificates + "\n").toUtf8()));
    }

    // Searches all levels below the folder. A folder that was never created gives an empty list,
    // not an error.
    QStringList FilesBelow(const QString& folder) const
    {
        QStringList files;
        QDirIterator it(m_folder.Path(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    // gtest builds a new fixture for each test, so tests share nothing here, while all starts
    // within one test share settings, app data and the runtime folder.
    KivProcessTest::CKivProcessFolder m_folder;
};

TEST_F(StartupTest, UnknownOptionEndsWithStatusOneAndSaysWhy)
{
    auto kiv = Start({"--frobnicate"});
    ASSERT_TRUE(kiv->waitForFinished(kStartTimeoutMs));
    // Checked before the code, because the exit code means something only after a normal exit.
    EXPECT_EQ(kiv->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kiv->exitCode(), 1);
    EXPECT_TRUE(kiv->readAllStandardError().contains("Unknown option 'frobnicate'"));
}

TEST_F(StartupTest, HelpAndVersionAnswerBeforeAnythingStarts)
{
    struct Case_t
    {
        const char* option;
        const char* printed;
    };
    for (const Case_t& c : {Case_t{"--help", "Enable verbose diagnostics on startup"}, Case_t{"-h", "-d"},
                            Case_t{"--version", "Kiv 2.2.1.0"}, Case_t{"-v", "Kiv 2.2.1.0"}})
    {
        SCOPED_TRACE(c.option);
        // No display to open and leaks counted: only an answer given before the window, the engine and the
        // libraries start ends with status 0.
        QProcessEnvironment environment = Environment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // In a build with LeakSanitizer a leak turns the exit status nonzero, so the check for 0
        // below covers leaks too.
        environment.insert("ASAN_OPTIONS", "detect_leaks=1");
        QProcess kiv;
        kiv.setProcessEnvironment(environment);
        kiv.start(Program(), {c.option});
        ASSERT_TRUE(kiv.waitForFinished(kStartTimeoutMs));
        const QByteArray errors = kiv.readAllStandardError();
        EXPECT_EQ(kiv.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kiv.exitCode(), 0) << errors.toStdString();
        const QByteArray printed = kiv.readAllStandardOutput();
        EXPECT_TRUE(printed.contains(c.printed)) << printed.toStdString();
        // Picks out "--help" and "-h"; neither "--version" nor "-v" contains an h.
        if (QByteArray(c.option).contains('h'))
        {
            EXPECT_TRUE(printed.contains("Velmorant Kiv"));
            EXPECT_TRUE(printed.contains("-d"));
        }
        // Neither the single-instance lock nor anything of the libraries was made.
        EXPECT_TRUE(QDir(m_folder.Path("runtime")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        EXPECT_FALSE(QDir(m_folder.Path("appdata")).exists());
    }
}

TEST_F(StartupTest, DiagnosticsOptionStartsLoggingBeforeTheWindowLoads)
{
    auto kiv = Start({"-d"});
    QByteArray output;
    ASSERT_TRUE(WaitForOutput(*kiv, output, "Kiv is running")) << output.toStdString();
    const int enabled = output.indexOf("Diagnostic logging enabled");
    const int threads = output.indexOf("GUI thread =");
    // indexOf gives -1 for a missing text. With this position known to be 0 or more, the
    // comparison below also fails when the thread line is missing, since nothing from 0 up is less
    // than -1.
    ASSERT_GE(enabled, 0);
    EXPECT_LT(enabled, threads);
    // The core library's own log, under the app-data folder.
    EXPECT_FALSE(FilesBelow("appdata/Velmorant/KivLib/logs").isEmpty());
    Stop(*kiv);

    // Without the option nothing is logged.
    QTemporaryDir other;
    // This start uses the same folder as the first one, which had to be stopped before or it would
    // still hold the single instance.
    auto quiet = Start();
    QByteArray quietOutput;
    ASSERT_TRUE(WaitForOutput(*quiet, quietOutput, "Kiv is running"));
    // The absence counts only because the output was collected up to the point where Kiv runs.
    EXPECT_FALSE(quietOutput.contains("Diagnostic logging enabled"));
    Stop(*quiet);
}

TEST_F(StartupTest, SecondStartBringsTheFirstToTheFrontAndEndsWith255)
{
    auto first = Start();
    QByteArray firstOutput;
    ASSERT_TRUE(WaitForOutput(*first, firstOutput, "Kiv is running")) << firstOutput.toStdString();

    // Same environment and so the same runtime folder, which is how the second start can meet the
    // first.
    auto second = Start();
    ASSERT_TRUE(second->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 255);
    // Continues the first process's buffer; the request shows up in the output of the running
    // instance, not in that of the second.
    EXPECT_TRUE(WaitForOutput(*first, firstOutput, "Another start asked Kiv to come to the front"));
    EXPECT_EQ(first->state(), QProcess::Running);
    Stop(*first);

    // Once the first has ended, Kiv starts again (a lock left by a killed process does not stop it).
    auto third = Start();
    QByteArray thirdOutput;
    EXPECT_TRUE(WaitForOutput(*third, thirdOutput, "Kiv is running")) << thirdOutput.toStdString();
    Stop(*third);
}

TEST_F(StartupTest, FatalSignalLeavesALocalCrashReport)
{
    auto kiv = Start();
    QByteArray output;
    ASSERT_TRUE(WaitForOutput(*kiv, output, "Kiv is running"));
    ::kill(static_cast<pid_t>(kiv->processId()), SIGSEGV);
    ASSERT_TRUE(kiv->waitForFinished(kStartTimeoutMs));
    // CrashExit means that the signal itself ended the process: writing the report must not turn
    // the crash into an ordinary exit.
    EXPECT_EQ(kiv->exitStatus(), QProcess::CrashExit);

    const QStringList reports = FilesBelow("appdata/Velmorant/Kiv/crashes");
    // The folder was new, so the one report must come from this signal.
    ASSERT_EQ(reports.size(), 1);
    QFile report(reports.first());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("Version: 2.2.1.0"));
    EXPECT_TRUE(text.contains("Signal: 11 SIGSEGV"));
    EXPECT_TRUE(text.contains("Backtrace:\n"));
    EXPECT_GT(text.count('\n'), 5);
}

// Adds a throwaway certificate and key to the startup fixture. The test's HTTPS server presents
// the certificate, and the settings either name it as trusted or leave it out, which decides
// whether Kiv accepts the feed.
class UpdateCheckTest : public StartupTest
{
protected:
    void SetUp() override
    {
        // Must run first: the key and the certificate are written into the folder it prepares.
        StartupTest::SetUp();
        // A self-signed certificate for the loopback address, trusted by this test only.
        QProcess openssl;
        // The key stays unencrypted (-nodes) so that it loads without a passphrase, and the
        // subjectAltName entry carries the address because Kiv connects to an IP address, not to a
        // host name.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                  m_folder.Path("feed.key"), "-out", m_folder.Path("feed.pem")});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }

    // Gives empty bytes when the file cannot be opened.
    QByteArray Read(const QString& name) const
    {
        QFile file(m_folder.Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A feed with a single item, whose version attribute is the only part that varies between
    // cases.
    static QByteArray Feed(const char* version)
    {
        return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:kiv="https://www.velmorant.com/xml-namespaces/updates">
  <channel><title>Kiv</title>
    <item><title>Kiv</title><enclosure url="https://127.0.0.1/kiv.tar" kiv:version=")") +
               version + R"(" length="0" type="application/octet-stream"/></item>
  </channel>
</rss>)";
    }
};

TEST_F(UpdateCheckTest, NewerVersionOnTheFeedIsReported)
{
    struct Case_t
    {
        const char* feedVersion;
        const char* result;
    };
    for (const Case_t& c : {Case_t{"2.3.0.0", "UpdateAvailable"}, Case_t{"2.2.1.0", "UpToDate"}})
    {
        CFeedServer server(Read("feed.pem"), Read("feed.key"), Feed(c.feedVersion));
        // No port is given, so the system picks a free one; the settings can therefore be written
        // only after this call.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        WriteSettings(QString("https://127.0.0.1:%1/apps/kiv/appcast.xml").arg(server.serverPort()),
                      m_folder.Path("feed.pem"));
        auto kiv = Start();
        QByteArray output;
        EXPECT_TRUE(
            WaitForOutput(*kiv, output, QByteArray("Update check: KivGui::CUpdateChecker::") + c.result))
            << output.toStdString();
        EXPECT_TRUE(output.contains(c.feedVersion));
        // One start makes exactly one connection to the feed.
        EXPECT_EQ(server.connections, 1);
        Stop(*kiv);
    }
}

TEST_F(UpdateCheckTest, UntrustedOrPlainFeedIsNotRead)
{
    // Far above the program's own version, so reading this feed would show up as an available
    // update.
    CFeedServer server(Read("feed.pem"), Read("feed.key"), Feed("9.0.0.0"));
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The certificate is not trusted: the TLS handshake fails and nothing is reported as available.
    WriteSettings(QString("https://127.0.0.1:%1/appcast.xml").arg(server.serverPort()), "");
    auto untrusted = Start();
    QByteArray output;
    EXPECT_TRUE(WaitForOutput(*untrusted, output, "Update check: KivGui::CUpdateChecker::CheckFailed"))
        << output.toStdString();
    EXPECT_FALSE(output.contains("9.0.0.0"));
    Stop(*untrusted);

    // Plain HTTP is not even tried.
    const int before = server.connections;
    WriteSettings(QString("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort()), "");
    auto plain = Start();
    QByteArray plainOutput;
    EXPECT_TRUE(WaitForOutput(*plain, plainOutput, "must use HTTPS")) << plainOutput.toStdString();
    // Compared with the count taken earlier, not with zero, because the failed TLS attempt may
    // already have been counted. The same server still listens on that port, so a plain HTTP
    // attempt would raise the number.
    EXPECT_EQ(server.connections, before);
    Stop(*plain);
}
} // namespace
