#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Os/Os.h"

using namespace std::chrono_literals;

TEST(VirtualTime, SleepReturnsAtOnceAndAdvancesTheClock)
{
    Os::setVirtualTime(true);
    Os::resetSleepTotal();
    auto realStart = std::chrono::steady_clock::now();
    auto before = Os::now();
    auto calendarBefore = Os::calendarNow();
    Os::sleepFor(5s);
    EXPECT_EQ(Os::now() - before, Os::Duration(5s));
    EXPECT_EQ(Os::totalSlept(), Os::Duration(5s));
    EXPECT_EQ(Os::calendarNow().seconds - calendarBefore.seconds, 5);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);

    // Modelled hardware time moves the clock but is not sleeping.
    Os::chargeModelledTime(250us);
    EXPECT_EQ(Os::now() - before, Os::Duration(5s + 250us));
    EXPECT_EQ(Os::totalSlept(), Os::Duration(5s));
}

TEST(VirtualTime, ThreadsOnTheirOwnTimelinesWaitAtTheSameTime)
{
    Os::setVirtualTime(true);
    Os::resetSleepTotal();
    const auto before = Os::now();
    std::vector<Os::CTimelineFork> forks(2);
    std::vector<std::thread> threads;
    const std::vector<Os::Duration> naps = {10ms, 7ms};
    for (std::size_t i = 0; i < forks.size(); ++i)
        threads.emplace_back(forks[i].wrap([nap = naps[i]] { Os::sleepFor(nap); }));
    for (auto& thread : threads)
        thread.join();
    // The threads' sleeps do not show on the joiner's clock until it joins them.
    EXPECT_EQ(Os::now(), before);
    for (const auto& fork : forks)
        fork.join();
    EXPECT_EQ(Os::now() - before, Os::Duration(10ms));
    // Every sleep still counts towards the process's total.
    EXPECT_EQ(Os::totalSlept(), Os::Duration(17ms));
}

TEST(VirtualTime, WorkOnASharedThingRunsOneAfterTheOther)
{
    Os::setVirtualTime(true);
    const auto before = Os::now();
    Os::CSharedTimeline link;
    std::vector<Os::CTimelineFork> forks(3);
    std::vector<std::thread> threads;
    for (const auto& fork : forks)
        threads.emplace_back(fork.wrap([&link] {
            Os::sleepFor(1ms); // each on its own
            Os::CSharedTimeline::CTurn turn(link);
            Os::chargeModelledTime(2ms); // one at a time
        }));
    for (auto& thread : threads)
        thread.join();
    for (const auto& fork : forks)
        fork.join();
    EXPECT_EQ(Os::now() - before, Os::Duration(1ms + 3 * 2ms));
}

TEST(Folders, AppDataPrecedence)
{
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("APPDATA", "/data/app", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(Os::appDataFolder(), "/data/app");
    ::unsetenv("APPDATA");
    EXPECT_EQ(Os::appDataFolder(), "/data/xdg");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Os::appDataFolder(), "/home/tester/.local/share");
}

TEST(Folders, ProgramFolderHoldsThisProgram)
{
    std::string folder = Os::programFolder();
    struct stat info
    {
    };
    EXPECT_EQ(::stat((folder + "/OsTests").c_str(), &info), 0) << folder;
}

TEST(Folders, CreatesTheFolderChainOfAFile)
{
    char pattern[] = "/tmp/kiv-os-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string root = pattern;
    EXPECT_EQ(Os::createFoldersForFile(root + "/a/b/c/file.log"), "");
    struct stat info
    {
    };
    EXPECT_EQ(::stat((root + "/a/b/c").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_NE(::stat((root + "/a/b/c/file.log").c_str(), &info), 0) << "the file name is not made a folder";
    EXPECT_EQ(Os::createFoldersForFile(root + "/a/b/c/file.log"), "") << "existing folders are fine";
    std::system(("touch '" + root + "/plain'").c_str());
    EXPECT_NE(Os::createFoldersForFile(root + "/plain/sub/file.log"), "");
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(Folders, DataFolderInTheBuildTreeIsTheProgramFolder)
{
    EXPECT_EQ(Os::dataFolder(), Os::programFolder());
}

TEST(Folders, DataFolderIsTheFirstThatHoldsSettings)
{
    char pattern[] = "/tmp/kiv-os-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    char* resolved = ::realpath(pattern, nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string root = resolved;
    std::free(resolved);
    for (const char* folder :
         {"/bin", "/beside/settings", "/share/kiv/settings", "/lib/arch/kiv", "/empty", "/filed"})
        ASSERT_EQ(Os::createFoldersForFile(root + folder + "/x"), "");
    std::system(("touch '" + root + "/filed/settings'").c_str());

    const std::string fromLibrary = root + "/lib/arch/kiv/../../../share/kiv";
    struct Case_t
    {
        const char* what;
        std::string program;
        std::vector<std::string> installed;
        std::string expected;
    };
    const std::vector<Case_t> cases = {
        {"settings beside the program win", root + "/beside", {fromLibrary}, root + "/beside"},
        {"installed, found from the library, without the ..",
         root + "/bin",
         {fromLibrary},
         root + "/share/kiv"},
        {"the first installed folder without settings is passed over",
         root + "/bin",
         {root + "/empty", root + "/missing", root + "/share/kiv"},
         root + "/share/kiv"},
        {"a file named settings is no settings folder",
         root + "/filed",
         {root + "/share/kiv"},
         root + "/share/kiv"},
        {"none holds settings: the program's folder", root + "/bin", {root + "/empty", ""}, root + "/bin"},
        {"nothing installed", root + "/bin", {}, root + "/bin"},
    };
    for (const Case_t& c : cases)
        EXPECT_EQ(Os::findDataFolder(c.program, c.installed), c.expected) << c.what;
    std::system(("rm -rf '" + root + "'").c_str());
}
