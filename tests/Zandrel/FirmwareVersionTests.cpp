/*
 * Checks a table of four-part firmware versions against the support rule and the text made from
 * each of them.
 */
#include <gtest/gtest.h>

#include "Zandrel/Fx3FirmwareVersion.h"

namespace
{
struct VersionCase_t
{
    Zandrel::Fx3FirmwareVersion version;
    bool supported;
    const char* text;
};

TEST(Fx3FirmwareVersion, NewerVersionsAreSupportedAndTheOldNumberingIsNot)
{
    // Support begins at 2.1 and still holds at a first number of 100. Above that, the text starts
    // with 1, then the first number less 100, and skips the second: {102, 7, 3, 4} gives 1.2.3.4.
    const VersionCase_t cases[] = {
        {{2, 1, 0, 5}, true, "2.1.0.5"},     {{3, 1, 0, 0}, true, "3.1.0.0"},
        {{3, 0, 0, 0}, true, "3.0.0.0"},     {{10, 0, 0, 0}, true, "10.0.0.0"},
        {{100, 0, 0, 0}, true, "100.0.0.0"}, {{2, 0, 9, 9}, false, "2.0.9.9"},
        {{1, 9, 0, 0}, false, "1.9.0.0"},    {{0, 0, 0, 0}, false, "0.0.0.0"},
        {{102, 7, 3, 4}, false, "1.2.3.4"},  {{255, 255, 255, 255}, false, "1.155.255.255"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Zandrel::isSupportedFirmwareVersion(c.version), c.supported) << c.text;
        EXPECT_EQ(Zandrel::firmwareVersionText(c.version), c.text);
    }
    EXPECT_EQ(Zandrel::bundledFirmwareVersionText(), "2.1.0.X");
}
} // namespace
