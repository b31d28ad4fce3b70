#pragma once
// Drives the Kiv window as a person does: finds its items by objectName or by the text they show, clicks
// them, types into fields, drops files on them, waits for what the window shows, and grabs the screen.
// Every wait is for something the window shows or has done, never for a time: it spins the event loop, so
// that the queued calls between the window, the application object and the worker thread go on meanwhile,
// and its bound only keeps a broken case from hanging.

#include <QPointF>
#include <QPointer>
#include <QSignalSpy>
#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

class CWindowDriver
{
public:
    // Made before the window first spins its event loop, so that it sees every view the application asks for.
    CWindowDriver(QQuickWindow& window, QString screenshotFolder);

    // Far beyond what any step takes on a loaded machine.
    static constexpr int kWaitBoundMs = 60000;

    QQuickWindow& Window() { return m_window; }

    // The first visible item of that objectName under `under` (the window when null), waited for; null
    // after the wait.
    QQuickItem* Find(const char* objectName, QQuickItem* under = nullptr, int timeoutMs = kWaitBoundMs);
    // The first visible text item under `under` that shows exactly `text`, waited for.
    QQuickItem* FindText(const QString& text, QQuickItem* under = nullptr, int timeoutMs = kWaitBoundMs);

    // A left click in the middle of the item, where the window shows it; false when the item is missing or
    // not enabled.
    bool Click(QQuickItem* item);
    // Clicks the field, selects all it holds, deletes it and types `text` key by key; false unless the field
    // took the focus and then shows `text`.
    bool Type(QQuickItem* field, const QString& text);
    // Drops a file on the item, as a file manager does: drag enter, move and drop with the file's URL.
    bool DropFile(QQuickItem* item, const QString& path);
    // Opens a combo box with a click and clicks the entry that shows `text` in its pop-up; the window has
    // the keyboard again afterwards.
    bool Choose(QQuickItem* comboBox, const QString& text);
    // Opens a menu of the menu bar and clicks its entry, each by its text as the window writes it ("&Help");
    // the window has the keyboard again afterwards.
    bool ChooseFromMenu(const QString& menuTitle, const QString& entry);

    // Selects a module in the connected-modules table by its family name, then an action by its title,
    // and gives that action's view (by objectName) once the right pane shows it, connected to the module.
    QQuickItem* OpenView(const QString& moduleFamily, const QString& actionTitle, const char* viewName);
    // The right pane has loaded every view the application asked for since the last click, the application
    // has connected the last of them to the module's channel, and the window lets it take input.
    bool WaitForRightPane();

    struct Notification_t
    {
        QString caption;
        QString message;
        QString iconSource;
    };
    // Waits for the result notification and gives what it shows; an empty caption after the wait.
    Notification_t WaitForNotification(int timeoutMs = kWaitBoundMs);
    // Clicks the notification away and waits until it has gone.
    bool DismissNotification();

    // The window as the screen shows it once it has come to rest, saved as <name>.png in the screenshot
    // folder.
    bool Screenshot(const QString& name);

private:
    // The entry that shows `text` in a pop-up window that is on the screen, and that pop-up; null when none.
    QQuickItem* PopupEntry(const QString& text, QPointer<QQuickWindow>& popup) const;
    // Opens the pop-up with a click on `opener` unless it is open, and clicks its entry that shows `text`;
    // true once the pop-up has closed after the click.
    bool ClickPopupEntry(QQuickItem* opener, const QString& text);
    QPointF Centre(QQuickItem* item) const;
    // `window` has drawn a frame since the call, so its lists and layouts stand where the last change put
    // them.
    bool WaitForFrame(QQuickWindow& window);
    // Every call queued on the GUI thread before this one has run.
    bool WaitForQueuedCalls();
    // The window has the keyboard focus, and the window system has nothing on its way that takes it.
    bool TakeKeyboardFocus();

    QQuickWindow& m_window;
    QString m_screenshotFolder;
    QSignalSpy m_viewsRequested;
    QSignalSpy m_viewsLoaded;
};

// Spins the event loop until `done` holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = CWindowDriver::kWaitBoundMs);
