#include "PellixTestSupport.h"

#include "Common/FileHelpers.h"

namespace PellixTest
{
std::string settingsFolder()
{
    return Common::GetExecutableFolderPath() + "/settings";
}
} // namespace PellixTest
