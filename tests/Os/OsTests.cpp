/*
 * Checks the virtual clock and the folder lookup of the Os layer. The clock tests switch virtual
 * time on and measure from a reading taken at their start, as the clock is not set back between
 * them. Threads get timelines of their own through forks, whose time reaches the parent only on
 * join, while a shared timeline books the uses of one thing so that they do not overlap. The
 * folder tests change environment variables or build a small tree under /tmp, and compare the
 * paths that come back.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // The real clock, read beside the virtual one, shows at the end that the five seconds were not
    // truly waited.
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
    // nap is copied into the lambda, because the thread may run after the loop has moved on.
    for (std::size_t i = 0; i < forks.size(); ++i)
        threads.emplace_back(forks[i].wrap([nap = naps[i]] { Os::sleepFor(nap); }));
    for (auto& thread : threads)
        thread.join();
    // The threads' sleeps do not show on the joiner's clock until it joins them.
    EXPECT_EQ(Os::now(), before);
    for (const auto& fork : forks)
        fork.join();
    // Joining moves the clock to the latest end, not to the sum: the naps of 10 ms and 7 ms ran
    // side by side.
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
    // Sized before the threads start, since each one keeps a reference to its own element; growing
    // the vector later would leave those references dangling.
    std::vector<Os::Duration> ends(forks.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < forks.size(); ++i)
        threads.emplace_back(forks[i].wrap([&link, &end = ends[i], before] {
            Os::sleepFor(1ms); // each on its own
            link.use(2ms);     // one at a time
            end = Os::now() - before;
        }));
    for (auto& thread : threads)
        thread.join();
    for (const auto& fork : forks)
        fork.join();
    // All three are ready at 1 ms and then queue for the link, 2 ms each, so the last ends at 7
    // ms.
    EXPECT_EQ(Os::now() - before, Os::Duration(1ms + 3 * 2ms));
    // Which thread gets the link first is up to the scheduler, so only the set of end times is
    // fixed.
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<Os::Duration>{3ms, 5ms, 7ms}));
}

namespace
{
// Runs one use of the link on a thread of its own that starts at base and first waits for at; the thread has
// ended before this returns, so the uses reach the link in the order of the calls. Returns where the use
// ended.
Os::Duration UseOnItsOwnThread(Os::CSharedTimeline& link, Os::Duration base, Os::Duration at,
                               Os::Duration length)
{
    Os::CTimelineFork fork;
    Os::Duration end{0};
    // Capturing by reference works because the thread is joined before the function returns. The
    // fork itself is not joined, so the caller's clock does not move and the next use can start
    // from the same base.
    std::thread thread(fork.wrap([&] {
        Os::advanceTo(base + at);
        link.use(length);
        end = Os::now() - base;
    }));
    thread.join();
    return end;
}
} // namespace

TEST(VirtualTime, AUseTakesTheEarliestFreeGapAtOrAfterItsThreadsReading)
{
    Os::setVirtualTime(true);
    const auto base = Os::now();
    Os::CSharedTimeline link;
    struct Case_t
    {
        Os::Duration at;
        Os::Duration length;
        Os::Duration end;
        const char* what;
    };
    // The order matters, as each use is booked on top of the earlier ones. After the first two,
    // 1-2 ms and 100-101 ms are taken. The third moves to 101-102. The fourth finds only half a
    // millisecond free before 100, so it goes to 102-103. The fifth follows the early use at
    // 2-2.5, and the last just fits at 0.5-1.
    const Case_t cases[] = {
        {100ms, 1ms, 101ms, "far ahead, on a free link"},
        {1ms, 1ms, 2ms, "behind: not pushed after the one ahead"},
        {100500us, 1ms, 102ms, "overlapping a booked use: after it"},
        {99500us, 1ms, 103ms, "a gap too short is skipped"},
        {1500us, 500us, 2500us, "overlapping the use behind: after it only"},
        {500us, 500us, 1ms, "a gap of just the length is taken"},
    };
    for (const Case_t& c : cases)
        EXPECT_EQ(UseOnItsOwnThread(link, base, c.at, c.length), c.end) << c.what;
}

TEST(VirtualTime, ASharedThingRemembersABoundedNumberOfUses)
{
    Os::setVirtualTime(true);
    const auto base = Os::now();
    Os::CSharedTimeline link;
    const std::size_t limit = Os::CSharedTimeline::kRememberedUses;
    Os::CTimelineFork fork;
    std::thread busy(fork.wrap([&] {
        for (std::size_t i = 0; i < 3 * limit; ++i)
            link.use(1us); // back to back: one interval
        // The pause before each use leaves a gap of 1 us, so that these uses cannot merge and each
        // adds an interval.
        for (std::size_t i = 0; i < limit + 10; ++i)
        {
            Os::sleepFor(1us);
            link.use(1us);
        }
    }));
    busy.join();
    // 1 + limit + 10 intervals were made, so 11 had to go: the long first one and ten of the short
    // ones.
    EXPECT_EQ(link.bookedIntervals(), limit);
    // The 11 earliest intervals were let go: their time counts as taken, and the first gap after them is free
    // (it merges with the interval after it).
    const Os::Duration afterForgotten = Os::Duration(3 * limit * 1us) + 10 * 2us;
    // The use asks for time 0 but may not go before the forgotten part. It fills the gap right
    // after it and touches the next interval, so the number of intervals stays at the limit.
    EXPECT_EQ(UseOnItsOwnThread(link, base, 0us, 1us), afterForgotten + 1us);
    EXPECT_EQ(link.bookedIntervals(), limit);
}

TEST(Folders, AppDataPrecedence)
{
    ::setenv("HOME", "/home/tester", 1);
    ::setenv("APPDATA", "/data/app", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(Os::appDataFolder(), "/data/app");
    ::unsetenv("APPDATA");
    // This variable is used as it stands; only the fallback to the home folder below adds
    // .local/share.
    EXPECT_EQ(Os::appDataFolder(), "/data/xdg");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Os::appDataFolder(), "/home/tester/.local/share");
}

TEST(Folders, ProgramFolderHoldsThisProgram)
{
    // The check looks for the test program under its own file name, so renaming the executable
    // means changing it here.
    std::string folder = Os::programFolder();
    struct stat info
    {
    };
    EXPECT_EQ(::stat((folder + "/OsTests").c_str(), &info), 0) << folder;
}

TEST(Folders, CreatesTheFolderChainOfAFile)
{
    // A writable array and not a string constant, because mkdtemp writes the chosen name over the
    // X characters.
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
    // A plain file stands where a folder is needed, so the chain cannot be made and the call has
    // to say so.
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
    // The results are compared as text and come back with their path resolved, so the root must be
    // free of symbolic links too. realpath allocates the buffer, which is freed once it is copied.
    char* resolved = ::realpath(pattern, nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string root = resolved;
    std::free(resolved);
    // Only the folders are made, not the file x. /missing is absent from the list on purpose, as
    // one case needs a folder that does not exist.
    for (const char* folder :
         {"/bin", "/beside/settings", "/share/kiv/settings", "/lib/arch/kiv", "/empty", "/filed"})
        ASSERT_EQ(Os::createFoldersForFile(root + folder + "/x"), "");
    std::system(("touch '" + root + "/filed/settings'").c_str());

    // Three steps up from lib/arch/kiv lead back to the root, so this names share/kiv.
    // lib/arch/kiv is created above because the path passes through it.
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
