#include "CyUsb/CyUsbBackend.h"

#include <mutex>

#include "CyUsb/LibUsbBackend.h"

namespace CyUsb
{
namespace
{
struct InstalledBackend_t
{
    std::mutex mutex;
    std::shared_ptr<IUsbBackend> backend;
};

// Never destroyed: a thread still inside a transfer while the process exits keeps its backend.
InstalledBackend_t& installed()
{
    static InstalledBackend_t* const installed = new InstalledBackend_t();
    return *installed;
}

// Started on first use and kept for the process (never destroyed, as above); null when libusb cannot start.
std::shared_ptr<IUsbBackend> realBackend()
{
    static std::once_flag once;
    static std::shared_ptr<IUsbBackend>* const backend = new std::shared_ptr<IUsbBackend>();
    std::call_once(once, [] { *backend = CLibUsbBackend::create(); });
    return *backend;
}
} // namespace

void installBackend(std::shared_ptr<IUsbBackend> backend)
{
    std::lock_guard<std::mutex> lock(installed().mutex);
    installed().backend = std::move(backend);
}

std::shared_ptr<IUsbBackend> currentBackend()
{
    {
        std::lock_guard<std::mutex> lock(installed().mutex);
        if (installed().backend)
            return installed().backend;
    }
    // Loading a bench installs its backend through installBackend, so no lock of ours may be held here.
    if (!Os::loadBenchFromEnvironment())
        return realBackend();
    std::lock_guard<std::mutex> lock(installed().mutex);
    return installed().backend;
}
} // namespace CyUsb
