#include "WindowDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace
{
QQuickItem* FindItem(QQuickItem* under, const std::function<bool(QQuickItem*)>& matches)
{
    if (under == nullptr || !under->isVisible())
        return nullptr;
    if (matches(under))
        return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = FindItem(child, matches))
            return found;
    return nullptr;
}

bool IsTextShowing(QQuickItem* item, const QString& text)
{
    return QByteArray(item->metaObject()->className()).startsWith("QQuickText") &&
           item->property("text").toString() == text;
}

// Spins the event loop until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done())
    {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}
} // namespace

CWindowDriver::CWindowDriver(QQuickWindow& window, QString screenshotFolder)
    : m_window(window), m_screenshotFolder(std::move(screenshotFolder))
{
}

QQuickItem* CWindowDriver::Find(const char* objectName, QQuickItem* under, int timeoutMs)
{
    QQuickItem* found = nullptr;
    WaitUntil(
        [&] {
            found = FindItem(under != nullptr ? under : m_window.contentItem(),
                             [objectName](QQuickItem* item) { return item->objectName() == objectName; });
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

QQuickItem* CWindowDriver::FindText(const QString& text, QQuickItem* under, int timeoutMs)
{
    QQuickItem* found = nullptr;
    WaitUntil(
        [&] {
            found = FindItem(under != nullptr ? under : m_window.contentItem(),
                             [&text](QQuickItem* item) { return IsTextShowing(item, text); });
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

QPointF CWindowDriver::Centre(QQuickItem* item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

bool CWindowDriver::Click(QQuickItem* item)
{
    if (item == nullptr)
        return false;
    // While an operation or enumeration runs its overlay takes every click and what lies under it is
    // disabled; a person waits for it to go.
    if (auto* busy = m_window.findChild<QQuickItem*>("progressOverlay"))
        WaitUntil([busy] { return !busy->property("shown").toBool() && !busy->isVisible(); }, 60000);
    if (!item->isEnabled())
        return false;
    QQuickWindow* window = item->window();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(item).toPoint());
    QTest::qWait(20);
    return true;
}

bool CWindowDriver::Type(QQuickItem* field, const QString& text)
{
    if (!Click(field))
        return false;
    QTest::keyClick(&m_window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&m_window, Qt::Key_Delete);
    // Key by key, each with the text it types, as a keyboard sends it (any letter, not only ASCII).
    for (const QChar character : text)
    {
        const int key =
            character.unicode() < 0x80 ? int(character.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&m_window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&m_window, &release);
    }
    QTest::qWait(20);
    return true;
}

bool CWindowDriver::DropFile(QQuickItem* item, const QString& path)
{
    if (item == nullptr)
        return false;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = Centre(item).toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_window, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&m_window, &drop);
    QTest::qWait(20);
    return drop.isAccepted();
}

bool CWindowDriver::Choose(QQuickItem* comboBox, const QString& text)
{
    if (!Click(comboBox))
        return false;
    // The entries are in a pop-up window of their own.
    QQuickItem* entry = nullptr;
    WaitUntil(
        [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows())
            {
                auto* popup = qobject_cast<QQuickWindow*>(window);
                if (popup != nullptr && popup != &m_window && popup->isVisible())
                    entry = FindItem(popup->contentItem(),
                                     [&text](QQuickItem* item) { return IsTextShowing(item, text); });
                if (entry != nullptr)
                    return true;
            }
            return false;
        },
        10000);
    if (!Click(entry))
        return false;
    return WaitUntil([&] { return comboBox->property("currentText").toString() == text; }, 5000);
}

QQuickItem* CWindowDriver::OpenView(const QString& moduleFamily, const QString& actionTitle,
                                    const char* viewName)
{
    QQuickItem* moduleTable = Find("connectedModuleList");
    if (!Click(FindText(moduleFamily, moduleTable)))
        return nullptr;
    // The application publishes the module it opened and fills the action list for it; the first action's
    // view follows through a queued call, which the short waits let through before the next click.
    QQmlContext* context = qmlEngine(&m_window)->rootContext();
    if (!WaitUntil([&] { return context->contextProperty("currentModuleFamily").toString() == moduleFamily; },
                   10000))
        return nullptr;
    QTest::qWait(200);
    if (!Click(FindText(actionTitle, Find("actionsPanel"))))
        return nullptr;
    QTest::qWait(200);
    return Find(viewName, Find("pageLoader"));
}

CWindowDriver::Notification_t CWindowDriver::WaitForNotification(int timeoutMs)
{
    // The overlay is there from the start, transparent and hidden until a result comes.
    auto* overlay = m_window.findChild<QQuickItem*>("notificationOverlay");
    auto* caption = m_window.findChild<QQuickItem*>("notificationCaption");
    auto* message = m_window.findChild<QQuickItem*>("notificationMessage");
    if (overlay == nullptr || caption == nullptr || message == nullptr)
        return {};
    const bool shown = WaitUntil(
        [&] { return overlay->opacity() >= 1.0 && !caption->property("text").toString().isEmpty(); },
        timeoutMs);
    if (!shown)
        return {};
    return {caption->property("text").toString(), message->property("text").toString(),
            overlay->property("iconSource").toString()};
}

bool CWindowDriver::DismissNotification()
{
    auto* overlay = m_window.findChild<QQuickItem*>("notificationOverlay");
    if (overlay == nullptr || !Click(overlay->findChild<QQuickItem*>("dismissArea")))
        return false;
    return WaitUntil([overlay] { return !overlay->isVisible(); }, 5000);
}

bool CWindowDriver::Screenshot(const QString& name)
{
    QTest::qWait(300); // the fades of the overlays and the styles
    QDir().mkpath(m_screenshotFolder);
    const QImage image = m_window.grabWindow();
    return !image.isNull() && image.save(m_screenshotFolder + "/" + name + ".png");
}
