#pragma once
// The process-wide state of the D2XX layer: the backend, the device list of the last FT_CreateDeviceInfoList
// and the open handles. Every public call goes through here.

#include "Ftd2xx/Ftd2xxBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
class CFtd2xxSession
{
public:
    static CFtd2xxSession& instance();

    void install(std::shared_ptr<IFtd2xxBackend> backend);
    std::shared_ptr<IFtd2xxBackend> backend();

    // Lists the devices again and keeps the list for the index-based calls.
    FT_STATUS createDeviceList(std::uint32_t& count);
    // A device of the kept list (the list is made first when there is none); null past its end.
    std::shared_ptr<IFtd2xxDevice> listedDevice(std::uint32_t index);

    FT_HANDLE addHandle(const std::shared_ptr<IFtd2xxDevice>& device);
    void removeHandle(FT_HANDLE handle);
    std::shared_ptr<IFtd2xxDevice> deviceOf(FT_HANDLE handle);
    // The handle under which this process has the device open, or 0.
    FT_HANDLE handleOf(const std::shared_ptr<IFtd2xxDevice>& device);

private:
    CFtd2xxSession() = default;
    std::shared_ptr<IFtd2xxBackend> backendLoadingEnvironment();

    std::mutex m_mutex;
    std::shared_ptr<IFtd2xxBackend> m_backend;
    // Set once a backend has been chosen, even none (a test that uninstalled its bench).
    bool m_installed = false;
    bool m_listed = false;
    std::vector<std::shared_ptr<IFtd2xxDevice>> m_devices;
    std::map<FT_HANDLE, std::shared_ptr<IFtd2xxDevice>> m_handles;
    FT_HANDLE m_nextHandle = 0x1000;
};
} // namespace Ftd2xx
KIV_COMPONENT_API_END
