// What a module's flash receives when it is programmed from a file, with the lines the preparation logs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KivLib/Bitstream/BitstreamPreparation.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace
{
using KivLib::ByteImage;
using KivLib::EFlashSource;

ByteImage bytes(std::size_t count, std::uint8_t value)
{
    return ByteImage(count, value);
}

// Appends the parts in the order given, so a case can spell out a file or an expected image piece
// by piece.
ByteImage join(std::initializer_list<ByteImage> parts)
{
    ByteImage all;
    for (const ByteImage& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Header bytes that hold no run of 0xFF; data bytes likewise.
ByteImage header(std::size_t count)
{
    ByteImage header(count);
    // The values run from 0 to 199 and start again, so 0xFF (255) never occurs and a run can come
    // only from what a case adds.
    for (std::size_t i = 0; i < count; ++i)
        header[i] = static_cast<std::uint8_t>(i % 200);
    return header;
}

// One file and what must become of it. The module type, the vendor and the file name choose the
// source; for a prepared image the result and the bytes are compared too. The log must hold each
// entry of lines and none of absentLines.
struct Case_t
{
    const char* name;
    EModuleType moduleType;
    EFpgaVendor vendor;
    const char* fileName;
    ByteImage file;
    EFlashSource source;
    bool prepared;        // PrepareFlashImage leaves something to program
    ByteImage programmed; // when prepared
    std::vector<std::string> lines;
    std::vector<std::string> absentLines;
};

class BitstreamPreparation : public ::testing::Test
{
protected:
    // New for each test, so files left by one test cannot be met by the other.
    TestSupport::CScratchFolder scratch;
};

TEST_F(BitstreamPreparation, FilesBecomeWhatTheFlashReceives)
{
    // Sixteen is the shortest run that ends a Xilinx header.
    const ByteImage run = bytes(16, 0xFF);
    const ByteImage data = header(1000);
    // These 256 bytes of 0xFF are expected behind the data of each Altera image that has something
    // to program.
    const ByteImage alteraPad = bytes(256, 0xFF);
    const std::string xilinxLine = KivLib::kXilinxTrimAnnouncementFtdi;
    const std::string alteraLine = "FPGA type is Altera - trimming trailing 0xFF bytes from binary data";

    // Two runs of eight with a zero between them must not add up to sixteen. The whole file counts
    // as header: 120 + 8 + 1 + 8 + 1000 = 1137 bytes, the number in the expected line.
    ByteImage brokenRun = join({header(120), bytes(8, 0xFF), {0x00}, bytes(8, 0xFF), data});

    // For a Xilinx .bit file the bytes before the first long run of 0xFF go and the run itself
    // stays. For Altera the trailing 0xFF bytes go, the bits of each remaining byte are reversed
    // (0x01 becomes 0x80, 0x02 becomes 0x40, 0x03 becomes 0xC0) and the padding follows. Leading
    // 0xFF bytes stay. A file with nothing left gives no image at all, not one of padding alone.
    const std::vector<Case_t> cases = {
        {"header, run and data",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "design.bit",
         join({header(120), run, data}),
         EFlashSource::PreparedImage,
         true,
         join({run, data}),
         {xilinxLine, "Trimmed 120 bytes of header information"},
         {}},
        {"run longer than sixteen starts at its first byte",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "long.bit",
         join({header(100), bytes(20, 0xFF), data}),
         EFlashSource::PreparedImage,
         true,
         join({bytes(20, 0xFF), data}),
         {"Trimmed 100 bytes of header information"},
         {}},
        {"run broken by one byte",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "broken.bit",
         brokenRun,
         EFlashSource::PreparedImage,
         false,
         {},
         {"Trimmed 1137 bytes of header information", "No run of 16 0xFF bytes found"},
         {}},
        {"no run",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "norun.bit",
         header(500),
         EFlashSource::PreparedImage,
         false,
         {},
         {"Trimmed 500 bytes of header information", "No run of 16 0xFF bytes found"},
         {}},
        {"upper-case .BIT goes as it stands",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "design.BIT",
         join({header(120), run, data}),
         EFlashSource::FileAsItStands,
         false,
         {},
         {},
         {xilinxLine, "Trimmed"}},
        {"Xilinx .bin goes as it stands",
         ModuleTypeFpga,
         FpgaVendorXilinx,
         "design.bin",
         header(10),
         EFlashSource::FileAsItStands,
         false,
         {},
         {},
         {"Trimmed"}},
        {"SoC .bit goes as it stands",
         ModuleTypeSoc,
         FpgaVendorXilinx,
         "design.bit",
         header(10),
         EFlashSource::FileAsItStands,
         false,
         {},
         {},
         {"Trimmed"}},
        {"Altera with trailing 0xFF",
         ModuleTypeFpga,
         FpgaVendorAltera,
         "design.rbf",
         {0x01, 0x02, 0x03, 0xFF, 0xFF},
         EFlashSource::PreparedImage,
         true,
         join({{0x80, 0x40, 0xC0}, alteraPad}),
         {alteraLine, "Last meaningful byte index = 2 (of 5 bytes)"},
         {}},
        {"Altera without trailing 0xFF",
         ModuleTypeFpga,
         FpgaVendorAltera,
         "design.rbf",
         {0x01, 0x02, 0x03},
         EFlashSource::PreparedImage,
         true,
         join({{0x80, 0x40, 0xC0}, alteraPad}),
         {"Last meaningful byte index = 2 (of 3 bytes)"},
         {}},
        {"Altera with leading 0xFF",
         ModuleTypeFpga,
         FpgaVendorAltera,
         "design.bit",
         {0xFF, 0x01, 0x02},
         EFlashSource::PreparedImage,
         true,
         join({{0xFF, 0x80, 0x40}, alteraPad}),
         {"Last meaningful byte index = 2 (of 3 bytes)"},
         {xilinxLine}},
        {"Altera of 0xFF only",
         ModuleTypeFpga,
         FpgaVendorAltera,
         "erased.rbf",
         bytes(300, 0xFF),
         EFlashSource::PreparedImage,
         false,
         {},
         {alteraLine, "Last meaningful byte index = none (of 300 bytes)"},
         {}},
        {"Altera empty file",
         ModuleTypeFpga,
         FpgaVendorAltera,
         "empty.rbf",
         {},
         EFlashSource::PreparedImage,
         false,
         {},
         {"Last meaningful byte index = none (of 0 bytes)"},
         {}},
    };

    for (const Case_t& c : cases)
    {
        // Several cases share a file name, since the name and its extension are part of the
        // decision; each round writes its own content before anything reads the file.
        const std::string path = scratch.file(c.fileName);
        TestSupport::WriteBytes(path, c.file);
        // One capture per case, so that a line logged for an earlier case cannot satisfy this one.
        TestSupport::CLogCapture log(7);
        EXPECT_EQ(c.source, KivLib::FlashSourceFor(c.moduleType, c.vendor, path)) << c.name;
        // A file that goes as it stands is not passed to the preparation; for it the source and
        // the absent lines are what is checked.
        if (c.source == EFlashSource::PreparedImage)
        {
            // Starts with a stale byte, so the comparison below also shows that the image is
            // replaced, and emptied when nothing is prepared.
            ByteImage image = {0x42};
            EXPECT_EQ(c.prepared,
                      KivLib::PrepareFlashImage(c.vendor, path, KivLib::kXilinxTrimAnnouncementFtdi, image))
                << c.name;
            EXPECT_EQ(c.programmed, image) << c.name;
        }
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.contains(line)) << c.name << ": no \"" << line << "\" in\n" << log.text();
        for (const std::string& line : c.absentLines)
            EXPECT_FALSE(log.contains(line)) << c.name << ": \"" << line << "\" in\n" << log.text();
    }
}

TEST_F(BitstreamPreparation, FilesThatCannotBeReadLeaveNothingToProgram)
{
    const std::string missing = scratch.file("missing.rbf");
    const std::string folder = scratch.file("folder.rbf");
    // A folder that carries an image's extension, so the name alone gives no reason to refuse it.
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    const std::string pipe = scratch.file("pipe.rbf");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // reader that opened it that way would hang the test.
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    // Sparse, so the oversized file costs no disk space.
    const std::string oversized = scratch.file("oversized.rbf");
    TestSupport::WriteBytes(oversized, {0x01});
    // Extends the one-byte file to a single byte above the limit, the smallest size that must be
    // refused.
    ASSERT_EQ(0, ::truncate(oversized.c_str(), static_cast<off_t>(KivLib::kMaxImageFileBytes + 1)));
    const std::string unreadable = scratch.file("unreadable.rbf");
    TestSupport::WriteBytes(unreadable, {0x01, 0x02});
    ASSERT_EQ(0, ::chmod(unreadable.c_str(), 0));

    // The reason is the end of the logged message, after the path.
    struct Refused_t
    {
        std::string path;
        std::string reason;
    };
    std::vector<Refused_t> refused = {
        {missing, "the file could not be found"},
        {folder, "not a regular file"},
        {pipe, "not a regular file"},
        {oversized, "the file is larger than any image a module takes"},
    };
    // Root reads any file whatever its permissions.
    if (::geteuid() != 0)
        refused.push_back({unreadable, "Permission denied"});

    for (const Refused_t& r : refused)
    {
        TestSupport::CLogCapture log(3);
        // The stale byte must be gone after a refusal, so that a caller that overlooks the result
        // has nothing old to program.
        ByteImage image = {0x42};
        EXPECT_FALSE(KivLib::ReadFileBytes(r.path, image)) << r.path;
        EXPECT_TRUE(image.empty()) << r.path;
        EXPECT_TRUE(log.contains("Failed to read file " + r.path + " - " + r.reason)) << log.text();

        // Both vendors' ways of preparing must stop at the failed read; an Altera image of nothing
        // but padding would be wrong here.
        for (EFpgaVendor vendor : {FpgaVendorXilinx, FpgaVendorAltera})
        {
            ByteImage prepared = {0x42};
            EXPECT_FALSE(
                KivLib::PrepareFlashImage(vendor, r.path, KivLib::kXilinxTrimAnnouncementFx3, prepared))
                << r.path;
            EXPECT_TRUE(prepared.empty()) << r.path;
        }
    }

    // The counterpart to the refusals: an ordinary file must be read, and come back byte for byte.
    const std::string plain = scratch.file("plain.rbf");
    const ByteImage content = header(5000);
    TestSupport::WriteBytes(plain, content);
    ByteImage image;
    ASSERT_TRUE(KivLib::ReadFileBytes(plain, image));
    EXPECT_EQ(content, image);
}
} // namespace
