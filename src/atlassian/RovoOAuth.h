#pragma once

#include "connect/SourceService.h"
#include "foundation/AppIssue.h"

#include <optional>
#include <QByteArrayView>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>
#include <stop_token>

class JsonReader;

// The OAuth 2 client of the Atlassian sign-in: discovery of the one
// authorization server on Atlassian's fixed host, dynamic registration of a
// public client, the PKCE authorization address, and the token requests.
// Every request goes through one exchange that refuses redirects, caps the
// body and bounds the time; nothing here is stored or retried.
class RovoOAuth
{
public:
    // The token set kept inside the stored grant.
    struct Token
    {
        QString access;
        std::optional<QString> refresh;
        QDateTime expires;

        // "expires" as seconds since 2001-01-01 UTC, "refresh" left out when absent.
        QJsonObject toJson() const;
        static Token fromJson(const JsonReader& reader);
    };

    // The verified authorization server of one sign-in.
    struct Provider
    {
        QUrl issuer;
        QUrl registration;
        QUrl authorize;
        QUrl token;
    };

    // The one host name of Atlassian's authorization server, and that of its
    // remote MCP server; both are fixed, never configured.
    static inline const QString authorizationHost = QStringLiteral("auth.atlassian.com");
    static inline const QString mcpHost = QStringLiteral("mcp.atlassian.com");
    static inline const QString userAgent = QStringLiteral("Quillmark for Linux");
    static inline const QString clientName = QStringLiteral("Quillmark for Linux");

    static constexpr qsizetype maximumBodyBytes = 1'048'576;
    // A request that stays silent this long ends; none lasts longer than the total.
    static constexpr int silenceMs = 22'000;
    static constexpr int totalMs = 35'000;

    // The Atlassian MCP server, the protected resource of every token.
    static const QUrl& server();
    static QString scope(SourceService service);
    static AppIssue invalidMetadata();

    // The stop token ends any request of this value at once with RovoCancelled.
    explicit RovoOAuth(std::stop_token stop = {}) : m_stop(std::move(stop)) {}

    QCoro::Task<Provider> discover(QString scope) const;
    QCoro::Task<QString> registerClient(Provider provider, QUrl callback, QString scope) const;
    QCoro::Task<Token> exchange(QString client, QString code, QString verifier, QUrl callback) const;
    QCoro::Task<Token> renew(QString client, QString refresh) const;

    // 32 secure random bytes as 43 characters of unpadded base64url.
    static QString random();
    static QString urlBase64(QByteArrayView bytes);
    static QUrl authorize(const Provider& provider, const QString& client, const QUrl& callback,
                          const QString& scope, const QString& verifier, const QString& state);
    // Sorted by name, every byte but A-Z a-z 0-9 - . _ ~ percent-encoded.
    static QByteArray form(const QMap<QString, QString>& fields);

private:
    QCoro::Task<Token> fetchToken(QMap<QString, QString> fields) const;
    QCoro::Task<QJsonObject> json(QUrl at, std::optional<QByteArray> payload, QString type) const;

    std::stop_token m_stop;
};
