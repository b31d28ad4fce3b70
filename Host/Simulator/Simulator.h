#pragma once
// The simulator's entry points, in libSimulator.so. Before the first bench is installed or read, they run
// once the registration of every model family (SimulatorLibrary.cpp), which makes the families' installers,
// bench-file sections and wiring kinds known to the bench core.

#include "Simulator/Bench/Bench.h"

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Makes the bench the one that the platform layers see (every family's installer runs); a null bench
// uninstalls. One bench at a time per process.
void installBench(std::shared_ptr<CBench> bench);

// Read a JSON bench file: an object whose keys name sections ("ft2232h", "fx3"). Throw std::runtime_error
// with a readable message on a bad file.
std::shared_ptr<CBench> loadBenchFile(const std::string& path);
std::shared_ptr<CBench> loadBenchJson(const nlohmann::json& document);
} // namespace Simulator

// For a process that installed no bench: the platform layers call this (through Os) with the KIV_BENCH
// path. Returns 0 on success, -1 when the file cannot be loaded (the reason goes to stderr).
extern "C" KIV_COMPONENT_API int KivSimulator_InstallBenchFromFile(const char* path);
KIV_COMPONENT_API_END
