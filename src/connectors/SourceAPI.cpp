#include "connectors/SourceAPI.h"

#include "connect/HttpExchange.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <utility>

namespace SourceAPI {

namespace {

const QString exampleSite = QStringLiteral("https://your-domain.atlassian.net");

AppIssue issue(const char* english, const char* russian)
{
    return AppIssue(L10n::text(QString::fromUtf8(english), QString::fromUtf8(russian)));
}

AppIssue invalidResource()
{
    return issue("Invalid resource ID.", "Некорректный идентификатор ресурса.");
}

AppIssue unknownTool()
{
    return issue("Unknown tool.", "Неизвестный инструмент.");
}

bool printableAscii(const QString& text, bool forbidQuoting = false)
{
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 33 || byte > 126)
            return false;
        if (forbidQuoting && (byte == '"' || byte == '\\'))
            return false;
    }
    return true;
}

QString trimSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Only unreserved characters stay; "/" is encoded as well.
QString part(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (text.isEmpty() || text == u"." || text == u".." || bytes.size() > 512)
        throw invalidResource();
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString segments(const QString& text)
{
    QStringList pieces = text.split(QLatin1Char('/'));
    for (QString& piece : pieces)
        piece = part(piece);
    return pieces.join(QLatin1Char('/'));
}

QString repo(const QString& text)
{
    if (text.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 2)
        throw issue("Enter the repository as owner/repo.", "Укажите owner/repo.");
    return segments(text);
}

bool isUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return uuid.match(text).hasMatch();
}

struct Endpoint
{
    QString path;
    QList<std::pair<QString, QString>> query;
};

Endpoint endpoint(SourceService service, const Credential& credential, const QString& tool,
                  const Arguments& arguments)
{
    const QString id = arguments.value(QStringLiteral("id"));
    const QString parent = arguments.value(QStringLiteral("parent"));
    const auto q = [](const char* name, const QString& value) {
        return std::pair{QString::fromLatin1(name), value};
    };
    const QString thirty = QStringLiteral("30");

    switch (service) {
    case SourceService::Confluence:
        if (tool == u"identity")
            return {QStringLiteral("/rest/api/user/current"), {}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/api/v2/spaces"), {q("limit", thirty)}};
        if (tool == u"list")
            return {QStringLiteral("/api/v2/spaces/") + part(parent) + QStringLiteral("/pages"),
                    {q("limit", thirty)}};
        if (tool == u"get")
            return {QStringLiteral("/api/v2/pages/") + part(id),
                    {q("body-format", QStringLiteral("storage"))}};
        break;
    case SourceService::Jira:
        if (tool == u"identity")
            return {QStringLiteral("/myself"), {}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/project/search"), {q("maxResults", thirty)}};
        if (tool == u"list") {
            static const QRegularExpression projectKey(QStringLiteral("\\A[a-zA-Z0-9_]+\\z"));
            if (!projectKey.match(parent).hasMatch())
                throw issue("Enter a valid project key.", "Укажите ключ проекта.");
            return {QStringLiteral("/search/jql"),
                    {q("jql",
                       QStringLiteral("project = \"") + parent + QStringLiteral("\" ORDER BY updated DESC")),
                     q("fields", QStringLiteral("summary,status")), q("maxResults", thirty)}};
        }
        if (tool == u"get")
            return {QStringLiteral("/issue/") + part(id),
                    {q("fields", QStringLiteral("summary,description,status,updated,issuetype"))}};
        break;
    case SourceService::Asana:
        if (tool == u"identity")
            return {QStringLiteral("/users/me"), {}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/workspaces"), {q("limit", thirty)}};
        if (tool == u"list" && arguments.value(QStringLiteral("kind")) == u"workspace")
            return {QStringLiteral("/workspaces/") + part(parent) + QStringLiteral("/projects"),
                    {q("limit", thirty)}};
        if (tool == u"list")
            return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/tasks"),
                    {q("limit", thirty)}};
        if (tool == u"get")
            return {QStringLiteral("/tasks/") + part(id),
                    {q("opt_fields",
                       QStringLiteral("name,notes,completed,assignee.name,permalink_url,modified_at"))}};
        break;
    case SourceService::Gitlab:
        if (tool == u"identity")
            return {QStringLiteral("/user"), {}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/projects"),
                    {q("membership", QStringLiteral("true")), q("simple", QStringLiteral("true")),
                     q("per_page", thirty)}};
        if (tool == u"list")
            return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/issues"),
                    {q("per_page", thirty)}};
        if (tool == u"get")
            return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/issues/") + part(id), {}};
        if (tool == u"file") {
            const auto ref = arguments.constFind(QStringLiteral("ref"));
            return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/repository/files/") +
                        part(id),
                    {q("ref", ref != arguments.cend() ? *ref : QStringLiteral("HEAD"))}};
        }
        break;
    case SourceService::Github:
        if (tool == u"identity")
            return {QStringLiteral("/user"), {}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/user/repos"), {q("per_page", thirty)}};
        if (tool == u"list")
            return {QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/issues"),
                    {q("per_page", thirty)}};
        if (tool == u"get")
            return {QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/issues/") + part(id), {}};
        if (tool == u"file")
            return {QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/contents/") + segments(id),
                    {}};
        break;
    case SourceService::Trello:
        if (tool == u"identity")
            return {QStringLiteral("/members/me"), {q("fields", QStringLiteral("username"))}};
        if (tool == u"list" && parent.isEmpty())
            return {QStringLiteral("/members/me/boards"), {q("fields", QStringLiteral("name,url"))}};
        if (tool == u"list")
            return {QStringLiteral("/boards/") + part(parent) + QStringLiteral("/cards"),
                    {q("fields", QStringLiteral("name,shortUrl,dateLastActivity"))}};
        if (tool == u"get")
            return {QStringLiteral("/cards/") + part(id),
                    {q("fields", QStringLiteral("name,desc,shortUrl,dateLastActivity"))}};
        break;
    case SourceService::Figma: {
        if (tool != u"get_file" && tool != u"get_node")
            break;
        // A missing file argument means the design of the connection; an
        // empty one is taken as given and refused.
        const auto file = arguments.constFind(QStringLiteral("file"));
        const QString key = figmaFileKey(file != arguments.cend() ? *file : credential.site);
        if (tool == u"get_file")
            return {QStringLiteral("/files/") + key, {q("depth", QStringLiteral("2"))}};
        if (id.isEmpty() || id.toUtf8().size() > 256 || id.contains(QLatin1Char(',')))
            throw issue("Provide one Figma node ID.", "Укажите ID одного слоя Figma.");
        QString ids = id;
        ids.replace(QLatin1Char('-'), QLatin1Char(':'));
        return {QStringLiteral("/files/") + key + QStringLiteral("/nodes"),
                {q("depth", QStringLiteral("2")), q("ids", ids)}};
    }
    case SourceService::Mermaid:
        break;
    }
    throw unknownTool();
}

} // namespace

QUrl origin(const QString& text, bool cloud)
{
    const auto refuse = [cloud]() -> AppIssue {
        if (cloud)
            return AppIssue(L10n::text(QStringLiteral("Enter your Atlassian Cloud site, for example ") +
                                           exampleSite + QStringLiteral("."),
                                       QStringLiteral("Укажите URL вида ") + exampleSite));
        return issue("Enter your GitLab HTTPS address.", "Укажите HTTPS-адрес вашего GitLab.");
    };
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // The parser lower-cases scheme and host; both are compared as written.
    if (!url.isValid() || !trimmed.startsWith(QStringLiteral("https://")) || url.scheme() != u"https")
        throw refuse();
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        throw refuse();
    if (!url.path().isEmpty() && url.path() != u"/")
        throw refuse();
    if (cloud) {
        QString host = trimmed.mid(8);
        static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
        const qsizetype end = host.indexOf(authorityEnd);
        if (end >= 0)
            host.truncate(end);
        if (host.startsWith(QLatin1Char('[')))
            throw refuse();
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0)
            host.truncate(colon);
        if (!host.endsWith(atlassianSiteSuffix))
            throw refuse();
    }
    return url;
}

QString figmaFileKey(const QString& text)
{
    const QString candidate = text.trimmed();
    QString key = candidate;
    const QUrl url(candidate, QUrl::StrictMode);
    if (url.isValid() && candidate.startsWith(QStringLiteral("https:")) && url.scheme() == u"https" &&
        (url.host() == u"figma.com" || url.host() == u"www.figma.com") && url.userName().isEmpty() &&
        url.password().isEmpty() && url.port() == -1) {
        // Components as a file-system path counts them: "/" first, then the pieces.
        QStringList components{QStringLiteral("/")};
        components += url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        static const QStringList kinds{QStringLiteral("design"), QStringLiteral("file"),
                                       QStringLiteral("board"), QStringLiteral("proto"),
                                       QStringLiteral("slides")};
        if (components.size() >= 3 && kinds.contains(components.at(1))) {
            key = components.at(2);
            if (components.size() >= 5 && components.at(3) == u"branch")
                key = components.at(4);
        }
    }
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9]{1,128}\\z"));
    if (!plain.match(key).hasMatch())
        throw issue("Enter a Figma design link or file key.",
                    "Укажите ссылку на макет Figma или ключ файла.");
    return key;
}

QNetworkRequest request(SourceService service, const Credential& credential, const QString& tool,
                        const Arguments& arguments)
{
    QString base;
    switch (service) {
    case SourceService::Jira:
    case SourceService::Confluence: {
        const QUrl site = origin(credential.site, true);
        if (!credential.cloudID.isEmpty() && !isUuid(credential.cloudID))
            throw issue("Check the Cloud ID.", "Проверьте Cloud ID.");
        const bool jira = service == SourceService::Jira;
        const QString prefix = credential.cloudID.isEmpty() ? trimSlashes(site.toString())
                                                            : atlassianGateway +
                                                                  (jira ? QStringLiteral("/ex/jira/")
                                                                        : QStringLiteral("/ex/confluence/")) +
                                                                  credential.cloudID;
        base = prefix + (jira ? QStringLiteral("/rest/api/3") : QStringLiteral("/wiki"));
        break;
    }
    case SourceService::Gitlab:
        base = trimSlashes(origin(credential.site, false).toString()) + QStringLiteral("/api/v4");
        break;
    case SourceService::Asana:
        base = asanaBase;
        break;
    case SourceService::Github:
        base = githubBase;
        break;
    case SourceService::Trello:
        base = trelloBase;
        break;
    case SourceService::Figma:
        base = figmaBase;
        break;
    case SourceService::Mermaid:
        break;
    }

    if (credential.token.isEmpty() || !printableAscii(credential.token))
        throw issue("Enter an access token.", "Введите токен доступа.");

    Endpoint target = endpoint(service, credential, tool, arguments);
    if (service == SourceService::Github && tool == u"file" && arguments.contains(QStringLiteral("ref")))
        target.query.append({QStringLiteral("ref"), arguments.value(QStringLiteral("ref"))});

    QUrl url(base + target.path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw issue("Invalid address.", "Некорректный адрес.");
    if (!target.query.isEmpty()) {
        std::stable_sort(target.query.begin(), target.query.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Every reserved character of a value is encoded, "+" and "=" too, so
        // no server can read a value as anything else.
        QStringList items;
        QString previous;
        for (const auto& [name, value] : std::as_const(target.query)) {
            if (!items.isEmpty() && name == previous)
                continue;
            previous = name;
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw issue("Invalid request address.", "Некорректный адрес запроса.");

    QNetworkRequest result(url);
    result.setTransferTimeout(timeoutMs);
    result.setRawHeader("Accept", "application/json");
    result.setRawHeader("User-Agent", userAgent.toUtf8());

    switch (service) {
    case SourceService::Jira:
    case SourceService::Confluence:
        if (!credential.user.contains(QLatin1Char('@')))
            throw issue("Enter your Atlassian email address.", "Введите email Atlassian.");
        result.setRawHeader("Authorization",
                            "Basic " +
                                (credential.user + QLatin1Char(':') + credential.token).toUtf8().toBase64());
        break;
    case SourceService::Figma:
        result.setRawHeader("X-Figma-Token", credential.token.toUtf8());
        break;
    case SourceService::Trello:
        if (credential.user.isEmpty() || !printableAscii(credential.user, true) ||
            !printableAscii(credential.token, true))
            throw issue("Check the Trello API key and token.", "Проверьте API key и токен Trello.");
        result.setRawHeader("Authorization", "OAuth oauth_consumer_key=\"" + credential.user.toUtf8() +
                                                 "\", oauth_token=\"" + credential.token.toUtf8() + "\"");
        break;
    case SourceService::Gitlab:
    case SourceService::Github:
    case SourceService::Asana:
        result.setRawHeader("Authorization", "Bearer " + credential.token.toUtf8());
        break;
    case SourceService::Mermaid:
        break;
    }
    return result;
}

namespace {

AppIssue statusIssue(int status)
{
    switch (status) {
    case 401:
        return issue("HTTP 401. The service rejected the token. Check the account, expiration date and token "
                     "permissions.",
                     "HTTP 401. Токен отклонён. Проверьте аккаунт, срок действия и разрешения токена.");
    case 403:
        return issue(
            "HTTP 403. Access denied. Check the token scopes, account permissions and rate limits.",
            "HTTP 403. Нет доступа к операции. Проверьте права токена и аккаунта, а также лимит запросов.");
    case 404:
        return issue("HTTP 404. The resource could not be found or is unavailable to this account.",
                     "HTTP 404. Ресурс не найден или недоступен этому аккаунту.");
    case 429:
        return issue("HTTP 429. Rate limit reached. Try again later.",
                     "HTTP 429. Достигнут лимит запросов. Повторите позже.");
    default:
        return AppIssue(L10n::text(QStringLiteral("The service returned HTTP %1.").arg(status),
                                   QStringLiteral("Сервис вернул HTTP %1.").arg(status)));
    }
}

bool positiveInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number >= 1 && number == std::trunc(number) && number < 9.2e18;
}

bool nonEmptyString(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty();
}

bool provesIdentity(SourceService service, const QJsonObject& top)
{
    switch (service) {
    case SourceService::Confluence:
    case SourceService::Jira: {
        const QJsonValue type = top.value(QStringLiteral("type"));
        return nonEmptyString(top.value(QStringLiteral("accountId"))) &&
               !(type.isString() && type.toString() == u"anonymous");
    }
    case SourceService::Asana:
        return nonEmptyString(top.value(QStringLiteral("data")).toObject().value(QStringLiteral("gid")));
    case SourceService::Gitlab:
    case SourceService::Github:
        return positiveInteger(top.value(QStringLiteral("id")));
    case SourceService::Trello:
        return nonEmptyString(top.value(QStringLiteral("id")));
    case SourceService::Figma:
    case SourceService::Mermaid:
        return false;
    }
    return false;
}

bool figmaDocument(const QString& tool, const QJsonObject& top, const Arguments& arguments)
{
    QJsonValue document;
    if (tool == u"get_file") {
        document = top.value(QStringLiteral("document"));
    } else {
        QString key = arguments.value(QStringLiteral("id"));
        key.replace(QLatin1Char('-'), QLatin1Char(':'));
        const QJsonValue nodes = top.value(QStringLiteral("nodes"));
        const QJsonValue node = nodes.isObject() ? nodes.toObject().value(key) : QJsonValue();
        if (node.isObject())
            document = node.toObject().value(QStringLiteral("document"));
    }
    return document.isObject() && document.toObject().value(QStringLiteral("id")).isString();
}

bool holdsList(SourceService service, const QJsonDocument& body, const Arguments& arguments)
{
    const QJsonObject top = body.object();
    switch (service) {
    case SourceService::Confluence:
        return top.value(QStringLiteral("results")).isArray();
    case SourceService::Asana:
        return top.value(QStringLiteral("data")).isArray();
    case SourceService::Jira:
        return top
            .value(arguments.value(QStringLiteral("parent")).isEmpty() ? QStringLiteral("values")
                                                                       : QStringLiteral("issues"))
            .isArray();
    case SourceService::Gitlab:
    case SourceService::Github:
    case SourceService::Trello:
        return body.isArray();
    case SourceService::Figma:
    case SourceService::Mermaid:
        return false;
    }
    return false;
}

// The text exactly as the service sent it: a leading byte-order mark stays
// in it. Strict gives none for an invalid sequence; otherwise each becomes
// the replacement character.
std::optional<QString> utf8(const QByteArray& bytes, bool strict)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (strict && decoder.hasError())
        return std::nullopt;
    return text;
}

// Standard Base64 with its padding only at the end; characters outside the
// alphabet (the services' line breaks) are skipped first.
std::optional<QByteArray> strictBase64(const QString& text)
{
    QByteArray alphabet;
    alphabet.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
            u == '/' || u == '=')
            alphabet.append(char(u));
    }
    if (alphabet.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

QString truncated(const QString& text)
{
    // Each grapheme cluster is at least one UTF-16 unit, so shorter texts fit.
    if (text.size() <= maximumResultCharacters)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    qsizetype end = 0;
    while (clusters < maximumResultCharacters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++clusters;
    }
    if (end >= text.size())
        return text;
    return text.left(end) + QLatin1Char('\n') +
           L10n::text(QStringLiteral("[Response truncated to 96,000 characters.]"),
                      QStringLiteral("[Ответ сокращён до 96 000 символов.]"));
}

} // namespace

QCoro::Task<QString> fetch(SourceService service, Credential credential, QString tool, Arguments arguments)
{
    // Named first: GCC 12 mishandles temporaries built inside a co_await.
    HttpExchange::Request outgoing{request(service, credential, tool, arguments), std::nullopt};
    const HttpExchange::Limits limits{maximumBodyBytes, timeoutMs};
    const HttpExchange::Answer answer = co_await HttpExchange::send(std::move(outgoing), limits);
    using HttpExchange::Failure;
    if (answer.failure == Failure::Network || answer.failure == Failure::Cancelled)
        throw AppIssue(answer.message);
    if (answer.failure == Failure::NoAnswer)
        throw issue("The service did not return an HTTP response.", "Сервис не вернул HTTP-ответ.");
    if (!answer.successful())
        throw statusIssue(answer.status);
    if (answer.failure == Failure::TooLarge)
        throw issue("The response is too large. Select a more specific resource.",
                    "Ответ слишком велик. Уточните ресурс.");
    const QByteArray& body = answer.body;

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        throw issue("The service returned an unexpected response format.",
                    "Сервис вернул неожиданный формат.");
    const QJsonObject top = document.object();

    if (tool == u"identity") {
        if (!provesIdentity(service, top))
            throw issue("The service could not verify the token owner's identity.",
                        "Сервис не подтвердил личность владельца токена.");
        co_return L10n::text(QStringLiteral("Account verified"), QStringLiteral("Аккаунт подтверждён"));
    }
    if (service == SourceService::Figma && !figmaDocument(tool, top, arguments))
        throw issue("Figma did not return the requested file or layer.",
                    "Figma не вернула запрошенный макет или слой.");
    if (tool == u"list" && !holdsList(service, document, arguments))
        throw issue("The service did not return a list of accessible resources.",
                    "Сервис не вернул список доступных ресурсов.");
    if (tool == u"file") {
        const QJsonValue content = top.value(QStringLiteral("content"));
        std::optional<QString> text;
        if (top.value(QStringLiteral("encoding")) == QJsonValue(QStringLiteral("base64")) &&
            content.isString()) {
            if (const std::optional<QByteArray> decoded = strictBase64(content.toString()))
                text = utf8(*decoded, true);
        }
        if (!text)
            throw issue("The service did not return the contents of a UTF-8 text file.",
                        "Сервис не вернул содержимое текстового файла UTF-8.");
        co_return truncated(*text);
    }
    co_return truncated(*utf8(body, false));
}

QCoro::Task<> verifyConnection(SourceService service, Credential credential)
{
    if (service == SourceService::Figma) {
        co_await fetch(service, credential, QStringLiteral("get_file"));
        co_return;
    }
    co_await fetch(service, credential, QStringLiteral("identity"));
    co_await fetch(service, credential, QStringLiteral("list"));
}

} // namespace SourceAPI
