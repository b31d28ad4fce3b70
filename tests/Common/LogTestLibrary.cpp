// A library built the way the real ones are (helpers and logging compiled in, hidden visibility), twice under
// two names, to show that each keeps its own threshold and file.
#include "Common/DiagnosticLogging.h"

#include <cstring>

#define KIV_EXPORT extern "C" __attribute__((visibility("default")))
#define KIV_CONCAT2(a, b) a##b
#define KIV_CONCAT(a, b) KIV_CONCAT2(a, b)
#define KIV_EXPORT_NAME(name) KIV_CONCAT(LOG_TEST_PREFIX, name)

namespace
{
const Common::CLibraryLogLifetime g_logging({LOG_TEST_IDENTITY, LOG_TEST_PATTERN});
}

KIV_EXPORT void KIV_EXPORT_NAME(_Enable)(int threshold, const char* path)
{
    Common::EnableDiagnosticLogging(threshold, path);
}

KIV_EXPORT void KIV_EXPORT_NAME(_SetThreshold)(int threshold)
{
    Common::SetDiagnosticsLoggingSeverityThreshold(threshold);
}

KIV_EXPORT void KIV_EXPORT_NAME(_Write)(int severity, const char* message)
{
    KIV_LOG(severity, message);
}

KIV_EXPORT int KIV_EXPORT_NAME(_Formatted)(int severity)
{
    static int formatted = 0;
    auto expensive = [] {
        ++formatted;
        return "piece";
    };
    KIV_LOG(severity, "value ", 42, " ", expensive());
    return formatted;
}

KIV_EXPORT void KIV_EXPORT_NAME(_DefaultPath)(char* buffer, int size)
{
    std::strncpy(buffer, Common::DefaultLogFilePath().c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
}
