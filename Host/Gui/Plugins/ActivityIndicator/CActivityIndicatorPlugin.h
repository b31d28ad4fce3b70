#pragma once

#include <QQmlExtensionPlugin>

namespace KivGui
{
// The painted busy indicator as the QML type ActivityIndicator.
class CActivityIndicatorPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    static constexpr const char* kUri = "com.velmorant.qmlcomponents.activityindicator";

    void registerTypes(const char* uri) override;
};
} // namespace KivGui
