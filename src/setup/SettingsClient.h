#pragma once

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// The project settings window's one way to its engine: a request to the
// engine's loopback server, never through a proxy, whose 200 answer's body
// comes back and whose every other answer becomes the engine's own error
// text. POSTs carry the session token of the last engine state.
class SettingsClient
{
public:
    using Query = QList<std::pair<QString, QString>>;

    // The destination fields of the settings window, as typed.
    struct Destinations
    {
        QString platform;
        QString boardURL;
        QString boardName;
        bool wikiEnabled = false;
        QString wikiSite;
        QString space;
        bool spaceUsesID = false;
        QString parent;
        QString key;
    };

    explicit SettingsClient(QUrl server);

    // The token of the state the window holds; none before the first one.
    void setToken(std::optional<QString> token) { m_token = std::move(token); }

    // A GET without a body, a POST of the JSON object with one. Throws
    // AppIssue: the transport's own description, the engine's "error" text,
    // or a general failure text.
    QCoro::Task<QByteArray> request(QString path, std::optional<QJsonObject> body = std::nullopt,
                                    Query query = {}) const;

    // The server's address with its path replaced and the query, if any.
    static QUrl address(const QUrl& server, const QString& path, const Query& query);
    static QJsonObject destinationBody(const Destinations& fields);
    // The branch for an https source with one, else "HEAD".
    static QString sourceRef(const QString& source, const QString& branch);

private:
    QUrl m_server;
    std::optional<QString> m_token;
};
