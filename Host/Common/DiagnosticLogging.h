#pragma once
// The logging set-up that each library compiles in. Every library links its own copy with hidden
// visibility, so each has its own threshold, identity and log file, although all write through the one
// logging kit.

#include <sstream>
#include <string>

namespace Common
{
enum ELogSeverity : int
{
    LogEmergency = 0,
    LogAlert = 1,
    LogCritical = 2,
    LogError = 3,
    LogWarning = 4,
    LogNotice = 5,
    LogInformational = 6,
    LogDebug = 7,
};

// Who is writing: the identity written into every line ("Pellix.dll") and the default log-file pattern
// appended to the app-data folder ("/Velmorant/Pellix/logs/%D-%T.log").
struct LibraryLogIdentity_t
{
    const char* processIdentity;
    const char* defaultLogPattern;
};

// Library load and unload. Starting sets the threshold to -1: nothing is written until a caller enables.
void StartLibraryLogging(const LibraryLogIdentity_t& identity);
void StopLibraryLogging();

// Opens the console, names the log file (the caller's path, or the default one when null), creates its
// folders and sets the threshold.
void EnableDiagnosticLogging(int threshold, const char* path);
void SetDiagnosticsLoggingSeverityThreshold(int threshold);
void AllocateDiagnosticConsole();
void ReportLogFileError(const std::string& text);

// The app-data folder followed by this library's pattern, placeholders unexpanded.
std::string DefaultLogFilePath();

// The admission test; callers check it before formatting anything.
bool IsLogged(int severity);
void WriteLogLine(int severity, const std::string& message);

template <typename... Pieces> void WriteLogPieces(int severity, const Pieces&... pieces)
{
    std::ostringstream message;
    (message << ... << pieces);
    WriteLogLine(severity, message.str());
}

// Runs the library's start and stop with its load and unload.
class CLibraryLogLifetime
{
public:
    explicit CLibraryLogLifetime(const LibraryLogIdentity_t& identity) { StartLibraryLogging(identity); }
    ~CLibraryLogLifetime() { StopLibraryLogging(); }
    CLibraryLogLifetime(const CLibraryLogLifetime&) = delete;
    CLibraryLogLifetime& operator=(const CLibraryLogLifetime&) = delete;
};
} // namespace Common

// Writes one line made of the pieces (texts and numbers, numbers in decimal) when the severity is admitted;
// nothing is evaluated or formatted otherwise.
#define KIV_LOG(severity, ...)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (::Common::IsLogged(severity))                                                                    \
            ::Common::WriteLogPieces(severity, __VA_ARGS__);                                                 \
    } while (0)
