#pragma once
// The one thread that runs the enumerator and the module channels. It is stopped before it is destroyed:
// the operation it runs finishes, its event loop ends, and only then does the thread object go.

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
};
