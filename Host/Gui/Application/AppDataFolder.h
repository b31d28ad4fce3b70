#pragma once

#include <QString>

namespace KivGui
{
// The per-user folder of the maker's programs' data: $APPDATA when set, else $XDG_DATA_HOME, else
// ~/.local/share; "<that>/Velmorant/Kiv".
QString KivAppDataFolder();
} // namespace KivGui
