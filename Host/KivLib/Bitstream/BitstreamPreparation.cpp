/*
 * Decides whether a module's flash is programmed from the file itself or from an image built in
 * memory, and builds that image. FlashSourceFor makes the choice; PrepareFlashImage then reads the
 * file through ReadFileBytes and passes the bytes through one step for Xilinx or two for Altera.
 * An empty image is the failure signal along the whole chain, so each step accepts empty input and
 * hands it on.
 */
#include "KivLib/Bitstream/BitstreamPreparation.h"

#include <algorithm>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"

namespace KivLib
{
namespace
{
constexpr std::uint8_t kErased = 0xFF;
} // namespace

ByteImage TrimXilinxBitHeader(const ByteImage& image)
{
    const ByteImage run(kSynchronisationRunBytes, kErased);
    // Without a match std::search gives image.end(), and the copy below is empty. With 100 header
    // bytes before the run, exactly those 100 are dropped.
    const auto start = std::search(image.begin(), image.end(), run.begin(), run.end());
    ByteImage trimmed(start, image.end());
    KIV_LOG(Common::LogInformational, "Trimmed ", image.size() - trimmed.size(),
            " bytes of header information");
    if (trimmed.empty())
        KIV_LOG(Common::LogError, "No run of ", kSynchronisationRunBytes,
                " 0xFF bytes found - the file holds no configuration data");
    return trimmed;
}

ByteImage TrimAlteraTrailingBytes(const ByteImage& image)
{
    KIV_LOG(Common::LogInformational, "FPGA type is Altera - trimming trailing 0xFF bytes from binary data");
    const auto lastKept =
        std::find_if(image.rbegin(), image.rend(), [](std::uint8_t byte) { return byte != kErased; });
    // base() lies one past the byte found, so that byte is kept: 12 34 FF FF gives begin() + 2. If
    // every byte is 0xFF it is begin().
    ByteImage trimmed(image.begin(), lastKept.base());
    // The empty case needs its own message because size() - 1 would wrap around.
    if (trimmed.empty())
        KIV_LOG(Common::LogError, "Last meaningful byte index = none (of ", image.size(),
                " bytes) - the file holds no configuration data");
    else
        KIV_LOG(Common::LogInformational, "Last meaningful byte index = ", trimmed.size() - 1, " (of ",
                image.size(), " bytes)");
    return trimmed;
}

ByteImage AlteraFlashImage(const ByteImage& trimmed)
{
    if (trimmed.empty())
        return {};
    ByteImage flashImage;
    flashImage.reserve(trimmed.size() + kAlteraPadBytes);
    for (std::uint8_t byte : trimmed)
        flashImage.push_back(Common::reverseBits(byte));
    flashImage.insert(flashImage.end(), kAlteraPadBytes, kErased);
    return flashImage;
}

EFlashSource FlashSourceFor(EModuleType moduleType, EFpgaVendor fpgaVendor, const std::string& path)
{
    if (moduleType != ModuleTypeFpga)
        return EFlashSource::FileAsItStands;
    if (fpgaVendor == FpgaVendorAltera)
        return EFlashSource::PreparedImage;
    if (fpgaVendor == FpgaVendorXilinx && Common::getFileExtensionA(path) == ".bit")
        return EFlashSource::PreparedImage;
    return EFlashSource::FileAsItStands;
}

bool PrepareFlashImage(EFpgaVendor fpgaVendor, const std::string& path, const char* announcement,
                       ByteImage& image)
{
    // Cleared first, so that a failed read or a vendor without a branch below ends with an empty
    // image and false.
    image.clear();
    ByteImage file;
    if (fpgaVendor == FpgaVendorXilinx)
    {
        KIV_LOG(Common::LogInformational, announcement);
        if (!ReadFileBytes(path, file))
            return false;
        image = TrimXilinxBitHeader(file);
    }
    else if (fpgaVendor == FpgaVendorAltera)
    {
        if (!ReadFileBytes(path, file))
            return false;
        image = AlteraFlashImage(TrimAlteraTrailingBytes(file));
    }
    return !image.empty();
}
} // namespace KivLib
