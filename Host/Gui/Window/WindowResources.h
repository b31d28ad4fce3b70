#pragma once

namespace KivGui
{
// Makes the window's resource tree (QML, fonts, images) reachable under "qrc:///". A static library's
// resources are not registered on their own: the program and the tests call this once before loading QML.
void RegisterWindowResources();
} // namespace KivGui
