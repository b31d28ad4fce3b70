// What the library does when it is loaded into a process and unloaded again.
#include "Common/DiagnosticLogging.h"

namespace
{
const Common::CLibraryLogLifetime g_logging({"KivLib.dll", "/Velmorant/KivLib/logs/%D-%T.log"});
} // namespace
