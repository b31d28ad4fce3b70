#pragma once
// Program folder, existence and extension checks.

#include <string>

namespace Common
{
// The folder of the running program, without a trailing '/'.
std::string GetExecutableFolderPath();

// True when the path names an existing file or folder; a path that cannot be examined counts as missing.
bool fileExists(const std::string& path);

// The extension of the last path component from its last dot, as spelled (".xml", ".XML", empty without a
// dot); "File not found" when the path does not exist. Callers compare it case-sensitively.
std::string getFileExtensionA(const std::string& path);
} // namespace Common
