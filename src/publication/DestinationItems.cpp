/*
 * Looks up, creates and reads back issues and pages, through the REST clients or through a target
 * that takes over a service's items. The public calls existing, create and verify ask backendOf
 * for a route and hand their arguments on; the REST routes end in the jira and wiki methods, which
 * share the project, space and type identifiers held here. The key that create returns is what
 * verify needs. A malformed answer or a readback that differs ends in an exception, not in a
 * partial result. These coroutines read members after a suspension, so the Destination must
 * outlive the tasks it returns.
 */
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationIdentifiers.h"
#include "artifacts/StorageText.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "publication/Destination.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// A JSON value that is not a string converts to an empty string, so the type is tested first.
// Otherwise a missing field would equal an empty expected text, such as an unset epicType.
bool text(const QJsonValue& value, const QString& expected)
{
    return value.isString() && value.toString() == expected;
}

// Words of a text cut at every run of white space, joined by single spaces.
QString words(const QString& text)
{
    // The Unicode option makes the pattern match blanks such as the no-break space, not just the
    // ASCII ones.
    static const QRegularExpression space(QStringLiteral("\\s+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // White space at either end yields empty parts, which are dropped: "  a\n\n b " becomes "a b".
    return text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// The keys of a search answer: every one must be a plain identifier.
QStringList keysOf(const QJsonValue& hits, const QString& member, const AppIssue& badShape,
                   const AppIssue& badKey)
{
    // A member absent from the answer is undefined and fails here, so a malformed answer is not
    // taken for "no match". An empty array passes and gives an empty list.
    if (!hits.isArray())
        throw badShape;
    QStringList keys;
    for (const QJsonValue& hit : hits.toArray()) {
        if (!hit.isObject())
            throw badShape;
        const QJsonValue key = hit.toObject().value(member);
        // One bad key rejects the whole answer. Skipping it would report fewer hits than the
        // service found.
        if (!key.isString() || !validID(key.toString()))
            throw badKey;
        keys.append(key.toString());
    }
    return keys;
}

} // namespace

// A target wins over a REST client when both are set for the service. Wiki is returned only when
// the wiki client exists, which is why the wiki methods dereference it without a test. Jira is the
// fallback and proves nothing about the jira client, so the jira methods go through jiraClient.
Destination::Backend Destination::backendOf(const PublicationItem& item) const
{
    const bool page = item.kind == PublicationKind::Page;
    if (page ? bool(rovoWiki) : bool(rovoJira))
        return Backend::Rovo;
    return page && wiki ? Backend::Wiki : Backend::Jira;
}

// The reference points into this object's optional. Callers fetch it before they build a request,
// so a missing connection fails with nothing sent.
const PublicationAPI& Destination::jiraClient() const
{
    if (!jira)
        throw AppIssue::localized("Missing Jira connection.", "Нет подключения к Jira.");
    return *jira;
}

QCoro::Task<QStringList> Destination::existing(PublicationItem item, QString label) const
{
    switch (backendOf(item)) {
    case Backend::Rovo: {
        // The target is picked while item is still whole, since the next line moves it away. The
        // test is the same as in backendOf, so the chosen pointer is not null.
        auto& target = item.kind == PublicationKind::Page ? *rovoWiki : *rovoJira;
        co_return co_await target.existing(std::move(item), std::move(label));
    }
    case Backend::Wiki:
        // The label is dropped here because the page search goes by title.
        co_return co_await wikiExisting(std::move(item));
    case Backend::Jira:
        break;
    }
    co_return co_await jiraExisting(std::move(item), std::move(label));
}

QCoro::Task<QString> Destination::create(PublicationItem item, QString label,
                                         std::optional<QString> parent) const
{
    switch (backendOf(item)) {
    case Backend::Rovo: {
        auto& target = item.kind == PublicationKind::Page ? *rovoWiki : *rovoJira;
        co_return co_await target.create(std::move(item), std::move(label), std::move(parent));
    }
    case Backend::Wiki:
        // The item's parent is not passed on: wikiCreate places pages under pageParent, the same
        // for the whole run.
        co_return co_await wikiCreate(std::move(item), std::move(label));
    case Backend::Jira:
        break;
    }
    co_return co_await jiraCreate(std::move(item), std::move(label), std::move(parent));
}

// Only the target learns whether this is a recovery; the REST checks are equally strict either
// way. The page check also leaves out parent, as it compares with pageParent.
QCoro::Task<PublicationReceipt> Destination::verify(PublicationItem item, QString key, QString label,
                                                    std::optional<QString> parent, bool recovering) const
{
    switch (backendOf(item)) {
    case Backend::Rovo: {
        auto& target = item.kind == PublicationKind::Page ? *rovoWiki : *rovoJira;
        co_return co_await target.verify(std::move(item), std::move(key), std::move(label), std::move(parent),
                                         recovering);
    }
    case Backend::Wiki:
        co_return co_await wikiVerify(std::move(item), std::move(key), std::move(label));
    case Backend::Jira:
        break;
    }
    co_return co_await jiraVerify(std::move(item), std::move(key), std::move(label), std::move(parent));
}

// The match rests on project and label alone, so an issue whose title was changed in Jira is still
// found. At most two hits are requested, enough to tell none, one and several apart.
QCoro::Task<QStringList> Destination::jiraExisting(PublicationItem, QString label) const
{
    const PublicationAPI& client = jiraClient();
    // Neither the project key nor the label can hold a quote or a backslash.
    const QString jql = QStringLiteral("project = \"") + project + QStringLiteral("\" AND labels = \"") +
                        label + QLatin1Char('"');
    // Named first: GCC 12 mishandles temporaries built inside a co_await.
    const PublicationAPI::Query query{{QStringLiteral("jql"), jql},
                                      {QStringLiteral("maxResults"), QStringLiteral("2")},
                                      {QStringLiteral("fields"), QStringLiteral("key")}};
    const QJsonObject answer = co_await client.request(QStringLiteral("search/jql"), query);
    co_return keysOf(
        answer.value(QStringLiteral("issues")), QStringLiteral("key"),
        AppIssue::localized("Unable to reconcile Jira issues.", "Не удалось сверить задачи Jira."),
        AppIssue::localized("Invalid Jira issue identifier.", "Некорректный идентификатор задачи Jira."));
}

// Project and issue type are sent by id, the parent by key. The label becomes a Jira label, which
// is what jiraExisting searches for.
QCoro::Task<QString> Destination::jiraCreate(PublicationItem item, QString label,
                                             std::optional<QString> parent) const
{
    const PublicationAPI& client = jiraClient();
    QJsonObject fields{
        {QStringLiteral("project"), QJsonObject{{QStringLiteral("id"), projectID}}},
        {QStringLiteral("issuetype"),
         QJsonObject{{QStringLiteral("id"), item.kind == PublicationKind::Epic ? epicType : taskType}}},
        {QStringLiteral("summary"), item.title},
        {QStringLiteral("description"), DocumentBody(item.body).adf()},
        {QStringLiteral("labels"), QJsonArray{label}},
    };
    // Without a parent the field is left out altogether, and jiraVerify then expects no parent key
    // in the readback.
    if (parent)
        fields.insert(QStringLiteral("parent"), QJsonObject{{QStringLiteral("key"), *parent}});
    const QJsonObject issue{{QStringLiteral("fields"), fields}};
    // The empty second argument means no query; the third turns the request into a POST.
    const QJsonObject answer = co_await client.request(QStringLiteral("issue"), {}, issue);
    const QJsonValue key = answer.value(QStringLiteral("key"));
    // The service has already accepted the POST at this point, so the issue may exist although its
    // key is unknown. Simply creating again could make a duplicate.
    if (!key.isString() || !validID(key.toString()))
        throw AppIssue::localized("Jira did not return an issue key. Reconcile the pending operation.",
                                  "Jira не вернула ключ задачи. Проверьте результат незавершённой операции.");
    co_return key.toString();
}

// Reads the issue back and compares it with what jiraCreate would send for the same arguments. The
// receipt is built only if all the comparisons hold.
QCoro::Task<PublicationReceipt> Destination::jiraVerify(PublicationItem item, QString key, QString label,
                                                        std::optional<QString> parent) const
{
    const PublicationAPI& client = jiraClient();
    // The answer is limited to the fields compared below, so a new comparison needs its field
    // added here.
    const PublicationAPI::Query query{
        {QStringLiteral("fields"), QStringLiteral("project,issuetype,parent,summary,description,labels")}};
    const QJsonObject issue = co_await client.request(QStringLiteral("issue/") + key, query);
    // Converting a value that is not an object gives an empty object, so these reads cannot fail
    // on a bad shape. The isObject tests in the condition below reject it instead.
    const QJsonObject fields = issue.value(QStringLiteral("fields")).toObject();
    const QJsonValue readParent =
        fields.value(QStringLiteral("parent")).toObject().value(QStringLiteral("key"));
    const QJsonValue labels = fields.value(QStringLiteral("labels"));
    const QJsonValue description = fields.value(QStringLiteral("description"));
    // With no parent expected, a parent key in the readback is a mismatch, not something to
    // ignore.
    const auto sameParent = [&] { return parent ? text(readParent, *parent) : !readParent.isString(); };
    const auto labelled = [&] {
        if (!labels.isArray())
            return false;
        bool found = false;
        // The loop runs on after a match, because a later entry that is not a string still rejects
        // the list. Extra labels are accepted: with label "x", the list ["a", "x"] passes, while
        // ["x", 5] and an empty list fail.
        for (const QJsonValue& value : labels.toArray()) {
            if (!value.isString())
                return false;
            found = found || value.toString() == label;
        }
        return found;
    };
    // The description is compared as extracted text with white space evened out, so "a  b" read
    // back for "a b" still matches, while a changed word does not. The title must be equal to the
    // character. The tests stop at the first failure, so the description is converted only once it
    // is known to be an object.
    const bool matches =
        text(issue.value(QStringLiteral("key")), key) && issue.value(QStringLiteral("fields")).isObject() &&
        fields.value(QStringLiteral("project")).isObject() &&
        text(fields.value(QStringLiteral("project")).toObject().value(QStringLiteral("id")), projectID) &&
        fields.value(QStringLiteral("issuetype")).isObject() &&
        text(fields.value(QStringLiteral("issuetype")).toObject().value(QStringLiteral("id")),
             item.kind == PublicationKind::Epic ? epicType : taskType) &&
        text(fields.value(QStringLiteral("summary")), item.title) && sameParent() && labelled() &&
        description.isObject() &&
        words(DocumentBody::adfText(description.toObject())) ==
            words(DocumentBody::adfText(DocumentBody(item.body).adf()));
    if (!matches)
        throw AppIssue(L10n::text(QStringLiteral("Jira readback differs from the approved issue “") +
                                      item.title + QStringLiteral("”."),
                                  QStringLiteral("Задача «") + item.title +
                                      QStringLiteral("» в Jira отличается от утверждённой версии.")));
    co_return PublicationReceipt(item.id, key, client.siteAddress(QStringLiteral("browse/") + key));
}

// Finds pages by title within the space. The status filter names the same status that wikiCreate
// sets and wikiVerify demands. Two results suffice to show that a title is not unique.
QCoro::Task<QStringList> Destination::wikiExisting(PublicationItem item) const
{
    const PublicationAPI::Query query{{QStringLiteral("space-id"), spaceID},
                                      {QStringLiteral("title"), item.title},
                                      {QStringLiteral("status"), QStringLiteral("current")},
                                      {QStringLiteral("limit"), QStringLiteral("2")}};
    const QJsonObject answer = co_await wiki->request(QStringLiteral("pages"), query);
    co_return keysOf(answer.value(QStringLiteral("results")), QStringLiteral("id"),
                     AppIssue::localized("Unable to check existing Confluence pages.",
                                         "Не удалось проверить существующие страницы Confluence."),
                     AppIssue::localized("Invalid Confluence page identifier.",
                                         "Некорректный идентификатор страницы Confluence."));
}

QCoro::Task<QString> Destination::wikiCreate(PublicationItem item, QString label) const
{
    // The page request has no label field: the label is handed to pageStorage along with the body,
    // so wikiVerify needs the same label to rebuild the expected text.
    QJsonObject page{
        {QStringLiteral("spaceId"), spaceID},
        {QStringLiteral("status"), QStringLiteral("current")},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("representation"), QStringLiteral("storage")},
                     {QStringLiteral("value"), DocumentBody(item.body).pageStorage(label)}}},
    };
    // With pageParent empty no parentId is sent, rather than an empty one.
    if (!pageParent.isEmpty())
        page.insert(QStringLiteral("parentId"), pageParent);
    const QJsonObject answer = co_await wiki->request(QStringLiteral("pages"), {}, page);
    const QJsonValue id = answer.value(QStringLiteral("id"));
    // As with an issue, the page may exist by now even though its id cannot be used.
    if (!id.isString() || !validID(id.toString()))
        throw AppIssue::localized(
            "Confluence did not return a page ID. Reconcile the pending operation.",
            "Confluence не вернул идентификатор страницы. Проверьте результат незавершённой операции.");
    co_return id.toString();
}

// Checks identity, place, title and status first and the body last, since only the body needs
// converting. Both kinds of difference raise the same mismatch error.
QCoro::Task<PublicationReceipt> Destination::wikiVerify(PublicationItem item, QString key,
                                                        QString label) const
{
    const PublicationAPI::Query query{{QStringLiteral("body-format"), QStringLiteral("storage")}};
    const QJsonObject page = co_await wiki->request(QStringLiteral("pages/") + key, query);
    const QJsonValue readParent = page.value(QStringLiteral("parentId"));
    const QJsonValue storage = page.value(QStringLiteral("body"))
                                   .toObject()
                                   .value(QStringLiteral("storage"))
                                   .toObject()
                                   .value(QStringLiteral("value"));
    const auto mismatch = [&item] {
        return AppIssue(L10n::text(QStringLiteral("Confluence readback differs from the approved page “") +
                                       item.title + QStringLiteral("”."),
                                   QStringLiteral("Страница «") + item.title +
                                       QStringLiteral("» в Confluence отличается от утверждённой версии.")));
    };
    // A parentId that is absent or null counts as empty, so it matches an empty pageParent and
    // fails against a set one.
    if (!text(page.value(QStringLiteral("id")), key) ||
        !text(page.value(QStringLiteral("spaceId")), spaceID) ||
        !text(page.value(QStringLiteral("title")), item.title) ||
        !text(page.value(QStringLiteral("status")), QStringLiteral("current")) ||
        (readParent.isString() ? readParent.toString() : QString()) != pageParent || !storage.isString())
        throw mismatch();
    // The readback is converted first, so its own conversion error wins.
    const QString read = StorageText::read(storage.toString());
    // Both sides pass through the same reader, so what counts is the text it yields and not the
    // raw storage markup, which the service may write differently.
    if (read != StorageText::read(DocumentBody(item.body).pageStorage(label)))
        throw mismatch();
    co_return PublicationReceipt(
        item.id, key,
        wiki->siteAddress(QStringLiteral("wiki/spaces/") + space + QStringLiteral("/pages/") + key));
}
