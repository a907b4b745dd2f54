#pragma once

#include "atlassian/RovoSiteCatalog.h"
#include "connect/SourceService.h"
#include "foundation/AppIssue.h"
#include "foundation/ProviderError.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <stop_token>

class NoRedirect;

// The client of Atlassian's remote MCP server: JSON-RPC 2.0 messages sent as
// POSTs on one session of its own, answered with one JSON body or an event
// stream read as it arrives. Each operation that talks to the server opens
// one, uses it alone (one message at a time) and drops it.
class RovoTransport
{
public:
    // One tool argument: its alternative names in order of preference (the
    // first one the tool's schema offers is sent), its value, and whether the
    // call must fail when the tool takes none of the names.
    struct Argument
    {
        // "a|b|c" gives the three names a, b and c.
        Argument(const QString& alternatives, QJsonValue value, bool required = true);

        QStringList keys;
        QJsonValue value;
        bool required;
    };

    using Site = RovoSiteCatalog::Site;
    // The text arguments of a tool-server call.
    using Arguments = QMap<QString, QString>;

    // A 404 to a message of an established session: the server has ended
    // the session, and the message was not carried out. A rejection like
    // any other for the callers, told as what it is.
    class SessionEnded final : public ProviderError
    {
    public:
        SessionEnded();
        QString errorDescription() const override;
    };

    static constexpr qsizetype bufferLimit = 8'000'000;
    // Far more than any answer of the server carries in its headers.
    static constexpr qsizetype headLimit = 64 * 1024;
    static constexpr int silenceMs = 45'000;
    static constexpr qsizetype readLimit = 100'000;

    ~RovoTransport();
    RovoTransport(const RovoTransport&) = delete;
    RovoTransport& operator=(const RovoTransport&) = delete;

    // The handshake on a request prepared by RovoAuthorization: initialize,
    // the initialized notification and the complete tool list.
    static QCoro::Task<std::unique_ptr<RovoTransport>> open(QNetworkRequest prepared);

    // The one error for an answer of the wrong shape.
    static AppIssue invalidResponse();

    // Tool calls, matched to the schemas the server announced.
    QString tool(const QString& alternatives) const;
    QJsonObject properties(const QString& tool) const;
    QJsonObject arguments(const QString& tool, const QList<Argument>& list) const;
    // The unwrapped payload of the tool's answer; a stop request ends the
    // call where it is.
    QCoro::Task<QJsonValue> call(QString alternatives, QList<Argument> list, std::stop_token stop = {});
    // Unwraps text items, result wrappers and text holding JSON, at most
    // eight levels deep; never fails.
    static QJsonValue payload(const QJsonValue& value, int depth = 0);
    // Reads one JSON text whose top level may be a bare value.
    static std::optional<QJsonValue> readJson(const QByteArray& text);

    // Sites and products an access token reaches.
    // The records of the Markdown tables in a text; none without a complete table.
    static std::optional<QList<QJsonObject>> tableRecords(const QString& text);
    // The sites of an answer of getAccessibleAtlassianResources, sorted by address.
    static QList<Site> catalog(const QJsonValue& value);
    static QString shape(const QJsonValue& value, int depth = 0);
    static AppIssue shapeError(const QString& context, const QJsonValue& value);
    QCoro::Task<QList<Site>> resources(SourceService service, std::optional<QUrl> expected);
    static QCoro::Task<QList<Site>> resources(SourceService service, std::optional<QUrl> expected,
                                              QNetworkRequest prepared);
    static QCoro::Task<> verify(SourceService service, QNetworkRequest prepared, QString cloudID);
    // The catalog the sign-in and the connection checks use.
    static std::shared_ptr<RovoSiteCatalog> siteCatalog();

    // One read of the tool server through the service's Atlassian sign-in.
    static QCoro::Task<QString> read(SourceService service, QString tool, Arguments args);
    QCoro::Task<QString> read(SourceService service, QString cloudID, QString tool, Arguments args);
    // A payload as the text handed to the agent: text as it is, anything else
    // as compact JSON with sorted keys; cut to the first 100,000 characters.
    static QString readText(const QJsonValue& payload);

private:
    explicit RovoTransport(QNetworkRequest prepared);

    QCoro::Task<QJsonObject> rpc(QString method, QJsonObject params, bool notification = false,
                                 std::stop_token stop = {});
    QCoro::Task<> handshake();
    QCoro::Task<> verifyProduct(SourceService service, QString cloudID, bool requireRecord);

    QNetworkRequest m_request;
    std::unique_ptr<NoRedirect> m_session;
    std::optional<QByteArray> m_sessionID;
    QString m_version = QStringLiteral("2025-03-26");
    qint64 m_nextID = 1;
    QHash<QString, QJsonObject> m_tools;
};
