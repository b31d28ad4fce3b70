// The library's logging identity and its logging exports.

#include "Common/DiagnosticLogging.h"
#include "Common/Exports/ExportDispatch.h"
#include "Zandrel.h"

namespace
{
const Common::CLibraryLogLifetime g_logLifetime({"Zandrel.dll", "/Velmorant/Zandrel/logs/%D-%T.log"});
} // namespace

KIV_DIAGNOSTIC_LOGGING_EXPORTS(Zandrel, ZANDREL_API, ZANDREL_RESULT, ZANDREL_SUCCESS)
