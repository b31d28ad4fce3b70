// What a quit of Kiv at rest leaves behind, in the sanitizer build that `make run` starts: Kiv runs as a
// program of its own on the demo bench, with leak checks on, and a person quits it each way a person can.
#include "KivProcessFolder.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace
{
constexpr int kBoundMs = 120000;

class KivQuittingAtRest : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite() { KivProcessTest::EnsureCoreApplication("KivQuitTests"); }
};

TEST_P(KivQuittingAtRest, EndsWithStatusZeroAndNoSanitizerReport)
{
    KivProcessTest::CKivProcessFolder folder;
    ASSERT_TRUE(folder.Prepare());
    // An update check that fails at once and shows nothing.
    ASSERT_TRUE(folder.Write("config/Velmorant/Kiv.conf", "[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n"));
    QProcessEnvironment environment = folder.Environment();
    environment.insert("KIV_BENCH", QCoreApplication::applicationDirPath() + "/settings/DemoBench.json");
    environment.insert("XDG_DATA_HOME", folder.Path("data"));
    environment.insert("ASAN_OPTIONS", "detect_leaks=1");
    environment.insert("KIV_QUIT_BY", GetParam());
    QProcess kiv;
    kiv.setProcessEnvironment(environment);
    kiv.start(QCoreApplication::applicationDirPath() + "/KivQuittingAtRest", QStringList());
    ASSERT_TRUE(kiv.waitForStarted(kBoundMs));
    ASSERT_TRUE(kiv.waitForFinished(kBoundMs));
    const std::string log = kiv.readAllStandardError().toStdString();

    EXPECT_EQ(kiv.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(kiv.exitCode(), 0) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("Suppressions used"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(EachWay, KivQuittingAtRest, ::testing::Values("Ctrl+Q", "close", "SIGTERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("CtrlQ")
                                                    : info.index == 1 ? std::string("Close")
                                                                      : std::string("Sigterm");
                         });
} // namespace
