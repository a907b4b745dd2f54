/*
 * Turns a service, a credential and a tool call into one HTTP request, and the service's answer
 * into text for the agent. The readers table holds what differs between services: the base
 * address, the authorization header, the function that builds path and query, and the checks on
 * the answer. request only validates and builds, so a bad argument or credential throws before
 * anything is sent. fetch sends what request built, checks status, size and JSON shape in that
 * order, and returns the text cut to a maximum length. verifyConnection runs fetch on probing
 * calls and succeeds when none of them throws.
 */
#include "connectors/SourceAPI.h"

#include "connect/HttpExchange.h"
#include "foundation/AppIssue.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"

#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <utility>

namespace SourceAPI {

namespace {

const QString exampleSite = QStringLiteral("https://your-domain.atlassian.net");

AppIssue invalidResource()
{
    return AppIssue::localized("Invalid resource ID.", "Некорректный идентификатор ресурса.");
}

// Thrown by an endpoint function that has no path for the tool, and by request when the service
// has no endpoint function at all.
AppIssue unknownTool()
{
    return AppIssue::localized("Unknown tool.", "Неизвестный инструмент.");
}

// Accepts the bytes 33 to 126 only, so spaces, line breaks and non-ASCII letters fail and a
// checked value cannot break a header line. Empty text passes, so callers test for that
// themselves.
bool printableAscii(const QString& text, bool forbidQuoting = false)
{
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 33 || byte > 126)
            return false;
        // Either character would end or alter a quoted header value, as the Trello header uses.
        if (forbidQuoting && (byte == '"' || byte == '\\'))
            return false;
    }
    return true;
}

// Strips slashes at both ends and keeps the inner ones: "/a/b//" becomes "a/b".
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
    // An empty piece would change which resource the path names, and "." or ".." would act as
    // directory steps, since percent-encoding leaves dots alone. The limit of 512 counts UTF-8
    // bytes before encoding.
    if (text.isEmpty() || text == u"." || text == u".." || bytes.size() > 512)
        throw invalidResource();
    // "group/app" becomes "group%2Fapp" and stays one path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Keeps the slashes as separators and encodes what lies between them: "src/a b.txt" becomes
// "src/a%20b.txt". A leading or doubled slash yields an empty piece, which part refuses. The
// length limit applies to each piece, not to the whole.
QString segments(const QString& text)
{
    QStringList pieces = text.split(QLatin1Char('/'));
    for (QString& piece : pieces)
        piece = part(piece);
    return pieces.join(QLatin1Char('/'));
}

// Needs exactly two non-empty pieces. "o/r/" passes this count because empty pieces are skipped,
// but segments then refuses the empty piece after the last slash.
QString repo(const QString& text)
{
    if (text.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 2)
        throw AppIssue::localized("Enter the repository as owner/repo.", "Укажите owner/repo.");
    return segments(text);
}

// \A and \z tie the match to the whole text; a "$" would let a trailing line feed through.
bool isUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return uuid.match(text).hasMatch();
}

// The address of one call relative to the service's base. The two fields differ in state: the path
// is already encoded, the query is not.
struct Endpoint
{
    // Starts with a slash; text from the agent must go through part, segments or a strict pattern
    // before it gets here.
    QString path;
    // Raw names and values; request sorts and encodes them.
    QList<std::pair<QString, QString>> query;
};

std::pair<QString, QString> q(const char* name, const QString& value)
{
    return {QString::fromLatin1(name), value};
}

// Page size for the lists that are given one. Only the first page is asked for.
const QString thirty = QStringLiteral("30");

// A missing id reads as empty, which part refuses, so the endpoint functions need no check of
// their own.
QString idOf(const Arguments& arguments)
{
    return arguments.value(QStringLiteral("id"));
}

// Missing and empty look the same here; for "list" both mean the top level.
QString parentOf(const Arguments& arguments)
{
    return arguments.value(QStringLiteral("parent"));
}

// The paths follow the "/wiki" that the readers table adds to the base. The "list" test with an
// empty parent has to stand before the general one, or part would refuse the empty parent.
Endpoint confluence(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
    if (tool == u"identity")
        return {QStringLiteral("/rest/api/user/current"), {}};
    if (tool == u"list" && parent.isEmpty())
        return {QStringLiteral("/api/v2/spaces"), {q("limit", thirty)}};
    if (tool == u"list")
        return {QStringLiteral("/api/v2/spaces/") + part(parent) + QStringLiteral("/pages"),
                {q("limit", thirty)}};
    // Without body-format the answer would lack the page's text; "storage" asks for Confluence's
    // own markup.
    if (tool == u"get")
        return {QStringLiteral("/api/v2/pages/") + part(idOf(arguments)),
                {q("body-format", QStringLiteral("storage"))}};
    throw unknownTool();
}

Endpoint jira(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
    if (tool == u"identity")
        return {QStringLiteral("/myself"), {}};
    if (tool == u"list" && parent.isEmpty())
        return {QStringLiteral("/project/search"), {q("maxResults", thirty)}};
    if (tool == u"list") {
        static const QRegularExpression projectKey(QStringLiteral("\\A[a-zA-Z0-9_]+\\z"));
        // The key is put inside a quoted JQL string, so quotes, spaces and operators must not get
        // through. "ABC" gives: project = "ABC" ORDER BY updated DESC.
        if (!projectKey.match(parent).hasMatch())
            throw AppIssue::localized("Enter a valid project key.", "Укажите ключ проекта.");
        return {
            QStringLiteral("/search/jql"),
            {q("jql", QStringLiteral("project = \"") + parent + QStringLiteral("\" ORDER BY updated DESC")),
             q("fields", QStringLiteral("summary,status")), q("maxResults", thirty)}};
    }
    if (tool == u"get")
        return {QStringLiteral("/issue/") + part(idOf(arguments)),
                {q("fields", QStringLiteral("summary,description,status,updated,issuetype"))}};
    throw unknownTool();
}

// A parent alone does not tell what it names, so kind decides: "workspace" lists the projects of
// that workspace, while any other or missing kind takes the parent for a project and lists its
// tasks.
Endpoint asana(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
    if (tool == u"identity")
        return {QStringLiteral("/users/me"), {}};
    if (tool == u"list" && parent.isEmpty())
        return {QStringLiteral("/workspaces"), {q("limit", thirty)}};
    if (tool == u"list" && arguments.value(QStringLiteral("kind")) == u"workspace")
        return {QStringLiteral("/workspaces/") + part(parent) + QStringLiteral("/projects"),
                {q("limit", thirty)}};
    if (tool == u"list")
        return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/tasks"), {q("limit", thirty)}};
    // Asana returns a short default record unless the fields are named, so whatever the agent
    // should see has to be in this list.
    if (tool == u"get")
        return {QStringLiteral("/tasks/") + part(idOf(arguments)),
                {q("opt_fields",
                   QStringLiteral("name,notes,completed,assignee.name,permalink_url,modified_at"))}};
    throw unknownTool();
}

// part encodes the slashes of the parent, so a numeric project ID and a path such as "group/app"
// both fit the one segment GitLab expects.
Endpoint gitlab(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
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
        return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/issues/") +
                    part(idOf(arguments)),
                {}};
    if (tool == u"file") {
        // Looks the key up instead of reading its value, to tell a missing ref from an empty one:
        // only a missing ref becomes HEAD.
        const auto ref = arguments.constFind(QStringLiteral("ref"));
        return {QStringLiteral("/projects/") + part(parent) + QStringLiteral("/repository/files/") +
                    part(idOf(arguments)),
                {q("ref", ref != arguments.cend() ? *ref : QStringLiteral("HEAD"))}};
    }
    throw unknownTool();
}

// The parent is an owner/repo pair whose slash must stay a separator in the path, hence repo and
// not part.
Endpoint github(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
    if (tool == u"identity")
        return {QStringLiteral("/user"), {}};
    if (tool == u"list" && parent.isEmpty())
        return {QStringLiteral("/user/repos"), {q("per_page", thirty)}};
    if (tool == u"list")
        return {QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/issues"),
                {q("per_page", thirty)}};
    if (tool == u"get")
        return {QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/issues/") + part(idOf(arguments)),
                {}};
    if (tool == u"file") {
        // GitHub wants the file path with real slashes, where GitLab takes it as one encoded
        // segment.
        Endpoint file{QStringLiteral("/repos/") + repo(parent) + QStringLiteral("/contents/") +
                          segments(idOf(arguments)),
                      {}};
        // Without a ref no query is sent, and GitHub reads the default branch.
        if (arguments.contains(QStringLiteral("ref")))
            file.query.append(q("ref", arguments.value(QStringLiteral("ref"))));
        return file;
    }
    throw unknownTool();
}

// Trello returns full records by default, so each of these calls names the few fields it needs.
Endpoint trello(const Credential&, const QString& tool, const Arguments& arguments)
{
    const QString parent = parentOf(arguments);
    if (tool == u"identity")
        return {QStringLiteral("/members/me"), {q("fields", QStringLiteral("username"))}};
    if (tool == u"list" && parent.isEmpty())
        return {QStringLiteral("/members/me/boards"), {q("fields", QStringLiteral("name,url"))}};
    if (tool == u"list")
        return {QStringLiteral("/boards/") + part(parent) + QStringLiteral("/cards"),
                {q("fields", QStringLiteral("name,shortUrl,dateLastActivity"))}};
    if (tool == u"get")
        return {QStringLiteral("/cards/") + part(idOf(arguments)),
                {q("fields", QStringLiteral("name,desc,shortUrl,dateLastActivity"))}};
    throw unknownTool();
}

// The only endpoint function that uses the credential, for the design chosen with the connection.
// It knows neither "identity" nor "list", which is why verifyConnection treats Figma apart.
Endpoint figma(const Credential& credential, const QString& tool, const Arguments& arguments)
{
    if (tool != u"get_file" && tool != u"get_node")
        throw unknownTool();
    // A missing file argument means the design of the connection; an
    // empty one is taken as given and refused.
    const auto file = arguments.constFind(QStringLiteral("file"));
    // The key comes back as letters and digits only or the call throws, so it can go into the path
    // without encoding.
    const QString key = figmaFileKey(file != arguments.cend() ? *file : credential.site);
    if (tool == u"get_file")
        return {QStringLiteral("/files/") + key, {q("depth", QStringLiteral("2"))}};
    const QString id = idOf(arguments);
    // A comma would separate several IDs in the "ids" parameter, while the answer is later checked
    // for exactly one node.
    if (id.isEmpty() || id.toUtf8().size() > 256 || id.contains(QLatin1Char(',')))
        throw AppIssue::localized("Provide one Figma node ID.", "Укажите ID одного слоя Figma.");
    QString ids = id;
    // Links write a node as "12-34" and the interface as "12:34". figmaDocument repeats this
    // replacement to find the node in the answer, so the two must change together.
    ids.replace(QLatin1Char('-'), QLatin1Char(':'));
    return {QStringLiteral("/files/") + key + QStringLiteral("/nodes"),
            {q("depth", QStringLiteral("2")), q("ids", ids)}};
}

// JSON numbers arrive as doubles, so 0, 1.5 and the text "5" are refused here. The upper bound
// keeps the value below the signed 64-bit limit of about 9.22e18.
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

// Atlassian can answer for a visitor who is not signed in, so an account type of "anonymous" does
// not count. A missing type is accepted.
bool atlassianAccount(const QJsonObject& top)
{
    const QJsonValue type = top.value(QStringLiteral("type"));
    return nonEmptyString(top.value(QStringLiteral("accountId"))) &&
           !(type.isString() && type.toString() == u"anonymous");
}

// A missing or wrongly typed "data" reads as an empty object, so the check fails without a special
// case.
bool asanaAccount(const QJsonObject& top)
{
    return nonEmptyString(top.value(QStringLiteral("data")).toObject().value(QStringLiteral("gid")));
}

bool numberedAccount(const QJsonObject& top)
{
    return positiveInteger(top.value(QStringLiteral("id")));
}

bool namedAccount(const QJsonObject& top)
{
    return nonEmptyString(top.value(QStringLiteral("id")));
}

// An empty array passes: an account without any spaces is still a working connection. An answer
// without the array does not.
bool confluenceList(const QJsonDocument& body, const Arguments&)
{
    return body.object().value(QStringLiteral("results")).isArray();
}

bool asanaList(const QJsonDocument& body, const Arguments&)
{
    return body.object().value(QStringLiteral("data")).isArray();
}

// The project search puts its entries under "values" and the issue search under "issues". The test
// on the parent has to match the one in jira, or good answers would be refused.
bool jiraList(const QJsonDocument& body, const Arguments& arguments)
{
    return body.object()
        .value(parentOf(arguments).isEmpty() ? QStringLiteral("values") : QStringLiteral("issues"))
        .isArray();
}

bool plainList(const QJsonDocument& body, const Arguments&)
{
    return body.isArray();
}

// Where a service's REST interface lives.
enum class Base {
    // The Atlassian Cloud site, or the gateway when a Cloud ID is given.
    AtlassianSite,
    // The credential's own HTTPS site.
    OwnSite,
    // One public address for everybody, taken from fixedBase; the credential's site plays no part
    // in it.
    Fixed,
    // Run on this computer; there is no address.
    None,
};

// How the credential is put into the request headers; request has one case for each.
enum class Authorization { AtlassianBasic, Bearer, FigmaToken, TrelloOAuth, None };

// How one service's REST interface is read; one row per service.
struct Reader
{
    SourceService service;
    // Decides which of the next three fields are read; the others stay null in the row.
    Base base;
    // Fixed: the whole base address; a site: the path after it.
    const QString* fixedBase;
    // Also follows the Cloud ID on the gateway, so Jira ends in "/rest/api/3" on both ways.
    const char* sitePath;
    // The gateway's path before the Cloud ID.
    const char* gatewayPath;
    Authorization authorization;
    // Null for a service without a REST interface; request then reports an unknown tool.
    Endpoint (*endpoint)(const Credential&, const QString& tool, const Arguments&);
    // The answer of "identity" names a real account.
    bool (*provesIdentity)(const QJsonObject&);
    // The answer of "list" is the list it should be.
    bool (*holdsList)(const QJsonDocument&, const Arguments&);
};

// The Figma row has no checks because fetch verifies its answers through figmaDocument. Fixed
// bases are held by address, so their text is read when a request is built and not while this
// table is initialized.
const Reader readers[] = {
    {SourceService::Confluence, Base::AtlassianSite, nullptr, "/wiki", "/ex/confluence/",
     Authorization::AtlassianBasic, confluence, atlassianAccount, confluenceList},
    {SourceService::Asana, Base::Fixed, &asanaBase, nullptr, nullptr, Authorization::Bearer, asana,
     asanaAccount, asanaList},
    {SourceService::Jira, Base::AtlassianSite, nullptr, "/rest/api/3", "/ex/jira/",
     Authorization::AtlassianBasic, jira, atlassianAccount, jiraList},
    {SourceService::Gitlab, Base::OwnSite, nullptr, "/api/v4", nullptr, Authorization::Bearer, gitlab,
     numberedAccount, plainList},
    {SourceService::Github, Base::Fixed, &githubBase, nullptr, nullptr, Authorization::Bearer, github,
     numberedAccount, plainList},
    {SourceService::Trello, Base::Fixed, &trelloBase, nullptr, nullptr, Authorization::TrelloOAuth, trello,
     namedAccount, plainList},
    {SourceService::Figma, Base::Fixed, &figmaBase, nullptr, nullptr, Authorization::FigmaToken, figma,
     nullptr, nullptr},
    {SourceService::Mermaid, Base::None, nullptr, nullptr, nullptr, Authorization::None, nullptr, nullptr,
     nullptr},
};
// Fails the build when a service is added without a row; it compares the counts only.
static_assert(std::size(readers) == SourceServices::allCases.size(), "one reader per service");

const Reader& readerOf(SourceService service)
{
    const auto row = std::find_if(std::begin(readers), std::end(readers),
                                  [service](const Reader& reader) { return reader.service == service; });
    Q_ASSERT(row != std::end(readers));
    return *row;
}

} // namespace

// Accepts just scheme, host and optional port, because request appends its own path to the result.
// A single trailing slash is allowed and trimmed by the caller. With cloud set, the host must also
// end in the Atlassian suffix.
QUrl origin(const QString& text, bool cloud)
{
    // Picks the message by the kind of site, so each check below can refuse with the same call.
    const auto refuse = [cloud]() -> AppIssue {
        if (cloud)
            return AppIssue(L10n::text(QStringLiteral("Enter your Atlassian Cloud site, for example ") +
                                           exampleSite + QStringLiteral("."),
                                       QStringLiteral("Укажите URL вида ") + exampleSite));
        return AppIssue::localized("Enter your GitLab HTTPS address.", "Укажите HTTPS-адрес вашего GitLab.");
    };
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // The parser lower-cases scheme and host; both are compared as written.
    if (!url.isValid() || !trimmed.startsWith(QStringLiteral("https://")) || url.scheme() != u"https")
        throw refuse();
    // User data, a query or a fragment would end up in the middle of the address once a path is
    // appended.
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
        // An IPv6 address in brackets holds colons of its own, which the port cut below would take
        // for the start of a port.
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

// Takes a bare key or a link to a Figma page. Whatever is found must pass the pattern at the end,
// so the result is always 1 to 128 ASCII letters and digits.
QString figmaFileKey(const QString& text)
{
    const QString candidate = text.trimmed();
    // Stays in place when no link is recognized. A link to another host then fails the pattern
    // because of its colon and slashes.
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
        // The path "/design/K/Title" splits into "/", "design", "K" and "Title", so the key K sits
        // at index 2.
        if (components.size() >= 3 && kinds.contains(components.at(1))) {
            key = components.at(2);
            // A branch has a key of its own: in "/design/K/branch/B/Title" the piece at index 4,
            // B, replaces K.
            if (components.size() >= 5 && components.at(3) == u"branch")
                key = components.at(4);
        }
    }
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9]{1,128}\\z"));
    if (!plain.match(key).hasMatch())
        throw AppIssue::localized("Enter a Figma design link or file key.",
                                  "Укажите ссылку на макет Figma или ключ файла.");
    return key;
}

// Builds the request without sending it. It works in a fixed order: base address, token, endpoint,
// query, headers. The first problem met is therefore the one the user reads.
QNetworkRequest request(SourceService service, const Credential& credential, const QString& tool,
                        const Arguments& arguments)
{
    const Reader& reader = readerOf(service);
    QString base;
    switch (reader.base) {
    case Base::AtlassianSite: {
        // The site is checked even when a Cloud ID sends the request through the gateway instead.
        const QUrl site = origin(credential.site, true);
        // The Cloud ID goes into the gateway path unencoded, so only the UUID form is let through.
        if (!credential.cloudID.isEmpty() && !isUuid(credential.cloudID))
            throw AppIssue::localized("Check the Cloud ID.", "Проверьте Cloud ID.");
        const QString prefix =
            credential.cloudID.isEmpty()
                ? trimSlashes(site.toString())
                : atlassianGateway + QLatin1String(reader.gatewayPath) + credential.cloudID;
        base = prefix + QLatin1String(reader.sitePath);
        break;
    }
    case Base::OwnSite:
        // The trailing slash has to go, because sitePath brings its own leading one.
        base = trimSlashes(origin(credential.site, false).toString()) + QLatin1String(reader.sitePath);
        break;
    case Base::Fixed:
        base = *reader.fixedBase;
        break;
    case Base::None:
        break;
    }

    // Tested before any header is built: a space or line break copied along with the token stops
    // here.
    if (credential.token.isEmpty() || !printableAscii(credential.token))
        throw AppIssue::localized("Enter an access token.", "Введите токен доступа.");

    if (!reader.endpoint)
        throw unknownTool();
    Endpoint target = reader.endpoint(credential, tool, arguments);

    // The path is already encoded; strict mode rejects a malformed address where the default mode
    // would try to repair it.
    QUrl url(base + target.path, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw AppIssue::localized("Invalid address.", "Некорректный адрес.");
    if (!target.query.isEmpty()) {
        // Equal names end up side by side, and the stable sort keeps them in the order given, so
        // the loop below keeps the first value and drops the later ones.
        std::stable_sort(target.query.begin(), target.query.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Every reserved character of a value is encoded, "+" and "=" too, so
        // no server can read a value as anything else.
        QStringList items;
        QString previous;
        for (const auto& [name, value] : std::as_const(target.query)) {
            // previous starts out empty, so the test on items keeps the first entry from being
            // taken for a repeat.
            if (!items.isEmpty() && name == previous)
                continue;
            previous = name;
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    if (!url.isValid())
        throw AppIssue::localized("Invalid request address.", "Некорректный адрес запроса.");

    QNetworkRequest result(url);
    result.setTransferTimeout(timeoutMs);
    result.setRawHeader("Accept", "application/json");
    result.setRawHeader("User-Agent", userAgent.toUtf8());

    switch (reader.authorization) {
    case Authorization::AtlassianBasic:
        // Basic authorization needs the account's email as the user name; this catches a plain
        // user name before the service answers with a bare 401.
        if (!credential.user.contains(QLatin1Char('@')))
            throw AppIssue::localized("Enter your Atlassian email address.", "Введите email Atlassian.");
        // Base64 of "email:token" is plain ASCII, so the user part needs no printable check here.
        result.setRawHeader("Authorization",
                            "Basic " +
                                (credential.user + QLatin1Char(':') + credential.token).toUtf8().toBase64());
        break;
    case Authorization::FigmaToken:
        result.setRawHeader("X-Figma-Token", credential.token.toUtf8());
        break;
    case Authorization::TrelloOAuth:
        // Both values stand between quotes in the header, so quotes and backslashes are refused as
        // well.
        if (credential.user.isEmpty() || !printableAscii(credential.user, true) ||
            !printableAscii(credential.token, true))
            throw AppIssue::localized("Check the Trello API key and token.",
                                      "Проверьте API key и токен Trello.");
        result.setRawHeader("Authorization", "OAuth oauth_consumer_key=\"" + credential.user.toUtf8() +
                                                 "\", oauth_token=\"" + credential.token.toUtf8() + "\"");
        break;
    case Authorization::Bearer:
        result.setRawHeader("Authorization", "Bearer " + credential.token.toUtf8());
        break;
    case Authorization::None:
        break;
    }
    return result;
}

namespace {

// The common refusals get advice the user can act on; any other status is just named by its
// number.
AppIssue statusIssue(int status)
{
    switch (status) {
    case 401:
        return AppIssue::localized(
            "HTTP 401. The service rejected the token. Check the account, expiration date and token "
            "permissions.",
            "HTTP 401. Токен отклонён. Проверьте аккаунт, срок действия и разрешения токена.");
    case 403:
        return AppIssue::localized(
            "HTTP 403. Access denied. Check the token scopes, account permissions and rate limits.",
            "HTTP 403. Нет доступа к операции. Проверьте права токена и аккаунта, а также лимит запросов.");
    case 404:
        return AppIssue::localized(
            "HTTP 404. The resource could not be found or is unavailable to this account.",
            "HTTP 404. Ресурс не найден или недоступен этому аккаунту.");
    case 429:
        return AppIssue::localized("HTTP 429. Rate limit reached. Try again later.",
                                   "HTTP 429. Достигнут лимит запросов. Повторите позже.");
    default:
        return AppIssue(L10n::text(QStringLiteral("The service returned HTTP %1.").arg(status),
                                   QStringLiteral("Сервис вернул HTTP %1.").arg(status)));
    }
}

// A successful status is not enough for Figma: the answer must hold a document with a text id. For
// a single node it is looked up under "nodes" by the requested ID.
bool figmaDocument(const QString& tool, const QJsonObject& top, const Arguments& arguments)
{
    QJsonValue document;
    if (tool == u"get_file") {
        document = top.value(QStringLiteral("document"));
    } else {
        QString key = arguments.value(QStringLiteral("id"));
        // The answer is keyed by the colon form, so an ID given as "12-34" is looked up as
        // "12:34".
        key.replace(QLatin1Char('-'), QLatin1Char(':'));
        const QJsonValue nodes = top.value(QStringLiteral("nodes"));
        // A node that Figma does not know may be null here; it is then no object, document stays
        // null and the check fails.
        const QJsonValue node = nodes.isObject() ? nodes.toObject().value(key) : QJsonValue();
        if (node.isObject())
            document = node.toObject().value(QStringLiteral("document"));
    }
    return document.isObject() && document.toObject().value(QStringLiteral("id")).isString();
}

// The text exactly as the service sent it: a leading byte-order mark stays
// in it. Strict gives none for an invalid sequence; otherwise each becomes
// the replacement character.
std::optional<QString> utf8(const QByteArray& bytes, bool strict)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // A caller that wants text only learns here that the bytes are something else, such as an
    // image.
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
        // The equals sign is kept so that padding in the wrong place still reaches the decoder,
        // which aborts on it.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
            u == '/' || u == '=')
            alphabet.append(char(u));
    }
    // "SGVs\nbG8=" loses its line feed, leaves 8 characters and decodes to "Hello". Without the
    // padding 7 remain, and the text is refused.
    if (alphabet.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The cut falls between whole characters as Graphemes counts them, and the notice comes on top of
// the limit. The figure in the notice is fixed text and has to change together with
// maximumResultCharacters.
QString truncated(const QString& text)
{
    const QString kept = Graphemes::first(text, maximumResultCharacters);
    // kept is the front part of text, so equal lengths mean that nothing was cut.
    if (kept.size() == text.size())
        return text;
    return kept + QLatin1Char('\n') +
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
    // Without a usable exchange there is no status to explain, so the transport's own message is
    // passed on.
    if (answer.failure == Failure::Network || answer.failure == Failure::Cancelled)
        throw AppIssue(answer.message);
    if (answer.failure == Failure::NoAnswer)
        throw AppIssue::localized("The service did not return an HTTP response.",
                                  "Сервис не вернул HTTP-ответ.");
    // Stands before the size check, so an oversized error page is reported by its HTTP status and
    // not as a large resource.
    if (!answer.successful())
        throw statusIssue(answer.status);
    if (answer.failure == Failure::TooLarge)
        throw AppIssue::localized("The response is too large. Select a more specific resource.",
                                  "Ответ слишком велик. Уточните ресурс.");
    const QByteArray& body = answer.body;

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        throw AppIssue::localized("The service returned an unexpected response format.",
                                  "Сервис вернул неожиданный формат.");
    // For a JSON array this is an empty object, so the checks that need an object fail in the
    // ordinary way.
    const QJsonObject top = document.object();

    // Returns a fixed sentence and not the account data the service sent.
    if (tool == u"identity") {
        const auto proves = readerOf(service).provesIdentity;
        if (!proves || !proves(top))
            throw AppIssue::localized("The service could not verify the token owner's identity.",
                                      "Сервис не подтвердил личность владельца токена.");
        co_return L10n::text(QStringLiteral("Account verified"), QStringLiteral("Аккаунт подтверждён"));
    }
    // Applies to both Figma tools, before any text is returned.
    if (service == SourceService::Figma && !figmaDocument(tool, top, arguments))
        throw AppIssue::localized("Figma did not return the requested file or layer.",
                                  "Figma не вернула запрошенный макет или слой.");
    const auto holdsList = readerOf(service).holdsList;
    if (tool == u"list" && (!holdsList || !holdsList(document, arguments)))
        throw AppIssue::localized("The service did not return a list of accessible resources.",
                                  "Сервис не вернул список доступных ресурсов.");
    // GitLab and GitHub wrap a file as Base64 in a JSON object, so the text is unpacked here.
    // Another encoding, broken Base64 or bytes that are not UTF-8 all leave text unset and end in
    // the same message.
    if (tool == u"file") {
        const QJsonValue content = top.value(QStringLiteral("content"));
        std::optional<QString> text;
        if (top.value(QStringLiteral("encoding")) == QJsonValue(QStringLiteral("base64")) &&
            content.isString()) {
            if (const std::optional<QByteArray> decoded = strictBase64(content.toString()))
                text = utf8(*decoded, true);
        }
        if (!text)
            throw AppIssue::localized("The service did not return the contents of a UTF-8 text file.",
                                      "Сервис не вернул содержимое текстового файла UTF-8.");
        co_return truncated(*text);
    }
    // Other tools return the JSON body as it came. Decoding that is not strict always gives a
    // value, so the dereference holds.
    co_return truncated(*utf8(body, false));
}

// Returns nothing on success; any failure arrives as the exception fetch throws.
QCoro::Task<> verifyConnection(SourceService service, Credential credential)
{
    if (service == SourceService::Figma) {
        // Without arguments this reads the design stored with the connection, so it tests the
        // token and the chosen file in one call.
        co_await fetch(service, credential, QStringLiteral("get_file"));
        co_return;
    }
    // Two steps, because a token may name its owner and still not be allowed to read. The list is
    // asked for without a parent, which is the top level; an empty one passes.
    co_await fetch(service, credential, QStringLiteral("identity"));
    co_await fetch(service, credential, QStringLiteral("list"));
}

} // namespace SourceAPI
