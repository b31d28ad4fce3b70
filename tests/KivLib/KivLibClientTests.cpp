// The core library as a host program sees it: its public header, alone and beside the lower libraries'
// headers in every order, in C and in C++, and its error texts.
#include <gtest/gtest.h>

#include <string>

#include "KivLib.h"

// Checks two promises of the public header: that its records have one binary layout however it is
// included, and that result codes have fixed texts. The functions declared here have C linkage and
// answer a field number with a size, offset or value, so builds in C and C++ can be called through
// one pointer type. The first test puts the same questions to each of them and compares the
// answers with a single list; the second looks up a table of codes.
extern "C"
{
    size_t kivLibLayoutC0(int field);
    size_t kivLibLayoutC1(int field);
    size_t kivLibLayoutC2(int field);
    size_t kivLibLayoutC3(int field);
    size_t kivLibLayoutC4(int field);
    size_t kivLibLayoutC5(int field);
    size_t kivLibLayoutC6(int field);
    // The digit stands for the same header order as in the C functions above: 0 is the header
    // alone, 1 to 6 are the six possible orders of three headers.
    size_t kivLibLayoutCxx0(int field);
    size_t kivLibLayoutCxx1(int field);
    size_t kivLibLayoutCxx2(int field);
    size_t kivLibLayoutCxx3(int field);
    size_t kivLibLayoutCxx4(int field);
    size_t kivLibLayoutCxx5(int field);
    size_t kivLibLayoutCxx6(int field);
}

namespace
{
// A field number is nothing but a position in the expected list, so a value added or moved there
// must be added or moved in each layout function too. Field 0, for example, must be 320, which is
// also the one size KivLib_GetModuleInfo accepts for its record; a build that laid the record out
// differently would be refused at run time.
TEST(KivLibHeader, RecordLayoutsAreTheSameInEveryLanguageAndOrder)
{
    // Sizes and offsets of the records, the GUID, the shared enumerations' values and the 32-bit types.
    const std::vector<size_t> expected = {320, 132, 136, 252, 128,       76,    72,
                                          129, 258, 72,  68,  16 + 0x16, 31211, 16};
    using Layout = size_t (*)(int);
    const std::vector<std::pair<const char*, Layout>> builds = {
        {"C, KivLib alone", kivLibLayoutC0},
        {"C, KivLib Pellix Zandrel", kivLibLayoutC1},
        {"C, KivLib Zandrel Pellix", kivLibLayoutC2},
        {"C, Pellix KivLib Zandrel", kivLibLayoutC3},
        {"C, Pellix Zandrel KivLib", kivLibLayoutC4},
        {"C, Zandrel KivLib Pellix", kivLibLayoutC5},
        {"C, Zandrel Pellix KivLib", kivLibLayoutC6},
        {"C++, KivLib alone", kivLibLayoutCxx0},
        {"C++, KivLib Pellix Zandrel", kivLibLayoutCxx1},
        {"C++, KivLib Zandrel Pellix", kivLibLayoutCxx2},
        {"C++, Pellix KivLib Zandrel", kivLibLayoutCxx3},
        {"C++, Pellix Zandrel KivLib", kivLibLayoutCxx4},
        {"C++, Zandrel KivLib Pellix", kivLibLayoutCxx5},
        {"C++, Zandrel Pellix KivLib", kivLibLayoutCxx6},
    };
    // Runs through 14 builds with 14 fields each and does not stop at a difference, so one run
    // shows whether a single header order is affected or a whole language.
    for (const auto& [name, layout] : builds)
        for (std::size_t field = 0; field < expected.size(); ++field)
            EXPECT_EQ(expected[field], layout(static_cast<int>(field))) << name << ", field " << field;
}

TEST(KivLibErrorString, EveryCodeHasItsText)
{
    // The library answers with this text, and not with null, for a code it has no text for.
    // Several named codes in the table get it as well, so a caller cannot take it as proof that
    // the number is unknown to the header.
    const std::string unrecognised = "Unrecognised error code";
    const std::vector<std::pair<KIVLIB_RESULT, std::string>> cases = {
        {KIVLIB_SUCCESS, "The operation completed successfully"},
        // Arguments and handles.
        {KIVLIB_ERROR_FILE_NOT_FOUND, "The specified file could not be found"},
        {KIVLIB_ERROR_INVALID_ARGUMENT, "An invalid argument was specified"},
        {KIVLIB_ERROR_NULL_POINTER, "A nullptr pointer was passed as a function argument"},
        {KIVLIB_ERROR_NOT_SUPPORTED, unrecognised},
        {KIVLIB_ERROR_INVALID_MODULE_HANDLE, "Invalid module handle"},
        {KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE, "Invalid enumerator handle"},
        // Module operations.
        {KIVLIB_ERROR_UNSUPPORTED_FPGA_VENDOR, unrecognised},
        {KIVLIB_ERROR_PROGRAM_FLASH, "Failed to program the SPI flash"},
        {KIVLIB_ERROR_ERASE_FLASH, "Failed to erase the SPI flash"},
        {KIVLIB_ERROR_FILE_WRITE, unrecognised},
        {KIVLIB_ERROR_I2C_WRITE, "Failed to complete I2C write"},
        {KIVLIB_ERROR_JTAG_SCAN, unrecognised},
        {KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT, "Boot from SPI flash timed out"},
        // FX3 and FTDI.
        {KIVLIB_ERROR_FX3_CREATE_CHANNEL, "Failed to create Cypress FX3 channel"},
        {KIVLIB_ERROR_FX3_CLOSE_CHANNEL, "Failed to close Cypress FX3 channel"},
        {KIVLIB_ERROR_FX3_PROGRAM_FLASH, unrecognised},
        {KIVLIB_ERROR_NOT_FX3_FIRMWARE_IMAGE, "The file is not an FX3 firmware image"},
        {KIVLIB_ERROR_FTDI_CREATE_CHANNEL, "Failed to create FTDI channel"},
        {KIVLIB_ERROR_FTDI_COM_PORT, unrecognised},
        {KIVLIB_ERROR_FTDI_READ_GPIO, "Failed to read FTDI GPIO pins"},
        {KIVLIB_ERROR_FTDI_CYCLE_PORT, unrecognised},
        {KIVLIB_ERROR_NOT_FTDI_CHANNEL, unrecognised},
        // EEPROM and XML data.
        {KIVLIB_ERROR_DS28CN01_OPERATION, "Maxim DS28CN01 EEPROM operation failed"},
        {KIVLIB_ERROR_DS28CN01_WRITE_VERIFY, "Maxim DS28CN01 EEPROM write verification failed"},
        {KIVLIB_ERROR_XML_DATA_NOT_LOADED, "EEPROM memory map / standard configuration data not loaded"},
        {KIVLIB_ERROR_XML_PARSE, unrecognised},
        {KIVLIB_ERROR_CONFIGURATION_MISMATCH,
         "Mismatch between EEPROM memory map and standard configuration properties"},
        {KIVLIB_ERROR_EEPROM_TYPE_NOT_SET, "EEPROM type note set"},
        {KIVLIB_ERROR_SHA1_INITIALISE, "Failed to initialise SHA1 context"},
        {KIVLIB_ERROR_EEPROM_FOREIGN_CONFIGURATION,
         "The module EEPROM is locked with another system's configuration"},
        // The driver's codes past the table, and values outside the error range.
        {KIVLIB_ERROR_ATSHA204A_NOT_INITIALISED, unrecognised},
        {KIVLIB_ERROR_ATSHA204A_SLOT_NUMBER, unrecognised},
        {static_cast<KIVLIB_RESULT>(0x80000100u), unrecognised},
        {static_cast<KIVLIB_RESULT>(0xFFFFFFFFu), unrecognised},
        {1, unrecognised},
        {0x7FFFFFFF, unrecognised},
    };
    // The null check must stop the test, since the comparison after it reads the characters. That
    // comparison is by content, because the expected side is a std::string; two plain pointers
    // would be compared by address.
    for (const auto& [code, text] : cases)
    {
        const char* found = KivLib_GetErrorString(code);
        ASSERT_NE(nullptr, found) << std::hex << code;
        EXPECT_EQ(text, found) << std::hex << code;
    }
}
} // namespace
