#pragma once
// The texts of the core library's status codes, as its C interface gives them to callers.

#include "KivLib.h"

namespace KivLib
{
// A constant text that lives as long as the library: the code's own text, or "Unrecognised error code".
const char* ErrorText(KIVLIB_RESULT code);
} // namespace KivLib
