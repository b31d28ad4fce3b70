// The test program of the core library's classes stands in for the library: it starts the library's
// logging once, as its load would.
#include "Common/DiagnosticLogging.h"

namespace
{
const Common::CLibraryLogLifetime g_logging({"KivLib.dll", "/Velmorant/KivLib/logs/%D-%T.log"});
} // namespace
