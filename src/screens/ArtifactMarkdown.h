#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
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

// Receives the inline markup of one paragraph or cell in reading order:
// plain text (line breaks included) between the openings and closings of
// spans, which nest properly.
class InlineSink
{
public:
    enum class Span { Strong, Emphasis, Code, Link };
    virtual ~InlineSink() = default;
    virtual void text(QStringView text) = 0;
    // `target` is the address of a link, empty for other spans.
    virtual void open(Span span, const QString& target) = 0;
    virtual void close(Span span) = 0;
};

// Inline markup of one paragraph or table cell: emphasis, strong emphasis,
// code spans, links and autolinks; everything else, raw HTML included, is
// text. Spaces and line breaks stay as written. Takes time in proportion to
// the text, however many of its markers stay unmatched.
void parseInline(const QString& text, InlineSink& sink);

// The same as rich text, everything the agent wrote escaped.
QString inlineHtml(const QString& text);

// Where a link of the document at chat-relative `document` leads: web
// addresses go to the browser, design files of the chat's deliverables to
// the preview (`file` is the file that the link names, resolved against the
// document's folder), anything else nowhere.
struct LinkTarget
{
    enum class Kind { Browser, DesignFile, Ignored };
    Kind kind = Kind::Ignored;
    QString file;
};
LinkTarget linkTarget(const QUrl& link, const QString& document, const QString& folder);

} // namespace ArtifactMarkdown
