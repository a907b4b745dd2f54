/*
 * Runs the client side of an OAuth sign-in, from checking the server's metadata to parsing its
 * tokens. A sign-in goes through discover, registerClient, authorize and exchange in that order,
 * each using what the earlier ones gave; renew needs just a client id and a refresh token. The
 * network steps all pass through json, which turns a reply into a JSON object or an exception, and
 * both token requests share fetchToken. Metadata is compared with fixed hosts and paths before any
 * address in it is used. The sole state of an object is its stop token, so callers carry the
 * verifier, client id and callback between steps.
 */
#include "atlassian/RovoOAuth.h"

#include "atlassian/RovoCancelled.h"
#include "connect/HttpExchange.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordDate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <sys/random.h>

namespace {

// Compared character for character with the metadata's "resource" and sent as the resource of
// authorization and token requests, so one spelling must serve all of them.
const QString serverText = QStringLiteral("https://") + RovoOAuth::mcpHost + QStringLiteral("/v2/mcp");
const QString resourceMetadata = QStringLiteral("https://") + RovoOAuth::mcpHost +
                                 QStringLiteral("/.well-known/oauth-protected-resource/v2/mcp");

QString tokenAddress()
{
    return QStringLiteral("https://") + RovoOAuth::authorizationHost + QStringLiteral("/oauth/token");
}

// Tests the whole text, not a part of it. The group keeps alternatives in a pattern inside both
// anchors, and \z, unlike $, also refuses a trailing line break.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"))
        .match(text)
        .hasMatch();
}

// A list whose every element is a string; nothing for anything else.
std::optional<QStringList> strings(const QJsonValue& value)
{
    // An empty array gives an empty list, not nullopt, so callers that need an element must check
    // for that themselves.
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

// An address from metadata: https on the authorization host exactly as
// written, with nothing but a path, and that path when one is expected.
QUrl authURL(const QJsonValue& value, const std::optional<QString>& path)
{
    if (!value.isString())
        throw RovoOAuth::invalidMetadata();
    const QString text = value.toString();
    // StrictMode makes a malformed address invalid instead of letting the parser correct it.
    const QUrl url(text, QUrl::StrictMode);
    static const QString scheme = QStringLiteral("https://");
    if (!url.isValid() || !text.startsWith(scheme))
        throw RovoOAuth::invalidMetadata();
    // The parser lower-cases the host and drops a default port; the
    // authority is compared as written, so user, password and port all fail.
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    const QString rest = text.mid(scheme.size());
    const qsizetype end = rest.indexOf(authorityEnd);
    // With ":443" written after the host, the text up to the first "/" is "auth.atlassian.com:443"
    // and fails here, though url.port() might look harmless. An address with no "/", "?" or "#"
    // has end -1 and is compared whole; its empty path then fails below.
    if ((end < 0 ? rest : rest.left(end)) != RovoOAuth::authorizationHost ||
        url.host() != RovoOAuth::authorizationHost || url.port() != -1)
        throw RovoOAuth::invalidMetadata();
    if (url.hasQuery() || url.hasFragment())
        throw RovoOAuth::invalidMetadata();
    const QString decoded = url.path(QUrl::FullyDecoded);
    if (decoded.isEmpty() || (path && decoded != *path))
        throw RovoOAuth::invalidMetadata();
    return url;
}

// Builds the error for a non-success status, such as "HTTP 400 (invalid_grant)." when the body is
// {"error":"invalid_grant"}.
AppIssue statusIssue(int status, const QByteArray& body)
{
    QString detail;
    // A body that is not a JSON object yields an undefined value here, so the message then holds
    // the status alone.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"));
    // The server's text is shown only as a short code of 1 to 64 plain characters; longer text, or
    // text with spaces or markup, is left out.
    if (error.isString() && matches(QStringLiteral("[A-Za-z0-9_-]{1,64}"), error.toString()))
        detail = QStringLiteral(" (") + error.toString() + QLatin1Char(')');
    const QString code = QString::number(status) + detail + QLatin1Char('.');
    return AppIssue(L10n::text(QStringLiteral("Atlassian sign-in returned HTTP ") + code,
                               QStringLiteral("Авторизация Atlassian вернула HTTP ") + code));
}

// Accepts bytes 33 to 126, so an empty text, a space, a line break or a non-ASCII character fails.
bool visibleAscii(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return !bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 33 && byte <= 126;
    });
}

} // namespace

QJsonObject RovoOAuth::Token::toJson() const
{
    QJsonObject object{{QStringLiteral("access"), access},
                       {QStringLiteral("expires"), RecordDate::toReferenceSeconds(expires)}};
    if (refresh)
        object.insert(QStringLiteral("refresh"), *refresh);
    return object;
}

// The values fill Token in the order its fields are declared, and the names must stay those that
// toJson writes.
RovoOAuth::Token RovoOAuth::Token::fromJson(const JsonReader& reader)
{
    return {reader.string(u"access"), reader.optionalString(u"refresh"), reader.date(u"expires")};
}

const QUrl& RovoOAuth::server()
{
    static const QUrl address(serverText);
    return address;
}

// arg puts the id in all three %1 places. The result is a space-separated list that discover
// splits and checks piece by piece.
QString RovoOAuth::scope(SourceService service)
{
    const QString id = SourceServices::id(service);
    return QStringLiteral("read:me read:account offline_access read:%1:agent-interface "
                          "write:%1:agent-interface search:%1:agent-interface")
        .arg(id);
}

AppIssue RovoOAuth::invalidMetadata()
{
    return AppIssue::localized("Could not verify the official Atlassian authorization server.",
                               "Не удалось подтвердить официальный сервер авторизации Atlassian.");
}

// The arguments are taken by value so that they live in the coroutine across its wait. m_stop is
// read through this after the wait, so the RovoOAuth object must outlive the task.
QCoro::Task<QJsonObject> RovoOAuth::json(QUrl at, std::optional<QByteArray> payload, QString type) const
{
    QNetworkRequest request(at);
    request.setRawHeader("User-Agent", userAgent.toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (payload)
        request.setRawHeader("Content-Type", type.toUtf8());
    // The request is copied and the payload moved here, so the headers and the test for a payload
    // must come first.
    HttpExchange::Request outgoing{request, std::move(payload), true};
    const HttpExchange::Limits limits{maximumBodyBytes, silenceMs};

    // The caller's stop and the total time both end the exchange.
    std::stop_source ending;
    // If the stop was already requested, the callback runs right here and the exchange starts with
    // a stopped token. Both this callback and the timer refer to ending, which is declared first
    // so that it is destroyed last.
    const std::stop_callback forward(m_stop, [&ending] { ending.request_stop(); });
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &total, [&ending] { ending.request_stop(); });
    total.start(totalMs);
    auto sending = HttpExchange::send(std::move(outgoing), limits, ending.get_token());
    const HttpExchange::Answer answer = co_await sending;
    total.stop();

    using HttpExchange::Failure;
    // A stop by the caller and the elapsed total time both arrive as Cancelled. The caller's own
    // token tells them apart, so it is checked before the timeout is reported.
    if (answer.failure == Failure::Cancelled) {
        RovoCancelled::check(m_stop);
        throw AppIssue::localized("The request to Atlassian timed out.",
                                  "Время ожидания ответа Atlassian истекло.");
    }
    if (answer.failure == Failure::Network)
        throw AppIssue(answer.message);
    // No HTTP answer, or a body over the cap whatever its status.
    if (answer.failure != Failure::None)
        throw invalidMetadata();
    // The status is judged before the body is parsed, so an HTML error page is reported by its
    // HTTP status and not as broken JSON.
    if (!answer.successful())
        throw statusIssue(answer.status, answer.body);
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        JsonReader::malformed();
    if (!document.isObject())
        throw invalidMetadata();
    co_return document.object();
}

// Makes two requests: the protected resource's metadata names the issuer, and the issuer's own
// metadata gives the endpoints. Any mismatch ends in invalidMetadata, so a returned Provider has
// passed every check.
QCoro::Task<RovoOAuth::Provider> RovoOAuth::discover(QString scope) const
{
    const QString json_ = QStringLiteral("application/json");
    auto fetchingResource = json(QUrl(resourceMetadata), std::nullopt, json_);
    const QJsonObject resource = co_await fetchingResource;

    // A missing or mixed list counts as empty, and then the first requested scope fails the check
    // below.
    const QStringList listed =
        strings(resource.value(QStringLiteral("scopes_supported"))).value_or(QStringList());
    const QSet<QString> supported(listed.begin(), listed.end());
    const QJsonValue named = resource.value(QStringLiteral("resource"));
    if (!named.isString() || named.toString() != serverText)
        throw invalidMetadata();
    for (const QString& piece : scope.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!supported.contains(piece))
            throw invalidMetadata();
    }
    const std::optional<QStringList> servers =
        strings(resource.value(QStringLiteral("authorization_servers")));
    if (!servers || servers->isEmpty())
        throw invalidMetadata();
    // Only the first server counts, whatever the others hold.
    const QString first = servers->first();
    const QUrl issuer = authURL(first, std::nullopt);
    const QString path = issuer.path(QUrl::FullyDecoded);
    // The path must be a single plain segment because it is joined into the two addresses below:
    // "/abc" passes, while "/", "/a/b" and "/abc/" fail.
    if (!matches(QStringLiteral("/[A-Za-z0-9_-]+"), path))
        throw invalidMetadata();

    const QUrl metadataAddress(QStringLiteral("https://") + authorizationHost +
                               QStringLiteral("/.well-known/oauth-authorization-server") + path);
    auto fetchingServer = json(metadataAddress, std::nullopt, json_);
    const QJsonObject metadata = co_await fetchingServer;

    const QJsonValue issued = metadata.value(QStringLiteral("issuer"));
    // Compared with the text the resource metadata gave, not with the parsed address, so even a
    // different spelling of the same address fails.
    if (!issued.isString() || issued.toString() != first)
        throw invalidMetadata();
    const auto lists = [&metadata](const char* member, const char* wanted) {
        const std::optional<QStringList> values = strings(metadata.value(QLatin1String(member)));
        return values && values->contains(QLatin1String(wanted));
    };
    // authorize always sends an S256 challenge and registerClient asks for no client
    // authentication, so a server without either could not complete this flow.
    if (!lists("code_challenge_methods_supported", "S256") ||
        !lists("token_endpoint_auth_methods_supported", "none"))
        throw invalidMetadata();
    Provider provider;
    provider.issuer = issuer;
    // Registration lies under the issuer's path, so issuer path "/abc" requires
    // "/abc/dcr/register"; the other two endpoints have fixed paths at the root.
    provider.registration = authURL(metadata.value(QStringLiteral("registration_endpoint")),
                                    path + QStringLiteral("/dcr/register"));
    provider.authorize =
        authURL(metadata.value(QStringLiteral("authorization_endpoint")), QStringLiteral("/authorize"));
    provider.token =
        authURL(metadata.value(QStringLiteral("token_endpoint")), QStringLiteral("/oauth/token"));
    co_return provider;
}

// Registers a client for this callback and returns its id. The callback is written with the same
// FullyEncoded form in authorize and exchange, so the redirect address is spelled alike in all
// three.
QCoro::Task<QString> RovoOAuth::registerClient(Provider provider, QUrl callback, QString scope) const
{
    const QJsonObject request{
        {QStringLiteral("client_name"), clientName},
        {QStringLiteral("application_type"), QStringLiteral("native")},
        {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
        {QStringLiteral("redirect_uris"), QJsonArray{callback.toString(QUrl::FullyEncoded)}},
        {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
        {QStringLiteral("grant_types"),
         QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}},
        {QStringLiteral("scope"), scope}};
    auto registering = json(provider.registration, QJsonDocument(request).toJson(QJsonDocument::Compact),
                            QStringLiteral("application/json"));
    const QJsonObject answer = co_await registering;
    const QJsonValue client = answer.value(QStringLiteral("client_id"));
    if (!client.isString())
        throw invalidMetadata();
    // The limit counts UTF-8 bytes, not characters, and refuses an empty id.
    const qsizetype bytes = client.toString().toUtf8().size();
    if (bytes < 1 || bytes > 2048)
        throw invalidMetadata();
    // An answer that omits the method is accepted; one that names another method is refused, since
    // token requests carry no client secret.
    const QJsonValue method = answer.value(QStringLiteral("token_endpoint_auth_method"));
    if (method.isString() && method.toString() != u"none")
        throw invalidMetadata();
    co_return client.toString();
}

QString RovoOAuth::random()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The buffer starts uninitialized, so both an error (-1) and a short count must stop here.
    if (::getrandom(bytes.data(), bytes.size(), 0) != bytes.size())
        throw AppIssue::localized("Could not secure the sign-in request.",
                                  "Не удалось защитить запрос авторизации.");
    return urlBase64(bytes);
}

// Serves both random and the PKCE challenge. The alphabet has "-" and "_" in place of "+" and "/",
// so the result needs no escaping in a query.
QString RovoOAuth::urlBase64(QByteArrayView bytes)
{
    return QString::fromLatin1(
        bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl RovoOAuth::authorize(const Provider& provider, const QString& client, const QUrl& callback,
                          const QString& scope, const QString& verifier, const QString& state)
{
    // The hash covers the verifier's text as exchange later sends it, not the random bytes behind
    // it. The 32-byte digest becomes 43 characters.
    const QString challenge =
        urlBase64(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    // A QMap keeps the names in ascending order.
    const QMap<QString, QString> items{
        {QStringLiteral("client_id"), client},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("redirect_uri"), callback.toString(QUrl::FullyEncoded)},
        {QStringLiteral("resource"), serverText},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("state"), state}};
    // What a query may hold stays as it is (":" and "/" in the addresses);
    // the query's own delimiters, blanks and the rest are percent-encoded.
    static const QByteArray kept = "!$'()*,;:@/?";
    QByteArray query;
    for (auto item = items.cbegin(); item != items.cend(); ++item) {
        if (!query.isEmpty())
            query += '&';
        // A scope of "read:me read:account" becomes "read:me%20read:account". "&", "=", "+" and
        // "#" are not in kept, so a value cannot end its own field.
        query +=
            QUrl::toPercentEncoding(item.key(), kept) + '=' + QUrl::toPercentEncoding(item.value(), kept);
    }
    QUrl address = provider.authorize;
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return address;
}

QByteArray RovoOAuth::form(const QMap<QString, QString>& fields)
{
    QByteArray body;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        if (!body.isEmpty())
            body += '&';
        // A space becomes %20, not "+", and ":" and "/" are escaped here although authorize leaves
        // them. No fields give an empty body.
        body += field.key().toUtf8().toPercentEncoding() + '=' + field.value().toUtf8().toPercentEncoding();
    }
    return body;
}

// Trades the authorization code for tokens. The client, verifier and callback must be those given
// to authorize, because the server checks the code against them.
QCoro::Task<RovoOAuth::Token> RovoOAuth::exchange(QString client, QString code, QString verifier,
                                                  QUrl callback) const
{
    auto fetching = fetchToken({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                {QStringLiteral("client_id"), client},
                                {QStringLiteral("code"), code},
                                {QStringLiteral("code_verifier"), verifier},
                                {QStringLiteral("redirect_uri"), callback.toString(QUrl::FullyEncoded)}});
    co_return co_await fetching;
}

// The old token is sent under the field name that fetchToken looks up again when the answer brings
// no new one.
QCoro::Task<RovoOAuth::Token> RovoOAuth::renew(QString client, QString refresh) const
{
    auto fetching = fetchToken({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                {QStringLiteral("client_id"), client},
                                {QStringLiteral("refresh_token"), refresh}});
    co_return co_await fetching;
}

QCoro::Task<RovoOAuth::Token> RovoOAuth::fetchToken(QMap<QString, QString> fields) const
{
    fields.insert(QStringLiteral("resource"), serverText);
    // The one token address that discovery insists on; a renewal runs
    // without discovery.
    auto posting =
        json(QUrl(tokenAddress()), form(fields), QStringLiteral("application/x-www-form-urlencoded"));
    const QJsonObject answer = co_await posting;
    const QJsonValue access = answer.value(QStringLiteral("access_token"));
    if (!access.isString() || !visibleAscii(access.toString()))
        throw invalidMetadata();
    const QJsonValue lifetime = answer.value(QStringLiteral("expires_in"));
    // Accepts a JSON number from 1 second to 365 days (31,536,000 seconds); the string "3600" is
    // refused. Writing the range as a negated condition would refuse NaN as well.
    if (!lifetime.isDouble() || !(lifetime.toDouble() >= 1 && lifetime.toDouble() <= 31'536'000))
        throw invalidMetadata();
    const QJsonValue type = answer.value(QStringLiteral("token_type"));
    // The type is compared without regard to case, so "Bearer" and "bearer" both pass.
    if (!type.isString() || type.toString().toLower() != u"bearer")
        throw invalidMetadata();
    const QJsonValue refreshed = answer.value(QStringLiteral("refresh_token"));
    std::optional<QString> refresh;
    // A new refresh token replaces the old one. Without one, a renewal keeps the token it sent, so
    // the caller can store the result whole; a code exchange leaves it absent.
    if (refreshed.isString())
        refresh = refreshed.toString();
    else if (fields.contains(QStringLiteral("refresh_token")))
        refresh = fields.value(QStringLiteral("refresh_token"));
    // Fractions survive to the millisecond: 1.5 gives 1500. The longest lifetime gives
    // 31,536,000,000, which needs the 64-bit type.
    const qint64 milliseconds = qRound64(lifetime.toDouble() * 1000);
    co_return Token{access.toString(), refresh, QDateTime::currentDateTimeUtc().addMSecs(milliseconds)};
}
