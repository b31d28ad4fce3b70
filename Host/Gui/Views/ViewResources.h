#pragma once

namespace KivGui
{
// Makes the views' QML reachable under "qrc:///views/". A static library's resources are not registered on
// their own: the program and the tests call this once before loading a view.
void RegisterViewResources();
} // namespace KivGui
