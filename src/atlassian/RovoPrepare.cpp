// Resolving the approved Jira project or Confluence space before anything
// is written, with every item checked against the tools it will meet.
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationIdentifiers.h"
#include "atlassian/RovoDestination.h"
#include "atlassian/RovoPageSemantics.h"
#include "connectors/SourceAPI.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QJsonArray>

using Argument = RovoTransport::Argument;

namespace {

// Compares two yes-or-no answers, so an item belongs when it is a page and the service is
// Confluence, or when neither holds. An epic or task therefore goes with any service other than
// Confluence.
bool belongsTo(const PublicationItem& item, SourceService service)
{
    return (item.kind == PublicationKind::Page) == (service == SourceService::Confluence);
}

// A page would also come out as "Task" here, so callers must filter with belongsTo() first, as
// resolveJira() does.
QString typeName(PublicationKind kind)
{
    return kind == PublicationKind::Epic ? QStringLiteral("Epic") : QStringLiteral("Task");
}

// Either member is enough, and letter case is ignored. A type with name "Задача" and
// untranslatedName "Task" is still found for "Task", so a translated Jira site can be resolved.
bool namedAs(const QJsonObject& type, const QString& wanted)
{
    for (const char* key : {"name", "untranslatedName"}) {
        const QJsonValue name = type.value(QLatin1String(key));
        if (name.isString() && name.toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Fills key, id and issueTypes of the destination, in that order, since the type lookup sends the
// resolved key. A project or type that is not matched exactly once ends the whole run by throwing.
// The references must outlive each co_await; resolve() keeps the objects in its own coroutine
// frame.
QCoro::Task<> resolveJira(RovoDestination& destination, const QList<PublicationItem>& items,
                          const PublicationDestinations& choice)
{
    RovoTransport& client = *destination.client;
    if (!validID(choice.jiraProject))
        throw RovoTransport::invalidResponse();
    const QList<Argument> arguments{Argument(QStringLiteral("cloudId"), destination.cloudID),
                                    Argument(QStringLiteral("searchString|query"), choice.jiraProject, false),
                                    Argument(QStringLiteral("action"), QStringLiteral("create"), false),
                                    Argument(QStringLiteral("maxResults"), 100, false)};
    auto calling = client.call(QStringLiteral("listJiraProjects|getVisibleJiraProjects"), arguments);
    const QJsonValue listed = co_await calling;
    QList<QJsonObject> projects;
    // The project text is sent as a search, so the answer may hold other projects too. Rows whose
    // key does not match the approved one, or is not a string, are dropped here.
    for (const QJsonObject& row : RovoDestination::rows(
             listed, {QStringLiteral("values"), QStringLiteral("projects"), QStringLiteral("results")})) {
        const QJsonValue written = row.value(u"key");
        if (written.isString() && RovoDestination::sameProjectKey(choice.jiraProject, written.toString()))
            projects << row;
    }
    // No match and several matches are refused alike, because picking the first of two would write
    // to a project nobody approved.
    if (projects.size() != 1)
        throw RovoTransport::invalidResponse();
    const QJsonObject project = projects.first();
    const std::optional<QString> projectID = RovoDestination::identifier(project.value(u"id"));
    if (!projectID)
        throw RovoTransport::invalidResponse();
    // The key is kept as Jira wrote it rather than as it was typed, and this spelling goes into
    // the later calls and the label query.
    destination.key = project.value(u"key").toString();
    destination.id = *projectID;

    QList<QJsonObject> types;
    const QJsonArray own = project.value(u"issueTypes").toArray();
    // The list inside the project row is used only when it has entries and all of them are
    // objects. A missing or empty list, or one with a single odd entry, leads to the separate
    // metadata call below.
    if (!own.isEmpty() &&
        std::all_of(own.begin(), own.end(), [](const QJsonValue& v) { return v.isObject(); })) {
        types = RovoDestination::rows(own, {});
    } else {
        const QList<Argument> arguments{
            Argument(QStringLiteral("cloudId"), destination.cloudID),
            Argument(QStringLiteral("projectIdOrKey|projectKey|projectId"), destination.key),
            Argument(QStringLiteral("maxResults"), 100, false)};
        auto calling = client.call(
            QStringLiteral("listJiraProjectIssueTypesMetadata|getJiraProjectIssueTypesMetadata"), arguments);
        const QJsonValue answer = co_await calling;
        types = RovoDestination::rows(
            answer, {QStringLiteral("issueTypes"), QStringLiteral("values"), QStringLiteral("results")});
    }
    // Each kind is resolved once, on its first item. With one epic and three tasks, the epic and
    // the first task search the types and the other two tasks are skipped.
    for (const PublicationItem& item : items) {
        if (!belongsTo(item, SourceService::Jira) || destination.issueTypes.contains(item.kind))
            continue;
        QList<QJsonObject> candidates;
        for (const QJsonObject& type : types) {
            // Only a literal true marks a subtask; a type without that member stays a candidate.
            if (type.value(u"subtask") != QJsonValue(true) && namedAs(type, typeName(item.kind)))
                candidates << type;
        }
        // Two types of the same name would make the choice a guess, so exactly one candidate is
        // required.
        if (candidates.size() != 1)
            throw RovoTransport::invalidResponse();
        const std::optional<QString> typeID = RovoDestination::identifier(candidates.first().value(u"id"));
        // The displayed name is required even when the match came through untranslatedName, since
        // createArguments() may send the type by name instead of by id.
        const QJsonValue name = candidates.first().value(u"name");
        if (!typeID || !name.isString())
            throw RovoTransport::invalidResponse();
        destination.issueTypes.insert(item.kind, {*typeID, name.toString()});
    }
    // The returned names are dropped, so these lookups matter only for what the lookup itself
    // does. They come before any create, and existing() later depends on the search tool.
    client.tool(QStringLiteral("getJiraIssue"));
    client.tool(QStringLiteral("searchJiraIssuesUsingJql"));
}

// Fills key, id and parentID of the destination. The space comes first, because its row can supply
// the home page that serves as parent when none was approved.
QCoro::Task<> resolveConfluence(RovoDestination& destination, const PublicationDestinations& choice)
{
    RovoTransport& client = *destination.client;
    // An approved space id takes precedence over the key, and only one of the two is sent.
    const Argument space = choice.confluenceSpaceID
                               ? Argument(QStringLiteral("ids|spaceIds"), *choice.confluenceSpaceID, false)
                               : Argument(QStringLiteral("keys|spaceKeys"), choice.confluenceSpace, false);
    const QList<Argument> arguments{Argument(QStringLiteral("cloudId"), destination.cloudID), space,
                                    Argument(QStringLiteral("limit"), 100, false)};
    auto calling = client.call(QStringLiteral("listConfluenceSpaces|getConfluenceSpaces"), arguments);
    const QJsonValue listed = co_await calling;
    QList<QJsonObject> spaces;
    for (const QJsonObject& row : RovoDestination::rows(
             listed, {QStringLiteral("results"), QStringLiteral("spaces"), QStringLiteral("values")})) {
        if (RovoDestination::approvedSpace(row, choice))
            spaces << row;
    }
    if (spaces.size() != 1)
        throw RovoTransport::invalidResponse();
    const QJsonObject found = spaces.first();
    const std::optional<QString> spaceID = RovoDestination::identifier(found.value(u"id"));
    const QJsonValue status = found.value(u"status");
    const QJsonValue spaceKey = found.value(u"key");
    // A status that is missing or not a string does not block the space; only the text "archived"
    // does. The key must be present even when the space was chosen by id, as the CQL queries name
    // the space by key.
    if (!spaceID || (status.isString() && status.toString() == u"archived") || !spaceKey.isString() ||
        spaceKey.toString().isEmpty())
        throw RovoTransport::invalidResponse();
    destination.key = spaceKey.toString();
    destination.id = *spaceID;

    // The approved parent wins, then homepageId, then the id inside a homepage object. If none
    // gives an identifier, parentID stays empty and createArguments() sends no parent.
    if (!choice.confluenceParent.isEmpty()) {
        destination.parentID = choice.confluenceParent;
    } else if (const auto home = RovoDestination::identifier(found.value(u"homepageId"))) {
        destination.parentID = *home;
    } else if (found.value(u"homepage").isObject()) {
        destination.parentID =
            RovoDestination::identifier(found.value(u"homepage").toObject().value(u"id")).value_or(QString());
    }
    // A home page is checked just like an approved parent: it is fetched and must report the same
    // id, lie in the space and be current. A page without a usable id fails too, as an empty
    // optional never equals a string.
    if (!destination.parentID.isEmpty()) {
        // parentSearch() later places this id unquoted in a CQL query and applies the same test,
        // so an unfit id is refused before a page exists.
        if (!validID(destination.parentID))
            throw RovoTransport::invalidResponse();
        const QJsonObject parent =
            co_await destination.page(destination.parentID, QStringLiteral("markdown"));
        if (RovoDestination::identifier(parent.value(u"id")) != destination.parentID ||
            !destination.inSpace(parent) || !RovoDestination::current(parent))
            throw RovoTransport::invalidResponse();
    }
    client.tool(QStringLiteral("getConfluenceContent|getConfluencePage"));
    client.tool(QStringLiteral("searchConfluence|searchConfluenceUsingCql|listConfluenceContent|"
                               "getPagesInConfluenceSpace"));
}

} // namespace

// Checks that the approved site is covered by the authorization, then hands the open client to
// resolve(). The address is compared before the connection is opened, so a mismatch costs no
// request.
QCoro::Task<RovoDestination> RovoDestination::prepare(SourceService service, RovoAuthorization authorization,
                                                      QList<PublicationItem> items,
                                                      PublicationDestinations choice)
{
    const QUrl site =
        SourceAPI::origin(service == SourceService::Jira ? choice.jiraSite : choice.confluenceSite, true);
    // QUrl gives port -1 when the address names none, so that and an explicit 443 pass, while 8443
    // is refused. Hosts are compared without regard to letter case.
    if (site.host().toLower() != authorization.site.host().toLower() ||
        (site.port() != -1 && site.port() != 443))
        throw RovoTransport::invalidResponse();
    std::shared_ptr<RovoTransport> client = co_await RovoTransport::open(authorization.request());
    const QList<RovoTransport::Site> reachable = co_await client->resources(service, authorization.site);
    // Host and cloud id must match in the same pair. One site with the right host and another with
    // the right cloud id do not add up to a match.
    const bool inside = std::any_of(reachable.begin(), reachable.end(), [&](const RovoTransport::Site& pair) {
        return pair.site.host().toLower() == site.host().toLower() &&
               pair.cloudID.toLower() == authorization.cloudID.toLower();
    });
    if (!inside)
        throw AppIssue(L10n::text(
            QStringLiteral("The approved site is outside this Atlassian authorization."),
            QStringLiteral("Утверждённый сайт не входит в разрешённые этим подключением Atlassian.")));
    co_return co_await resolve(service, std::move(client), site, authorization.cloudID, std::move(items),
                               std::move(choice));
}

// Does the resolving on a client that is already open and does not repeat the site checks of
// prepare(). Parameters are taken by value so that they live in the coroutine frame and stay valid
// for the resolvers across every suspension.
QCoro::Task<RovoDestination> RovoDestination::resolve(SourceService service,
                                                      std::shared_ptr<RovoTransport> client, QUrl site,
                                                      QString cloudID, QList<PublicationItem> items,
                                                      PublicationDestinations choice)
{
    RovoDestination destination;
    destination.client = std::move(client);
    destination.site = std::move(site);
    destination.cloudID = std::move(cloudID);
    destination.service = service;
    // This has to finish before the loop below, since createArguments() reads the ids, key and
    // issue types that it fills in.
    if (service == SourceService::Confluence)
        co_await resolveConfluence(destination, choice);
    else
        co_await resolveJira(destination, items, choice);

    // The page readback reads each approved body with the same reader; a
    // body it could never accept is refused here, by its title, before any
    // create. A Jira description that comes back as it was sent matches
    // without being read, so Jira items are not held to that reader.
    for (const PublicationItem& item : items) {
        if (!belongsTo(item, service))
            continue;
        DocumentBody::requireStorable(item);
        if (item.kind == PublicationKind::Page)
            RovoPageSemantics::approved(item);
        const std::optional<QString> parent =
            item.parentID ? std::optional<QString>(QStringLiteral("PREFLIGHT-1")) : std::nullopt;
        const auto [name, list] =
            destination.createArguments(item, QStringLiteral("quillmark-preflight"), parent);
        // Runs the name and list through the client's argument step and drops the result. create()
        // later builds its pair with the same function, so what is tried here has the same shape
        // as what is sent.
        destination.client->arguments(name, list);
    }
    co_return destination;
}
