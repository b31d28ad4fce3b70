#pragma once
// Writes the memory map as C source for module firmware: family codes and standard addresses, and for each
// family a block, selected by TARGET_MODULE, with its module name, its property table and the value-key
// tables of its keyed properties.

#include <string>

#include "KivLib/ConfigurationData/ConfigurationRecords.h"
#include "EepromMemoryMaps.hxx"

class CConstantFileGenerator
{
public:
    struct Files_t
    {
        std::string constantsHeader; // ModuleConfigConstants.h
        std::string constantsSource; // ModuleConfigConstants.c
        std::string valueKeysSource; // ModuleConfigValueKeys.c
        std::string targetHeader;    // TargetModuleConfig.h
    };

    // Builds the text of the four files. 0x80000039 for a vendor or module type that is not accepted, or a
    // family or property name from which no C identifier can be made. Throws Common::BadConversionA for a
    // Code or Address that is no 32-bit number.
    static KIVLIB_RESULT Build(const EepromMemoryMapsXml::EEPROMMemoryMap& memoryMap, Files_t& files);

    // Writes the four files into the folder (the current working folder when empty), each replaced whole.
    // 0x80000013 when a file cannot be written completely.
    static KIVLIB_RESULT Write(const Files_t& files, const std::string& folder);

    // A C string literal of the text: quotes, backslashes, question marks and control bytes escaped.
    static std::string StringLiteral(const std::string& text);
    // FAM: "+" removed, upper case, blanks to "_".
    static std::string FamilyIdentifier(const std::string& familyName);
    // PROP: upper case, blanks, "-" and "." to "_", "(" and ")" removed.
    static std::string PropertyIdentifier(const std::string& description);
};
