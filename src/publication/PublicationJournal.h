#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// A chat's durable record of what it has published: one approval record per
// approval digest that went out, one entry per item identity telling how far
// its publication came (pending, created, verified).
struct PublicationApproval
{
    // Seconds since 2001-01-01 00:00:00 UTC, with the fraction.
    double timestamp = 0;
    QString localAccount;
    QList<PublicationItem> items;
    PublicationDestinations destinations;
};

struct PublicationEntry
{
    QString digest;
    std::optional<QString> remoteKey;
    std::optional<PublicationReceipt> receipt;
    // When a pending entry was saved, in the approval's seconds; absent in
    // journals written before entries kept it, and once the key is known.
    std::optional<double> savedAt;

    bool pending() const { return !remoteKey; }
};

struct PublicationJournal
{
    QMap<QString, PublicationApproval> approvals;
    QMap<QString, PublicationEntry> entries;

    // Compact JSON, every object's keys in ascending order, "/" unescaped,
    // absent optionals left out: the same journal always gives the same bytes.
    // The same bytes as JournalText(journal).bytes().
    QByteArray encode() const;
    // Both top-level maps are required; missing and null optionals read as
    // absent; unknown keys are ignored. Throws JsonReader::Error.
    static PublicationJournal decode(const QByteArray& data);
};

// The stored form of a journal kept member by member, so that a save after
// one change encodes that member alone; the document is the members joined
// in key order.
class JournalText
{
public:
    JournalText() = default;
    explicit JournalText(const PublicationJournal& journal);

    void setApproval(const QString& digest, const PublicationApproval& approval);
    void setEntry(const QString& identity, const PublicationEntry& entry);
    void removeEntry(const QString& identity);
    QByteArray bytes() const;

private:
    // Key to the member's text: the encoded key, ":" and the encoded value.
    QMap<QString, QByteArray> m_approvals;
    QMap<QString, QByteArray> m_entries;
};
