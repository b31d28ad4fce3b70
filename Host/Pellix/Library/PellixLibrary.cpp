// What the library does when it is loaded into a process and unloaded again.
#include "Common/DiagnosticLogging.h"
#include "Mpsse/Mpsse.h"

namespace
{
struct CMpsseStart
{
    CMpsseStart() { Init_libMPSSE(); }
};

// The MPSSE library starts before the logging (which starts with nothing written) and is released before
// the logging stops.
class CPellixLibraryLifetime
{
public:
    ~CPellixLibraryLifetime() { Cleanup_libMPSSE(); }

private:
    CMpsseStart m_mpsse;
    Common::CLibraryLogLifetime m_logging{{"Pellix.dll", "/Velmorant/Pellix/logs/%D-%T.log"}};
};

const CPellixLibraryLifetime g_library;
} // namespace
