/*
 * Registers the window's resources through a global helper, because Q_INIT_RESOURCE fails inside a
 * namespace.
 */
#include "Window/WindowResources.h"

#include <QtGlobal>

static void InitWindowResources()
{
    Q_INIT_RESOURCE(KivWindow);
}

namespace KivGui
{
void RegisterWindowResources()
{
    InitWindowResources();
}
} // namespace KivGui
