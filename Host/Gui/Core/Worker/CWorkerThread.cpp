#include "Gui/Worker/CWorkerThread.h"

CWorkerThread::~CWorkerThread()
{
    Stop();
}

void CWorkerThread::Start()
{
    start(QThread::InheritPriority);
}

void CWorkerThread::Stop()
{
    quit();
    wait();
}
