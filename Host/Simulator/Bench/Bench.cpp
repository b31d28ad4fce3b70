/*
 * Keeps the process-wide table of what each kind of device registers, and uses it to turn a JSON
 * description into a CBench and to pass a bench to the installers. Registration has to come first:
 * a section key without a loader is an error, and an installer added later misses the runs before
 * it. Reading a bench only returns it; installing it is a separate step through
 * runBenchInstallers. The timelines of the host's USB buses live here too, shared by the whole
 * process.
 */
#include "Simulator/Bench/Bench.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
struct Registry
{
    std::mutex mutex;
    std::vector<BenchInstaller> installers;
    std::map<std::string, BenchSectionLoader> sections;
};

Registry& registry()
{
    // Never destroyed, like every process-wide part of the bench: threads may still use it while the
    // process exits.
    static Registry* const instance = new Registry();
    return *instance;
}
} // namespace

void CBench::addDevice(std::shared_ptr<IBenchDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(std::move(device));
}

// Compares pointers, so it drops each entry of this very object and does nothing for one that is
// not on the bench. Whoever still holds the shared_ptr keeps the device alive.
void CBench::removeDevice(const std::shared_ptr<IBenchDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

void runBenchInstallers(const std::shared_ptr<CBench>& bench)
{
    // Copied so that installers run without the lock: one that registered something itself would
    // otherwise block on the non-recursive mutex.
    std::vector<BenchInstaller> installers;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        installers = registry().installers;
    }
    for (const auto& install : installers)
        install(bench);
}

std::shared_ptr<CBench> readBenchJson(const nlohmann::json& document)
{
    if (!document.is_object())
        throw std::runtime_error("a bench file holds one JSON object");
    auto bench = std::make_shared<CBench>();
    // nlohmann::json keeps object keys sorted, so loaders run in key order, not file order:
    // "ft2232h" before "fx3" however the file lists them.
    for (const auto& item : document.items())
    {
        BenchSectionLoader loader;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            auto found = registry().sections.find(item.key());
            if (found != registry().sections.end())
                loader = found->second;
        }
        if (!loader)
            throw std::runtime_error("unknown bench section \"" + item.key() + "\"");
        loader(*bench, item.value());
    }
    return bench;
}

std::shared_ptr<CBench> readBenchFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot open bench file " + path);
    nlohmann::json document;
    try
    {
        file >> document;
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error("bench file " + path + " is not valid JSON: " + error.what());
    }
    try
    {
        return readBenchJson(document);
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error("bench file " + path + ": " + error.what());
    }
}

void registerBenchInstaller(BenchInstaller installer)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().installers.push_back(std::move(installer));
}

void registerBenchSection(const std::string& key, BenchSectionLoader loader)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A second loader for the same key replaces the first, whereas installers add up.
    registry().sections[key] = std::move(loader);
}
void occupyHostUsbBus(EHostUsbBus bus, Os::Duration bytesTime)
{
    // Never destroyed: transfers of threads that run while the process exits still book their time.
    static Os::CSharedTimeline* const usb2 = new Os::CSharedTimeline();
    // A timeline of its own, so super-speed traffic does not delay USB 2 traffic or the reverse.
    static Os::CSharedTimeline* const superSpeed = new Os::CSharedTimeline();
    (bus == EHostUsbBus::SuperSpeed ? *superSpeed : *usb2).use(bytesTime);
}
} // namespace Simulator
