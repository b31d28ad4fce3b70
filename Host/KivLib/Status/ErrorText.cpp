/*
 * Translates a result code into a fixed English sentence for display or logging. ErrorText answers
 * success by itself, reduces any other code to its distance from 0x80000000 and uses that distance
 * as an index into one constant table. Nothing is allocated and no state is kept, so the returned
 * pointer refers to a string literal that stays valid for the whole run of the program and must
 * not be freed.
 */
#include "KivLib/Status/ErrorText.h"

#include <cstdint>
#include <iterator>

namespace KivLib
{
namespace
{
// Serves both the gaps inside the table and the codes outside it, so a caller cannot tell the two
// apart by the text. To give a gap its own text, replace its row in place; inserting or removing a
// row would shift the text of every code after it.
constexpr const char* kUnrecognised = "Unrecognised error code";

// Indexed by code - 0x80000000; codes without a text of their own read as unrecognised.
constexpr const char* kErrorTexts[] = {
    "The specified file could not be found",                                    // 0x80000000
    "An invalid argument was specified",                                        // 0x80000001
    "A nullptr pointer was passed as a function argument",                      // 0x80000002
    kUnrecognised,                                                              // 0x80000003
    "Invalid module handle",                                                    // 0x80000004
    "Invalid module index",                                                     // 0x80000005
    "Invalid module configuration property index",                              // 0x80000006
    kUnrecognised,                                                              // 0x80000007
    "Invalid file extension",                                                   // 0x80000008
    "Failed to read module EEPROM",                                             // 0x80000009
    "Failed to set the module SPI flash data width",                            // 0x8000000A
    "Failed to program the SPI flash",                                          // 0x8000000B
    "Failed to read the SPI flash",                                             // 0x8000000C
    "Failed to erase the SPI flash",                                            // 0x8000000D
    "Invalid module serial number",                                             // 0x8000000E
    "Object not nullptr before creation",                                       // 0x8000000F
    "Illegal typecast",                                                         // 0x80000010
    "Invalid enumerator handle",                                                // 0x80000011
    kUnrecognised,                                                              // 0x80000012
    kUnrecognised,                                                              // 0x80000013
    "Failed to complete I2C read",                                              // 0x80000014
    "Failed to complete I2C write",                                             // 0x80000015
    kUnrecognised,                                                              // 0x80000016
    "Failed to program FPGA",                                                   // 0x80000017
    "Failed to boot FPGA",                                                      // 0x80000018
    "Boot from SPI flash timed out",                                            // 0x80000019
    "Failed to create Cypress FX3 channel",                                     // 0x8000001A
    "Failed to open Cypress FX3 channel",                                       // 0x8000001B
    "Failed to enumerate Cypress FX3 devices",                                  // 0x8000001C
    "Failed to get Cypress FX3 device count",                                   // 0x8000001D
    "Failed to configure Cypress FX3 device",                                   // 0x8000001E
    "Failed to close Cypress FX3 channel",                                      // 0x8000001F
    kUnrecognised,                                                              // 0x80000020
    kUnrecognised,                                                              // 0x80000021
    "Failed to create FTDI channel",                                            // 0x80000022
    "Failed to open FTDI channel",                                              // 0x80000023
    kUnrecognised,                                                              // 0x80000024
    "Failed to enumerate FTDI devices",                                         // 0x80000025
    "Failed to get FTDI device count",                                          // 0x80000026
    kUnrecognised,                                                              // 0x80000027
    "Failed to configure FTDI device",                                          // 0x80000028
    "Failed to close FTDI channel",                                             // 0x80000029
    kUnrecognised,                                                              // 0x8000002A
    "Failed to set FTDI GPIO pins",                                             // 0x8000002B
    "Failed to set FTDI device mode",                                           // 0x8000002C
    "Failed to read FTDI GPIO pins",                                            // 0x8000002D
    kUnrecognised,                                                              // 0x8000002E
    kUnrecognised,                                                              // 0x8000002F
    kUnrecognised,                                                              // 0x80000030
    kUnrecognised,                                                              // 0x80000031
    "The file is not an FX3 firmware image",                                    // 0x80000032
    kUnrecognised,                                                              // 0x80000033
    kUnrecognised,                                                              // 0x80000034
    "Maxim DS28CN01 EEPROM operation failed",                                   // 0x80000035
    "The module EEPROM is locked with another system's configuration",          // 0x80000036
    "Maxim DS28CN01 EEPROM write verification failed",                          // 0x80000037
    "EEPROM memory map / standard configuration data not loaded",               // 0x80000038
    kUnrecognised,                                                              // 0x80000039
    "Invalid product family index",                                             // 0x8000003A
    "Invalid product family name",                                              // 0x8000003B
    "Invalid product family code",                                              // 0x8000003C
    "Invalid standard module configuration",                                    // 0x8000003D
    kUnrecognised,                                                              // 0x8000003E
    "Mismatch between EEPROM memory map and standard configuration properties", // 0x8000003F
    "EEPROM type note set",                                                     // 0x80000040
    kUnrecognised,                                                              // 0x80000041
    "Failed to initialise SHA1 context",                                        // 0x80000042
};
// The last code, 0x42 above the base, is 66 in decimal, and counting from zero makes that 67 rows.
// The array takes its size from its rows, so a forgotten or doubled row stops the build here. Two
// swapped rows would still pass, which is why the code beside each row has to be kept in step by
// hand. A new text at the end needs this number and message changed too.
static_assert(std::size(kErrorTexts) == 67, "one text for each code from 0x80000000 to 0x80000042");
} // namespace

// Accepts any value and never returns null: a code without a text gets the unrecognised text, so
// the caller can print the result without checking it first.
const char* ErrorText(KIVLIB_RESULT code)
{
    // Success has no row in the table, so it has to be answered before the lookup.
    if (code == KIVLIB_SUCCESS)
        return "The operation completed successfully";
    // Codes compared as unsigned numbers: every positive value lies below the first error code.
    const std::uint32_t value = static_cast<std::uint32_t>(code);
    // Unsigned, because 0x80000000 does not fit a signed 32-bit integer and the subtraction below
    // must not be done in signed arithmetic.
    const std::uint32_t first = 0x80000000u;
    // Both ends are checked before the table is touched. For example, 0x80000019 leaves 0x19, row
    // 25, the boot timeout; 0x80000042 leaves 66, the last row; 0x80000043 leaves 67 and is turned
    // away. A small positive value such as 5 already fails the first test, and -1, which reads as
    // 0xFFFFFFFF, passes that one but leaves 0x7FFFFFFF, far past the end. Using std::size keeps
    // the limit right when the table grows.
    if (value < first || value - first >= std::size(kErrorTexts))
        return kUnrecognised;
    // The index lies between 0 and 66 here. It may still hit a gap, as 0x80000003 does, and then
    // yields the unrecognised text from the table itself.
    return kErrorTexts[value - first];
}
} // namespace KivLib
