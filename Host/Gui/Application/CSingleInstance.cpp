#include "CSingleInstance.h"

#include "Gui/Worker/CProcessEnd.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace KivGui
{
namespace
{
constexpr char kActivateMessage[] = "activate\n";
constexpr int kConnectTimeoutMs = 2000;
} // namespace

CSingleInstance::CSingleInstance(QString lockFolder, QString serverName, QObject* parent)
    : QObject(parent), m_lockFolder(std::move(lockFolder)), m_serverName(std::move(serverName))
{
    connect(&m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
}

CSingleInstance::~CSingleInstance()
{
    if (!m_claimed)
        return;
    // From here the members let the socket and the lock go, in that order, as an end at once does.
    CProcessEnd::KeepAtEnd(m_server.fullServerName());
    CProcessEnd::KeepAtEnd(LockPath());
}

QString CSingleInstance::LockPath() const
{
    return m_lockFolder + QString("/Velmorant-Kiv-%1.lock").arg(::getuid());
}

QString CSingleInstance::DefaultServerName()
{
    // A socket in the user's private runtime folder: no other user can answer in place of this user's Kiv.
    return DefaultLockFolder() + QString("/Velmorant-Kiv-%1.socket").arg(::getuid());
}

QString CSingleInstance::DefaultLockFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

bool CSingleInstance::Claim()
{
    QDir().mkpath(m_lockFolder);
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A lock left by a process that died is taken over (QLockFile checks the holder's process).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
    {
        AskRunningInstanceToActivate();
        return false;
    }
    // The lock is ours, so a socket of that name is a leftover of a crashed run.
    QLocalServer::removeServer(m_serverName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_serverName))
        qWarning("Kiv could not listen for later starts: %s", qPrintable(m_server.errorString()));
    // Kiv may also end at once (its display lost, a quit signal sent again): the lock and the socket go then
    // too, the socket first, so that a start that finds the lock free finds no socket of ours.
    CProcessEnd::RemoveAtEnd(LockPath());
    if (m_server.isListening())
        CProcessEnd::RemoveAtEnd(m_server.fullServerName());
    m_claimed = true;
    return true;
}

bool CSingleInstance::AskRunningInstanceToActivate() const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kActivateMessage);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection())
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (socket->readAll().contains("activate"))
                emit ActivationRequested();
        });
    }
}
} // namespace KivGui
