#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// How the review sheet's reader reads one Markdown deliverable: a few line
// rules cut it into blocks, each block is a table, code, a heading or a
// paragraph, and paragraphs and cells get a small inline grammar. Pure
// functions, so the reader and its tests share one reading.
namespace ArtifactMarkdown {

// The source lines grouped into blocks, each joined with "\n" and kept as
// typed. A first heading that only repeats `title` is left out.
QStringList blocks(const QString& text, const QString& title);

// The cells of a well-formed pipe table, header row first, separator row
// removed; none when the block breaks a table rule.
std::optional<QList<QStringList>> tableRows(const QString& block);

struct Block
{
    enum class Kind { Table, Code, Heading, Paragraph };
    Kind kind = Kind::Paragraph;
    // Code and heading text verbatim; a paragraph's source.
    QString text;
    // Number of "#" signs of a heading.
    int level = 0;
    QList<QStringList> rows;
};

// What one block of blocks() is shown as.
Block classify(const QString& block);

// Rich text of one paragraph or cell. Everything the agent wrote is escaped;
// only emphasis, strong emphasis, code spans, links and autolinks become
// markup. Spaces and line breaks stay as written.
QString inlineHtml(const QString& text);

// The whole document as one rich text for the reader, built from blocks(),
// classify() and inlineHtml(): only markup of this reader's own, every text
// of the source escaped.
QString documentHtml(const QString& text, const QString& title);

enum class LinkTarget { Browser, DesignFile, Ignored };

// Where a link of the document at chat-relative `document` leads: web
// addresses go to the browser, design files of the chat's deliverables to
// the preview, anything else nowhere.
LinkTarget linkTarget(const QUrl& link, const QString& document, const QString& folder);

} // namespace ArtifactMarkdown
