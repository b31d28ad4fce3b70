#include "Simulator/Bench/Bench.h"

#include <algorithm>
#include <cstdio>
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
    std::shared_ptr<CBench> installed;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

void CBench::addDevice(std::shared_ptr<IBenchDevice> device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.push_back(std::move(device));
}

void CBench::removeDevice(const std::shared_ptr<IBenchDevice>& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

void installBench(std::shared_ptr<CBench> bench)
{
    std::vector<BenchInstaller> installers;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().installed = bench;
        installers = registry().installers;
    }
    for (const auto& install : installers)
        install(bench);
}

std::shared_ptr<CBench> installedBench()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().installed;
}

std::shared_ptr<CBench> loadBenchJson(const nlohmann::json& document)
{
    if (!document.is_object())
        throw std::runtime_error("a bench file holds one JSON object");
    auto bench = std::make_shared<CBench>();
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

std::shared_ptr<CBench> loadBenchFile(const std::string& path)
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
        return loadBenchJson(document);
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error("bench file " + path + ": " + error.what());
    }
}

bool registerBenchInstaller(BenchInstaller installer)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().installers.push_back(std::move(installer));
    return true;
}

bool registerBenchSection(const std::string& key, BenchSectionLoader loader)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().sections[key] = std::move(loader);
    return true;
}
} // namespace Simulator

extern "C" int KivSimulator_InstallBenchFromFile(const char* path)
{
    try
    {
        Simulator::installBench(Simulator::loadBenchFile(path != nullptr ? path : ""));
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "Simulated bench not loaded: %s\n", error.what());
        return -1;
    }
}
