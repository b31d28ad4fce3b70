#include <gtest/gtest.h>
#include "Common/ByteText.h"
TEST(Placeholder, Builds) { EXPECT_EQ(Common::reverseBits(0x01), 0x80); }
