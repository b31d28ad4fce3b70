#pragma once
// The one thread that runs the enumerator and the module channels. It is stopped before it is destroyed:
// the operation it runs finishes, its event loop ends, and only then does the thread object go.
//
// A process may also end while the thread still runs, when something calls exit() (the display's connection
// is lost, say). What the thread uses is then still there, but the rest of the process is not torn down under
// it: Kiv logs the operation that was interrupted, if any, and ends at once with the status exit() was given.

#include <QThread>

class CWorkerThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;
    ~CWorkerThread() override;

    void Start();
    // Ends the event loop after the running call and waits for the thread to finish.
    void Stop();

private:
    bool m_started = false;
};
