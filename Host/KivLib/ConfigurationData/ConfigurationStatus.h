#pragma once
// The core-library status codes that the configuration data answers with.

#include "KivLib/ConfigurationData/ConfigurationRecords.h"

namespace ConfigurationStatus
{
constexpr KIVLIB_RESULT kSuccess = 0;
constexpr KIVLIB_RESULT kFileNotFound = static_cast<KIVLIB_RESULT>(0x80000000u);
constexpr KIVLIB_RESULT kInvalidPropertyIndex = static_cast<KIVLIB_RESULT>(0x80000006u);
constexpr KIVLIB_RESULT kInvalidFileExtension = static_cast<KIVLIB_RESULT>(0x80000008u);
// The code for a file the library failed to write; the constant files use it too.
constexpr KIVLIB_RESULT kFileWriteFailed = static_cast<KIVLIB_RESULT>(0x80000013u);
constexpr KIVLIB_RESULT kXmlDataNotLoaded = static_cast<KIVLIB_RESULT>(0x80000038u);
constexpr KIVLIB_RESULT kXmlParseError = static_cast<KIVLIB_RESULT>(0x80000039u);
constexpr KIVLIB_RESULT kInvalidProductFamilyIndex = static_cast<KIVLIB_RESULT>(0x8000003Au);
constexpr KIVLIB_RESULT kInvalidProductFamilyName = static_cast<KIVLIB_RESULT>(0x8000003Bu);
constexpr KIVLIB_RESULT kInvalidProductFamilyCode = static_cast<KIVLIB_RESULT>(0x8000003Cu);
constexpr KIVLIB_RESULT kInvalidStandardConfiguration = static_cast<KIVLIB_RESULT>(0x8000003Du);
constexpr KIVLIB_RESULT kInvalidStandardConfigurationIndex = static_cast<KIVLIB_RESULT>(0x8000003Eu);
constexpr KIVLIB_RESULT kStandardConfigurationMismatch = static_cast<KIVLIB_RESULT>(0x8000003Fu);
} // namespace ConfigurationStatus
