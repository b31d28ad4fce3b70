#include "WindowDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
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
    // Labels of the window's own types derive from the text item; the menu bar and its menus are drawn by
    // the platform style, with the texts as the window writes them ("&Help").
    return (item->inherits("QQuickText") || item->inherits("QQuickStyleItem1")) &&
           item->property("text").toString() == text;
}
} // namespace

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

CWindowDriver::CWindowDriver(QQuickWindow& window, QString screenshotFolder)
    : m_window(window), m_screenshotFolder(std::move(screenshotFolder)),
      m_viewsRequested(QCoreApplication::instance(), SIGNAL(SetRightPaneSource(QVariant))),
      m_viewsLoaded(&window, SIGNAL(actionAreaLoaded()))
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

bool CWindowDriver::WaitForFrame(QQuickWindow& window)
{
    // Items are polished (lists laid out, layouts placed) just before each frame, on the GUI thread.
    int frames = 0;
    QObject counter;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &counter, [&frames] { ++frames; });
    window.update();
    return WaitUntil([&frames] { return frames > 0; }, kWaitBoundMs);
}

bool CWindowDriver::WaitForQueuedCalls()
{
    // Calls queued on one thread run in the order they were queued, so this one runs after all the others.
    bool reached = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return WaitUntil([&reached] { return reached; }, kWaitBoundMs);
}

bool CWindowDriver::WaitForRightPane()
{
    // A click reaches the application through a queued call; the view the application then asks for reaches
    // the window through another; the window's word that the view has loaded reaches the application, which
    // connects the view to the channel, through a third, and its answer that lets the view take input reaches
    // the window through a fourth.
    return WaitForQueuedCalls() &&
           WaitUntil([this] { return m_viewsLoaded.count() >= m_viewsRequested.count(); }, kWaitBoundMs) &&
           WaitUntil([this] { return m_window.property("viewConnected").toBool(); }, kWaitBoundMs);
}

bool CWindowDriver::TakeKeyboardFocus()
{
    // A combo box's pop-up takes the keyboard focus while it is open. With no window manager on the test
    // display the focus goes to no window when the pop-up closes, and the window system reports that a
    // while later, taking the focus from whatever field has been clicked since. The window asks for the
    // focus back, as a window manager would give it, and the round trip to the window system brings in
    // every focus change on its way before the answer.
    m_window.requestActivate();
    QGuiApplication::sync();
    return QTest::qWaitForWindowActive(&m_window, kWaitBoundMs);
}

bool CWindowDriver::Click(QQuickItem* clicked)
{
    // The waits below let the window run, which may replace the item.
    QPointer<QQuickItem> item = clicked;
    if (item == nullptr)
        return false;
    // While an operation or enumeration runs its overlay takes every click and what lies under it is
    // disabled; a person waits for it to go.
    if (auto* busy = m_window.findChild<QQuickItem*>("progressOverlay"))
        if (!WaitUntil([busy] { return !busy->property("shown").toBool() && !busy->isVisible(); },
                       kWaitBoundMs))
            return false;
    // A person clicks where the window shows the item, not where a pending layout is about to move it: in a
    // combo box's pop-up too, which is a window of its own.
    QPointer<QQuickWindow> window = item != nullptr ? item->window() : nullptr;
    if (window == nullptr || !WaitForFrame(*window) || item == nullptr || !item->isEnabled())
        return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, Centre(item).toPoint());
    return true;
}

bool CWindowDriver::Type(QQuickItem* field, const QString& text)
{
    if (!Click(field) || !WaitUntil([field] { return field->hasActiveFocus(); }, kWaitBoundMs))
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
    return WaitUntil([field, &text] { return field->property("text").toString() == text; }, kWaitBoundMs);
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
    return drop.isAccepted();
}

QQuickItem* CWindowDriver::PopupEntry(const QString& text, QPointer<QQuickWindow>& popup) const
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
    {
        auto* candidate = qobject_cast<QQuickWindow*>(window);
        if (candidate == nullptr || candidate == &m_window || !candidate->isExposed())
            continue;
        if (QQuickItem* entry = FindItem(candidate->contentItem(),
                                         [&text](QQuickItem* item) { return IsTextShowing(item, text); }))
        {
            popup = candidate;
            return entry;
        }
    }
    return nullptr;
}

bool CWindowDriver::ClickPopupEntry(QQuickItem* opener, const QString& text)
{
    // The entries are in a pop-up window of their own, which makes them again while it opens: an entry is
    // clicked once the pop-up has drawn a frame with that same entry in it.
    QPointer<QQuickWindow> popup;
    QPointer<QQuickItem> entry = PopupEntry(text, popup);
    if (entry == nullptr &&
        (!Click(opener) || !WaitUntil([&] { return (entry = PopupEntry(text, popup)) != nullptr; })))
        return false;
    for (QQuickItem* drawn = nullptr; popup != nullptr && entry != drawn;)
    {
        drawn = entry;
        if (!WaitForFrame(*popup))
            return false;
        entry = PopupEntry(text, popup);
    }
    if (entry == nullptr || !Click(entry))
        return false;
    return WaitUntil([&] { return popup == nullptr || !popup->isVisible(); }) && WaitForQueuedCalls();
}

bool CWindowDriver::Choose(QQuickItem* comboBox, const QString& text)
{
    // A click that missed closes the pop-up without a choice, and a person then opens it and clicks again.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (ClickPopupEntry(comboBox, text) && comboBox->property("currentText").toString() == text)
            return TakeKeyboardFocus();
    return false;
}

bool CWindowDriver::ChooseFromMenu(const QString& menuTitle, const QString& entry)
{
    return ClickPopupEntry(FindText(menuTitle), entry) && TakeKeyboardFocus();
}

QQuickItem* CWindowDriver::OpenView(const QString& moduleFamily, const QString& actionTitle,
                                    const char* viewName)
{
    QQuickItem* moduleTable = Find("connectedModuleList");
    if (!Click(FindText(moduleFamily, moduleTable)) || !WaitForRightPane())
        return nullptr;
    // The application has published the module it opened, filled the action list for it and shown the first
    // action's view, so the action clicked next is this module's and no view is on its way to replace the one
    // it asks for.
    QQmlContext* context = qmlEngine(&m_window)->rootContext();
    if (context->contextProperty("currentModuleFamily").toString() != moduleFamily)
        return nullptr;
    if (!Click(FindText(actionTitle, Find("actionsPanel"))) || !WaitForRightPane())
        return nullptr;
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
    return WaitUntil([overlay] { return !overlay->isVisible(); }, kWaitBoundMs);
}

bool CWindowDriver::Screenshot(const QString& name)
{
    QDir().mkpath(m_screenshotFolder);
    // The overlays' and the styles' fades have ended once a new frame shows the same picture as the frame
    // before it. A turning busy indicator never lets the window come to rest: after frames enough for every
    // fade it is saved as it stands. Each turn here waits for a frame and grabs the whole window, at least
    // some 10 ms together, so sixty of them outlast the window's 200 ms fades.
    constexpr int kFramesForTheFades = 60;
    QImage picture = m_window.grabWindow();
    for (int frame = 0; frame < kFramesForTheFades && !picture.isNull(); ++frame)
    {
        if (!WaitForFrame(m_window))
            return false;
        QImage next = m_window.grabWindow();
        if (next == picture)
            break;
        picture = std::move(next);
    }
    return !picture.isNull() && picture.save(m_screenshotFolder + "/" + name + ".png");
}
