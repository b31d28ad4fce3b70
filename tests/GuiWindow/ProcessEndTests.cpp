// How Kiv ends while it erases a module's flash: when it loses its display, and when it is asked to end by a
// signal (a session manager at logout, a terminal). Kiv runs as a program of its own under a display of the
// test's own, on a bench file in real time, and a person at its window starts a chip erase
// (KivErasingAFlash.cpp); the test waits for Kiv's log to show that the erase runs.
#include "KivProcessFolder.h"
#include "TestSupport/ProcessorShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
constexpr int kBoundMs = 120000;
// Each attempt starts Kiv anew; the display-loss attempts, and those of signals sent a little apart, run on a
// machine made busy.
// KIV_DISPLAY_LOSS_ATTEMPTS asks for more by hand.
constexpr int kSignalAttempts = 5;
constexpr int kBusySignalAttempts = 2;
const int kDisplayLossAttempts = qEnvironmentVariableIsSet("KIV_DISPLAY_LOSS_ATTEMPTS")
                                     ? qEnvironmentVariableIntValue("KIV_DISPLAY_LOSS_ATTEMPTS")
                                     : 6;

// The demo bench's Tolva GX7 on its FT2232H base board, whose flash erases its chip in 40 s, and its Brenna
// RD8 behind an FX3, whose flash does so in 5 s: long beside the way from a signal to the window's quit (a
// quarter of a second, seconds on a busy machine), short enough to let many erases complete.
const char* const kBench = R"({
  "ft2232h": [{"serialNumber": "SIMKT1001", "description": "Simulated Tolva KT1 base board",
    "ports": {"B": {"low": [{"type": "module-board", "fpga": "xilinx", "flashPart": "W25Q128JV",
      "baseboardType": 29, "firmwareDate": [2016, 9, 13],
      "i2cDevices": [{"type": "ds28cn01", "memory": [0, 0, 18, 103, 0, 23, 0, 3, 34, 3, 52, 100, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 80, 194, 171, 205, 1]}]}]}}}],
  "fx3": [{"serial": "SIM-FX3-DEMO1", "speed": "super", "running": "firmware",
    "bootFlash": {"part": "W25Q128JV"}, "moduleFlash": {"part": "W25Q128JV", "timeScale": 0.125},
    "i2c": [{"type": "ds28cn01", "memory": [0, 0, 23, 113, 0, 40, 0, 2, 146, 35, 52, 33, 255, 255, 255, 255,
      255, 255, 255, 255, 255, 255, 255, 255, 0, 80, 194, 171, 205, 3]}]}]
})";
const char* const kTolvaModule = "Tolva GX7";
const char* const kFx3Module = "Brenna RD8";
// The window shows the erase's overlay once the worker has taken it up and calls the library.
const char* const kEraseRunning =
    "Showing operation in progress overlay, message = Erasing SPI flash chip...";
const char* const kWaitingForTheOperation = "Quitting when the running operation ends";
const char* const kEraseCompleted = "Operation result: Erasing SPI flash completed.";

// A machine busy beside Kiv (a build running, say): one thread that never sleeps per processor this process
// may use, for as long as the object lives. The process keeps to two processors (see SetUpTestSuite), so
// that Kiv, which it starts, waits as on a machine whose every processor is busy, at the cost of two.
class CBusyMachine
{
public:
    CBusyMachine()
    {
        cpu_set_t processors;
        const int count =
            ::sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 2;
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed))
                {
                }
            });
    }
    ~CBusyMachine()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CBusyMachine(const CBusyMachine&) = delete;
    CBusyMachine& operator=(const CBusyMachine&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

class KivEndingDuringAnErase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        KivProcessTest::EnsureCoreApplication("KivProcessEndTests");
        TestSupport::KeepToProcessors(2);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Prepare());
        // At the top left, and an update check that fails at once and shows nothing.
        ASSERT_TRUE(
            m_folder.Write("config/Velmorant/Kiv.conf",
                           "[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n"));
        ASSERT_TRUE(m_folder.Write("bench.json", kBench));
        StartDisplay();
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_kiv, &m_display})
            if (process->state() != QProcess::NotRunning)
            {
                process->kill();
                process->waitForFinished(10000);
            }
    }

    // A private X server, which tells the display it chose on its output once it is up: a few seconds after
    // its start on a busy machine, with nothing said before.
    void StartDisplay()
    {
        m_display.start("Xvfb",
                        {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
        ASSERT_TRUE(m_display.waitForStarted(kBoundMs));
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < kBoundMs && m_display.state() == QProcess::Running)
        {
            m_display.waitForReadyRead(100);
            number += m_display.readAllStandardOutput();
        }
        number += m_display.readAllStandardOutput();
        m_displayName = ":" + QString::fromLatin1(number.trimmed());
        ASSERT_TRUE(number.contains('\n')) << m_display.readAllStandardError().toStdString();
    }

    // Kiv, with the person at its window erasing the chip of `module`'s flash; true once the erase runs.
    bool StartErasing(const char* module)
    {
        QProcessEnvironment environment = m_folder.Environment();
        environment.insert("DISPLAY", m_displayName);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_DATA_HOME", m_folder.Path("data"));
        environment.insert("KIV_ERASE_MODULE", module);
        environment.insert("KIV_HOLD_WINDOW_MS", QString::number(m_holdWindowMs));
        m_kiv.setProcessEnvironment(environment);
        m_kiv.setProcessChannelMode(QProcess::SeparateChannels);
        m_kiv.start(QCoreApplication::applicationDirPath() + "/KivErasingAFlash", QStringList());
        return m_kiv.waitForStarted(kBoundMs) && WaitForLog(kEraseRunning);
    }

    // Waits until Kiv's log (its standard error) shows `text`, or Kiv has ended.
    bool WaitForLog(const QByteArray& text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_log.contains(text) && clock.elapsed() < kBoundMs && m_kiv.state() == QProcess::Running)
        {
            m_kiv.waitForReadyRead(100);
            m_log += m_kiv.readAllStandardError();
        }
        m_log += m_kiv.readAllStandardError();
        return m_log.contains(text);
    }

    bool WaitForEnd()
    {
        const bool ended = m_kiv.waitForFinished(kBoundMs);
        m_log += m_kiv.readAllStandardError();
        return ended;
    }

    void Signal(int signal) const { ::kill(static_cast<pid_t>(m_kiv.processId()), signal); }

    QStringList RuntimeFiles() const
    {
        return QDir(m_folder.Path("runtime"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    // The sanitizers' reports of a fault in Kiv.
    bool SanitizerReported() const
    {
        return m_log.contains("ERROR: AddressSanitizer") || m_log.contains("runtime error:");
    }

    // Kiv has ended at once, during the erase: it said, once, which operation it cut, and left nothing that
    // would tell a later start that it still runs.
    void ExpectEndedDuringTheErase() const
    {
        EXPECT_FALSE(SanitizerReported()) << m_log.toStdString();
        EXPECT_FALSE(m_log.contains("Operation result:")) << m_log.toStdString();
        EXPECT_EQ(
            m_log.count("Kiv is ending while an operation runs: \"Erasing SPI flash chip...\" on module SN"),
            1)
            << m_log.toStdString();
        EXPECT_TRUE(m_log.contains("was interrupted and has not completed."));
        EXPECT_TRUE(RuntimeFiles().isEmpty()) << RuntimeFiles().join(", ").toStdString();
    }

    KivProcessTest::CKivProcessFolder m_folder;
    QProcess m_display;
    QString m_displayName;
    QProcess m_kiv;
    QByteArray m_log;
    // How long the window's thread is held once the erase shows; not at all when 0.
    int m_holdWindowMs = 0;
};

// The GUI thread (its X connection) and the scene graph's render thread (its GL calls) see the display go at
// about the same time; on a busy machine either may be first. Whichever it is, Kiv ends once, through one
// path.
TEST_F(KivEndingDuringAnErase, LostDisplayEndsKivCleanlyAndLogsWhatWasInterrupted)
{
    const CBusyMachine busy;
    for (int attempt = 1; attempt <= kDisplayLossAttempts; ++attempt)
    {
        SCOPED_TRACE(attempt);
        m_log.clear();
        if (attempt > 1)
            StartDisplay();
        ASSERT_TRUE(StartErasing(kTolvaModule)) << m_log.toStdString();
        m_display.terminate();
        ASSERT_TRUE(m_display.waitForFinished(kBoundMs));

        ASSERT_TRUE(WaitForEnd()) << m_log.toStdString();
        // The person at the window holds the first exit() a while: a second one meets it and says so.
        EXPECT_FALSE(m_log.contains("exit() runs on two threads at once")) << m_log.toStdString();
        EXPECT_EQ(m_kiv.exitStatus(), QProcess::NormalExit) << m_log.toStdString();
        EXPECT_EQ(m_kiv.exitCode(), 1);
        ExpectEndedDuringTheErase();
    }
}

TEST_F(KivEndingDuringAnErase, TerminationSignalLetsTheEraseCompleteThenQuits)
{
    ASSERT_TRUE(StartErasing(kFx3Module)) << m_log.toStdString();
    Signal(SIGTERM);

    ASSERT_TRUE(WaitForEnd()) << m_log.toStdString();
    EXPECT_FALSE(SanitizerReported()) << m_log.toStdString();
    EXPECT_EQ(m_kiv.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_kiv.exitCode(), 0) << m_log.toStdString();
    const int asked = m_log.indexOf("Quit requested by SIGTERM");
    const int waiting = m_log.indexOf(kWaitingForTheOperation);
    const int completed = m_log.indexOf(kEraseCompleted);
    EXPECT_GE(asked, 0) << m_log.toStdString();
    EXPECT_LT(asked, waiting);
    EXPECT_LT(waiting, completed);
    // The single-instance lock and socket went with Kiv.
    EXPECT_TRUE(RuntimeFiles().isEmpty()) << RuntimeFiles().join(", ").toStdString();
}

// A service manager stopping a session sends SIGTERM and SIGHUP back to back, and a terminal that closes may
// send SIGHUP beside SIGINT: whichever threads of Kiv they reach, they are one request to quit, and the erase
// completes first.
// Signals sent a little apart are one request too; on a busy machine, where each reaches Kiv when one of its
// threads next gets a processor.
struct SignalsTogether_t
{
    const char* name;
    int first;
    int second;
    int apartMs;
};

void PrintTo(const SignalsTogether_t& pair, std::ostream* os)
{
    *os << pair.name;
}

class KivSignalledDuringAnErase : public KivEndingDuringAnErase,
                                  public ::testing::WithParamInterface<SignalsTogether_t>
{
};

TEST_P(KivSignalledDuringAnErase, SignalsSentTogetherAreOneQuitRequest)
{
    std::optional<CBusyMachine> busy;
    if (GetParam().apartMs > 0)
        busy.emplace();
    for (int attempt = 1; attempt <= (busy ? kBusySignalAttempts : kSignalAttempts); ++attempt)
    {
        SCOPED_TRACE(attempt);
        m_log.clear();
        ASSERT_TRUE(StartErasing(kFx3Module)) << m_log.toStdString();
        Signal(GetParam().first);
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().apartMs));
        Signal(GetParam().second);

        ASSERT_TRUE(WaitForEnd()) << m_log.toStdString();
        EXPECT_FALSE(SanitizerReported()) << m_log.toStdString();
        ASSERT_EQ(m_kiv.exitStatus(), QProcess::NormalExit) << m_log.toStdString();
        EXPECT_EQ(m_kiv.exitCode(), 0) << m_log.toStdString();
        EXPECT_EQ(m_log.count("Quit requested by "), 1) << m_log.toStdString();
        const int waiting = m_log.indexOf(kWaitingForTheOperation);
        EXPECT_GE(waiting, 0) << m_log.toStdString();
        EXPECT_LT(waiting, m_log.indexOf(kEraseCompleted));
        EXPECT_TRUE(RuntimeFiles().isEmpty()) << RuntimeFiles().join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , KivSignalledDuringAnErase,
    ::testing::Values(SignalsTogether_t{"SIGTERM_SIGHUP", SIGTERM, SIGHUP, 0},
                      SignalsTogether_t{"SIGHUP_SIGTERM", SIGHUP, SIGTERM, 0},
                      SignalsTogether_t{"SIGTERM_SIGINT", SIGTERM, SIGINT, 0},
                      SignalsTogether_t{"SIGTERM_50msLater_SIGTERM", SIGTERM, SIGTERM, 50},
                      SignalsTogether_t{"SIGTERM_50msLater_SIGHUP", SIGTERM, SIGHUP, 50}),
    [](const ::testing::TestParamInfo<SignalsTogether_t>& info) { return info.param.name; });

// A signal sent once the first has been logged is a person who means it: Kiv ends at once, as it would
// without the quit request.
TEST_F(KivEndingDuringAnErase, SecondSignalEndsKivAtOnce)
{
    struct Case_t
    {
        int first;
        const char* firstName;
        int second;
    };
    for (const Case_t& c : {Case_t{SIGHUP, "SIGHUP", SIGINT}, Case_t{SIGINT, "SIGINT", SIGTERM},
                            Case_t{SIGTERM, "SIGTERM", SIGTERM}})
    {
        SCOPED_TRACE(c.firstName);
        m_log.clear();
        ASSERT_TRUE(StartErasing(kTolvaModule)) << m_log.toStdString();
        Signal(c.first);
        ASSERT_TRUE(WaitForLog(QByteArray("Quit requested by ") + c.firstName)) << m_log.toStdString();
        Signal(c.second);
        ASSERT_TRUE(WaitForEnd()) << m_log.toStdString();
        // Ended by the signal, as whoever sent it expects.
        EXPECT_EQ(m_kiv.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(m_kiv.exitCode(), c.second);
        ExpectEndedDuringTheErase();
    }
}

// A second signal a second after the first is sent on purpose, however long Kiv takes to log the first on a
// busy machine or with its window's thread held; it ends Kiv at once, also when a third signal or the loss of
// the display comes with it.
TEST_F(KivEndingDuringAnErase, SignalASecondAfterTheFirstEndsKivAtOnceOnABusyMachine)
{
    enum EWithTheSecond
    {
        Alone,
        AThirdSignal,
        TheDisplayGoing,
        TheWindowHeld
    };
    struct Case_t
    {
        const char* name;
        int second;
        EWithTheSecond with;
    };
    const CBusyMachine busy;
    for (const Case_t& c :
         {Case_t{"SIGTERM", SIGTERM, Alone}, Case_t{"SIGHUP then SIGINT", SIGHUP, AThirdSignal},
          Case_t{"SIGTERM as the display goes", SIGTERM, TheDisplayGoing},
          Case_t{"SIGTERM while the window is held", SIGTERM, TheWindowHeld}})
    {
        SCOPED_TRACE(c.name);
        m_log.clear();
        if (m_display.state() == QProcess::NotRunning)
            StartDisplay();
        // Far longer than Kiv may take to end.
        m_holdWindowMs = c.with == TheWindowHeld ? 30000 : 0;
        ASSERT_TRUE(StartErasing(kTolvaModule)) << m_log.toStdString();
        if (c.with == TheWindowHeld)
        {
            ASSERT_TRUE(WaitForLog("The window is held")) << m_log.toStdString();
        }
        Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QElapsedTimer sinceTheSecond;
        sinceTheSecond.start();
        Signal(c.second);
        if (c.with == AThirdSignal)
            Signal(SIGINT);
        if (c.with == TheDisplayGoing)
            m_display.terminate();

        // Kiv has ended once it has said what it cut off (the erase takes 40 s); the system may take a while
        // longer to reap a process on a machine this busy.
        ASSERT_TRUE(WaitForLog("Kiv is ending while an operation runs")) << m_log.toStdString();
        EXPECT_LT(sinceTheSecond.elapsed(), 10000) << m_log.toStdString();
        ASSERT_TRUE(WaitForEnd()) << m_log.toStdString();
        if (c.with == TheDisplayGoing)
        {
            // Whichever came first ended Kiv.
            EXPECT_TRUE(m_kiv.exitStatus() == QProcess::CrashExit ? m_kiv.exitCode() == SIGTERM
                                                                  : m_kiv.exitCode() == 1)
                << m_kiv.exitStatus() << " " << m_kiv.exitCode();
        }
        else
        {
            EXPECT_EQ(m_kiv.exitStatus(), QProcess::CrashExit);
            EXPECT_TRUE(m_kiv.exitCode() == c.second ||
                        (c.with == AThirdSignal && m_kiv.exitCode() == SIGINT))
                << m_kiv.exitCode();
        }
        ExpectEndedDuringTheErase();
        if (c.with == TheDisplayGoing)
        {
            ASSERT_TRUE(m_display.waitForFinished(kBoundMs));
        }
    }
}
} // namespace
