#pragma once
// The sanitizer build's leak report at exit names the system libraries it cannot blame on us; see the
// source for which and why.

namespace KivGui
{
// Keeps every library loaded now in the process until it ends, so that the leak report at exit can tell
// which library an allocation came from.
void KeepSystemLibrariesLoaded();
} // namespace KivGui
