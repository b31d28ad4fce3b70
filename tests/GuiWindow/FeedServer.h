#pragma once
// Loopback servers for the update check: one that answers every request with one update feed, and one that
// takes every connection and never answers.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

class CFeedServer : public QTcpServer
{
public:
    CFeedServer(QByteArray certificate, QByteArray key, QByteArray feed)
        : m_certificate(std::move(certificate)), m_key(std::move(key)), m_feed(std::move(feed))
    {
    }

    int connections = 0;
    // While held, requests wait for their answer until Release().
    bool hold = false;

    void Release()
    {
        hold = false;
        for (QSslSocket* socket : m_waiting)
            Answer(socket);
        m_waiting.clear();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(QSslCertificate(m_certificate));
        socket->setPrivateKey(QSslKey(m_key, QSsl::Rsa));
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket]() {
            m_request += socket->readAll();
            if (!m_request.contains("\r\n\r\n"))
                return;
            if (hold)
                m_waiting.append(socket);
            else
                Answer(socket);
        });
        socket->startServerEncryption();
    }

private:
    void Answer(QSslSocket* socket)
    {
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(m_feed.size()) + "\r\n\r\n" + m_feed);
        socket->disconnectFromHost();
    }

    QByteArray m_certificate;
    QByteArray m_key;
    QByteArray m_feed;
    QByteArray m_request;
    QList<QSslSocket*> m_waiting;
};

// Takes every connection and never sends a byte, not even its part of the TLS handshake: a feed's server that
// has hung.
class CSilentServer : public QTcpServer
{
public:
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
};
