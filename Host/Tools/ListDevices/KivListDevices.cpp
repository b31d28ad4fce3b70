// KivListDevices: what the real USB backends see, one section per kind of bridge, without any bench. No
// devices (or no USB at all) is a normal answer, not an error.
#include "Ftd2xx/Ftd2xx.h"
#include "Ftd2xx/LibFtdiBackend.h"
#include "ListDevices/Fx3Listing.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// One section: its lines, or none when nothing is attached; false when the backend failed.
struct DeviceSection_t
{
    const char* title;
    std::function<bool(std::vector<std::string>& lines)> list;
};

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

bool listFtdiPorts(std::vector<std::string>& lines)
{
    Ftd2xx::CLibFtdiBackend backend;
    std::vector<std::shared_ptr<Ftd2xx::IFtd2xxDevice>> ports;
    if (backend.listDevices(ports) != FT_OK)
        return false;
    for (std::size_t index = 0; index < ports.size(); ++index)
    {
        FT_DEVICE_LIST_INFO_NODE node{};
        if (ports[index]->listing(node) != FT_OK)
            return false;
        std::string description =
            node.Description[0] != '\0' ? node.Description : "(no access: see README.md, udev)";
        lines.push_back(std::to_string(index) + "  \"" + description + "\"  serial \"" + node.SerialNumber +
                        "\"  location " + hex32(node.LocId) + "  ID " + hex32(node.ID));
    }
    return true;
}

const DeviceSection_t kSections[] = {
    {"FT2232H ports (libftdi1)", listFtdiPorts},
};
} // namespace

int main()
{
    int exitCode = 0;
    for (const DeviceSection_t& section : kSections)
    {
        std::printf("%s:\n", section.title);
        std::vector<std::string> lines;
        if (!section.list(lines))
        {
            std::printf("  listing failed\n");
            exitCode = 1;
            continue;
        }
        if (lines.empty())
            std::printf("  no devices\n");
        for (const std::string& line : lines)
            std::printf("  %s\n", line.c_str());
    }
    std::fflush(stdout);
    ListFx3Devices(std::cout);
    return exitCode;
}
