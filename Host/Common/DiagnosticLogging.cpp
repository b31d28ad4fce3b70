#include "Common/DiagnosticLogging.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "LogKit/LogKit.h"
#include "Os/Os.h"

namespace Common
{
namespace
{
// Compiled into each library with hidden visibility: these are that library's own. The kit state is never
// destroyed, so lines written while the process exits (from other static destructors) stay safe. It lives
// in the library's own storage rather than on the heap, so that a library unloaded before the process
// ends leaves nothing behind (the kit itself is released when the library stops its logging).
std::atomic<int> g_threshold{-1};

struct KitState
{
    std::mutex mutex;
    std::shared_ptr<LogKit::CLogKit> kit;
    LibraryLogIdentity_t identity{"", ""};
};

KitState& kitState()
{
    alignas(KitState) static unsigned char storage[sizeof(KitState)];
    static KitState* state = new (storage) KitState;
    return *state;
}

std::shared_ptr<LogKit::CLogKit> currentKit()
{
    std::lock_guard<std::mutex> lock(kitState().mutex);
    return kitState().kit;
}
} // namespace

void StartLibraryLogging(const LibraryLogIdentity_t& identity)
{
    std::lock_guard<std::mutex> lock(kitState().mutex);
    kitState().identity = identity;
    kitState().kit = std::make_shared<LogKit::CLogKit>(identity.processIdentity);
    g_threshold = -1;
}

void StopLibraryLogging()
{
    std::shared_ptr<LogKit::CLogKit> kit;
    {
        std::lock_guard<std::mutex> lock(kitState().mutex);
        kit.swap(kitState().kit);
    }
    if (kit)
        kit->shutDown();
}

std::string DefaultLogFilePath()
{
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(kitState().mutex);
        pattern = kitState().identity.defaultLogPattern;
    }
    return Os::appDataFolder() + pattern;
}

void AllocateDiagnosticConsole()
{
    Os::attachConsole();
    if (auto kit = currentKit())
        kit->enableConsole();
}

void ReportLogFileError(const std::string& text)
{
    KIV_LOG(LogError, "Failed to create log file with error: ", text);
}

void EnableDiagnosticLogging(int threshold, const char* path)
{
    AllocateDiagnosticConsole();
    std::string filePath = path != nullptr ? std::string(path) : DefaultLogFilePath();
    std::string folderError = Os::createFoldersForFile(filePath);
    if (!folderError.empty())
        ReportLogFileError(folderError);
    if (auto kit = currentKit())
        kit->setFilePath(filePath);
    g_threshold = threshold;
}

void SetDiagnosticsLoggingSeverityThreshold(int threshold)
{
    g_threshold = threshold;
}

bool IsLogged(int severity)
{
    return (severity & 0xF) <= g_threshold.load(std::memory_order_relaxed);
}

void WriteLogLine(int severity, const std::string& message)
{
    if (auto kit = currentKit())
        kit->write(severity, message);
}
} // namespace Common
