/*
 * Holds one mutex-guarded record of the chosen backend, the last device list and the handle table,
 * and translates between indexes, handles and devices. A listing asks for the backend, which is
 * picked on first use, queries it with no lock held, then swaps the result in under the lock.
 * Installing a backend drops the list and the handles in the same step. Lookups hand out shared
 * pointers, so a device found by one thread stays alive while another removes its handle.
 */
#include "Ftd2xx/Ftd2xxSession.h"

#include "Ftd2xx/LibFtdiBackend.h"
#include "Os/Os.h"

namespace Ftd2xx
{
CFtd2xxSession& CFtd2xxSession::instance()
{
    // Never destroyed: a thread still inside a driver call while the process exits keeps finding its devices.
    static CFtd2xxSession* const session = new CFtd2xxSession();
    return *session;
}

void CFtd2xxSession::install(std::shared_ptr<IFtd2xxBackend> backend)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_backend = std::move(backend);
    m_installed = true;
    // Makes the next listedDevice() list through the new backend instead of answering from the
    // emptied vector.
    m_listed = false;
    m_devices.clear();
    m_handles.clear();
}

std::shared_ptr<IFtd2xxBackend> CFtd2xxSession::backend()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tests the flag, not the pointer: an installed null backend is an answer too and must not
        // trigger loading.
        if (m_installed)
            return m_backend;
    }
    return backendLoadingEnvironment();
}

std::shared_ptr<IFtd2xxBackend> CFtd2xxSession::backendLoadingEnvironment()
{
    // A bench installed by a test, else the bench that KIV_BENCH names, else the USB buses. Installing a
    // bench calls back into install(), so no lock of ours may be held here.
    Os::loadBenchFromEnvironment();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested again because the bench, or another thread, may have installed a backend since
    // backend() looked; that choice stands.
    if (!m_installed)
    {
        m_backend = std::make_shared<CLibFtdiBackend>();
        m_installed = true;
    }
    return m_backend;
}

FT_STATUS CFtd2xxSession::createDeviceList(std::uint32_t& count)
{
    auto current = backend();
    std::vector<std::shared_ptr<IFtd2xxDevice>> devices;
    if (current)
    {
        // A failed listing returns before the swap, so the previous list and its indexes stay
        // usable.
        FT_STATUS status = current->listDevices(devices);
        if (status != FT_OK)
            return status;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(devices);
    m_listed = true;
    count = static_cast<std::uint32_t>(m_devices.size());
    return FT_OK;
}

std::shared_ptr<IFtd2xxDevice> CFtd2xxSession::listedDevice(std::uint32_t index)
{
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listed = m_listed;
    }
    if (!listed)
    {
        std::uint32_t count = 0;
        if (createDeviceList(count) != FT_OK)
            return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bound is checked under this second lock because another thread may have replaced the
    // list meanwhile.
    return index < m_devices.size() ? m_devices[index] : nullptr;
}

FT_HANDLE CFtd2xxSession::addHandle(const std::shared_ptr<IFtd2xxDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_HANDLE handle = m_nextHandle++;
    // 0 is what handleOf() returns for "not open", so the counter skips it when it wraps. Handles
    // run 0x1000, 0x1001 and so on.
    if (m_nextHandle == 0)
        m_nextHandle = 0x1000;
    m_handles[handle] = device;
    return handle;
}

void CFtd2xxSession::removeHandle(FT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.erase(handle);
}

std::shared_ptr<IFtd2xxDevice> CFtd2xxSession::deviceOf(FT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_handles.find(handle);
    return found != m_handles.end() ? found->second : nullptr;
}

FT_HANDLE CFtd2xxSession::handleOf(const std::shared_ptr<IFtd2xxDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_handles)
        if (entry.second == device)
            return entry.first;
    return 0;
}

void installFtd2xxBackend(std::shared_ptr<IFtd2xxBackend> backend)
{
    CFtd2xxSession::instance().install(std::move(backend));
}
} // namespace Ftd2xx
