#pragma once

#include "connect/Credential.h"
#include "connect/SourceService.h"

#include <optional>
#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <stop_token>

class NoRedirect;

// The JSON client of one Jira (REST v3) or Confluence (REST v2) interface
// for one publication run. It only exists for the approved site of its
// stored credential, and every request carries the credential's identity
// headers. It is not changed after it is made and may be copied.
class PublicationAPI
{
public:
    using Query = QMap<QString, QString>;

    // Throws AppIssue when either site is not an Atlassian Cloud site, when
    // they are not the same host on port 443, or when the credential cannot
    // authenticate a request. Requests go through the run's `session`
    // (which must outlive the client; a fresh one per request when none);
    // `stop` ends a request in flight.
    PublicationAPI(SourceService service, const Credential& credential, const QString& expected,
                   NoRedirect* session = nullptr, std::stop_token stop = {});

    SourceService service() const { return m_service; }
    // The credential's site as parsed (an empty path or "/").
    const QUrl& site() const { return m_site; }
    const QUrl& base() const { return m_base; }
    const QString& cloudID() const { return m_cloudID; }

    // The site's own tenant information must name the stored cloud ID;
    // nothing is sent without one.
    QCoro::Task<> verifyCloud() const;
    // `path` below the base; a read without `post`, else a POST of it.
    QCoro::Task<QJsonObject> request(QString path, Query query = {},
                                     std::optional<QJsonObject> post = std::nullopt) const;

    // The site's address with more path after it, one "/" between them.
    QUrl siteAddress(const QString& path) const;
    // name=value pairs in ascending order of names, joined by "&". Every
    // byte outside A-Z a-z 0-9 - . _ ~ is percent-encoded, "+" and "%"
    // included: a literal "+" would reach the service as a space.
    static QString encodeQuery(const Query& query);

private:
    QCoro::Task<QJsonObject> send(QNetworkRequest request, std::optional<QByteArray> body) const;

    SourceService m_service;
    QUrl m_site;
    QUrl m_base;
    QNetworkRequest m_prototype;
    QString m_cloudID;
    NoRedirect* m_session;
    std::stop_token m_stop;
};
