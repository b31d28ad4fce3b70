#pragma once
// The core-library status codes that the configuration data answers with.

#include "KivLib/ConfigurationData/ConfigurationRecords.h"

namespace ConfigurationStatus
{
constexpr KIVLIB_RESULT Success = 0;
constexpr KIVLIB_RESULT FileNotFound = static_cast<KIVLIB_RESULT>(0x80000000u);
constexpr KIVLIB_RESULT InvalidPropertyIndex = static_cast<KIVLIB_RESULT>(0x80000006u);
constexpr KIVLIB_RESULT InvalidFileExtension = static_cast<KIVLIB_RESULT>(0x80000008u);
// The code for a file the library failed to write; the constant files use it too.
constexpr KIVLIB_RESULT FileWriteFailed = static_cast<KIVLIB_RESULT>(0x80000013u);
constexpr KIVLIB_RESULT XmlDataNotLoaded = static_cast<KIVLIB_RESULT>(0x80000038u);
constexpr KIVLIB_RESULT XmlParseError = static_cast<KIVLIB_RESULT>(0x80000039u);
constexpr KIVLIB_RESULT InvalidProductFamilyIndex = static_cast<KIVLIB_RESULT>(0x8000003Au);
constexpr KIVLIB_RESULT InvalidProductFamilyName = static_cast<KIVLIB_RESULT>(0x8000003Bu);
constexpr KIVLIB_RESULT InvalidProductFamilyCode = static_cast<KIVLIB_RESULT>(0x8000003Cu);
constexpr KIVLIB_RESULT InvalidStandardConfiguration = static_cast<KIVLIB_RESULT>(0x8000003Du);
constexpr KIVLIB_RESULT InvalidStandardConfigurationIndex = static_cast<KIVLIB_RESULT>(0x8000003Eu);
constexpr KIVLIB_RESULT StandardConfigurationMismatch = static_cast<KIVLIB_RESULT>(0x8000003Fu);
} // namespace ConfigurationStatus
