#include "Views/ViewResources.h"

#include <QtCore/QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitViewResources()
{
    Q_INIT_RESOURCE(views);
}

namespace KivGui
{
void RegisterViewResources()
{
    InitViewResources();
}
} // namespace KivGui
