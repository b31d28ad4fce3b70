#include "ViewsTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <utility>

CViewsTestSupport::CViewsTestSupport(QQmlEngine* engine, QString dataFolder, QString screenshotFolder)
    : QObject(engine), m_engine(engine), m_dataFolder(std::move(dataFolder)),
      m_screenshotFolder(std::move(screenshotFolder))
{
    QDir().mkpath(m_screenshotFolder);
}

void CViewsTestSupport::setContextProperty(const QString& name, const QVariant& value)
{
    m_engine->rootContext()->setContextProperty(name, value);
}

QString CViewsTestSupport::dataPath(const QString& name) const
{
    return m_dataFolder + "/" + name;
}

QString CViewsTestSupport::dataUrl(const QString& name) const
{
    return QUrl::fromLocalFile(dataPath(name)).toString();
}

bool CViewsTestSupport::writeFile(const QString& name, double sizeBytes)
{
    QFile file(dataPath(name));
    QDir().mkpath(QFileInfo(file).absolutePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("kiv", 3) == 3 &&
           file.resize(static_cast<qint64>(sizeBytes));
}

bool CViewsTestSupport::makeFolder(const QString& name)
{
    return QDir().mkpath(dataPath(name));
}

bool CViewsTestSupport::removeFile(const QString& name)
{
    return QFile::remove(dataPath(name));
}

QVariant CViewsTestSupport::storedValue(const QString& key) const
{
    QSettings settings;
    settings.sync();
    return settings.value(key);
}

QStringList CViewsTestSupport::storedKeys() const
{
    QSettings settings;
    settings.sync();
    return settings.allKeys();
}

void CViewsTestSupport::clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

QString CViewsTestSupport::screenshotPath(const QString& name) const
{
    return m_screenshotFolder + "/" + name + ".png";
}
