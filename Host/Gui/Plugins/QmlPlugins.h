#pragma once

namespace KivGui
{
// Makes the window's own QML modules importable by their URIs: the plug-ins are linked into the program,
// and their module definitions sit in the resources where the engine looks for imports.
void ImportQmlPlugins();
} // namespace KivGui
