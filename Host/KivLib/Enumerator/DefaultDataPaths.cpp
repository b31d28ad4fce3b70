#include "KivLib/Enumerator/DefaultDataPaths.h"

#include "Os/Os.h"

namespace KivLib
{
// Beside the program in the build tree, in the installation's share folder otherwise.
std::string DefaultSettingsFolder()
{
    return Os::dataFolder() + "/settings";
}

std::string DefaultFx3FirmwareImagePath()
{
    return Os::dataFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}
} // namespace KivLib
