#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

namespace KivGui
{
// Asks the update feed (an appcast: items whose enclosure names a version) whether a newer Kiv exists and
// says so. It only reads the feed: nothing is downloaded beyond it and nothing is run. The feed is fetched
// over HTTPS only, with the certificates checked.
class CUpdateChecker : public QObject
{
    Q_OBJECT

public:
    enum EResult
    {
        UpdateAvailable,
        UpToDate,
        CheckFailed
    };
    Q_ENUM(EResult)

    static constexpr const char* kDefaultFeedUrl = "https://www.velmorant.com/apps/kiv/appcast.xml";

    CUpdateChecker(QVersionNumber currentVersion, QObject* parent = nullptr);

    // The feed address: the setting "Updates/FeedUrl", else the maker's feed. Extra trusted certificates
    // (PEM) for the feed's server may be named by the setting "Updates/TrustedCertificates". A check asked
    // for while one runs joins it: the running check's one answer is the answer to both.
    void Check(const QUrl& feedUrl, const QString& trustedCertificatesPath = QString());

    // The newest version an appcast names, or a null version when it names none.
    static QVersionNumber NewestVersionInFeed(const QByteArray& feed);

signals:
    // `newestVersion` is the feed's newest version, or empty; `detail` says what failed.
    void CheckFinished(KivGui::CUpdateChecker::EResult result, QString newestVersion, QString detail);

private:
    void OnReplyFinished(QNetworkReply* reply);

    QVersionNumber m_currentVersion;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_runningCheck;
};
} // namespace KivGui
