/*
 * Reads Markdown in two stages. blocks() cuts a document into blocks by looking at line starts,
 * and classify() decides how one block is shown, trying tableRows() for blocks that begin with a
 * pipe. Inline text goes through parseInline(), which first indexes the markers of the whole text
 * and then walks it, sending text and properly nested spans to an InlineSink; inlineHtml() is that
 * walk with a sink that builds rich text. Input that fits no rule stays visible as code or plain
 * text instead of causing an error.
 */
#include "screens/ArtifactMarkdown.h"

#include "connectors/DesignFileSelection.h"

#include <algorithm>
#include <QHash>
#include <vector>

namespace ArtifactMarkdown {
namespace {

bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Lines split at every line break; a CR LF pair is one break, since files
// written on another system would otherwise get an empty line after each.
QStringList splitLines(const QString& text)
{
    // The rest after the last break is appended even when empty, so an empty text gives one empty
    // line. In "a\r\nb" the break at 1 ends "a", the line feed at 2 is skipped and the next line
    // starts at 3.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text[i]))
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

QString trimmedSpaces(const QString& line)
{
    qsizetype from = 0, to = line.size();
    while (from < to && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t'))
        --to;
    return line.mid(from, to - from);
}

QStringList cells(const QString& line)
{
    QStringList pieces = line.split(u'|');
    // One empty piece at either end comes from the outer pipes. They are dropped before the
    // trimming, so "| |" keeps its one blank cell.
    if (!pieces.isEmpty() && pieces.first().isEmpty())
        pieces.removeFirst();
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    for (QString& piece : pieces)
        piece = trimmedSpaces(piece);
    return pieces;
}

bool isSeparatorCell(const QString& cell)
{
    // At least one dash is required, so ":-:" passes while ":" or an empty cell does not.
    if (!cell.contains(u'-'))
        return false;
    for (QChar c : cell)
        if (c != u'-' && c != u':' && c != u' ')
            return false;
    return true;
}

// Sorted positions of one kind in a text; what follows a position is found
// by a binary search, so no marker is looked for twice.
class Positions
{
public:
    // Positions must be added in ascending order, since next() relies on a sorted list; index()
    // does so by scanning from left to right.
    void add(qsizetype position) { m_list.push_back(position); }
    // The first position at or after `from`, or -1.
    qsizetype next(qsizetype from) const
    {
        const auto found = std::lower_bound(m_list.begin(), m_list.end(), from);
        return found == m_list.end() ? -1 : *found;
    }

private:
    std::vector<qsizetype> m_list;
};

// The small inline grammar. It never fails: a marker without its partner is
// text like any other. Every partner is looked up in indexes made in one
// pass over the text, so a paragraph costs time in proportion to its length
// however many of its markers stay unmatched.
class Inline
{
public:
    using Span = InlineSink::Span;

    // The text and the sink are held by reference and must outlive this object. The index has to
    // be complete before parse() looks up any partner.
    Inline(const QString& text, InlineSink& sink) : m_text(text), m_sink(sink) { index(); }

    // Handles the range from `from` up to but not including `to`, and calls itself through link()
    // and emphasis() for the inside of a span. `plain` marks the start of text not yet handed on,
    // so neighbouring characters reach the sink in one piece.
    void parse(qsizetype from, qsizetype to, bool inLink)
    {
        qsizetype plain = from;
        qsizetype i = from;
        bool flushed = false;
        // Hands on the plain text before the construct at `i`.
        const auto flush = [&] {
            if (i > plain)
                m_sink.text(QStringView(m_text).mid(plain, i - plain));
            // Set even when there was no text to hand on, since it also tells the loop that a
            // construct was written and `plain` must move past it.
            flushed = true;
        };
        while (i < to) {
            const QChar c = m_text[i];
            flushed = false;
            qsizetype next = -1;
            // The escaped sign is sent on without its backslash and skipped, so it cannot open a
            // span.
            if (c == u'\\' && i + 1 < to && m_text[i + 1].isPunct() && m_text[i + 1].unicode() < 128) {
                flush();
                m_sink.text(QStringView(m_text).mid(i + 1, 1));
                next = i + 2;
            } else if (c == u'`') {
                next = codeSpan(i, to, flush);
            } else if (c == u'<' && !inLink) {
                // Links and autolinks are not tried inside a link's label, so links never nest.
                next = autolink(i, to, flush);
            } else if (c == u'[' && !inLink) {
                next = link(i, to, flush);
            } else if (c == u'*' || c == u'_') {
                next = emphasis(i, to, inLink, flush);
            }
            // A negative result means that no construct starts here, and the sign stays in the
            // pending text. A result without a flush, as for an unmatched run of backticks, skips
            // ahead but leaves the skipped signs pending too.
            if (next < 0) {
                ++i;
            } else {
                i = next;
                if (flushed)
                    plain = i;
            }
        }
        if (to > plain)
            m_sink.text(QStringView(m_text).mid(plain, to - plain));
    }

private:
    // The values are indexes into m_closers, whose size must match their number.
    enum Marker { Star, DoubleStar, Underscore, DoubleUnderscore };

    static Marker marker(QChar c, qsizetype width)
    {
        return c == u'*' ? (width == 2 ? DoubleStar : Star) : (width == 2 ? DoubleUnderscore : Underscore);
    }

    qsizetype run(qsizetype i, qsizetype to, QChar c) const
    {
        qsizetype n = 0;
        while (i + n < to && m_text[i + n] == c)
            ++n;
        return n;
    }

    // Whether `width` signs `c` at `j` may close emphasis, looking at the
    // text up to `to`.
    bool closes(qsizetype j, qsizetype width, QChar c, qsizetype to) const
    {
        // The run is counted no further than `width`, so this check costs the same within a long
        // row of signs. Position 0 cannot close anything, as no text stands before it.
        if (j < 1 || j + width > to || run(j, j + width, c) < width || m_text[j - 1].isSpace())
            return false;
        // An underscore inside a word is part of the word.
        if (c == u'_' && j + width < to && m_text[j + width].isLetterOrNumber())
            return false;
        // A single marker does not close on a doubled one.
        return !(width == 1 && j + 1 < to && m_text[j + 1] == c);
    }

    void index()
    {
        const qsizetype size = m_text.size();
        std::vector<qsizetype> open;
        for (qsizetype p = 0; p < size; ++p) {
            const QChar c = m_text[p];
            if (c == u'*' || c == u'_')
                for (const qsizetype width : {1, 2})
                    if (closes(p, width, c, size))
                        m_closers[marker(c, width)].add(p);
            if (c == u')' || c.isSpace())
                m_targetEnds.add(p);
            if (c == u'>')
                m_angles.add(p);
            if (c == u'\n')
                m_breaks.add(p);
            // Every run, escaped or not: inside code a backslash is text,
            // so a run right after one still closes a span.
            if (c == u'`' && (p == 0 || m_text[p - 1] != u'`'))
                m_ticks[run(p, size, c)].add(p);
        }
        // Brackets pair up as a scan from each "[" would find its "]":
        // escaped characters and runs of backticks are skipped.
        for (qsizetype p = 0; p < size;) {
            const QChar c = m_text[p];
            if (c == u'\\') {
                p += 2;
                continue;
            }
            if (c == u'`') {
                p += run(p, size, c);
                continue;
            }
            if (c == u'[') {
                open.push_back(p);
            } else if (c == u']' && !open.empty()) {
                // The last open bracket is paired first, so in "[a [b]]" the bracket at 3 gets 5
                // and the one at 0 gets 6. A "[" left open has no entry, and link() then treats it
                // as text.
                m_brackets.insert(open.back(), p);
                open.pop_back();
            }
            ++p;
        }
    }

    template <typename Flush> qsizetype codeSpan(qsizetype i, qsizetype to, Flush flush) const
    {
        const qsizetype n = run(i, to, u'`');
        const auto closers = m_ticks.constFind(n);
        // In "``a`b``" the opening run has length 2, so the single backtick at 3 is not a
        // candidate and the span closes at 5 with a`b inside.
        const qsizetype j = closers == m_ticks.cend() ? -1 : closers->next(i + n);
        // An opening run without its partner is text as a whole.
        if (j < 0 || j + n > to)
            return i + n;
        flush();
        m_sink.open(Span::Code, {});
        m_sink.text(QStringView(m_text).mid(i + n, j - i - n));
        m_sink.close(Span::Code);
        return j + n;
    }

    template <typename Flush> qsizetype autolink(qsizetype i, qsizetype to, Flush flush) const
    {
        qsizetype j = i + 1;
        while (j < to && m_text[j] != u'>') {
            // Stopping at the next "<" keeps a row of unmatched ones from being scanned over and
            // over.
            if (m_text[j].isSpace() || m_text[j] == u'<')
                return -1;
            ++j;
        }
        if (j >= to)
            return -1;
        const QString target = m_text.mid(i + 1, j - i - 1);
        const qsizetype colon = target.indexOf(u':');
        // The scheme must have 2 to 32 characters: <ab:c> has its colon at 2 and is a link, <a:b>
        // stays text. A missing colon gives -1 and fails here too, before target[0] is read, so an
        // empty target is not indexed.
        if (colon < 2 || colon > 32 || !target[0].isLetter() || target[0].unicode() > 127)
            return -1;
        for (qsizetype k = 1; k < colon; ++k) {
            const QChar c = target[k];
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-'))
                return -1;
        }
        flush();
        m_sink.open(Span::Link, target);
        m_sink.text(target);
        m_sink.close(Span::Link);
        return j + 1;
    }

    template <typename Flush> qsizetype link(qsizetype i, qsizetype to, Flush flush)
    {
        const qsizetype close = m_brackets.value(i, -1);
        // The bracket's partner may lie beyond the current range, for example outside the
        // surrounding emphasis; that does not count as a link.
        if (close < 0 || close + 1 >= to || m_text[close + 1] != u'(')
            return -1;
        qsizetype j = close + 2;
        QString target;
        if (j < to && m_text[j] == u'<') {
            // A target in angle brackets may contain spaces and ")", but must end before the next
            // line break.
            const qsizetype end = m_angles.next(j);
            if (end < 0 || end >= to)
                return -1;
            const qsizetype lineBreak = m_breaks.next(j);
            if (lineBreak >= 0 && lineBreak < end)
                return -1;
            target = m_text.mid(j + 1, end - j - 1);
            j = end + 1;
        } else {
            // A bare target ends at the first space or ")". In "[a](b c)" it stops at the space,
            // which is not the required ")", so the whole stays text.
            const qsizetype end = m_targetEnds.next(j);
            const qsizetype stop = end < 0 || end > to ? to : end;
            target = m_text.mid(j, stop - j);
            j = stop;
        }
        if (j >= to || m_text[j] != u')')
            return -1;
        // Nothing may reach the sink before all checks have passed, since an opened span cannot be
        // taken back.
        flush();
        m_sink.open(Span::Link, target);
        parse(i + 1, close, true);
        m_sink.close(Span::Link);
        return j + 1;
    }

    template <typename Flush> qsizetype emphasis(qsizetype i, qsizetype to, bool inLink, Flush flush)
    {
        const QChar c = m_text[i];
        const qsizetype n = run(i, to, c);
        // An underscore inside a word is part of the word.
        if (c == u'_' && i > 0 && m_text[i - 1].isLetterOrNumber())
            return -1;
        // The double marker is tried first, so "**a**" becomes strong; when it finds no partner,
        // the same signs get a chance as a single marker.
        for (const qsizetype width : {qsizetype(2), qsizetype(1)}) {
            if (n < width || i + width >= to || m_text[i + width].isSpace())
                continue;
            // The search starts one character past the opening, so a span is never empty.
            const qsizetype from = i + width + 1;
            // The first closer inside the range; one that ends the range
            // exactly is judged without looking past it.
            qsizetype j = m_closers[marker(c, width)].next(from);
            if (j < 0 || j + width > to) {
                // In "*a *b**" the outer pair is 0 and 6, which leaves the inside ending before 6.
                // The star at 5 is not in the index because another star follows it, but within
                // this range it comes last and closes the one at 3.
                const qsizetype last = to - width;
                j = last >= from && closes(last, width, c, to) ? last : -1;
            }
            if (j < 0)
                continue;
            const Span span = width == 2 ? Span::Strong : Span::Emphasis;
            flush();
            m_sink.open(span, {});
            parse(i + width, j, inLink);
            m_sink.close(span);
            return j + width;
        }
        return -1;
    }

    const QString& m_text;
    InlineSink& m_sink;
    Positions m_closers[4];
    Positions m_targetEnds;
    Positions m_angles;
    Positions m_breaks;
    QHash<qsizetype, Positions> m_ticks;
    QHash<qsizetype, qsizetype> m_brackets;
};

// The inline markup as rich text, everything of the source escaped.
class HtmlSink : public InlineSink
{
public:
    QString html;

    void text(QStringView text) override
    {
        // Escaping has to come before the line breaks are replaced, or the inserted tags would be
        // escaped as well.
        html += text.toString().toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
    }
    void open(Span span, const QString& target) override
    {
        // The address is escaped too, so a quote in it cannot end the attribute.
        if (span == Span::Link)
            html += QLatin1String("<a href=\"") + target.toHtmlEscaped() + QLatin1String("\">");
        else
            html += u'<' + tag(span) + u'>';
    }
    void close(Span span) override { html += QLatin1String("</") + tag(span) + u'>'; }

private:
    static QString tag(Span span)
    {
        switch (span) {
        case Span::Strong:
            return QStringLiteral("b");
        case Span::Emphasis:
            return QStringLiteral("i");
        case Span::Code:
            return QStringLiteral("code");
        case Span::Link:
            break;
        }
        return QStringLiteral("a");
    }
};

} // namespace

QStringList blocks(const QString& text, const QString& title)
{
    QStringList finished;
    QStringList current;
    bool fence = false;
    const auto close = [&] {
        if (!current.isEmpty()) {
            finished.append(current.join(u'\n'));
            current.clear();
        }
    };
    for (const QString& line : splitLines(text)) {
        const QString trimmed = trimmedSpaces(line);
        // Fences are tested before blank lines and headings, so both are kept as code inside a
        // fence. A fence that is never closed runs to the end of the text, where the last close()
        // stores it.
        if (trimmed.startsWith(QLatin1String("```"))) {
            if (!fence)
                close();
            current.append(line);
            fence = !fence;
            if (!fence)
                close();
        } else if (fence) {
            current.append(line);
        } else if (trimmed.isEmpty()) {
            close();
        } else if (trimmed.startsWith(u'#')) {
            close();
            // close() has already stored any earlier paragraph, so a title line is dropped only
            // when nothing stands before it.
            if (finished.isEmpty() && trimmed == QLatin1String("# ") + title)
                continue;
            finished.append(line);
        } else {
            // Pipe lines and other lines never share a block, so a table directly below a sentence
            // is still recognised. Comparing with the first line is enough, because the lines
            // already collected agree with it.
            if (!current.isEmpty() && current.first().startsWith(u'|') != line.startsWith(u'|'))
                close();
            current.append(line);
        }
    }
    close();
    return finished;
}

std::optional<QList<QStringList>> tableRows(const QString& block)
{
    const QStringList lines = block.split(u'\n');
    if (lines.size() < 2)
        return std::nullopt;
    QList<QStringList> rows;
    for (const QString& line : lines)
        rows.append(cells(line));
    const qsizetype width = rows.first().size();
    // A header line that is a single pipe yields no cells.
    if (width < 1)
        return std::nullopt;
    // Rows are neither padded nor cut: one row with a different number of cells makes the whole
    // block no table.
    for (const QStringList& row : rows)
        if (row.size() != width)
            return std::nullopt;
    for (const QString& cell : rows[1])
        if (!isSeparatorCell(cell))
            return std::nullopt;
    rows.removeAt(1);
    return rows;
}

Block classify(const QString& block)
{
    const bool pipes = block.startsWith(u'|');
    // cells() splits at every pipe and knows no escapes, so a block with an escaped pipe is not
    // read as a table. Like a malformed table, it falls through to code and is shown as written.
    if (pipes && !block.contains(QLatin1String("\\|")))
        if (auto rows = tableRows(block))
            return {Block::Kind::Table, block, 0, std::move(*rows)};
    if (pipes || block.startsWith(QLatin1String("```")))
        return {Block::Kind::Code, block, 0, {}};
    if (block.startsWith(u'#')) {
        qsizetype n = 0;
        while (n < block.size() && block[n] == u'#')
            ++n;
        // The space is required: "## Plan" gives level 2 and the text "Plan", while "#tag" remains
        // a paragraph.
        if (n < block.size() && block[n] == u' ')
            return {Block::Kind::Heading, block.mid(n + 1), int(n), {}};
    }
    return {Block::Kind::Paragraph, block, 0, {}};
}

void parseInline(const QString& text, InlineSink& sink)
{
    Inline(text, sink).parse(0, text.size(), false);
}

QString inlineHtml(const QString& text)
{
    HtmlSink sink;
    parseInline(text, sink);
    return sink.html;
}

LinkTarget linkTarget(const QUrl& link, const QString& document, const QString& folder)
{
    const QString scheme = link.scheme().toLower();
    // No file is given for a web address; the caller already holds the link itself.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return {LinkTarget::Kind::Browser, {}};
    if (const auto file = DesignFileSelection::resolve(link, document, folder))
        return {LinkTarget::Kind::DesignFile, *file};
    return {};
}

} // namespace ArtifactMarkdown
