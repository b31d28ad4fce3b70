#include "CyUsb/CyUsbBackend.h"

#include <mutex>

namespace CyUsb
{
namespace
{
std::mutex g_backendMutex;
std::shared_ptr<IUsbBackend> g_backend;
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
        return nullptr;
    std::lock_guard<std::mutex> lock(g_backendMutex);
    return g_backend;
}
} // namespace CyUsb
