/*
 * Builds one canonical JSON document from items and destinations and hashes it. document() first
 * lets check() refuse duplicate ids and unfit parents, then sorts the items by id, then writes the
 * members by hand in a fixed order without white space; digest() hashes exactly those bytes. The
 * order of the given list therefore does not affect the digest, while a change to key order,
 * spacing or the version number would change it for the same content.
 */
#include "artifacts/PublicationSnapshot.h"

#include "artifacts/JsonText.h"
#include "artifacts/UnicodeText.h"
#include "foundation/AppIssue.h"
#include "foundation/Digest.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QSet>

namespace {

// The key is written without escaping, so it must be a literal that needs none; only the value
// goes through JsonText.
void appendMember(QByteArray& out, const char* key, const QString& value, bool first = false)
{
    if (!first)
        out.append(',');
    out.append('"').append(key).append("\":");
    JsonText::append(out, value, JsonText::Solidus::Plain);
}

void appendDestinations(QByteArray& out, const PublicationDestinations& d)
{
    out.append('{');
    appendMember(out, "confluenceParent", d.confluenceParent, true);
    appendMember(out, "confluenceSite", d.confluenceSite);
    appendMember(out, "confluenceSpace", d.confluenceSpace);
    // Keys stand in ascending order. An absent id leaves no member at all, while an empty one is
    // written as an empty string, so the two give different bytes.
    if (d.confluenceSpaceID)
        appendMember(out, "confluenceSpaceID", *d.confluenceSpaceID);
    appendMember(out, "jiraProject", d.jiraProject);
    appendMember(out, "jiraSite", d.jiraSite);
    out.append('}');
}

// Texts are written as given, not composed, so two items that are equal under operator== can still
// give different bytes.
void appendItem(QByteArray& out, const PublicationItem& item)
{
    out.append('{');
    appendMember(out, "body", item.body, true);
    appendMember(out, "id", item.id);
    appendMember(out, "kind", PublicationKinds::rawValue(item.kind));
    if (item.parentID)
        appendMember(out, "parentID", *item.parentID);
    appendMember(out, "path", item.path);
    appendMember(out, "title", item.title);
    out.append('}');
}

void check(const QList<PublicationItem>& items)
{
    QSet<QString> ids;
    QSet<QString> epics;
    for (const PublicationItem& item : items) {
        const QString id = UnicodeText::composed(item.id);
        ids.insert(id);
        if (item.kind == PublicationKind::Epic)
            epics.insert(id);
    }
    // A set drops repeats, so it is smaller than the list as soon as two ids have the same
    // composed form.
    if (ids.size() < items.size())
        throw AppIssue(L10n::text(
            QStringLiteral(
                "Two publication items have the same identifier. Review their headings before publishing."),
            QStringLiteral(
                "У двух элементов совпадают идентификаторы. Проверьте заголовки перед публикацией.")));
    // Needs a second pass because a task may stand before its epic in the list.
    for (const PublicationItem& item : items) {
        if (!item.parentID)
            continue;
        // Only a task may name a parent, and that parent must be an epic from this same list. A
        // task without a parent has already passed.
        if (item.kind != PublicationKind::Task || !epics.contains(UnicodeText::composed(*item.parentID)))
            throw AppIssue(L10n::text(QStringLiteral("The publication needs the parent epic for ") +
                                          item.title + QStringLiteral("."),
                                      QStringLiteral("Для публикации задачи «") + item.title +
                                          QStringLiteral("» нужен родительский эпик.")));
    }
}

} // namespace

namespace PublicationSnapshot {

QByteArray document(const QList<PublicationItem>& items, const PublicationDestinations& destinations)
{
    check(items);
    // Sorted by the scalar values of the composed ids: the UTF-8 byte order of NFC.
    QList<std::pair<QByteArray, const PublicationItem*>> sorted;
    sorted.reserve(items.size());
    // The pairs point into the caller's list, which stays unchanged while they are in use.
    for (const PublicationItem& item : items)
        sorted.append({UnicodeText::orderKey(item.id), &item});
    // std::sort does not keep the order of equal keys, but check() has ruled out equal ids, so the
    // result is the same for each input order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QByteArray out;
    out.append("{\"destinations\":");
    appendDestinations(out, destinations);
    out.append(",\"items\":[");
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendItem(out, *sorted[i].second);
    }
    out.append("],\"version\":1}");
    return out;
}

QString digest(const QList<PublicationItem>& items, const PublicationDestinations& destinations)
{
    return Digest::sha256(document(items, destinations));
}

} // namespace PublicationSnapshot
