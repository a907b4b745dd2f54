/*
 * Turns a publication journal into compact JSON and back. Encoding runs through JournalText, which
 * keeps the finished text of each member in two key-sorted maps, so a full encode and a save after
 * single changes share one code path. Joining those texts encodes no value again. Decoding builds
 * the records field by field through JsonReader and throws at the first value of the wrong shape,
 * so a half-filled journal is not returned.
 */
#include "publication/PublicationJournal.h"

#include "foundation/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The order of the fields here does not reach the output, because QJsonObject keeps its keys
// sorted.
QJsonObject approvalJson(const PublicationApproval& approval)
{
    QJsonArray items;
    for (const PublicationItem& item : approval.items)
        items.append(item.toJson());
    return QJsonObject{{QStringLiteral("timestamp"), approval.timestamp},
                       {QStringLiteral("localAccount"), approval.localAccount},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("destinations"), approval.destinations.toJson()}};
}

QJsonObject entryJson(const PublicationEntry& entry)
{
    QJsonObject object{{QStringLiteral("digest"), entry.digest}};
    // These tests ask for presence, not for a useful value: an empty remoteKey or a savedAt of 0
    // is still written.
    if (entry.remoteKey)
        object.insert(QStringLiteral("remoteKey"), *entry.remoteKey);
    if (entry.receipt)
        object.insert(QStringLiteral("receipt"), entry.receipt->toJson());
    if (entry.savedAt)
        object.insert(QStringLiteral("savedAt"), *entry.savedAt);
    return object;
}

// A number member; missing and null are absent.
std::optional<double> optionalSeconds(const JsonReader& json, QStringView key)
{
    const QJsonValue value = json.json().value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // A number is not read out of a string: "12" in quotes is malformed, while a plain 0 is a
    // present value.
    if (!value.isDouble())
        JsonReader::malformed(key);
    return value.toDouble();
}

PublicationApproval approvalOf(const JsonReader& json)
{
    PublicationApproval approval;
    const std::optional<double> timestamp = optionalSeconds(json, u"timestamp");
    // Unlike an entry's savedAt, an approval's timestamp is required, so the nullopt for a missing
    // or null member becomes an error before the dereference below.
    if (!timestamp)
        JsonReader::missing(u"timestamp");
    approval.timestamp = *timestamp;
    approval.localAccount = json.string(u"localAccount");
    for (const QJsonValue& value : json.array(u"items")) {
        auto item = PublicationItem::fromJson(value);
        if (!item)
            JsonReader::malformed(u"items");
        approval.items.append(std::move(*item));
    }
    const auto destinations = PublicationDestinations::fromJson(json.object(u"destinations").json());
    if (!destinations)
        JsonReader::malformed(u"destinations");
    approval.destinations = *destinations;
    return approval;
}

PublicationEntry entryOf(const JsonReader& json)
{
    PublicationEntry entry;
    entry.digest = json.string(u"digest");
    entry.remoteKey = json.optionalString(u"remoteKey");
    if (const auto receipt = json.optionalObject(u"receipt")) {
        entry.receipt = PublicationReceipt::fromJson(receipt->json());
        // Without this check a receipt that cannot be read would look like an entry that has none
        // yet.
        if (!entry.receipt)
            JsonReader::malformed(u"receipt");
    }
    entry.savedAt = optionalSeconds(json, u"savedAt");
    return entry;
}

// `"key":value`, in the compact writer's form, which leaves "/" as it is.
QByteArray member(const QString& key, const QJsonObject& value)
{
    // The key is wrapped in an array because QJsonDocument writes arrays and objects, not a bare
    // string, and the key needs the writer's escaping. For the key ab the text is ["ab"], 6 bytes,
    // and mid(1, 4) leaves "ab" with its quotes.
    const QByteArray name = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
    return name.mid(1, name.size() - 2) + ':' + QJsonDocument(value).toJson(QJsonDocument::Compact);
}

void appendObject(QByteArray& out, const QMap<QString, QByteArray>& members)
{
    out += '{';
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        // The comma goes before every member but the first, so an empty map gives {}.
        if (it != members.cbegin())
            out += ',';
        out += it.value();
    }
    out += '}';
}

} // namespace

JournalText::JournalText(const PublicationJournal& journal)
{
    for (auto it = journal.approvals.cbegin(); it != journal.approvals.cend(); ++it)
        setApproval(it.key(), it.value());
    for (auto it = journal.entries.cbegin(); it != journal.entries.cend(); ++it)
        setEntry(it.key(), it.value());
}

void JournalText::setApproval(const QString& digest, const PublicationApproval& approval)
{
    m_approvals.insert(digest, member(digest, approvalJson(approval)));
}

void JournalText::setEntry(const QString& identity, const PublicationEntry& entry)
{
    m_entries.insert(identity, member(identity, entryJson(entry)));
}

void JournalText::removeEntry(const QString& identity)
{
    m_entries.remove(identity);
}

QByteArray JournalText::bytes() const
{
    // The fixed text takes 29 bytes: 13 and 11 for the two names with their punctuation, 4 for the
    // inner braces and 1 for the last one. The 1 added per member covers its comma, so the appends
    // fit the reserved size.
    qsizetype size = 32;
    for (const QByteArray& text : m_approvals)
        size += text.size() + 1;
    for (const QByteArray& text : m_entries)
        size += text.size() + 1;
    QByteArray out;
    out.reserve(size);
    out += "{\"approvals\":";
    appendObject(out, m_approvals);
    out += ",\"entries\":";
    appendObject(out, m_entries);
    out += '}';
    return out;
}

QByteArray PublicationJournal::encode() const
{
    return JournalText(*this).bytes();
}

PublicationJournal PublicationJournal::decode(const QByteArray& data)
{
    const JsonReader top = JsonReader::parse(data);
    PublicationJournal journal;
    const JsonReader approvals = top.object(u"approvals");
    for (auto it = approvals.json().constBegin(); it != approvals.json().constEnd(); ++it) {
        // toObject() gives an empty object for any other type, which would then be reported as a
        // missing field instead of a malformed map.
        if (!it.value().isObject())
            JsonReader::malformed(u"approvals");
        journal.approvals.insert(it.key(), approvalOf(JsonReader(it.value().toObject())));
    }
    const JsonReader entries = top.object(u"entries");
    for (auto it = entries.json().constBegin(); it != entries.json().constEnd(); ++it) {
        if (!it.value().isObject())
            JsonReader::malformed(u"entries");
        journal.entries.insert(it.key(), entryOf(JsonReader(it.value().toObject())));
    }
    return journal;
}
