/*
 * Fetches the update feed, finds the highest version it names and reports through CheckFinished
 * whether that is newer than the running one. Check starts the request and returns; when the reply
 * finishes, OnReplyFinished sorts out the failures and passes the body to NewestVersionInFeed.
 * m_runningCheck is set from the request until its reply finishes, and a Check call in that time
 * returns without a request or a signal of its own. An address that isn't HTTPS is answered inside
 * Check, before it returns.
 */
#include "CUpdateChecker.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QXmlStreamReader>

namespace KivGui
{
namespace
{
// An appcast is a few kilobytes; a larger answer is not one.
constexpr qint64 kMaximumFeedBytes = 1024 * 1024;
constexpr int kTimeoutMs = 30000;
// Set on a reply that was cut off for its size; any other cancelled reply timed out.
const char* const kTooLargeProperty = "kivFeedTooLarge";
} // namespace

CUpdateChecker::CUpdateChecker(QVersionNumber currentVersion, QObject* parent)
    : QObject(parent), m_currentVersion(std::move(currentVersion))
{
}

// Versions compare number by number, not as text, so a feed naming 2.9.0 and 2.10.0 yields 2.10.0,
// whatever their order.
QVersionNumber CUpdateChecker::NewestVersionInFeed(const QByteArray& feed)
{
    QVersionNumber newest;
    QXmlStreamReader reader(feed);
    while (!reader.atEnd())
    {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QString text;
        if (reader.name() == QLatin1String("enclosure"))
        {
            // name() leaves out the namespace prefix, so a prefixed version attribute matches as
            // well as a plain one.
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                if (attribute.name() == QLatin1String("version"))
                    text = attribute.value().toString();
        }
        else if (reader.name() == QLatin1String("version"))
        {
            text = reader.readElementText();
        }
        // Elements without a version leave the text empty, which parses to a null version and is
        // skipped.
        const QVersionNumber version = QVersionNumber::fromString(text.trimmed());
        if (!version.isNull() && version > newest)
            newest = version;
    }
    // A feed that breaks off or is malformed gives no version at all, even if some were read
    // before the error.
    return reader.hasError() ? QVersionNumber() : newest;
}

void CUpdateChecker::Check(const QUrl& feedUrl, const QString& trustedCertificatesPath)
{
    if (m_runningCheck != nullptr)
        return;
    if (feedUrl.scheme() != QLatin1String("https"))
    {
        emit CheckFinished(CheckFailed, QString(),
                           "The update feed address must use HTTPS: " + feedUrl.toString());
        return;
    }
    QNetworkRequest request(feedUrl);
    // A redirect may not leave HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    if (!trustedCertificatesPath.isEmpty())
    {
        // The extra certificates are added to the default authorities, so servers trusted by
        // default stay trusted.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(trustedCertificatesPath);
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities.append(extra);
        tls.setCaCertificates(authorities);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_network.get(request);
    m_runningCheck = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumFeedBytes)
        {
            // The mark must be set before abort(), which finishes the reply and so leads to
            // OnReplyFinished, where it is read.
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { OnReplyFinished(reply); });
}

void CUpdateChecker::OnReplyFinished(QNetworkReply* reply)
{
    // The reply is still emitting its signal here, so it can't be deleted directly. Clearing
    // m_runningCheck before any CheckFinished lets a receiver start a new check from its handler.
    reply->deleteLater();
    m_runningCheck = nullptr;
    // A failure is told as the update check's own, never in the network's words alone: "Operation
    // canceled" would read as if the person's operation had been cancelled.
    if (reply->error() == QNetworkReply::OperationCanceledError)
    {
        emit CheckFinished(
            CheckFailed, QString(),
            reply->property(kTooLargeProperty).toBool()
                ? QString("The update feed is larger than %1 MB.").arg(kMaximumFeedBytes >> 20)
                : QString("The update server did not answer within %1 seconds.").arg(kTimeoutMs / 1000));
        return;
    }
    if (reply->error() != QNetworkReply::NoError)
    {
        emit CheckFinished(CheckFailed, QString(), reply->errorString());
        return;
    }
    const QVersionNumber newest = NewestVersionInFeed(reply->read(kMaximumFeedBytes));
    if (newest.isNull())
    {
        emit CheckFinished(CheckFailed, QString(), "The update feed names no version.");
        return;
    }
    // An equal or older feed version counts as up to date: 2.2.0 in the feed against a running
    // 2.2.1 offers nothing.
    emit CheckFinished(newest > m_currentVersion ? UpdateAvailable : UpToDate, newest.toString(), QString());
}
} // namespace KivGui
