/*
 * Gives QML cases access to the engine's root context, a data folder, the stored settings and
 * window pictures. File names are relative to the data folder, and dataPath() turns them into full
 * paths for the other file methods. Settings are opened afresh in each call and synced, so that a
 * case sees what is stored rather than a stale copy. Failures come back as false for the case to
 * check.
 */
#include "ViewsTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QTest>

#include <utility>

CViewsTestSupport::CViewsTestSupport(QQmlEngine* engine, QString dataFolder, QString screenshotFolder)
    : QObject(engine), m_engine(engine), m_dataFolder(std::move(dataFolder)),
      m_screenshotFolder(std::move(screenshotFolder))
{
    QDir().mkpath(m_screenshotFolder);
}

void CViewsTestSupport::setContextProperty(const QString& name, const QVariant& value)
{
    // The value stays in the root context for later cases on the same engine.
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
    // The size is applied last: 10 gives "kiv" and seven zero bytes, while 0 cuts the file back to
    // empty.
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
    // A key that is not stored gives an invalid QVariant.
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

bool CViewsTestSupport::saveSettledScreenshot(QQuickItem* item, const QString& name) const
{
    QQuickWindow* window = item != nullptr ? item->window() : nullptr;
    if (window == nullptr)
        return false;
    // Rounds outwards to whole pixels: x 10.4 with width 20.2 becomes 10 to 31.
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    QImage picture = window->grabWindow().copy(area);
    // A bound on the frames only keeps a view that never comes to rest from hanging the case.
    for (int frame = 0; frame < 1000; ++frame)
    {
        // Animations advance and items are polished once per frame, on this thread.
        bool drawn = false;
        // Declared after the flag, so it is destroyed first and takes the connection with it
        // before the flag goes.
        QObject frameWatch;
        QObject::connect(window, &QQuickWindow::afterAnimating, &frameWatch, [&drawn] { drawn = true; });
        // A window at rest draws nothing by itself; without this request the wait below would run
        // out.
        window->update();
        if (!QTest::qWaitFor([&drawn] { return drawn; }, 60000))
            return false;
        QImage next = window->grabWindow().copy(area);
        // Pictures A, B, B end the loop at its second frame.
        if (next == picture)
            return picture.save(m_screenshotFolder + "/" + name + ".png");
        picture = std::move(next);
    }
    return false;
}
