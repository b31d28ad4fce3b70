// The test programs of the FX3 library's classes stand in for the library: they start its logging once,
// as its load would.
#include "Common/DiagnosticLogging.h"

namespace
{
const Common::CLibraryLogLifetime g_logging({"Zandrel.dll", "/Velmorant/Zandrel/logs/%D-%T.log"});
} // namespace
