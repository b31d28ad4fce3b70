#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace KivGui
{
// SIGTERM (a session manager at logout), SIGHUP (the terminal went away) and SIGINT (Ctrl+C in it) ask Kiv to
// quit as the window's quit does, so that a running operation is not cut off half-way and Kiv ends as it
// always does. Signals that arrive within a quarter of a second of the first, on whichever threads, are one
// request: a service manager sends SIGTERM and SIGHUP back to back. One that arrives later is sent on purpose
// and ends Kiv at once, like SIGKILL, but through the end that logs the operation it cuts off and removes the
// single-instance lock. One object per process; the signals act as before once it is gone.
class CQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CQuitSignals(QObject* parent = nullptr);
    ~CQuitSignals() override;

    // False when the signals could not be taken over; they then end Kiv at once, as before.
    bool IsInstalled() const { return m_installed; }

signals:
    // On the thread that made this object, once, for the first of the signals, a quarter of a second after
    // it arrived; `signalName` is e.g. "SIGTERM". From then on a further signal ends Kiv at once: the
    // receiver logs the request right away.
    void QuitRequested(QString signalName);

private:
    void OnSignalArrived();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Waits for a signal sent after the first and ends Kiv. Not the GUI thread, which may be busy for
    // seconds, and not the signal handler, which may not log.
    std::thread m_ender;
};
} // namespace KivGui
