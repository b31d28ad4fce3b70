// A host program built with nothing but the public include folder on its include path: both headers, in
// the other order than the C file beside it, and a call into each library.
#include <gtest/gtest.h>

#include "Zandrel.h"

#include "Pellix.h"

extern "C"
{
    size_t publicHeadersEepromRecordSizeInC(void);
    size_t publicHeadersRecordSizesInC(void);
    int publicHeadersSharedValuesInC(void);
    size_t publicHeadersEepromRecordSizeAfterPlatform(void);
    size_t publicHeadersEepromRecordSizeBeforePlatform(void);
}

namespace
{
TEST(PublicHeaderClientTests, RecordsHaveOneLayoutInCAndCxxAndWithThePlatformHeaders)
{
    EXPECT_EQ(publicHeadersEepromRecordSizeInC(), sizeof(FT_PROGRAM_DATA));
    EXPECT_EQ(publicHeadersRecordSizesInC(), sizeof(FtdiDeviceInfo_t) + sizeof(CypressFx3DeviceInfo_t));
    EXPECT_EQ(publicHeadersSharedValuesInC(), SpiFlashDataWidthX4 + I2cSubaddressTwoBytes);
    const size_t shared = sizeof(FT_PROGRAM_DATA) + sizeof(GUID) + sizeof(OVERLAPPED);
    EXPECT_EQ(publicHeadersEepromRecordSizeAfterPlatform(), shared);
    EXPECT_EQ(publicHeadersEepromRecordSizeBeforePlatform(), shared);
}

TEST(PublicHeaderClientTests, BothLibrariesAnswerThroughTheirHeaders)
{
    PellixEnumeratorHandle ftdi = nullptr;
    ASSERT_EQ(Pellix_CreateDeviceEnumerator(&ftdi), PELLIX_SUCCESS);
    EXPECT_EQ(Pellix_DestroyDeviceEnumerator(&ftdi), PELLIX_SUCCESS);
    EXPECT_EQ(ftdi, nullptr);

    ZandrelDeviceEnumeratorHandle fx3 = nullptr;
    ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&fx3), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_DestroyDeviceEnumerator(&fx3), ZANDREL_SUCCESS);
    EXPECT_EQ(fx3, nullptr);
}
} // namespace
