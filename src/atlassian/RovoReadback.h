#pragma once

#include "artifacts/PublicationItem.h"
#include "atlassian/RovoDestination.h"
#include "atlassian/RovoPageSemantics.h"
#include "foundation/AppIssue.h"

#include <optional>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The checks that a Confluence page read back must pass before it gets a
// receipt. Each failure names the approved title and the field that differs.
// The parts that wait (the parent search and its time limit) build on the
// pure decisions here.
namespace RovoReadback {

// "Confluence readback differs from “<title>” (<field>)."
AppIssue pageMismatch(const PublicationItem& item, const QString& field);
// The page's parent could not be confirmed by a search in time.
AppIssue parentUnconfirmed(const PublicationItem& item);

// Id, space, status, title and type of the page; every failing field is named.
void validateMetadata(const RovoDestination& destination, const QJsonObject& page, const QString& key,
                      const PublicationItem& item);

// The parent as the page reports it, checked against the approved parent.
// Nothing when that settles it; otherwise the CQL query whose search must
// confirm it (page id and parent id are then plain identifiers).
std::optional<QString> parentSearch(const RovoDestination& destination, const QJsonObject& page,
                                    const QString& key, const PublicationItem& item);
// One answer of that search: true when it shows exactly the page, false
// when it shows no row yet (the index may lag); any other answer throws.
bool parentFound(const QJsonValue& result, const QString& key, const PublicationItem& item);

// Two Markdown texts carry the same content: equal texts, or the same
// non-empty block lists. Unreadable Markdown counts as different.
bool sameMarkdown(const QString& actual, const QString& approved);

struct Body
{
    QString format;
    QString value;
    bool operator==(const Body&) const = default;
};
// The body of a page read back: under "body", "content" or an object
// "detail", bare or nested up to three levels by representation, "body",
// "content" or "value". Nothing for a page that only carries a summary.
std::optional<Body> pageBody(const QJsonObject& page, const QString& requested);

// The field text of a body mismatch: "body (<approved> / <readback> blocks)",
// with ", #<n>" for the first differing position both lists hold.
QString bodyField(const QList<RovoPageSemantics::Block>& approved,
                  const QList<RovoPageSemantics::Block>& readback);

} // namespace RovoReadback
