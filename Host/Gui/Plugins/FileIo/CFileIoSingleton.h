#pragma once

#include <QQuickItem>
#include <QString>

namespace KivGui
{
// File-system questions that the window's QML asks about paths the user typed or picked.
class CFileIoSingleton : public QQuickItem
{
    Q_OBJECT

public:
    explicit CFileIoSingleton(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

    Q_INVOKABLE bool doesFileExist(const QString& filePath) const;
    // 64 bits: an image of 2 GiB or more shows its true size.
    Q_INVOKABLE qint64 getFileSizeBytes(const QString& filePath) const;
    // Whether the folder that would hold the path's last element exists; the element itself need not.
    Q_INVOKABLE bool doesDirectoryExist(const QString& directoryPath) const;
    Q_INVOKABLE bool isDirectory(const QString& directoryPath) const;
};
} // namespace KivGui
