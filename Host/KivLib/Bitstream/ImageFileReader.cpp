/*
 * Loads a file into memory under a size limit and turns each way the read can fail into a logged
 * reason and an empty result.
 */
#include "KivLib/Bitstream/ImageFileReader.h"

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"

namespace KivLib
{
bool ReadFileBytes(const std::string& path, ByteImage& image)
{
    image.clear();
    const char* reason = nullptr;
    // A new EFileRead value needs a case here, or reason is still null when it is logged.
    switch (Common::readRegularFile(path, kMaxImageFileBytes, image))
    {
        case Common::EFileRead::Read:
            return true;
        case Common::EFileRead::NotFound:
            reason = "the file could not be found";
            break;
        case Common::EFileRead::NotRegularFile:
            reason = "not a regular file";
            break;
        case Common::EFileRead::TooLarge:
            reason = "the file is larger than any image a module takes";
            break;
        case Common::EFileRead::Failed:
            reason = "the file could not be read whole";
            break;
    }
    // Drops whatever an incomplete read may have left.
    image.clear();
    KIV_LOG(Common::LogError, "Failed to read file ", path, " - ", reason);
    return false;
}
} // namespace KivLib
