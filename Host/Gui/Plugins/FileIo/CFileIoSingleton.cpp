#include "Plugins/FileIo/CFileIoSingleton.h"

#include <QDir>
#include <QFileInfo>

namespace KivGui
{
namespace
{
QFileInfo InfoOf(const QString& path)
{
    return QFileInfo(QDir::toNativeSeparators(path));
}
} // namespace

bool CFileIoSingleton::doesFileExist(const QString& filePath) const
{
    const QFileInfo info = InfoOf(filePath);
    return info.exists() && info.isFile();
}

qint64 CFileIoSingleton::getFileSizeBytes(const QString& filePath) const
{
    return doesFileExist(filePath) ? InfoOf(filePath).size() : 0;
}

bool CFileIoSingleton::doesDirectoryExist(const QString& directoryPath) const
{
    // An empty path names nothing; taken as relative it would stand for the working folder's parent.
    if (directoryPath.isEmpty())
        return false;
    return QFileInfo(InfoOf(directoryPath).absolutePath()).isDir();
}

bool CFileIoSingleton::isDirectory(const QString& directoryPath) const
{
    const QFileInfo info = InfoOf(directoryPath);
    return info.exists() && info.isDir();
}
} // namespace KivGui
