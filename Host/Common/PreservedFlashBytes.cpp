/*
 * Builds a file path from the library, device, flash address and local time, creates its folders
 * and writes the bytes there. Each step that can fail ends in an empty result, so a returned path
 * means the file was written whole.
 */
#include "Common/PreservedFlashBytes.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "Common/FileHelpers.h"
#include "Os/Os.h"

namespace Common
{
namespace
{
// A device name may carry characters that have no place in a file name.
std::string fileNamePart(const std::string& text)
{
    std::string part;
    // The cast matters because isalnum is undefined for negative char values. A '/' becomes '_',
    // so the name cannot add a folder level.
    for (const char c : text)
        part += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    return part.empty() ? "device" : part;
}

std::string timestamp()
{
    // The milliseconds tell apart saves made within one second, since writeWholeFile replaces an
    // existing file.
    const Os::CalendarTime_t now = Os::calendarNow();
    std::tm local{};
    ::localtime_r(&now.seconds, &local);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  now.milliseconds);
    return text;
}
} // namespace

std::string savePreservedFlashBytes(const std::string& library, const std::string& device,
                                    std::uint64_t address, const std::vector<std::uint8_t>& bytes)
{
    const std::string appData = Os::appDataFolder();
    if (appData.empty())
        return std::string();
    char addressText[24];
    std::snprintf(addressText, sizeof(addressText), "0x%08llX", static_cast<unsigned long long>(address));
    const std::string path = appData + "/Velmorant/" + library + "/preserved/" + fileNamePart(device) + "-" +
                             addressText + "-" + timestamp() + ".bin";
    // The folders must exist before the write; a non-empty result from creating them counts as
    // failure.
    if (!Os::createFoldersForFile(path).empty() || !writeWholeFile(path, bytes))
        return std::string();
    return path;
}
} // namespace Common
