// A host program's view of the library: only the public C header and the shared library.

#include <gtest/gtest.h>

#include <cstring>

#include "Zandrel.h"

// C linkage, because the definitions are compiled as C. They hand over sizes, offsets and a GUID
// as the C compiler sees them, for the tests to hold against the C++ view.
extern "C"
{
    size_t zandrelTestDeviceInfoSizeInC(void);
    size_t zandrelTestDeviceInfoOffsetInC(int field);
    GUID zandrelTestApplicationGuidInC(void);
    size_t zandrelTestOverlappedSizeInC(void);
}

TEST(ZandrelPublicHeader, RecordsHaveTheSameLayoutInCAsInCpp)
{
    // The literal numbers pin the layout itself, whereas a comparison with offsetof shows only
    // that C and C++ agree. Fields 2 and 3 are MaxPacketSize and Subclass.
    EXPECT_EQ(zandrelTestDeviceInfoSizeInC(), 1292u);
    EXPECT_EQ(zandrelTestDeviceInfoOffsetInC(0), offsetof(CypressFx3DeviceInfo_t, ProductID));
    EXPECT_EQ(zandrelTestDeviceInfoOffsetInC(1), offsetof(CypressFx3DeviceInfo_t, SerialNumber));
    EXPECT_EQ(zandrelTestDeviceInfoOffsetInC(2), 1284u);
    EXPECT_EQ(zandrelTestDeviceInfoOffsetInC(3), 1290u);
    EXPECT_EQ(zandrelTestOverlappedSizeInC(), 20u);
}

TEST(ZandrelPublicHeader, ApplicationGuidHasItsRegistryValue)
{
    // {4C0400CE-E5A4-43B2-AC8D-D046A6161216}
    const unsigned char expected[16] = {0xCE, 0x00, 0x04, 0x4C, 0xA4, 0xE5, 0xB2, 0x43,
                                        0xAC, 0x8D, 0xD0, 0x46, 0xA6, 0x16, 0x12, 0x16};
    GUID fromC = zandrelTestApplicationGuidInC();
    // A GUID's first three fields lie in memory little-endian, so 4C0400CE becomes CE 00 04 4C,
    // while the last eight bytes keep their written order.
    EXPECT_EQ(std::memcmp(&fromC, expected, sizeof(expected)), 0);
    EXPECT_EQ(ZANDREL_CYPRESS_DEFAULT_GUID.Data1, 0xAE18AA60u);
    EXPECT_EQ(ZANDREL_CYPRESS_DEFAULT_GUID.Data4[7], 0x59);
}

TEST(ZandrelPublicHeader, LoggingExportsAcceptEveryThreshold)
{
    EXPECT_EQ(Zandrel_SetDiagnosticsLoggingSeverityThreshold(7), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_SetDiagnosticsLoggingSeverityThreshold(-1), ZANDREL_SUCCESS);
}
