#pragma once
// A simulated bench: the USB devices on the desk and what is wired to them. Tests build one in C++ and
// install it; a process that installed none can be given one by a bench file named in KIV_BENCH.
// Each kind of device (FT2232H boards, FX3 controllers) lives in its own folder and registers with the bench
// core how it is installed into its platform layer and how it is read from a bench file.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace KIV_COMPONENT_API Simulator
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

// Makes the bench the one that the platform layers see (every registered installer runs); a null bench
// uninstalls. One bench at a time per process.
void installBench(std::shared_ptr<CBench> bench);
std::shared_ptr<CBench> installedBench();

// Reads a JSON bench file: an object whose keys name sections ("ft2232h", "fx3"), each handled by the
// loader registered for it. Throws std::runtime_error with a readable message on a bad file.
std::shared_ptr<CBench> loadBenchFile(const std::string& path);
std::shared_ptr<CBench> loadBenchJson(const nlohmann::json& document);

// Registration, done once per kind of device from a static initialiser in its folder.
using BenchInstaller = std::function<void(const std::shared_ptr<CBench>& bench)>;
using BenchSectionLoader = std::function<void(CBench& bench, const nlohmann::json& section)>;
bool registerBenchInstaller(BenchInstaller installer);
bool registerBenchSection(const std::string& key, BenchSectionLoader loader);
} // namespace Simulator

// For a process that installed no bench: the platform layers call this (through Os) with the KIV_BENCH
// path. Returns 0 on success, -1 when the file cannot be loaded (the reason goes to stderr).
extern "C" KIV_COMPONENT_API int KivSimulator_InstallBenchFromFile(const char* path);
