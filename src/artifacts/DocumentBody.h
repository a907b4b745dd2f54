#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

struct PublicationItem;

// The Markdown body of one publication item as Confluence storage markup and
// as Atlassian document format nodes, built in one pass over the same lines.
// Only fences, pipe tables, headings and paragraphs are recognised; all else
// stays literal text. Readbacks are compared with a fresh conversion, so the
// output must stay the same byte for byte.
class DocumentBody
{
public:
    explicit DocumentBody(const QString& markdown);

    // No XML declaration, no wrapping element, nothing between blocks.
    const QString& storage() const { return m_storage; }
    // The document's block nodes, in order.
    const QList<QJsonObject>& nodes() const { return m_nodes; }

    // The document node: type "doc", version 1, content = nodes().
    QJsonObject adf() const;
    // storage() followed by the anchor macro whose parameter is `marker`,
    // which is inserted as given.
    QString pageStorage(const QString& marker) const;

    // A node's plain text: its own text, else its children's, joined without
    // a gap inside a paragraph and by one space everywhere else.
    static QString adfText(const QJsonObject& node);

    // Characters that XML 1.0 does not allow (C0 controls but tab, line
    // feed and carriage return; U+FFFE, U+FFFF; unpaired surrogates) have
    // no faithful form in storage markup nor in a Jira description: throws
    // for an item whose body holds one, naming the item, its document and
    // the line of the first. Run before anything is sent.
    static void requireStorable(const PublicationItem& item);

private:
    // No node for the empty text, otherwise one text node.
    static QJsonArray textNode(const QString& text);
    // The cell texts of one table line.
    static QStringList cells(QStringView line);

    // Each consumes the block that starts at `index` and returns the index
    // of the first line after it.
    qsizetype appendCode(const QStringList& lines, qsizetype index);
    qsizetype appendTable(const QStringList& lines, qsizetype index, QStringView header);
    void appendHeading(int level, QStringView text);
    void appendParagraph(QStringView text);

    QString m_storage;
    QList<QJsonObject> m_nodes;
};
