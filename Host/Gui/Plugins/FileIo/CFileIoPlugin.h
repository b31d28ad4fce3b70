#pragma once

#include <QQmlExtensionPlugin>

namespace KivGui
{
// The file-system questions as the QML singleton FileIoSingleton.
class CFileIoPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    static constexpr const char* kUri = "com.velmorant.qmlcomponents.fileio";

    void registerTypes(const char* uri) override;
};
} // namespace KivGui
