#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace KivGui
{
// One Kiv per user. The first start holds a lock file of the user's own and listens on a local socket of
// the user's own; a later start finds the lock taken, asks the first through the socket to come to the
// front, and ends. Unlike a search by window title, no other program's window can stop Kiv from starting.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    // `lockFolder` holds the lock; `serverName` is the socket's path. Both should be private to the user.
    CSingleInstance(QString lockFolder, QString serverName, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True when this process is the one to run (the lock is ours and the socket listens). False when
    // another holds the lock: it has then been asked to come to the front.
    bool Claim();

    static QString DefaultServerName();
    static QString DefaultLockFolder();

signals:
    // Another start asked this one to come to the front.
    void ActivationRequested();

private:
    void OnNewConnection();
    bool AskRunningInstanceToActivate() const;
    QString LockPath() const;

    QString m_lockFolder;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    bool m_claimed = false;
};
} // namespace KivGui
