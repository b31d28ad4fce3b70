#include "Os/Os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Os
{
namespace
{
std::atomic<bool> g_virtualTime{false};
std::atomic<std::int64_t> g_virtualNanoseconds{0};
std::atomic<std::int64_t> g_sleptNanoseconds{0};
std::atomic<std::int64_t> g_virtualCalendarBaseMs{0};
std::atomic<std::int64_t> g_virtualSteadyAtSwitch{0};
std::atomic<bool> g_consoleAttached{false};

// The calling thread's own timeline, when it runs under a CTimelineFork.
struct ThreadTimeline_t
{
    bool own = false;
    std::int64_t nanoseconds = 0;
};
thread_local ThreadTimeline_t t_timeline;

void advanceClock(std::int64_t nanoseconds)
{
    if (t_timeline.own)
        t_timeline.nanoseconds += nanoseconds;
    else
        g_virtualNanoseconds.fetch_add(nanoseconds);
}

std::int64_t realSteadyNanoseconds()
{
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t realCalendarMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
} // namespace

std::string appDataFolder()
{
    std::string folder = environmentValue("APPDATA");
    if (!folder.empty())
        return folder;
    folder = environmentValue("XDG_DATA_HOME");
    if (!folder.empty())
        return folder;
    std::string home = environmentValue("HOME");
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string programFolder()
{
    std::string path(256, '\0');
    for (;;)
    {
        ssize_t length = ::readlink("/proc/self/exe", &path[0], path.size());
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < path.size())
        {
            path.resize(static_cast<size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

namespace
{
bool holdsSettings(const std::string& folder)
{
    struct stat info
    {
    };
    return !folder.empty() && ::stat((folder + "/settings").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of the file this library was loaded from; empty when the loader cannot say.
std::string loadedLibraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&loadedLibraryFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

std::string findDataFolder(const std::string& programFolder, const std::vector<std::string>& installedFolders)
{
    if (holdsSettings(programFolder))
        return programFolder;
    for (const std::string& folder : installedFolders)
    {
        if (!holdsSettings(folder))
            continue;
        char* resolved = ::realpath(folder.c_str(), nullptr);
        if (resolved == nullptr)
            continue;
        std::string canonical = resolved;
        std::free(resolved);
        return canonical;
    }
    return programFolder;
}

std::string dataFolder()
{
    // Where an installation keeps the data files, relative to the private library folder this library is
    // installed in, and as an absolute path for the prefix the build was configured with. A copy of the
    // installation moved elsewhere is found through the first.
    std::vector<std::string> installed;
    const std::string libraryFolder = loadedLibraryFolder();
    if (!libraryFolder.empty())
    {
        // In the build tree the libraries lie beside settings/ too: a host program built elsewhere that loads
        // them from there finds the data files of that tree.
        installed.push_back(libraryFolder);
        installed.push_back(libraryFolder + "/" KIV_DATA_FOLDER_FROM_LIBRARY);
    }
    installed.push_back(KIV_INSTALLED_DATA_FOLDER);
    return findDataFolder(programFolder(), installed);
}

std::string createFoldersForFile(const std::string& filePath)
{
    size_t end = filePath.find_last_of('/');
    if (end == std::string::npos || end == 0)
        return std::string();
    std::string folders = filePath.substr(0, end);
    for (size_t pos = 1; pos <= folders.size(); ++pos)
    {
        if (pos != folders.size() && folders[pos] != '/')
            continue;
        std::string prefix = folders.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return std::strerror(errno);
    }
    struct stat info
    {
    };
    if (::stat(folders.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return std::strerror(ENOTDIR);
    return std::string();
}

void attachConsole()
{
    if (g_consoleAttached.exchange(true))
        return;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

bool consoleAttached()
{
    return g_consoleAttached.load();
}

Duration now()
{
    if (!g_virtualTime.load())
        return Duration(realSteadyNanoseconds());
    return Duration(t_timeline.own ? t_timeline.nanoseconds : g_virtualNanoseconds.load());
}

void advanceTo(Duration reading)
{
    if (!g_virtualTime.load())
        return;
    if (t_timeline.own)
    {
        t_timeline.nanoseconds = std::max(t_timeline.nanoseconds, reading.count());
        return;
    }
    std::int64_t current = g_virtualNanoseconds.load();
    while (current < reading.count() && !g_virtualNanoseconds.compare_exchange_weak(current, reading.count()))
    {
    }
}

struct CTimelineFork::State_t
{
    std::int64_t start = 0;
    std::atomic<std::int64_t> end{0};
    std::atomic<bool> ended{false};
};

CTimelineFork::CTimelineFork() : m_state(std::make_shared<State_t>())
{
    m_state->start = now().count();
}

std::function<void()> CTimelineFork::wrap(std::function<void()> body) const
{
    return [state = m_state, body = std::move(body)] {
        if (!g_virtualTime.load())
        {
            body();
            return;
        }
        struct Guard_t
        {
            State_t& state;
            ~Guard_t()
            {
                state.end.store(t_timeline.nanoseconds);
                state.ended.store(true);
                t_timeline = ThreadTimeline_t();
            }
        };
        t_timeline = ThreadTimeline_t{true, state->start};
        Guard_t guard{*state};
        body();
    };
}

void CTimelineFork::join() const
{
    if (m_state->ended.load())
        advanceTo(Duration(m_state->end.load()));
}

void CSharedTimeline::use(Duration duration)
{
    if (duration.count() <= 0 || !g_virtualTime.load())
        return;
    const std::int64_t length = duration.count();
    std::int64_t start = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        start = std::max(now().count(), m_takenUntil);
        auto next = m_booked.upper_bound(start);
        if (next != m_booked.begin())
            start = std::max(start, std::prev(next)->second);
        for (; next != m_booked.end() && next->first < start + length; ++next)
            start = next->second;
        book(start, start + length);
    }
    advanceTo(Duration(start + length));
}

std::size_t CSharedTimeline::bookedIntervals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_booked.size();
}

void CSharedTimeline::book(std::int64_t start, std::int64_t end)
{
    auto next = m_booked.lower_bound(start);
    auto booked = next;
    if (next != m_booked.begin() && std::prev(next)->second == start)
    {
        booked = std::prev(next);
        booked->second = end;
    }
    else
        booked = m_booked.emplace_hint(next, start, end);
    if (next != m_booked.end() && next->first == end)
    {
        booked->second = next->second;
        m_booked.erase(next);
    }
    while (m_booked.size() > kRememberedUses)
    {
        m_takenUntil = m_booked.begin()->second;
        m_booked.erase(m_booked.begin());
    }
}

void sleepFor(Duration duration)
{
    if (duration.count() <= 0)
        return;
    g_sleptNanoseconds.fetch_add(duration.count());
    if (g_virtualTime.load())
        advanceClock(duration.count());
    else
        std::this_thread::sleep_for(duration);
}

CalendarTime_t calendarNow()
{
    std::int64_t ms = realCalendarMilliseconds();
    if (g_virtualTime.load())
        ms = g_virtualCalendarBaseMs.load() + (now().count() - g_virtualSteadyAtSwitch.load()) / 1000000;
    return CalendarTime_t{static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000)};
}

void setVirtualTime(bool enabled)
{
    if (enabled == g_virtualTime.load())
        return;
    if (enabled)
    {
        // Virtual time continues from the real steady reading, so durations measured across the switch
        // stay non-negative.
        g_virtualNanoseconds.store(realSteadyNanoseconds());
        g_virtualSteadyAtSwitch.store(g_virtualNanoseconds.load());
        g_virtualCalendarBaseMs.store(realCalendarMilliseconds());
    }
    g_virtualTime.store(enabled);
}

bool virtualTimeEnabled()
{
    return g_virtualTime.load();
}

void chargeModelledTime(Duration duration)
{
    if (duration.count() > 0 && g_virtualTime.load())
        advanceClock(duration.count());
}

bool loadBenchFromEnvironment()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        std::string path = environmentValue("KIV_BENCH");
        if (path.empty())
            return;
        // By name first (the loader's search path), then beside this library, where an installation keeps
        // it: the loader would look there through this library's RUNPATH only if it knew who called, which
        // it does not when a sanitizer runtime stands in for dlopen. Then beside the program.
        void* simulator = ::dlopen("libSimulator.so", RTLD_NOW | RTLD_GLOBAL);
        for (const std::string& folder : {loadedLibraryFolder(), programFolder()})
        {
            if (simulator != nullptr || folder.empty())
                continue;
            simulator = ::dlopen((folder + "/libSimulator.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
        if (simulator == nullptr)
        {
            std::fprintf(stderr, "KIV_BENCH is set, but the simulator cannot be loaded: %s\n", ::dlerror());
            return;
        }
        using InstallFunction = int (*)(const char*);
        auto install =
            reinterpret_cast<InstallFunction>(::dlsym(simulator, "KivSimulator_InstallBenchFromFile"));
        loaded = install != nullptr && install(path.c_str()) == 0;
    });
    return loaded;
}

Duration totalSlept()
{
    return Duration(g_sleptNanoseconds.load());
}

void resetSleepTotal()
{
    g_sleptNanoseconds.store(0);
}
} // namespace Os
