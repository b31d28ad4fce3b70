#pragma once
// What a module's flash receives when it is programmed from a file: a Xilinx ".bit" file loses its header,
// an Altera image its trailing 0xFF bytes and is turned into the serial stream the FPGA reads from flash.
// Works on whole images in memory and touches no device.

#include <cstddef>
#include <string>

#include "KivLib.h"
#include "KivLib/Bitstream/ImageFileReader.h"

namespace KivLib
{
// Sixteen consecutive 0xFF bytes start a Xilinx configuration stream.
constexpr std::size_t kSynchronisationRunBytes = 16;
// 0xFF bytes appended after an Altera image.
constexpr std::size_t kAlteraPadBytes = 256;

// The lines a module channel writes before it reads a ".bit" file for a Xilinx module.
constexpr const char* kXilinxTrimAnnouncementFtdi =
    "FPGA type is Xilinx and file type is .bit - trimming header information...";
constexpr const char* kXilinxTrimAnnouncementFx3 =
    "FPGA type is Xilinx and file type is .bit - trimming header information";

// From the first run of sixteen 0xFF bytes (included) to the end; empty when there is no such run.
ByteImage TrimXilinxBitHeader(const ByteImage& image);

// Up to and including the last byte that is not 0xFF; empty when there is none.
ByteImage TrimAlteraTrailingBytes(const ByteImage& image);

// Every byte bit-reversed, then the pad; empty for an empty image, which leaves nothing to program.
ByteImage AlteraFlashImage(const ByteImage& trimmed);

enum class EFlashSource
{
    FileAsItStands, // the file goes to the lower library by path
    PreparedImage,  // PrepareFlashImage gives what is programmed
};

// Xilinx FPGA modules with a file named exactly "*.bit" and Altera FPGA modules program a prepared image;
// everything else programs the file as it stands.
EFlashSource FlashSourceFor(EModuleType moduleType, EFpgaVendor fpgaVendor, const std::string& path);

// Reads the file and prepares it for a module whose FlashSourceFor is PreparedImage; announcement is the
// channel's Xilinx line. False, with the image empty, when the file cannot be read or nothing is left to
// program; the caller reports its program failure then.
bool PrepareFlashImage(EFpgaVendor fpgaVendor, const std::string& path, const char* announcement,
                       ByteImage& image);
} // namespace KivLib
