#pragma once
// The few things the libraries take from the operating system: well-known folders, the diagnostic
// console, and time. Every sleep and every clock reading of the libraries and of the simulated bench goes
// through here, so that a test can switch the whole process to virtual time.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Os
{
using Duration = std::chrono::nanoseconds;

// $APPDATA when set, else $XDG_DATA_HOME, else $HOME/.local/share; empty when none is known.
std::string appDataFolder();

// The folder of the running program (from /proc/self/exe), without a trailing slash.
std::string programFolder();

// The folder that holds the data files (settings/, target/CypressFx3/), without a trailing slash: the
// program's folder when settings/ lies beside the program (the build tree), else this library's folder when
// settings/ lies beside it (a program elsewhere using the build tree's libraries), else the data folder of the
// installation this library belongs to (found from where the library is loaded), else the one of the
// install prefix the library was built for. When none of them holds settings/, the program's folder, so that
// what is missing is reported beside the program as it always was.
std::string dataFolder();

// The rule behind dataFolder(): the program's folder when settings/ lies in it, else the first of the
// installed data folders that holds settings/ (with "." and ".." resolved), else the program's folder.
std::string findDataFolder(const std::string& programFolder,
                           const std::vector<std::string>& installedFolders);

// Creates every missing folder of the path up to its last '/'; the last component is the file name and is
// not created. Returns an empty text on success, else the system's message for the failure.
std::string createFoldersForFile(const std::string& filePath);

// The diagnostic console is the process's stderr: attaching makes stdout and stderr unbuffered so that
// log lines and the program's own output appear at once and in order.
void attachConsole();
bool consoleAttached();

// Steady time since an arbitrary start, real or virtual. Under virtual time each thread started through a
// CTimelineFork reads its own timeline; every other thread reads the process-wide one.
Duration now();

// Sleeps; under virtual time it returns at once and moves the calling thread's clock on by the duration.
void sleepFor(Duration duration);

// Under virtual time, moves the calling thread's clock on to the given reading when it is behind it.
void advanceTo(Duration reading);

// Gives a thread its own timeline under virtual time, as on hardware, where threads that wait on
// different devices wait at the same time. The fork starts at its creator's reading; wrap() gives the body
// to run on the new thread, and join(), called after the thread has been joined, brings the joiner up to
// where the thread got to. Under real time both do nothing.
class KIV_COMPONENT_API CTimelineFork
{
public:
    CTimelineFork();
    std::function<void()> wrap(std::function<void()> body) const;
    void join() const;

private:
    struct State_t;
    std::shared_ptr<State_t> m_state;
};

// One thing that does one piece of work at a time (a USB bus, a chip's control pipe), used by threads on
// timelines of their own. Each use is booked as an interval of modelled time: it takes the earliest free gap
// of its length at or after the caller's reading, however far other threads have run ahead in modelled time,
// so that uses which overlap in modelled time run one after the other, uses which do not are not delayed,
// and no time is booked twice whichever thread comes first in fact. Only the latest kRememberedUses
// intervals are kept (touching ones merge); the time before them counts as taken.
class KIV_COMPONENT_API CSharedTimeline
{
public:
    static constexpr std::size_t kRememberedUses = 4096;

    // Books a use of the given length and moves the caller's clock on to its end. Under real time the work
    // itself takes the time, so nothing happens.
    void use(Duration duration);

    // The booked intervals kept now.
    std::size_t bookedIntervals() const;

private:
    void book(std::int64_t start, std::int64_t end);

    mutable std::mutex m_mutex;
    // Start to end of each booked interval, in nanoseconds of modelled time.
    std::map<std::int64_t, std::int64_t> m_booked;
    // Everything before this is taken: the end of the intervals no longer kept.
    std::int64_t m_takenUntil = 0;
};

// Local calendar time (seconds and milliseconds). Under virtual time it is the real calendar time at the
// switch plus the virtual time that has passed since, so a test can move it on a second by sleeping.
struct CalendarTime_t
{
    std::time_t seconds;
    int milliseconds;
};
CalendarTime_t calendarNow();

// Virtual time for tests: sleeps return at once and advance the clock.
void setVirtualTime(bool enabled);
bool virtualTimeEnabled();

// How long the hardware models say an operation took (USB round trips, bits on a wire, busy times).
// Under virtual time the clock moves on by it; under real time the work itself takes the time, so nothing
// happens.
void chargeModelledTime(Duration duration);

// For a process that installed no bench itself: when KIV_BENCH names a bench file, loads the simulator
// library and installs that bench, once per process. Returns true when a simulated bench is installed this
// way. The platform layers call it before they take any lock of their own (installing calls back into them).
bool loadBenchFromEnvironment();

// The sum of all durations passed to sleepFor on any thread since the process started (or since
// resetSleepTotal).
Duration totalSlept();
void resetSleepTotal();
} // namespace Os
KIV_COMPONENT_API_END
