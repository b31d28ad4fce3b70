// The library's logging identity and its logging exports.

#include "Common/DiagnosticLogging.h"
#include "Zandrel/Zandrel.h"

namespace
{
const Common::CLibraryLogLifetime g_logLifetime({"Zandrel.dll", "/Velmorant/Zandrel/logs/%D-%T.log"});
} // namespace

ZANDREL_API ZANDREL_RESULT Zandrel_EnableDiagnosticLogging(int severity)
{
    Common::EnableDiagnosticLogging(severity, nullptr);
    return ZANDREL_SUCCESS;
}

ZANDREL_API ZANDREL_RESULT Zandrel_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path)
{
    Common::EnableDiagnosticLogging(severity, path);
    return ZANDREL_SUCCESS;
}

ZANDREL_API ZANDREL_RESULT Zandrel_SetDiagnosticsLoggingSeverityThreshold(int severity)
{
    Common::SetDiagnosticsLoggingSeverityThreshold(severity);
    return ZANDREL_SUCCESS;
}
