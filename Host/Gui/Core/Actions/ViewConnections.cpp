#include "Gui/Actions/ViewConnections.h"

#include "Gui/Worker/CModuleChannel.h"

#include <QDebug>
#include <QObject>

#include <initializer_list>
#include <utility>

namespace ViewConnections
{
namespace
{
using SignalSlot = std::pair<const char*, const char*>;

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
    for (const SignalSlot& connection : connections)
        QObject::connect(view, connection.first, moduleChannel, connection.second,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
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
