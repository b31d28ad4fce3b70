#include "KivLib/Enumerator/DefaultDataPaths.h"

#include "Os/Os.h"

namespace KivLib
{
std::string DefaultSettingsFolder()
{
    return Os::programFolder() + "/settings";
}

std::string DefaultFx3FirmwareImagePath()
{
    return Os::programFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}
} // namespace KivLib
