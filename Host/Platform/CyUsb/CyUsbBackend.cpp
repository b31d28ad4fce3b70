#include "CyUsb/CyUsbBackend.h"

#include <mutex>

#include "CyUsb/LibUsbBackend.h"

namespace CyUsb
{
namespace
{
std::mutex g_backendMutex;
std::shared_ptr<IUsbBackend> g_backend;

// Started on first use and kept for the process; null when libusb cannot start.
std::shared_ptr<IUsbBackend> realBackend()
{
    static std::once_flag once;
    static std::shared_ptr<IUsbBackend> backend;
    std::call_once(once, [] { backend = CLibUsbBackend::create(); });
    return backend;
}
} // namespace

void installBackend(std::shared_ptr<IUsbBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

std::shared_ptr<IUsbBackend> currentBackend()
{
    {
        std::lock_guard<std::mutex> lock(g_backendMutex);
        if (g_backend)
            return g_backend;
    }
    // Loading a bench installs its backend through installBackend, so no lock of ours may be held here.
    if (!Os::loadBenchFromEnvironment())
        return realBackend();
    std::lock_guard<std::mutex> lock(g_backendMutex);
    return g_backend;
}
} // namespace CyUsb
