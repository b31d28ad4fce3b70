#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace KivGui
{
// SIGTERM (a session manager at logout), SIGHUP (the terminal went away) and SIGINT (Ctrl+C in it) ask Kiv to
// quit as the window's quit does, so that a running operation is not cut off half-way and Kiv ends as it
// always does. Signals that arrive together (within a quarter of a second of the first), on whichever
// threads, are one request: a service manager sends SIGTERM and SIGHUP back to back. One that arrives once
// the request has been logged, like SIGKILL, still ends Kiv at once. One object per process; the signals act
// as before once it is gone.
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
    // it; `signalName` is e.g. "SIGTERM". From here on a further signal ends Kiv at once: the receiver logs
    // the request right away.
    void QuitRequested(QString signalName);

private:
    void OnSignalArrived();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
} // namespace KivGui
