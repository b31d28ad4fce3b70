// The logging exports, which set the two device libraries' logging as well as this library's, so that the
// lines of all three go under one path; and the texts of the status codes.
#include <string>

#include "Common/DiagnosticLogging.h"
#include "KivLib.h"
#include "KivLib/Status/ErrorText.h"
#include "Pellix.h"
#include "Zandrel.h"

namespace
{
void EnableAllLogging(int severity, const char* path)
{
    Zandrel_EnableDiagnosticLoggingCustomFilePath(severity, path);
    Pellix_EnableDiagnosticLoggingCustomFilePath(severity, path);
    Common::EnableDiagnosticLogging(severity, path);
}
} // namespace

extern "C"
{
    // This library's default path: the app-data folder and "Velmorant/KivLib/logs/%D-%T.log".
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLogging(int severity)
    {
        try
        {
            const std::string path = Common::DefaultLogFilePath();
            EnableAllLogging(severity, path.c_str());
        }
        catch (...)
        {
            // Logging is never worth failing the caller for: the exports answer success in every case.
        }
        return KIVLIB_SUCCESS;
    }

    // A null path lets each library take its own default path.
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path)
    {
        try
        {
            EnableAllLogging(severity, path);
        }
        catch (...)
        {
        }
        return KIVLIB_SUCCESS;
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetDiagnosticsLoggingSeverityThreshold(int severity)
    {
        Zandrel_SetDiagnosticsLoggingSeverityThreshold(severity);
        Pellix_SetDiagnosticsLoggingSeverityThreshold(severity);
        Common::SetDiagnosticsLoggingSeverityThreshold(severity);
        return KIVLIB_SUCCESS;
    }

    KIVLIB_API const char* KivLib_GetErrorString(KIVLIB_RESULT code)
    {
        return KivLib::ErrorText(code);
    }
}
