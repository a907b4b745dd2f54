// Reading a created issue or page back: accepted only when it holds what
// was approved, each difference named by its field.
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationIdentifiers.h"
#include "artifacts/StorageText.h"
#include "atlassian/RovoDestination.h"
#include "atlassian/RovoPageSemantics.h"
#include "atlassian/RovoReadback.h"
#include "foundation/L10n.h"

#include <array>
#include <QJsonArray>
#include <QRegularExpression>
#include <stop_token>

using Argument = RovoTransport::Argument;
using namespace std::chrono_literals;

namespace {

// Waits before the second, third and fourth search; the first runs at once.
constexpr std::array<RovoClock::Duration, 3> retryWaits{1s, 2s, 4s};

// Only builds the error; the caller throws it. The field name goes unchanged into both language
// texts.
AppIssue issueMismatch(const PublicationItem& item, const QString& field)
{
    return AppIssue(L10n::text(QStringLiteral("Jira readback differs from “") + item.title +
                                   QStringLiteral("” (") + field + QStringLiteral(")."),
                               QStringLiteral("Данные Jira отличаются от «") + item.title +
                                   QStringLiteral("» (") + field + QStringLiteral(").")));
}

// Splits at each run of Unicode white space and drops empty parts, so line breaks and indentation
// don't count: "a\n\n  b" and "a b" both give the words a and b.
QStringList words(const QString& text)
{
    return text.split(
        QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
        Qt::SkipEmptyParts);
}

// The server may give the description as Markdown text or as a document object, and each form has
// its own comparison. The object is compared by its words in order, with the approved Markdown
// taken through the same ADF conversion first, so that both sides lose the same formatting.
bool sameDescription(const QJsonValue& description, const QString& approved)
{
    if (description.isString())
        return RovoReadback::sameMarkdown(description.toString(), approved);
    if (description.isObject())
        return words(DocumentBody::adfText(description.toObject())) ==
               words(DocumentBody::adfText(DocumentBody(approved).adf()));
    // A missing or null description ends here too, so it counts as a difference even when the
    // approved body is empty.
    return false;
}

// Escapes nothing, so a value must bring no quote or backslash of its own. verifyIssueMetadata
// puts each value through validID before it builds its query from them.
QString quoted(const QString& value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// A Jira id that reads as a signed 64-bit decimal integer.
std::optional<qint64> decimal(const std::optional<QString>& id)
{
    // The pattern covers the whole text, since toLongLong alone would also accept surrounding
    // white space. "10042" passes, while an issue key such as "AB-7" gives nothing.
    if (!id || !QRegularExpression(QStringLiteral("\\A[+-]?[0-9]+\\z")).match(*id).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = id->toLongLong(&ok);
    // Digits beyond the 64-bit range pass the pattern but fail the conversion: 9223372036854775808
    // gives nothing.
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// Strips trailing slashes first, so that the join never doubles one: the path "/base/" with the
// segments browse and AB-7 becomes "/base/browse/AB-7".
QUrl appended(const QUrl& site, const QStringList& segments)
{
    QUrl url = site;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& segment : segments)
        path += QLatin1Char('/') + segment;
    url.setPath(path);
    return url;
}

const QStringList issueRows{QStringLiteral("issues"), QStringLiteral("results"), QStringLiteral("values")};

// The issue's metadata, confirmed by a scoped search when the readback
// leaves any of it unshown.
QCoro::Task<> verifyIssueMetadata(const RovoDestination& destination, PublicationItem item,
                                  QJsonObject fields, QString key, std::optional<QString> jiraID,
                                  QString label, std::optional<QString> parent)
{
    const auto type = destination.issueTypes.constFind(item.kind);
    // The test for a kind without an issue type has to come before type->id, which would otherwise
    // dereference the end iterator. The values checked here later go into the JQL text.
    if (!validID(key) || !validID(destination.id) || !validID(label) ||
        type == destination.issueTypes.cend() || !validID(type->id) || (parent && !validID(*parent)))
        throw RovoTransport::invalidResponse();
    // Nothing means that the readback didn't show the id. That is not yet a mismatch; it leads to
    // the search below.
    const auto idUnder = [&](const char* name) -> std::optional<QString> {
        const QJsonValue inner = fields.value(QLatin1String(name));
        return inner.isObject() ? RovoDestination::identifier(inner.toObject().value(u"id")) : std::nullopt;
    };
    const std::optional<QString> project = idUnder("project");
    const std::optional<QString> issueType = idUnder("issuetype");
    std::optional<QString> shownParent;
    if (fields.value(u"parent").isObject() && fields.value(u"parent").toObject().value(u"key").isString())
        shownParent = fields.value(u"parent").toObject().value(u"key").toString();
    // One entry that isn't text makes the whole list count as unshown. An empty array counts as
    // shown, and then fails for lacking the label.
    std::optional<QStringList> labels;
    if (fields.value(u"labels").isArray()) {
        QStringList texts;
        bool allTexts = true;
        for (const QJsonValue& value : fields.value(u"labels").toArray()) {
            allTexts = allTexts && value.isString();
            texts << value.toString();
        }
        if (allTexts)
            labels = texts;
    }
    if (project && *project != destination.id)
        throw issueMismatch(item, QStringLiteral("project"));
    if (issueType && *issueType != type->id)
        throw issueMismatch(item, QStringLiteral("issue type"));
    // Also fails when a parent is shown but none was approved, because a held value never equals
    // an empty optional.
    if (shownParent && shownParent != parent)
        throw issueMismatch(item, QStringLiteral("parent"));
    if (labels && !labels->contains(label))
        throw issueMismatch(item, QStringLiteral("publication label"));
    // An unshown parent is enough only when none was approved; an approved parent that isn't shown
    // still needs the search.
    if (project && issueType && labels && (shownParent || !parent))
        co_return;

    // All conditions stand in one query, so a single hit confirms them together. Without an
    // approved parent the query ends in "parent IS EMPTY", which rules out an issue that was
    // placed under one.
    const QString jql =
        QStringLiteral("key = ") + quoted(key) + QStringLiteral(" AND project = ") + quoted(destination.id) +
        QStringLiteral(" AND issuetype = ") + quoted(type->id) + QStringLiteral(" AND labels = ") +
        quoted(label) + QStringLiteral(" AND ") +
        (parent ? QStringLiteral("parent = ") + quoted(*parent) : QStringLiteral("parent IS EMPTY"));
    // Two results are enough to tell a single hit from several. The arguments marked false are
    // left out when the tool doesn't offer them.
    QList<Argument> list{Argument(QStringLiteral("cloudId"), destination.cloudID),
                         Argument(QStringLiteral("jql"), jql),
                         Argument(QStringLiteral("fields"), QJsonArray{QStringLiteral("key")}, false),
                         Argument(QStringLiteral("maxResults"), 2, false)};
    // Jira's search index can lag behind a new issue, and reconcileIssues asks for the named issue
    // to be brought up to date. It takes numeric ids, so an id that isn't a number is simply not
    // sent.
    if (const auto number = decimal(jiraID))
        list << Argument(QStringLiteral("reconcileIssues"), QJsonArray{*number}, false);
    // Four searches at most, with waits of 0, 1, 2 and 4 seconds before them, so 7 seconds of
    // waiting in all besides the calls themselves.
    for (qsizetype attempt = 0; attempt <= qsizetype(retryWaits.size()); ++attempt) {
        if (attempt > 0)
            co_await destination.clock->sleep(retryWaits.at(attempt - 1));
        const QJsonValue result =
            co_await destination.client->call(QStringLiteral("searchJiraIssuesUsingJql"), list);
        const QList<QJsonObject> rows = RovoDestination::rows(result, issueRows);
        // Only an empty result is retried, as the index may not have caught up. An error thrown by
        // the call ends the check at once.
        if (rows.isEmpty())
            continue;
        // Anything but one row with this very key fails without another try, since waiting is for
        // missing rows, not for wrong ones.
        if (rows.size() == 1 && rows.first().value(u"key") == QJsonValue(key))
            co_return;
        throw issueMismatch(item, QStringLiteral("scoped Jira search"));
    }
    throw issueMismatch(item, QStringLiteral("project, type, parent or publication label in Jira search"));
}

// Checks key, summary and description before the metadata, and the first difference found is the
// one reported. The metadata comes last because it may cost further searches.
QCoro::Task<> verifyIssue(const RovoDestination& destination, PublicationItem item, QString key,
                          QString label, std::optional<QString> parent)
{
    const QList<Argument> arguments{
        Argument(QStringLiteral("cloudId"), destination.cloudID),
        Argument(QStringLiteral("issueIdOrKey|issueKey|issueId"), key),
        Argument(QStringLiteral("fields"),
                 QJsonArray{QStringLiteral("summary"), QStringLiteral("description"),
                            QStringLiteral("issuetype"), QStringLiteral("project"), QStringLiteral("parent"),
                            QStringLiteral("labels")},
                 false),
        Argument(QStringLiteral("responseContentFormat|contentFormat|content_format"),
                 QStringLiteral("markdown"), false)};
    auto calling = destination.client->call(QStringLiteral("getJiraIssue"), arguments);
    const QJsonValue result = co_await calling;
    const QJsonObject issue = RovoDestination::object(result, {QStringLiteral("issue")});
    // Some answers hold the fields directly in the issue object instead of under "fields"; both
    // forms are read alike from here on.
    const QJsonObject fields = issue.value(u"fields").isObject() ? issue.value(u"fields").toObject() : issue;
    if (issue.value(u"key") != QJsonValue(key))
        throw issueMismatch(item, QStringLiteral("issue key"));
    if (fields.value(u"summary") != QJsonValue(item.title))
        throw issueMismatch(item, QStringLiteral("summary"));
    if (!sameDescription(fields.value(u"description"), item.body))
        throw issueMismatch(item, QStringLiteral("description"));
    co_await verifyIssueMetadata(destination, item, fields, key,
                                 RovoDestination::identifier(issue.value(u"id")), label, parent);
}

// Returns when the body matches and throws otherwise: a shape error for a body that is absent or
// in an unknown format, a page mismatch for one that was read but differs.
void validatePageBody(const QJsonObject& page, const QString& requested, const PublicationItem& item,
                      const QString& label, bool recovering)
{
    const std::optional<RovoReadback::Body> body = RovoReadback::pageBody(page, requested);
    if (!body)
        throw RovoTransport::shapeError(QStringLiteral("getConfluenceContent full body"), page);
    const RovoPageSemantics::Content approved = RovoPageSemantics::markdown(item.body);
    const QString format = body->format.toLower();
    RovoPageSemantics::Content readback;
    if (format == u"markdown" || format == u"md") {
        readback = RovoPageSemantics::markdown(body->value, label, item.body);
    } else if (format == u"storage" || format == u"html" || format == u"view") {
        // Equal storage text that carries the label as a macro parameter settles the matter, the
        // marker included, so the checks below are skipped. A difference here is not yet a
        // failure: the blocks are compared next.
        if (body->format == u"storage" &&
            body->value.contains(QLatin1Char('>') + label + QStringLiteral("</ac:parameter>"))) {
            try {
                if (StorageText::read(body->value) ==
                    StorageText::read(DocumentBody(item.body).pageStorage(label)))
                    return;
            } catch (const AppIssue&) {
                // Unreadable either side: the block comparison decides.
            }
        }
        readback = RovoPageSemantics::html(body->value, label);
    } else {
        throw RovoTransport::shapeError(QStringLiteral("getConfluenceContent full body representation"),
                                        page);
    }
    // A missing marker is fatal only when recovering; otherwise the blocks alone decide.
    if (recovering && !readback.marker)
        throw RovoReadback::pageMismatch(item, QStringLiteral("operation marker"));
    // Two empty block lists don't count as a match, so an approved body without blocks can pass
    // only through the storage comparison above.
    if (!approved.blocks.isEmpty() && readback.blocks == approved.blocks)
        return;
    throw RovoReadback::pageMismatch(item, RovoReadback::bodyField(approved.blocks, readback.blocks));
}

// Up to four parent searches; owns what it uses, since it may outlive the
// readback that lost the race against the time limit. Once stopped it makes
// no further call, and the one under way ends.
QCoro::Task<> searchParent(std::shared_ptr<RovoTransport> client, std::shared_ptr<RovoClock> clock,
                           QString cloudID, QString cql, QString key, PublicationItem item,
                           std::stop_token stop)
{
    for (qsizetype attempt = 0; attempt <= qsizetype(retryWaits.size()); ++attempt) {
        if (attempt > 0)
            co_await clock->sleep(retryWaits.at(attempt - 1));
        // Checked after the wait, because the time limit may have run out during it.
        if (stop.stop_requested())
            co_return;
        const QList<Argument> arguments{Argument(QStringLiteral("cloudId"), cloudID),
                                        Argument(QStringLiteral("cql"), cql),
                                        Argument(QStringLiteral("limit"), 2, false)};
        // The stop token goes along so that a request also ends a call already under way, not just
        // the next attempt.
        auto calling =
            client->call(QStringLiteral("searchConfluence|searchConfluenceUsingCql"), arguments, stop);
        const QJsonValue result = co_await calling;
        if (RovoReadback::parentFound(result, key, item))
            co_return;
    }
    throw RovoReadback::parentUnconfirmed(item);
}

} // namespace

// The format is optional for the tool, so the answer may come in another one. validatePageBody
// therefore goes by the format found with the body.
QCoro::Task<QJsonObject> RovoDestination::page(QString pageID, QString format) const
{
    const QList<Argument> arguments{
        Argument(QStringLiteral("cloudId"), cloudID),
        Argument(QStringLiteral("content_id|contentId|pageId|id"), pageID),
        Argument(QStringLiteral("content_type|contentType|type"), QStringLiteral("page"), false),
        Argument(QStringLiteral("content_format|contentFormat|bodyFormat"), format, false),
        Argument(QStringLiteral("detail"), QStringLiteral("full"), false)};
    auto calling = client->call(QStringLiteral("getConfluenceContent|getConfluencePage"), arguments);
    const QJsonValue result = co_await calling;
    co_return object(result, {QStringLiteral("page"), QStringLiteral("content")});
}

QCoro::Task<> RovoDestination::validateParent(QJsonObject page, QString key, PublicationItem item) const
{
    const std::optional<QString> cql = RovoReadback::parentSearch(*this, page, key, item);
    if (!cql)
        co_return;
    std::stop_source stopping;
    // The token shares its state with the source and keeps it alive, so the search can still see
    // the stop after this coroutine has ended.
    const bool searched = co_await clock->race(
        searchParent(client, clock, cloudID, *cql, key, item, stopping.get_token()), parentLimit);
    if (!searched) {
        // The search that lost has nothing left to decide.
        stopping.request_stop();
        // The same error as after four fruitless searches, so callers handle a time-out and an
        // unconfirmed parent alike.
        throw RovoReadback::parentUnconfirmed(item);
    }
}

QCoro::Task<PublicationReceipt> RovoDestination::verify(PublicationItem item, QString key, QString label,
                                                        std::optional<QString> parent, bool recovering) const
{
    if (service == SourceService::Jira) {
        co_await verifyIssue(*this, item, key, label, parent);
        co_return PublicationReceipt(item.id, key, appended(site, {QStringLiteral("browse"), key}));
    }
    QString requested = QStringLiteral("markdown");
    QJsonObject read = co_await page(key, requested);
    // Two passes at most, Markdown and then HTML. Each pass repeats the metadata and parent
    // checks, since the second read is a new answer. Those checks stand outside the try: their
    // failure ends the verification, and only a body failure leads to the second read.
    for (;;) {
        RovoReadback::validateMetadata(*this, read, key, item);
        co_await validateParent(read, key, item);
        try {
            validatePageBody(read, requested, item, label, recovering);
            break;
        } catch (const AppIssue&) {
            if (requested == u"html")
                throw;
            // Without a format parameter a second read couldn't ask for HTML, so the Markdown
            // pass's error is passed on.
            const QJsonObject properties =
                client->properties(client->tool(QStringLiteral("getConfluenceContent|getConfluencePage")));
            if (!properties.contains(u"content_format") && !properties.contains(u"contentFormat") &&
                !properties.contains(u"bodyFormat"))
                throw;
        }
        // The second read stands after the handler because C++ allows no co_await inside a catch
        // block.
        requested = QStringLiteral("html");
        read = co_await page(key, requested);
    }
    // The plain key is the page's id, while this->key is the destination's own key, hidden by the
    // parameter.
    co_return PublicationReceipt(item.id, key,
                                 appended(site, {QStringLiteral("wiki"), QStringLiteral("spaces"), this->key,
                                                 QStringLiteral("pages"), key}));
}
