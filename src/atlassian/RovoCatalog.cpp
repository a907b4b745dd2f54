// Which Atlassian sites an access token reaches, under which cloud
// identifier, and whether it can use Jira or Confluence there. The tools
// answer in many shapes (lists, nested records, Markdown tables in text),
// so every walk is bounded and every unknown shape is described, not shown.
#include "atlassian/RovoTransport.h"

#include "atlassian/RovoConnection.h"
#include "atlassian/RovoOAuth.h"
#include "connect/HttpExchange.h"
#include "foundation/InterfaceLanguage.h"
#include "foundation/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

namespace {

const QString resourcesTool = QStringLiteral("getAccessibleAtlassianResources");
const QString tenantContext = QStringLiteral("getAccessibleAtlassianResources / tenant_info");
constexpr qsizetype tenantBodyBytes = 16'384;
constexpr int tenantMs = 15'000;
// Depth starts at 0 and a level equal to the limit is still visited, so a catalog is walked
// through ten levels and a product answer through six. In the catalog walk a table inside a text
// costs one level more.
constexpr int deepestCatalog = 9;
constexpr int deepestRecords = 5;
constexpr int deepestShape = 3;

const QStringList containerKeys{QStringLiteral("resources"),
                                QStringLiteral("accessibleResources"),
                                QStringLiteral("accessibleAtlassianResources"),
                                QStringLiteral("sites"),
                                QStringLiteral("values"),
                                QStringLiteral("results"),
                                QStringLiteral("data"),
                                QStringLiteral("result")};
// An identifier such as ari:cloud:jira::site/ followed by a UUID is cut down to the UUID, so a
// site has one identifier whichever of these forms reported it.
const QStringList cloudPrefixes{QStringLiteral("ari:cloud:platform::site/"),
                                QStringLiteral("ari:cloud:jira::site/"),
                                QStringLiteral("ari:cloud:confluence::site/")};
// Compared as whole paths, so /wiki passes and /wiki/spaces does not: a link to a page is not
// taken for a site.
const QStringList sitePaths{QString(),
                            QStringLiteral("/"),
                            QStringLiteral("/wiki"),
                            QStringLiteral("/wiki/"),
                            QStringLiteral("/jira"),
                            QStringLiteral("/jira/")};
const QStringList knownKeys{
    QStringLiteral("id"),      QStringLiteral("cloudId"),   QStringLiteral("url"),
    QStringLiteral("siteUrl"), QStringLiteral("resources"), QStringLiteral("accessibleResources"),
    QStringLiteral("sites"),   QStringLiteral("values"),    QStringLiteral("results"),
    QStringLiteral("data"),    QStringLiteral("result"),    QStringLiteral("content"),
    QStringLiteral("text"),    QStringLiteral("type"),      QStringLiteral("projects"),
    QStringLiteral("spaces"),  QStringLiteral("issues"),    QStringLiteral("error"),
    QStringLiteral("message"), QStringLiteral("status"),    QStringLiteral("key")};

std::optional<QString> columnKey(const QString& cell)
{
    // Looked up in lower case, so Site ID and site id both give cloudId. The results are names
    // that siteRecord and usableRecord read; a new alias has to map to one of those to have an
    // effect.
    static const QMap<QString, QString> aliases{{QStringLiteral("id"), QStringLiteral("id")},
                                                {QStringLiteral("site id"), QStringLiteral("cloudId")},
                                                {QStringLiteral("cloud id"), QStringLiteral("cloudId")},
                                                {QStringLiteral("cloudid"), QStringLiteral("cloudId")},
                                                {QStringLiteral("url"), QStringLiteral("url")},
                                                {QStringLiteral("site url"), QStringLiteral("siteUrl")},
                                                {QStringLiteral("key"), QStringLiteral("key")},
                                                {QStringLiteral("project key"), QStringLiteral("key")},
                                                {QStringLiteral("space key"), QStringLiteral("key")},
                                                {QStringLiteral("project id"), QStringLiteral("id")},
                                                {QStringLiteral("space id"), QStringLiteral("id")}};
    const auto found = aliases.constFind(cell.toLower());
    if (found == aliases.constEnd())
        return std::nullopt;
    return *found;
}

bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedBy(const QString& text, const std::function<bool(QChar)>& trim)
{
    // begin and end enclose what is kept, end excluded. The second loop stops at begin, so a text
    // made wholly of trimmed characters gives an empty result and not a negative length.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trim(text.at(begin)))
        ++begin;
    while (end > begin && trim(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The canonical 8-4-4-4-12 form, braces not allowed.
bool isUuid(const QString& text)
{
    // The \z anchor refuses a trailing line break, which $ would let through.
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return uuid.match(text).hasMatch();
}

// The first present member of the names; none when none is present.
std::optional<QJsonValue> firstPresent(const QJsonObject& record, std::initializer_list<const char*> names)
{
    // The order of names is the preference, and presence decides, not type: with cloudId null and
    // a good id the result is null, and siteRecord drops the record.
    for (const char* name : names) {
        const auto found = record.constFind(QLatin1String(name));
        if (found != record.constEnd())
            return *found;
    }
    return std::nullopt;
}

std::optional<RovoTransport::Site> siteRecord(const QJsonObject& record)
{
    const std::optional<QJsonValue> identifier = firstPresent(record, {"cloudId", "cloudID", "id"});
    const std::optional<QJsonValue> address = firstPresent(record, {"url", "siteUrl", "siteURL"});
    if (!identifier || !address || !identifier->isString() || !address->isString())
        return std::nullopt;
    const QUrl url(address->toString(), QUrl::StrictMode);
    // A bare https site gets through; credentials, a query, a fragment or a port other than 443
    // rule the address out.
    if (!url.isValid() || url.scheme().toLower() != u"https" || !url.userName().isEmpty() ||
        !url.password().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !sitePaths.contains(url.path(QUrl::FullyEncoded)) || (url.port() != -1 && url.port() != 443) ||
        url.host().isEmpty())
        return std::nullopt;
    // Rebuilt from the host alone, so an address with /wiki and one without give the same key in
    // the catalog. If normalizedSite rejects the host with an AppIssue, the catch makes that a
    // skipped record rather than a failed catalog.
    QUrl site;
    try {
        site = RovoConnection::normalizedSite(QStringLiteral("https://") + url.host().toLower());
    } catch (const AppIssue&) {
        return std::nullopt;
    }
    QString cloud = identifier->toString();
    for (const QString& prefix : cloudPrefixes) {
        if (cloud.startsWith(prefix)) {
            cloud.remove(0, prefix.size());
            break;
        }
    }
    // Checked after the prefix is gone. Lower case matters too, because the conflict test compares
    // identifiers letter by letter.
    if (!isUuid(cloud))
        return std::nullopt;
    return RovoTransport::Site{site, cloud.toLower()};
}

// Collects sites from an answer of unknown nesting. found tells a readable but empty catalog from
// an answer without any catalog, and conflict records that one site came with two different
// identifiers.
struct CatalogWalk
{
    QMap<QString, RovoTransport::Site> sites;
    bool found = false;
    bool conflict = false;

    void visit(const QJsonValue& value, int depth)
    {
        if (depth > deepestCatalog)
            return;
        if (value.isString()) {
            // A table becomes a list of records and goes through the list branch, so a table with
            // a header and no rows counts as an empty catalog.
            if (const auto records = RovoTransport::tableRecords(value.toString())) {
                QJsonArray list;
                for (const QJsonObject& record : *records)
                    list.append(record);
                visit(list, depth + 1);
            }
        } else if (value.isArray()) {
            const QJsonArray list = value.toArray();
            // An empty list is a valid answer meaning no sites; a filled one proves nothing until
            // its elements are read.
            if (list.isEmpty())
                found = true;
            for (const QJsonValue& element : list)
                visit(element, depth + 1);
        } else if (value.isObject()) {
            const QJsonObject record = value.toObject();
            if (const std::optional<RovoTransport::Site> site = siteRecord(record)) {
                found = true;
                const QString text = site->site.toString();
                const auto earlier = sites.constFind(text);
                if (earlier != sites.constEnd() && earlier->cloudID != site->cloudID)
                    conflict = true;
                sites.insert(text, *site);
            }
            for (const QString& key : containerKeys) {
                const auto member = record.constFind(key);
                if (member != record.constEnd())
                    visit(*member, depth + 1);
            }
        }
    }
};

// The records of a product answer; none when it holds no list of records.
std::optional<QList<QJsonObject>> productRecords(const QJsonValue& value, const QStringList& keys, int depth)
{
    if (depth > deepestRecords)
        return std::nullopt;
    if (value.isArray()) {
        QList<QJsonObject> records;
        for (const QJsonValue& element : value.toArray()) {
            // One element that is no object rejects the whole list, so a list of plain texts is
            // not mistaken for records. An empty list passes and gives an empty result, which
            // differs from none.
            if (!element.isObject())
                return std::nullopt;
            records.append(element.toObject());
        }
        return records;
    }
    if (value.isString())
        return RovoTransport::tableRecords(value.toString());
    if (value.isObject()) {
        const QJsonObject record = value.toObject();
        // The names are tried in order, and the first member that yields a list wins even when
        // that list is empty; later names are then not looked at.
        for (const QString& key : keys) {
            const auto member = record.constFind(key);
            if (member == record.constEnd())
                continue;
            if (auto found = productRecords(*member, keys, depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

bool usableRecord(const QJsonObject& record)
{
    const QJsonValue key = record.value(QStringLiteral("key"));
    const QJsonValue id = record.value(QStringLiteral("id"));
    // A table cell arrives as text while JSON may carry the id as a number, so both count; an
    // empty text does not.
    const bool idGiven = (id.isString() && !id.toString().isEmpty()) || id.isDouble() || id.isBool();
    return key.isString() && !key.toString().isEmpty() && idGiven;
}

// Adapter that lets code holding a RovoSiteCatalog reach the static functions of RovoTransport; it
// has no state of its own.
class McpSiteCatalog : public RovoSiteCatalog
{
public:
    QCoro::Task<QList<Site>> resources(SourceService service, std::optional<QUrl> expected,
                                       QNetworkRequest prototype) override
    {
        co_return co_await RovoTransport::resources(service, std::move(expected), std::move(prototype));
    }
    QCoro::Task<> verify(SourceService service, QNetworkRequest prototype, QString cloudID) override
    {
        co_await RovoTransport::verify(service, std::move(prototype), std::move(cloudID));
    }
};

} // namespace

// Reads Markdown tables out of free text in one pass. A line with recognised headings sets header,
// following lines with the same number of cells become records, and another kind of line ends the
// table. Rows of several tables end up in one list. None means that no delimiter row was seen
// under a header; an empty list means a table without rows.
std::optional<QList<QJsonObject>> RovoTransport::tableRecords(const QString& text)
{
    QList<std::optional<QString>> header;
    QList<QJsonObject> rows;
    bool delimited = false;
    qsizetype start = 0;
    // Runs one step past the last character, so a final line without a line end is processed too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineEnd(text.at(i)))
            continue;
        const QString line = trimmedBy(text.sliced(start, i - start), isSpace);
        start = i + 1;
        // Three characters make the shortest row with something in a cell, as in |x|, and the test
        // keeps the slice below from getting a negative length.
        if (line.size() < 3 || !line.startsWith(u'|') || !line.endsWith(u'|')) {
            header.clear();
            continue;
        }
        // The outer pipes go before the split, so | Site ID | URL | gives two cells, and keys
        // becomes cloudId and url. An unknown heading keeps an empty slot, so column numbers still
        // line up.
        QStringList cells = line.sliced(1, line.size() - 2).split(u'|');
        QList<std::optional<QString>> keys;
        for (QString& cell : cells) {
            cell = trimmedBy(cell, [](QChar c) { return c == u' ' || c == u'*' || c == u'`'; });
            keys.append(columnKey(cell));
        }
        const auto has = [&keys](std::initializer_list<const char*> names) {
            return std::any_of(keys.cbegin(), keys.cend(), [names](const std::optional<QString>& key) {
                return key && std::any_of(names.begin(), names.end(),
                                          [&key](const char* name) { return *key == QLatin1String(name); });
            });
        };
        // Tested before the width check, so a new heading row can start another table directly
        // below the first, even with a different number of columns.
        if (has({"id", "cloudId"}) && has({"url", "siteUrl", "key"})) {
            header = keys;
            continue;
        }
        if (cells.size() != header.size()) {
            header.clear();
            continue;
        }
        // Matches rows such as |---|:--:|. One is required for a result: lines with pipes but no
        // such row are treated as ordinary text.
        const bool delimiter = std::all_of(cells.cbegin(), cells.cend(), [](const QString& cell) {
            return !cell.isEmpty() &&
                   std::all_of(cell.cbegin(), cell.cend(), [](QChar c) { return c == u'-' || c == u':'; });
        });
        if (delimiter) {
            delimited = true;
            continue;
        }
        QJsonObject record;
        // Cells under unknown headings are left out, and if two headings map to the same key the
        // later column wins. Angle brackets around a link are removed so that siteRecord can parse
        // it.
        for (qsizetype column = 0; column < cells.size(); ++column) {
            if (header.at(column))
                record.insert(*header.at(column),
                              trimmedBy(cells.at(column), [](QChar c) { return c == u'<' || c == u'>'; }));
        }
        rows.append(record);
    }
    if (!delimited)
        return std::nullopt;
    return rows;
}

QList<RovoTransport::Site> RovoTransport::catalog(const QJsonValue& value)
{
    const QJsonValue unwrapped = payload(value);
    CatalogWalk walk;
    walk.visit(unwrapped, 0);
    // On a conflict the whole catalog is refused, as the caller could not tell which identifier
    // belongs to the site. Otherwise the map gives the sites sorted by address, and a readable
    // empty catalog gives an empty list.
    if (!walk.found || walk.conflict)
        throw shapeError(resourcesTool, unwrapped);
    return walk.sites.values();
}

QString RovoTransport::shape(const QJsonValue& value, int depth)
{
    if (value.isObject()) {
        const QJsonObject record = value.toObject();
        if (depth >= deepestShape)
            return QStringLiteral("object(%1)").arg(record.size());
        QStringList known;
        for (auto member = record.constBegin(); member != record.constEnd(); ++member) {
            if (knownKeys.contains(member.key()))
                known.append(member.key());
        }
        std::sort(known.begin(), known.end());
        QStringList parts;
        for (const QString& key : known.mid(0, 6))
            parts.append(key + QLatin1Char('=') + shape(record.value(key), depth + 1));
        parts.append(QStringLiteral("other=%1").arg(record.size() - known.size()));
        return QStringLiteral("object(") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        QStringList parts;
        if (depth < deepestShape) {
            for (qsizetype i = 0; i < std::min<qsizetype>(2, list.size()); ++i)
                parts.append(shape(list.at(i), depth + 1));
        }
        return QStringLiteral("array(%1)[").arg(list.size()) + parts.join(QLatin1Char(',')) +
               QLatin1Char(']');
    }
    if (value.isString())
        return value.toString().contains(u'|') ? QStringLiteral("text(table-like)") : QStringLiteral("text");
    if (value.isDouble() || value.isBool())
        return QStringLiteral("number");
    return QStringLiteral("other");
}

AppIssue RovoTransport::shapeError(const QString& context, const QJsonValue& value)
{
    const QString described = shape(value);
    // Both values go into one arg call, which replaces the two markers in a single pass; a %2
    // inside context would therefore stay as it is.
    return AppIssue(
        L10n::text(QStringLiteral("Unexpected %1 response format (%2).").arg(context, described),
                   QStringLiteral("Непредвиденный формат ответа %1 (%2).").arg(context, described)));
}

QCoro::Task<QList<RovoTransport::Site>> RovoTransport::resources(SourceService service,
                                                                 std::optional<QUrl> expected)
{
    auto calling = call(resourcesTool, {});
    const QJsonValue answer = co_await calling;
    if (!expected)
        co_return catalog(answer);
    // The comparison below and the request to the site both rest on the normalized form, so
    // another spelling is refused.
    if (RovoConnection::normalizedSite(expected->toString()) != *expected)
        throw invalidResponse();
    try {
        for (const Site& entry : catalog(answer)) {
            if (entry.site == *expected)
                co_return QList<Site>{entry};
        }
    } catch (const AppIssue&) {
        // An unreadable catalog leaves the site itself to ask.
    }

    // Asks the site itself for its cloud identifier. The request is built afresh, and no bearer
    // token is put on it here.
    QUrl address = *expected;
    address.setPath(QStringLiteral("/_edge/tenant_info"));
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "application/json");
    // Qt would add its own otherwise.
    request.setRawHeader("User-Agent", RovoOAuth::userAgent.toUtf8());
    request.setRawHeader("Accept-Language", InterfaceLanguages::rawValue(L10n::language()).toLatin1());
    HttpExchange::Request outgoing{request, std::nullopt, false, m_session.get()};
    auto asking = HttpExchange::send(std::move(outgoing), {tenantBodyBytes, tenantMs});
    const HttpExchange::Answer tenant = co_await asking;
    using HttpExchange::Failure;
    // A connection failure or cancellation keeps its own message, since the shape of an answer
    // would say nothing about it. Other failures go on to the check below.
    if (tenant.failure == Failure::Network || tenant.failure == Failure::Cancelled)
        throw AppIssue(tenant.message);
    const QJsonDocument document = QJsonDocument::fromJson(tenant.body);
    const QJsonValue cloud = document.object().value(QStringLiteral("cloudId"));
    if (tenant.failure != Failure::None || tenant.status != 200 || !document.isObject() ||
        !cloud.isString() || !isUuid(cloud.toString()))
        throw shapeError(tenantContext, answer);
    const QString cloudID = cloud.toString().toLower();
    // The identifier came from the site, not from the token's catalog, so it proves no access yet.
    // Passing true demands at least one usable record of the product.
    auto checking = verifyProduct(service, cloudID, true);
    co_await checking;
    co_return QList<Site>{Site{*expected, cloudID}};
}

QCoro::Task<QList<RovoTransport::Site>>
RovoTransport::resources(SourceService service, std::optional<QUrl> expected, QNetworkRequest prepared)
{
    auto opening = open(std::move(prepared));
    const std::unique_ptr<RovoTransport> transport = co_await opening;
    auto listing = transport->resources(service, std::move(expected));
    const QList<Site> sites = co_await listing;
    // A token that cannot read its own account is of no use, sites or not.
    auto asking = transport->call(QStringLiteral("atlassianUserInfo"), {});
    // The result is dropped: what matters is a failure, which ends the call in place of the sites
    // already found.
    co_await asking;
    co_return sites;
}

QCoro::Task<> RovoTransport::verifyProduct(SourceService service, QString cloudID, bool requireRecord)
{
    const bool jira = service == SourceService::Jira;
    const QString resolved = tool(jira ? QStringLiteral("listJiraProjects|getVisibleJiraProjects")
                                       : QStringLiteral("listConfluenceSpaces|getConfluenceSpaces"));
    static const QStringList jiraKeys{QStringLiteral("values"), QStringLiteral("projects"),
                                      QStringLiteral("results"), QStringLiteral("data"),
                                      QStringLiteral("result")};
    static const QStringList confluenceKeys{QStringLiteral("results"), QStringLiteral("spaces"),
                                            QStringLiteral("values"), QStringLiteral("data"),
                                            QStringLiteral("result")};
    // One record is enough to show access, so the limit is 1 and no long list is fetched.
    auto calling = call(resolved, {Argument(QStringLiteral("cloudId"), cloudID),
                                   Argument(QStringLiteral("maxResults|limit"), 1, false)});
    const QJsonValue answer = co_await calling;
    const std::optional<QList<QJsonObject>> records =
        productRecords(answer, jira ? jiraKeys : confluenceKeys, 0);
    if (!records)
        throw shapeError(resolved, answer);
    if (!requireRecord && records->isEmpty())
        co_return;
    // An empty list gets this far when a record is required, and none_of is true for it, so it
    // fails here too. Otherwise one usable record in the answer is enough.
    if (std::none_of(records->cbegin(), records->cend(), usableRecord))
        throw shapeError(resolved, answer);
}

QCoro::Task<> RovoTransport::verify(SourceService service, QNetworkRequest prepared, QString cloudID)
{
    auto opening = open(std::move(prepared));
    const std::unique_ptr<RovoTransport> transport = co_await opening;
    // Passing false accepts a product that has no projects or spaces to list; an answer without a
    // readable list still throws.
    auto checking = transport->verifyProduct(service, std::move(cloudID), false);
    co_await checking;
}

std::shared_ptr<RovoSiteCatalog> RovoTransport::siteCatalog()
{
    return std::make_shared<McpSiteCatalog>();
}
