#pragma once

namespace KivGuiViews
{
// Registers the views' QML files under qrc:///views/. The resources sit in a static library, whose
// registration a linker drops unless the program calls this once before it loads a view.
void RegisterViewResources();
} // namespace KivGuiViews
