#include "Gui/Actions/ViewConnections.h"

#include "Gui/Worker/CModuleChannel.h"

#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace ViewConnections
{
namespace
{
using SignalSlot = std::pair<const char*, const char*>;

// The channel a view was last connected to, kept on the view itself.
const char* const kConnectedChannelProperty = "kivConnectedModuleChannel";

// The root window's method that a request reaches on the GUI thread.
const char* const kRequestMethod = "operationRequested()";

// Signal and slot signatures in the form QObject::connect takes them by text ("2..." and "1...").
void Connect(QObject* rootWindow, QObject* moduleChannel, const char* viewName,
             std::initializer_list<SignalSlot> connections)
{
    if (rootWindow == nullptr || qobject_cast<CModuleChannel*>(moduleChannel) == nullptr)
        return;
    QObject* view = rootWindow->objectName() == QLatin1String(viewName)
                        ? rootWindow
                        : rootWindow->findChild<QObject*>(QString::fromLatin1(viewName));
    if (view == nullptr)
    {
        qDebug().noquote() << QStringLiteral("View not found: ") + QString::fromLatin1(viewName);
        return;
    }
    // A view that outlives a module change must not keep driving the previous module's channel, which lives
    // on until the worker gets round to deleting it.
    const auto previous = view->property(kConnectedChannelProperty).value<QPointer<QObject>>();
    if (previous && previous != moduleChannel)
        QObject::disconnect(view, nullptr, previous, nullptr);
    view->setProperty(kConnectedChannelProperty, QVariant::fromValue(QPointer<QObject>(moduleChannel)));
    // The window learns of each request as it is made, in the click or key that makes it, and holds its
    // input from then on: the channel's overlay comes only once the worker takes the request up.
    const bool windowTakesRequests = rootWindow->metaObject()->indexOfMethod(kRequestMethod) >= 0;
    for (const SignalSlot& connection : connections)
    {
        QObject::connect(view, connection.first, moduleChannel, connection.second,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        if (windowTakesRequests)
            QObject::connect(view, connection.first, rootWindow, SLOT(operationRequested()),
                             static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    }
}
} // namespace

void ConnectDirectConfigurationView(QObject* rootWindow, QObject* moduleChannel)
{
    Connect(rootWindow, moduleChannel, "directConfigurationView",
            {{SIGNAL(programFpga(QString)), SLOT(ProgramFpga(QString))}});
}

void ConnectBootFromSpiFlashView(QObject* rootWindow, QObject* moduleChannel)
{
    Connect(rootWindow, moduleChannel, "bootFromSpiFlashView",
            {{SIGNAL(bootFromSpiFlash(int)), SLOT(BootFromSpiFlash(int))}});
}

void ConnectSpiFlashConfigurationView(QObject* rootWindow, QObject* moduleChannel)
{
    Connect(rootWindow, moduleChannel, "spiFlashConfigurationView",
            {{SIGNAL(programSpiFlash(QString, int, bool, bool, bool, bool, int)),
              SLOT(ProgramSpiFlash(QString, int, bool, bool, bool, bool, int))},
             {SIGNAL(eraseSpiFlashChip()), SLOT(EraseSpiFlashChip())},
             {SIGNAL(eraseSpiFlashPartial(int, int, bool)), SLOT(EraseSpiFlashPartial(int, int, bool))},
             {SIGNAL(readSpiFlashChip(QString)), SLOT(ReadSpiFlashChip(QString))},
             {SIGNAL(readSpiFlashPartial(QString, int, int)), SLOT(ReadSpiFlashPartial(QString, int, int))}});
}

void ConnectBaseboardFtdi2232hConfigurationView(QObject* rootWindow, QObject* moduleChannel)
{
    Connect(rootWindow, moduleChannel, "baseboardFtdi2232hConfigurationView",
            {{SIGNAL(setFtdiDeviceMode(QString)), SLOT(SetBaseboardFtdiDeviceMode(QString))}});
}

void ConnectFx3ConfigurationView(QObject* rootWindow, QObject* moduleChannel)
{
    Connect(rootWindow, moduleChannel, "fx3ConfigurationView",
            {{SIGNAL(programFx3SpiFlash(QString, bool)), SLOT(ProgramFx3SpiFlash(QString, bool))},
             {SIGNAL(eraseFx3SpiFlashChip()), SLOT(EraseFx3SpiFlashChip())}});
}
} // namespace ViewConnections
