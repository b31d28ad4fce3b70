/*
 * Links both static plug-ins in and registers their resources from outside any namespace, as
 * Q_INIT_RESOURCE requires.
 */
#include "Plugins/QmlPlugins.h"

#include <QtPlugin>

Q_IMPORT_PLUGIN(CActivityIndicatorPlugin)
Q_IMPORT_PLUGIN(CFileIoPlugin)

static void InitPluginResources()
{
    Q_INIT_RESOURCE(KivPlugins);
}

namespace KivGui
{
void ImportQmlPlugins()
{
    InitPluginResources();
}
} // namespace KivGui
