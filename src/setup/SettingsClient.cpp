/*
 * Turns a path, a query and an optional JSON body into one HTTP exchange with the server and hands
 * back the raw body of a 200 answer. request() builds the URL through address(), adds the stored
 * token to a POST, and turns other outcomes into an AppIssue. The token is the only member that
 * changes after construction, so setToken() has to come before the POST that needs it.
 */
#include "setup/SettingsClient.h"

#include "connect/HttpExchange.h"
#include "foundation/AppIssue.h"
#include "foundation/JsonReader.h"

#include <QJsonDocument>

namespace {

constexpr qsizetype maximumBodyBytes = 64 * 1024 * 1024;
constexpr int timeoutMs = 180'000;

AppIssue failed()
{
    return AppIssue::localized("The settings request failed.", "Не удалось выполнить запрос к настройкам.");
}

} // namespace

SettingsClient::SettingsClient(QUrl server) : m_server(std::move(server)) {}

QUrl SettingsClient::address(const QUrl& server, const QString& path, const Query& query)
{
    QUrl url = server;
    url.setPath(path);
    url.setFragment(QString());
    // A null query leaves no "?" at all.
    url.setQuery(QString());
    if (!query.isEmpty()) {
        // Every name and value percent-encoded whole: QUrlQuery would take a
        // "%41" in a file name as already encoded and ask for another file.
        QByteArray items;
        for (const auto& [name, value] : query) {
            if (!items.isEmpty())
                items += '&';
            // Encoding keeps a "&" or "=" inside a value from splitting the query, while "/" stays
            // as it is: the path "docs/a b.md" is sent as "docs/a%20b.md".
            items += QUrl::toPercentEncoding(name, "/") + '=' + QUrl::toPercentEncoding(value, "/");
        }
        url.setQuery(QString::fromLatin1(items), QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<QByteArray> SettingsClient::request(QString path, std::optional<QJsonObject> body,
                                                Query query) const
{
    const QUrl url = address(m_server, path, query);
    if (!url.isValid())
        throw AppIssue(url.errorString());
    HttpExchange::Request request;
    request.request = QNetworkRequest(url);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.readRejection = true;
    request.direct = true;
    if (body) {
        request.postBody = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Before the first token is set, a POST goes out without this header.
        if (m_token)
            request.request.setRawHeader("X-Quillmark-CSRF", m_token->toUtf8());
    }
    const HttpExchange::Answer answer =
        co_await HttpExchange::send(std::move(request), HttpExchange::Limits{maximumBodyBytes, timeoutMs});
    if (answer.failure == HttpExchange::Failure::Network)
        throw AppIssue(answer.message);
    // Exactly 200 counts as success; a 204, for example, goes on to the error path below.
    if (answer.failure == HttpExchange::Failure::None && answer.status == 200)
        co_return answer.body;
    // The body of a failed exchange may not be JSON or may lack a text "error"; the attempt then
    // yields nothing and the general text is thrown.
    const std::optional<QString> error =
        JsonReader::attempt([&] { return JsonReader::parse(answer.body).string(u"error"); });
    if (error)
        throw AppIssue(*error);
    throw failed();
}

QJsonObject SettingsClient::destinationBody(const Destinations& fields)
{
    QJsonObject board{{QStringLiteral("platform"), fields.platform},
                      {QStringLiteral("url"), fields.boardURL},
                      {QStringLiteral("name"), fields.boardName}};
    if (fields.wikiEnabled) {
        // The flag alone decides: wiki fields filled in while it is off are not sent. The space
        // goes under one of the two keys, never both.
        board.insert(
            QStringLiteral("confluence"),
            QJsonObject{
                {QStringLiteral("site"), fields.wikiSite},
                {fields.spaceUsesID ? QStringLiteral("space_id") : QStringLiteral("space_key"), fields.space},
                {QStringLiteral("parent_id"), fields.parent}});
    }
    return QJsonObject{{QStringLiteral("board"), board}, {QStringLiteral("project_key"), fields.key}};
}

QString SettingsClient::sourceRef(const QString& source, const QString& branch)
{
    // The prefix is compared without regard to case. A local folder with the branch "dev" still
    // gives "HEAD".
    return source.toLower().startsWith(QStringLiteral("https://")) && !branch.isEmpty()
               ? branch
               : QStringLiteral("HEAD");
}
