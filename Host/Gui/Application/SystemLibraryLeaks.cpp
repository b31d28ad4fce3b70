// Leaks that the window program cannot mend: system libraries that keep allocations until the process ends
// (the D-Bus connection Qt's platform services open, font caches), and the GL driver, which loses track of
// its own when Qt unloads it with its last context. A sanitizer build reports them at every quit, which would
// fail `make run` and drown a leak of our own; the first are suppressed by library, the driver is kept loaded,
// so any leak whose allocation passes through none of them is still reported.
#include "SystemLibraryLeaks.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}

// What is suppressed is known and not worth a table at every quit.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace KivGui
{
void KeepSystemLibrariesLoaded()
{
    // A library unloaded before the leak check leaves its allocations without a module name, and a
    // suppression by library cannot match them. The process is ending: nothing loaded needs to go first.
    std::vector<std::string> paths;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(found)->emplace_back(info->dlpi_name);
            return 0;
        },
        &paths);
    for (const std::string& path : paths)
        ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace KivGui
