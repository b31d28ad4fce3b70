/*
 * Offers the indicator to QML as version 1.0 under the URI that the engine passes in.
 */
#include "Plugins/ActivityIndicator/CActivityIndicatorPlugin.h"

#include "Plugins/ActivityIndicator/CActivityIndicator.h"

#include <QtQml>

namespace KivGui
{
void CActivityIndicatorPlugin::registerTypes(const char* uri)
{
    qmlRegisterType<CActivityIndicator>(uri, 1, 0, "ActivityIndicator");
}
} // namespace KivGui
