/*
 * Turns the chosen Jira project and Confluence space into the keys and ids the services themselves
 * report, and throws a localized AppIssue when an answer does not match the choice.
 * Destination::prepare moves the given APIs into a new Destination, then hands it by reference to
 * the Jira step and the Confluence step, which fill in its fields. Each step verifies the cloud
 * before its other requests and runs only when its API was given. Replies are read through small
 * helpers that treat a missing or wrongly typed JSON value as no match.
 */
#include "publication/Destination.h"

#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationIdentifiers.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <cmath>
#include <QJsonArray>

namespace {

// Identifiers here are ASCII; a Unicode fold would let another spelling
// (a Kelvin sign for "K") stand for the same key.
bool sameIgnoringAsciiCase(const QString& a, const QString& b)
{
    // Equal lengths let the loop index both strings with one counter.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        const auto fold = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

// A missing value is not a string, so it never matches, not even an empty expected string.
bool text(const QJsonValue& value, const QString& expected)
{
    return value.isString() && value.toString() == expected;
}

// JSON numbers arrive as doubles. The 9e15 bound lies below 2^53, where whole doubles are still
// exact, so the cast loses nothing: 50.0 gives 50, while 2.5, infinity and the string "50" give no
// value.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || std::abs(number) > 9e15)
        return std::nullopt;
    return qint64(number);
}

// The value when it is an array whose every element is an object.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> result;
    for (const QJsonValue& element : value.toArray()) {
        // One bad element rejects the whole array, so callers can tell a malformed list from an
        // empty one.
        if (!element.isObject())
            return std::nullopt;
        result.append(element.toObject());
    }
    return result;
}

// Returns the id of the single type that fits the name, and throws on none or several. The level
// is only a switch: any non-zero value allows the search by hierarchy when no name fits.
QString issueType(const QList<QJsonObject>& types, const QString& name, int level, const QString& project)
{
    QList<QJsonObject> candidates;
    for (const QJsonObject& type : types) {
        // Only an explicit true excludes a type; one without the flag stays a candidate.
        if (type.value(QStringLiteral("subtask")) != QJsonValue(true))
            candidates.append(type);
    }
    // A localized "name" may differ while "untranslatedName" still names it.
    const auto named = [&name](const QJsonObject& type) {
        const auto matches = [&name](const QJsonValue& written) {
            return written.isString() && sameIgnoringAsciiCase(written.toString(), name);
        };
        return matches(type.value(QStringLiteral("name"))) ||
               matches(type.value(QStringLiteral("untranslatedName")));
    };
    QList<QJsonObject> matches;
    for (const QJsonObject& type : std::as_const(candidates)) {
        if (named(type))
            matches.append(type);
    }
    // With no type named "Epic" but one "Initiative" at hierarchyLevel 1, that one is taken. Two
    // types that both match by name skip this step and are refused as ambiguous.
    if (matches.isEmpty() && level != 0) {
        for (const QJsonObject& type : std::as_const(candidates)) {
            if (integer(type.value(QStringLiteral("hierarchyLevel"))) == 1)
                matches.append(type);
        }
    }
    // Zero or several matches leave a null id, which fails the same check as a malformed one.
    const QJsonValue id = matches.size() == 1 ? matches.first().value(QStringLiteral("id")) : QJsonValue();
    if (!id.isString() || !validID(id.toString()))
        throw AppIssue(L10n::text(QStringLiteral("Cannot identify a unique ") + name +
                                      QStringLiteral(" issue type in ") + project + QLatin1Char('.'),
                                  QStringLiteral("Не удалось однозначно определить тип задачи ") + name +
                                      QStringLiteral(" в проекте ") + project + QLatin1Char('.')));
    return id.toString();
}

// The reference parameters are used after suspension points, so the caller must keep them alive
// until this finishes, and destination.jira must already hold a value.
QCoro::Task<> prepareJira(Destination& destination, const QList<PublicationItem>& items,
                          const PublicationDestinations& choice)
{
    const PublicationAPI& jira = *destination.jira;
    co_await jira.verifyCloud();
    if (!validID(choice.jiraProject))
        throw AppIssue::localized("Enter a valid Jira project key.", "Введите корректный ключ проекта Jira.");
    const QJsonObject project = co_await jira.request(QStringLiteral("project/") + choice.jiraProject);
    const QJsonValue key = project.value(QStringLiteral("key"));
    const QJsonValue id = project.value(QStringLiteral("id"));
    // A project typed as "abc" may come back as "ABC"; the service's spelling is the one kept.
    if (!key.isString() || !sameIgnoringAsciiCase(key.toString(), choice.jiraProject) || !id.isString() ||
        !validID(id.toString()))
        throw AppIssue::localized("Jira returned a different project.", "Jira вернула другой проект.");
    destination.project = key.toString();
    destination.projectID = id.toString();

    QList<QJsonObject> types;
    qint64 offset = 0;
    for (;;) {
        // Named first: GCC 12 mishandles temporaries built inside a co_await.
        const PublicationAPI::Query window{{QStringLiteral("startAt"), QString::number(offset)},
                                           {QStringLiteral("maxResults"), QStringLiteral("100")}};
        const QJsonObject page = co_await jira.request(
            QStringLiteral("issue/createmeta/") + destination.projectID + QStringLiteral("/issuetypes"),
            window);
        auto listed = objects(page.value(QStringLiteral("issueTypes")));
        if (!listed)
            listed = objects(page.value(QStringLiteral("values")));
        if (!listed)
            throw AppIssue::localized("Missing Jira issue types.", "Не найдены типы задач Jira.");
        types += *listed;
        // Advances by what was received, not by the 100 requested: with a total of 120 and pages
        // of 50, the offsets are 0, 50 and 100, and 120 ends the loop. An empty page also ends it,
        // since the offset would no longer move; without a total, one page is read.
        const qint64 next = offset + listed->size();
        const auto total = integer(page.value(QStringLiteral("total")));
        if (listed->isEmpty() || !total || next >= *total)
            break;
        offset = next;
    }
    const auto holds = [&items](PublicationKind kind) {
        return std::any_of(items.cbegin(), items.cend(),
                           [kind](const PublicationItem& item) { return item.kind == kind; });
    };
    // Types are resolved only for kinds present in the items, so a project without an epic type
    // can still take tasks alone.
    if (holds(PublicationKind::Epic))
        destination.epicType = issueType(types, QStringLiteral("Epic"), 1, destination.project);
    if (holds(PublicationKind::Task))
        destination.taskType = issueType(types, QStringLiteral("Task"), 0, destination.project);
}

QCoro::Task<> prepareWiki(Destination& destination, const PublicationDestinations& choice)
{
    const PublicationAPI& wiki = *destination.wiki;
    co_await wiki.verifyCloud();
    if (choice.confluenceSpaceLabel().isEmpty())
        throw AppIssue::localized("Enter a Confluence space key.", "Введите ключ пространства Confluence.");
    // Two results are enough to reveal an ambiguous answer; a limit of one would hide it.
    PublicationAPI::Query query{{QStringLiteral("limit"), QStringLiteral("2")}};
    if (choice.confluenceSpaceID)
        query.insert(QStringLiteral("ids"), *choice.confluenceSpaceID);
    else
        query.insert(QStringLiteral("keys"), choice.confluenceSpace);
    const QJsonObject listing = co_await wiki.request(QStringLiteral("spaces"), query);
    const auto spaces = objects(listing.value(QStringLiteral("results")));
    // Any count other than one becomes an empty object, which fails the checks below.
    const QJsonObject space = spaces && spaces->size() == 1 ? spaces->first() : QJsonObject();
    const QJsonValue id = space.value(QStringLiteral("id"));
    const QJsonValue key = space.value(QStringLiteral("key"));
    // The reply must repeat the id or key that was asked for. Unlike the Jira key, the space key
    // is compared with case.
    const bool approved =
        choice.confluenceSpaceID ? text(id, *choice.confluenceSpaceID) : text(key, choice.confluenceSpace);
    if (!id.isString() || !validID(id.toString()) || !key.isString() || key.toString().isEmpty() ||
        !approved || !text(space.value(QStringLiteral("status")), QStringLiteral("current")))
        throw AppIssue::localized("Confluence could not verify the requested space.",
                                  "Не удалось подтвердить выбранное пространство Confluence.");
    destination.space = key.toString();
    destination.spaceID = id.toString();

    const QJsonValue home = space.value(QStringLiteral("homepageId"));
    // An explicit parent wins over the space's home page. With neither, the parent stays empty and
    // there is nothing more to verify.
    destination.pageParent = !choice.confluenceParent.isEmpty() ? choice.confluenceParent
                             : home.isString()                  ? home.toString()
                                                                : QString();
    if (destination.pageParent.isEmpty())
        co_return;
    // Covers the home page id as well as a chosen one, before either becomes part of a request
    // path.
    if (!validID(destination.pageParent))
        throw AppIssue::localized("Invalid Confluence parent page ID.",
                                  "Некорректный идентификатор родительской страницы Confluence.");
    const QJsonObject parent = co_await wiki.request(QStringLiteral("pages/") + destination.pageParent);
    if (!text(parent.value(QStringLiteral("id")), destination.pageParent) ||
        !text(parent.value(QStringLiteral("spaceId")), destination.spaceID) ||
        !text(parent.value(QStringLiteral("status")), QStringLiteral("current")))
        throw AppIssue::localized("The parent page is outside the approved Confluence space.",
                                  "Родительская страница находится за пределами утверждённого пространства "
                                  "Confluence.");
}

} // namespace

// Parameters are taken by value so that they live in the coroutine's frame while the steps below
// hold references to them. A throw from either step means no Destination is returned, even if the
// other succeeded.
QCoro::Task<Destination> Destination::prepare(QList<PublicationItem> items, PublicationDestinations choice,
                                              std::optional<PublicationAPI> jira,
                                              std::optional<PublicationAPI> wiki)
{
    // Before any request: a body that cannot be stored as it was approved
    // is refused by name.
    for (const PublicationItem& item : items)
        DocumentBody::requireStorable(item);
    Destination destination;
    destination.jira = std::move(jira);
    destination.wiki = std::move(wiki);
    if (destination.jira)
        co_await prepareJira(destination, items, choice);
    if (destination.wiki)
        co_await prepareWiki(destination, choice);
    co_return destination;
}
