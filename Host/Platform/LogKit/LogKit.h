#pragma once
// The logging kit: frames a message as one line and hands it to a file back end and a console back end.
// Each library owns one kit instance; the severity threshold lives with the library's logging set-up, which
// asks before it formats anything.

#include <mutex>
#include <string>

#include "Os/Os.h"

KIV_COMPONENT_API_BEGIN
namespace LogKit
{
// "Emergency" ... "Debug" for 0..7 (the low four bits of the severity); "Unknown" otherwise.
const char* severityName(int severity);

// Replaces "%D" by YYYYMMDD and "%T" by HHMMSS of the given local time.
std::string expandDateTime(const std::string& pattern, const Os::CalendarTime_t& when);

// "[<identity>.<thread>, <local date> <local time.ms>; <severity name>]: <message>"
std::string formatLine(const std::string& identity, long threadId, const Os::CalendarTime_t& when,
                       int severity, const std::string& message);

class CLogKit
{
public:
    explicit CLogKit(std::string processIdentity);
    ~CLogKit();
    CLogKit(const CLogKit&) = delete;
    CLogKit& operator=(const CLogKit&) = delete;

    // File back end: expands the placeholders now and appends to that file from then on (created when
    // missing, never truncated). Returns false when the file cannot be opened; the back end then writes no
    // file until it is given another path.
    bool setFilePath(const std::string& pathPattern);
    std::string filePath() const;

    // Console back end: writes to the process's stderr once enabled.
    void enableConsole();

    // Writes one framed line to both back ends, each with a single write so that lines of several threads
    // or libraries sharing one file never interleave.
    void write(int severity, const std::string& message);

    // Closes the file; the kit writes nothing afterwards.
    void shutDown();

private:
    std::string m_identity;
    mutable std::mutex m_mutex;
    std::string m_filePath;
    int m_fileDescriptor = -1;
    bool m_console = false;
    bool m_shutDown = false;
};
} // namespace LogKit
KIV_COMPONENT_API_END
