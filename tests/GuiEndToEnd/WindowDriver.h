#pragma once
// Drives the Kiv window as a person does: finds its items by objectName or by the text they show, clicks
// them, types into fields, drops files on them, waits for what the window shows, and grabs the screen.
// Every wait spins the event loop, so that the queued calls between the window, the application object
// and the worker thread go on meanwhile.

#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;

class CWindowDriver
{
public:
    CWindowDriver(QQuickWindow& window, QString screenshotFolder);

    QQuickWindow& Window() { return m_window; }

    // The first visible item of that objectName under `under` (the window when null), waited for; null
    // after the wait.
    QQuickItem* Find(const char* objectName, QQuickItem* under = nullptr, int timeoutMs = 10000);
    // The first visible text item under `under` that shows exactly `text`, waited for.
    QQuickItem* FindText(const QString& text, QQuickItem* under = nullptr, int timeoutMs = 10000);

    // A left click in the middle of the item; false when the item is missing or not enabled.
    bool Click(QQuickItem* item);
    // Clicks the field, selects all it holds, deletes it and types `text` key by key.
    bool Type(QQuickItem* field, const QString& text);
    // Drops a file on the item, as a file manager does: drag enter, move and drop with the file's URL.
    bool DropFile(QQuickItem* item, const QString& path);
    // Opens a combo box with a click and clicks the entry that shows `text` in its pop-up.
    bool Choose(QQuickItem* comboBox, const QString& text);

    // Selects a module in the connected-modules table by its family name, then an action by its title,
    // and waits for that action's view (by objectName) in the right pane.
    QQuickItem* OpenView(const QString& moduleFamily, const QString& actionTitle, const char* viewName);

    struct Notification_t
    {
        QString caption;
        QString message;
        QString iconSource;
    };
    // Waits for the result notification and gives what it shows; an empty caption after the wait.
    Notification_t WaitForNotification(int timeoutMs = 60000);
    // Clicks the notification away and waits until it has gone.
    bool DismissNotification();

    // The window as the screen shows it, saved as <name>.png in the screenshot folder.
    bool Screenshot(const QString& name);

private:
    QPointF Centre(QQuickItem* item) const;

    QQuickWindow& m_window;
    QString m_screenshotFolder;
};
