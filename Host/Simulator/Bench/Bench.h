#pragma once
// A simulated bench: the USB devices on the desk and what is wired to them. Tests build one in C++ and
// install it; a process that installed none can be given one by a bench file named in KIV_BENCH.
// Each kind of device (FT2232H boards, FX3 controllers) lives in its own folder and registers with the bench
// core how it is installed into its platform layer and how it is read from a bench file. The registrations
// run once, from the table of the simulator's entry points (Simulator/Simulator.h), which is what tests and
// the platform layers call.

#include "Os/Os.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Every device on a bench derives from this, so that one bench can hold devices of every kind.
class IBenchDevice
{
public:
    virtual ~IBenchDevice() = default;
};

class CBench
{
public:
    void addDevice(std::shared_ptr<IBenchDevice> device);
    // Takes a device off the bench, as when a cable is pulled.
    void removeDevice(const std::shared_ptr<IBenchDevice>& device);

    template <typename Device> std::vector<std::shared_ptr<Device>> devicesOf() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<Device>> found;
        for (const auto& device : m_devices)
            if (auto typed = std::dynamic_pointer_cast<Device>(device))
                found.push_back(typed);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<IBenchDevice>> m_devices;
};

// Registration, done once per kind of device by its family's registration function.
using BenchInstaller = std::function<void(const std::shared_ptr<CBench>& bench)>;
using BenchSectionLoader = std::function<void(CBench& bench, const nlohmann::json& section)>;
void registerBenchInstaller(BenchInstaller installer);
void registerBenchSection(const std::string& key, BenchSectionLoader loader);

// Run every registered installer with the bench (null: none).
void runBenchInstallers(const std::shared_ptr<CBench>& bench);
// Read a JSON bench file: an object whose keys name sections ("ft2232h", "fx3"), each handled by the
// loader registered for it. Throw std::runtime_error with a readable message on a bad file.
std::shared_ptr<CBench> readBenchFile(const std::string& path);
std::shared_ptr<CBench> readBenchJson(const nlohmann::json& document);

// The host's USB buses: the USB 2 bus carries the bytes of the high- and full-speed transfers of every device
// (each FT2232H's, the bulk transfers of an FX3 linked at USB 2), the super-speed bus the bulk transfers of
// FX3 devices linked at USB 3. A bus carries one transfer's bytes at a time: the calling thread's bytes take
// the bus's first free time at or after the thread's reading, and the thread waits until they are across.
enum class EHostUsbBus
{
    Usb2,
    SuperSpeed
};
void occupyHostUsbBus(EHostUsbBus bus, Os::Duration bytesTime);
} // namespace Simulator
KIV_COMPONENT_API_END
