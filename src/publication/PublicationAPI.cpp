/*
 * Sends JSON requests to one Jira or Confluence site and turns each failure into an error naming
 * the service. The constructor refuses a credential whose site is not the approved one, then fixes
 * the base address and a prototype request. request copies that prototype, adds path, query and
 * body, and passes it to send; verifyCloud builds its own request for send. send holds the checks
 * common to both, so callers get a JSON object or an exception.
 */
#include "publication/PublicationAPI.h"

#include "connect/HttpExchange.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/ProviderError.h"

#include <QJsonDocument>

namespace {

// Far above any answer the two interfaces give; only a runaway body meets it.
constexpr qsizetype maximumBodyBytes = 64 * 1024 * 1024;

// Removes all slashes at the end, not just one, so that callers can add exactly one themselves.
QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

bool standardPort(const QUrl& url)
{
    return url.port() == -1 || url.port() == 443;
}

} // namespace

PublicationAPI::PublicationAPI(SourceService service, const Credential& credential, const QString& expected,
                               NoRedirect* session, std::stop_token stop)
    : m_service(service), m_cloudID(credential.cloudID), m_session(session), m_stop(std::move(stop))
{
    // Both addresses go through the same parser, and then just host and port are compared,
    // ignoring letter case. The credential's own address is the one kept as m_site.
    const QUrl own = SourceAPI::origin(credential.site, true);
    const QUrl approved = SourceAPI::origin(expected, true);
    if (own.host().toLower() != approved.host().toLower() || !standardPort(own) || !standardPort(approved)) {
        const QString name = SourceServices::name(service);
        throw AppIssue(L10n::text(QStringLiteral("The approved ") + name +
                                      QStringLiteral(" site does not match the verified connection."),
                                  QStringLiteral("Утверждённый сайт ") + name +
                                      QStringLiteral(" отличается от сайта проверенного подключения.")));
    }
    m_site = own;
    // The prototype supplies the credential's headers; its address is replaced in request before
    // anything is sent.
    m_prototype = SourceAPI::request(service, credential, QStringLiteral("identity"));
    const QString root = m_cloudID.isEmpty() ? withoutTrailingSlash(m_site.toString())
                                             : SourceAPI::atlassianGateway + QStringLiteral("/ex/") +
                                                   SourceServices::id(service) + QLatin1Char('/') + m_cloudID;
    m_base = QUrl(root + (service == SourceService::Jira ? QStringLiteral("/rest/api/3")
                                                         : QStringLiteral("/wiki/api/v2")),
                  QUrl::StrictMode);
}

QUrl PublicationAPI::siteAddress(const QString& path) const
{
    return QUrl(withoutTrailingSlash(m_site.toString()) + QLatin1Char('/') + path, QUrl::StrictMode);
}

QString PublicationAPI::encodeQuery(const Query& query)
{
    QStringList items;
    // QMap keeps its names in ascending order.
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    return items.join(QLatin1Char('&'));
}

// Ties the stored cloud ID to the approved site. It matters because request then reaches the
// service through a gateway address that holds the ID and not the site's host.
QCoro::Task<> PublicationAPI::verifyCloud() const
{
    if (m_cloudID.isEmpty())
        co_return;
    // This request is built anew and not from m_prototype, so it carries none of the credential's
    // headers. It therefore needs its own time-out.
    QNetworkRequest tenant(siteAddress(QStringLiteral("_edge/tenant_info")));
    tenant.setTransferTimeout(SourceAPI::timeoutMs);
    const QJsonObject answer = co_await send(tenant, std::nullopt);
    const QJsonValue cloud = answer.value(QStringLiteral("cloudId"));
    // A missing cloudId is not a string and counts as a mismatch. Letter case is ignored.
    if (!cloud.isString() || cloud.toString().toLower() != m_cloudID.toLower()) {
        const QString name = SourceServices::name(m_service);
        throw AppIssue(L10n::text(QStringLiteral("The verified Cloud ID does not belong to the approved ") +
                                      name + QStringLiteral(" site."),
                                  QStringLiteral("Проверенный Cloud ID не принадлежит утверждённому сайту ") +
                                      name + QLatin1Char('.')));
    }
}

QCoro::Task<QJsonObject> PublicationAPI::request(QString path, Query query,
                                                 std::optional<QJsonObject> post) const
{
    QUrl address(m_base.toString() + QLatin1Char('/') + path, QUrl::StrictMode);
    // The query is already percent-encoded, so it is set as encoded text. An empty query is
    // skipped, which keeps a bare "?" off the address.
    if (!query.isEmpty())
        address.setQuery(encodeQuery(query), QUrl::StrictMode);
    QNetworkRequest outgoing = m_prototype;
    outgoing.setUrl(address);
    std::optional<QByteArray> body;
    // The presence of post decides, not its content: an empty object is still sent, as the body
    // {}.
    if (post) {
        outgoing.setRawHeader("Content-Type", "application/json");
        body = QJsonDocument(*post).toJson(QJsonDocument::Compact);
    }
    co_return co_await send(std::move(outgoing), std::move(body));
}

// The order of the checks decides which error is reported. A time-out comes first, whatever
// failure accompanies it, then a failed exchange, then the status, and only then the size and form
// of the body.
QCoro::Task<QJsonObject> PublicationAPI::send(QNetworkRequest request, std::optional<QByteArray> body) const
{
    const QString name = SourceServices::name(m_service);
    // Named first: GCC 12 mishandles temporaries built inside a co_await.
    HttpExchange::Request outgoing{std::move(request), std::move(body)};
    outgoing.session = m_session;
    // The body limit is 64 * 1024 * 1024 = 67108864 bytes.
    const HttpExchange::Limits limits{maximumBodyBytes, SourceAPI::timeoutMs};
    auto sending = HttpExchange::send(std::move(outgoing), limits, m_stop);
    const HttpExchange::Answer answer = co_await sending;
    using HttpExchange::Failure;
    if (answer.timedOut)
        throw AppIssue(L10n::text(name + QStringLiteral(" did not answer in time. Try again later."),
                                  QStringLiteral("Сервис ") + name +
                                      QStringLiteral(" не ответил вовремя. Повторите попытку позже.")));
    if (answer.failure == Failure::Network || answer.failure == Failure::Cancelled)
        throw AppIssue(answer.message);
    if (answer.failure == Failure::NoAnswer)
        throw AppIssue(
            L10n::text(QStringLiteral("Missing HTTP response from ") + name + QLatin1Char('.'),
                       QStringLiteral("Сервис ") + name + QStringLiteral(" не вернул HTTP-ответ.")));
    // The status is tested before the size, so an error answer with an oversized body is still
    // reported by its status.
    if (!answer.successful())
        throw ProviderError(name, answer.status);
    if (answer.failure == Failure::TooLarge)
        throw AppIssue(
            L10n::text(name + QStringLiteral(" returned a response that is too large."),
                       QStringLiteral("Сервис ") + name + QStringLiteral(" вернул слишком большой ответ.")));
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        JsonReader::malformed();
    // Valid JSON is not enough: an answer such as [] parses without error but has no members to
    // read, so it is refused here.
    if (!document.isObject())
        throw AppIssue(L10n::text(QStringLiteral("Unexpected JSON from ") + name + QLatin1Char('.'),
                                  QStringLiteral("Сервис ") + name +
                                      QStringLiteral(" вернул неожиданный формат JSON.")));
    co_return document.object();
}
