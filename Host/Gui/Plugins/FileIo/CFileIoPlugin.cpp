#include "Plugins/FileIo/CFileIoPlugin.h"

#include "Plugins/FileIo/CFileIoSingleton.h"

#include <QtQml>

namespace KivGui
{
namespace
{
QObject* CreateFileIoSingleton(QQmlEngine*, QJSEngine*)
{
    // No parent: the engine owns it.
    return new CFileIoSingleton();
}
} // namespace

void CFileIoPlugin::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<CFileIoSingleton>(uri, 1, 0, "FileIoSingleton", CreateFileIoSingleton);
}
} // namespace KivGui
