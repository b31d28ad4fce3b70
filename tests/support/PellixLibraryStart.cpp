// The test programs of the FTDI library's classes stand in for the library: they start the MPSSE library
// and the library's logging once, as its load would.
#include "Common/DiagnosticLogging.h"
#include "Mpsse/Mpsse.h"

namespace
{
struct CLibraryStart
{
    CLibraryStart() { Init_libMPSSE(); }
    ~CLibraryStart() { Cleanup_libMPSSE(); }
};
const CLibraryStart g_mpsse;
const Common::CLibraryLogLifetime g_logging({"Pellix.dll", "/Velmorant/Pellix/logs/%D-%T.log"});
} // namespace
