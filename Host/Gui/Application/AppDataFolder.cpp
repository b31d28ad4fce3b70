/*
 * Takes the first source that gives a non-empty text, so a variable that is set but empty counts
 * as unset, and cleans the path.
 */
#include "AppDataFolder.h"

#include <QDir>
#include <QProcessEnvironment>

namespace KivGui
{
QString KivAppDataFolder()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString base = environment.value("APPDATA");
    if (base.isEmpty())
        base = environment.value("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return QDir::cleanPath(base + "/Velmorant/Kiv");
}
} // namespace KivGui
