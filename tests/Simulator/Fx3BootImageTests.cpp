// The boot loader model's own reading of ".img" files, against images as the host writes them: the two
// sides must agree on the format, or a fault in one of them would pass unseen.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CyUsb/Fx3Image.h"
#include "Simulator/Fx3/Fx3BootImage.h"

using namespace Simulator;

namespace
{
using Bytes = std::vector<std::uint8_t>;

CyUsb::Fx3Image_t hostImage()
{
    CyUsb::Fx3Image_t image;
    // The second section lies at a lower address than the first and holds only 0xFF. The tests
    // expect the sections back in this order, and the 0xFF bytes as data.
    image.sections = {{0x40003000, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}},
                      {0x00000100, {0xFF, 0xFF, 0xFF, 0xFF}}};
    // The entry lies four bytes into the first section, so a reader that returned the section's
    // start instead would be noticed.
    image.entryAddress = 0x40003004;
    return image;
}

TEST(Fx3BootImage, ReadsAnImageAsTheHostWritesIt)
{
    const Bytes bytes = CyUsb::buildFx3Image(hostImage());
    Fx3BootImage_t image;
    ASSERT_EQ(readFx3BootImage(bytes, image), EFx3BootImageFault::None);
    EXPECT_EQ(image.entryAddress, 0x40003004u);
    // The size is asserted, not just expected, because the lines below index both sections.
    ASSERT_EQ(image.sections.size(), 2u);
    EXPECT_EQ(image.sections[0].address, 0x40003000u);
    EXPECT_EQ(image.sections[0].data, hostImage().sections[0].data);
    EXPECT_EQ(image.sections[1].address, 0x100u);
    EXPECT_EQ(image.sections[1].data, hostImage().sections[1].data);

    // Written back by the model, it is byte for byte what the host wrote.
    EXPECT_EQ(writeFx3BootImage(image), bytes);

    // Whatever follows the checksum on a flash is not part of the image.
    Bytes onFlash = bytes;
    onFlash.insert(onFlash.end(), 64, 0xFF);
    EXPECT_EQ(readFx3BootImage(onFlash, image), EFx3BootImageFault::None);
}

TEST(Fx3BootImage, ReadsTheWorkedExampleOfTheFormat)
{
    const Bytes bytes{0x43, 0x59, 0x1C, 0xB0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00,
                      0x40, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x30, 0x00, 0x40, 0x33, 0x33, 0x33, 0x33};
    Fx3BootImage_t image;
    ASSERT_EQ(readFx3BootImage(bytes, image), EFx3BootImageFault::None);
    EXPECT_EQ(image.entryAddress, 0x40003000u);
    // The bytes above are written out by hand, not built by either side. A mistake that the host's
    // writer and the model shared would pass the round trip of the previous test but show here.
    EXPECT_EQ(CyUsb::parseFx3Image(writeFx3BootImage(image)).error, CyUsb::EFx3ImageError::None);
    EXPECT_EQ(writeFx3BootImage(image), bytes);
}

TEST(Fx3BootImage, RefusesWhatTheBootLoaderWouldNotRun)
{
    const Bytes good = CyUsb::buildFx3Image(hostImage());
    // The checksum is the last four bytes, so resizing to this offset removes exactly the
    // checksum.
    const std::size_t checksumAt = good.size() - 4;
    // The expected fault also fixes which check wins. Byte 4 is the low byte of the first
    // section's length in words: raising it from 2 to 255 claims 1020 data bytes, which has to be
    // reported as truncated, not as a bad checksum. Byte 12 is the first data byte, after four
    // header bytes and eight of section length and address.
    const struct
    {
        const char* name;
        std::function<void(Bytes&)> spoil;
        EFx3BootImageFault expected;
    } cases[] = {
        {"checksum one off", [&](Bytes& b) { b[checksumAt] ^= 0x01; }, EFx3BootImageFault::BadChecksum},
        {"section word changed", [](Bytes& b) { b[12] ^= 0x80; }, EFx3BootImageFault::BadChecksum},
        {"signature", [](Bytes& b) { b[1] = 'X'; }, EFx3BootImageFault::BadHeader},
        {"data-only image", [](Bytes& b) { b[2] |= 0x01; }, EFx3BootImageFault::BadHeader},
        {"new VID/PID image", [](Bytes& b) { b[3] = 0xB2; }, EFx3BootImageFault::BadHeader},
        {"erased flash", [](Bytes& b) { b.assign(b.size(), 0xFF); }, EFx3BootImageFault::BadHeader},
        {"header only", [](Bytes& b) { b.resize(4); }, EFx3BootImageFault::Truncated},
        {"no checksum", [&](Bytes& b) { b.resize(checksumAt); }, EFx3BootImageFault::Truncated},
        {"section past the end", [](Bytes& b) { b[4] = 0xFF; }, EFx3BootImageFault::Truncated},
    };
    for (const auto& item : cases)
    {
        // A fresh copy for each case keeps the damage of one from reaching the next.
        Bytes bytes = good;
        item.spoil(bytes);
        Fx3BootImage_t image;
        EXPECT_EQ(readFx3BootImage(bytes, image), item.expected) << item.name;
    }
}
} // namespace
