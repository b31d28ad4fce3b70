#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

class QQmlEngine;
class QQuickItem;

// What the QML cases of the views need from outside QML: the context properties the application object
// sets, files to choose, the stored settings and a place for screenshots.
class CViewsTestSupport : public QObject
{
    Q_OBJECT
public:
    CViewsTestSupport(QQmlEngine* engine, QString dataFolder, QString screenshotFolder);

    Q_INVOKABLE void setContextProperty(const QString& name, const QVariant& value);
    Q_INVOKABLE QString dataPath(const QString& name) const;
    Q_INVOKABLE QString dataUrl(const QString& name) const;
    // Writes a file of the given size (sparse, so that sizes of several GiB cost nothing); false on failure.
    Q_INVOKABLE bool writeFile(const QString& name, double sizeBytes);
    Q_INVOKABLE bool makeFolder(const QString& name);
    Q_INVOKABLE bool removeFile(const QString& name);
    Q_INVOKABLE QVariant storedValue(const QString& key) const;
    Q_INVOKABLE QStringList storedKeys() const;
    Q_INVOKABLE void clearSettings();
    // Saves the item as its window shows it once the styles' short fades have ended: the window draws frame
    // after frame until one shows the same picture as the frame before it.
    Q_INVOKABLE bool saveSettledScreenshot(QQuickItem* item, const QString& name) const;

private:
    QQmlEngine* m_engine;
    QString m_dataFolder;
    QString m_screenshotFolder;
};
