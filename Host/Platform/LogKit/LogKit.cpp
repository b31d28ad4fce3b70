/*
 * Turns a severity and a message into one stamped line and writes it to a log file, to stderr or
 * to both. write() builds the line before it takes the kit's mutex, which guards the descriptor,
 * the path and the switches that the other methods change. After shutDown(), which the destructor
 * also calls, write() drops its lines.
 */
#include "LogKit/LogKit.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace LogKit
{
namespace
{
const char* const kSeverityNames[] = {"Emergency", "Alert",  "Critical",      "Error",
                                      "Warning",   "Notice", "Informational", "Debug"};

std::tm localTime(std::time_t seconds)
{
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return parts;
}

// Goes on after a partial write from the first byte not yet taken. An error ends the loop without
// a report, so logging never fails its caller.
void writeWhole(int fileDescriptor, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        ssize_t written = ::write(fileDescriptor, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The kernel's thread number, as system tools show it, not the pthread handle.
long currentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}
} // namespace

// Higher bits are masked off: 0x13 gives 3, "Error", while 8 to 15 give "Unknown".
const char* severityName(int severity)
{
    int index = severity & 0xF;
    return index < 8 ? kSeverityNames[index] : "Unknown";
}

std::string expandDateTime(const std::string& pattern, const Os::CalendarTime_t& when)
{
    std::tm parts = localTime(when.seconds);
    char date[48];
    char time[48];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024 and 03.
    std::snprintf(date, sizeof date, "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    std::snprintf(time, sizeof time, "%02d%02d%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string expanded;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        // A '%' at the end or before another character is copied as it is, so "%%D" becomes '%'
        // followed by the date.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 'D' || pattern[i + 1] == 'T'))
        {
            expanded += pattern[i + 1] == 'D' ? date : time;
            ++i;
        }
        else
            expanded += pattern[i];
    }
    return expanded;
}

// Adds no line break; write() appends it so that text and break go out together.
std::string formatLine(const std::string& identity, long threadId, const Os::CalendarTime_t& when,
                       int severity, const std::string& message)
{
    std::tm parts = localTime(when.seconds);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  when.milliseconds);
    std::string line = "[" + identity + "." + std::to_string(threadId) + ", " + stamp + "; " +
                       severityName(severity) + "]: " + message;
    return line;
}

CLogKit::CLogKit(std::string processIdentity) : m_identity(std::move(processIdentity)) {}

CLogKit::~CLogKit()
{
    shutDown();
}

bool CLogKit::setFilePath(const std::string& pathPattern)
{
    std::string path = expandDateTime(pathPattern, Os::calendarNow());
    // Opened before the lock is taken, so that a slow file system does not hold up writers.
    // O_APPEND puts each write at the file's current end, even when others write to it, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fileDescriptor >= 0)
        ::close(m_fileDescriptor);
    // The old file is given up even when the new one failed to open; -1 then turns file output
    // off.
    m_fileDescriptor = descriptor;
    m_filePath = descriptor >= 0 ? path : std::string();
    return descriptor >= 0;
}

std::string CLogKit::filePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filePath;
}

void CLogKit::enableConsole()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_console = true;
}

void CLogKit::write(int severity, const std::string& message)
{
    std::string line = formatLine(m_identity, currentThreadId(), Os::calendarNow(), severity, message) + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutDown)
        return;
    if (m_fileDescriptor >= 0)
        writeWhole(m_fileDescriptor, line);
    if (m_console)
        writeWhole(STDERR_FILENO, line);
}

// Can be called repeatedly: the descriptor of -1 keeps a second call, such as the destructor's,
// from closing a number that may by then belong to another file.
void CLogKit::shutDown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fileDescriptor >= 0)
        ::close(m_fileDescriptor);
    m_fileDescriptor = -1;
    m_filePath.clear();
    m_shutDown = true;
}
} // namespace LogKit
