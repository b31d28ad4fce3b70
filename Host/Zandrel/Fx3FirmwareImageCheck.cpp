/*
 * Explains why bytes cannot be started as FX3 firmware, as a phrase to be put into a message; an
 * empty text means that they passed. The file and pointer forms only obtain the bytes and hand
 * them to the vector form, which has the parser judge them and translates its error. Size is
 * limited before bytes are copied or parsed, and an image of exactly the maximum size is still let
 * through.
 */
#include "Zandrel/Fx3FirmwareImageCheck.h"

#include "Common/ByteText.h"
#include "Common/FileHelpers.h"
#include "CyUsb/Fx3Image.h"

namespace Zandrel
{
namespace
{
constexpr std::uint8_t kFirmwareImageType = 0xB0;
constexpr std::uint8_t kDataOnlyImage = 0x01;

std::string tooLargeText()
{
    return "larger than an FX3 firmware image can be (" + std::to_string(CyUsb::kFx3ImageMaximumSize) +
           " bytes)";
}

std::string hexByteText(std::uint8_t value)
{
    return "0x" + Common::toHexStringA(value);
}
} // namespace

std::string fx3FirmwareImageProblem(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() > CyUsb::kFx3ImageMaximumSize)
        return tooLargeText();
    const CyUsb::Fx3ImageParse_t parsed = CyUsb::parseFx3Image(bytes);
    switch (parsed.error)
    {
        case CyUsb::EFx3ImageError::None:
            return "";
        case CyUsb::EFx3ImageError::BadSignature:
            // One parser error covers several causes, so they are told apart here, in order. The
            // size test comes first because fewer than two bytes have no signature to read. A
            // control byte of 0x03 has bit 0 set and is reported as data only, whatever the image
            // type; the type is blamed only when neither earlier test applies.
            if (bytes.size() < 2 || bytes[0] != 'C' || bytes[1] != 'Y')
                return "it does not begin with the signature \"CY\"";
            if ((parsed.image.control & kDataOnlyImage) != 0)
                return "it is marked as data only, not as firmware to start";
            return "its image type " + hexByteText(parsed.image.type) + " is not that of firmware (" +
                   hexByteText(kFirmwareImageType) + ")";
        case CyUsb::EFx3ImageError::BadLength:
            return "it is cut short, or has bytes after its checksum";
        case CyUsb::EFx3ImageError::BadChecksum:
            return "its checksum does not match its contents";
    }
    // Reached only by an error value that has no case above; such a value is refused rather than
    // taken as a good image.
    return "it cannot be read as an image";
}

std::string fx3FirmwareImageProblem(const std::uint8_t* bytes, std::size_t size)
{
    if (size > CyUsb::kFx3ImageMaximumSize)
        return tooLargeText();
    // The copy reads size bytes, so the pointer must cover that many. The vector overload is
    // chosen here, so this is not a recursive call.
    return fx3FirmwareImageProblem(std::vector<std::uint8_t>(bytes, bytes + size));
}

std::string fx3FirmwareImageFileProblem(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    switch (Common::readRegularFile(path, CyUsb::kFx3ImageMaximumSize, bytes))
    {
        case Common::EFileRead::Read:
            return fx3FirmwareImageProblem(bytes);
        case Common::EFileRead::NotFound:
            return "it cannot be found";
        case Common::EFileRead::NotRegularFile:
            return "it is not a regular file";
        case Common::EFileRead::TooLarge:
            return tooLargeText();
        case Common::EFileRead::Failed:
            // Leaves the switch for the general text below, which also serves any result without a
            // case of its own.
            break;
    }
    return "it cannot be read";
}
} // namespace Zandrel
