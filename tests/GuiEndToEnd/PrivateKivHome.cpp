/*
 * Seeds a temporary folder with a settings file, then redirects the process there through
 * environment variables.
 */
#include "PrivateKivHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

bool UsePrivateKivHome(const QTemporaryDir& home)
{
    // QFile creates no missing folders, so the path must exist before the open.
    if (!home.isValid() || !QDir(home.path()).mkpath("config/Velmorant"))
        return false;
    QFile settings(home.filePath("config/Velmorant/Kiv.conf"));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("[General]\nx=0\ny=0\n[Updates]\nFeedUrl=https://127.0.0.1:1/appcast.xml\n") < 0)
        return false;
    settings.close();
    // Reached only after the write succeeded, so a false return leaves the environment unchanged.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("APPDATA", home.filePath("appdata").toUtf8());
    return true;
}
