#include "screens/ArtifactMarkdown.h"

#include "connectors/DesignFileSelection.h"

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
    if (!cell.contains(u'-'))
        return false;
    for (QChar c : cell)
        if (c != u'-' && c != u':' && c != u' ')
            return false;
    return true;
}

// The small inline grammar. It never fails: a marker without its partner is
// text like any other.
class Inline
{
public:
    explicit Inline(const QString& text) : m_text(text) {}

    QString html(qsizetype from, qsizetype to, bool inLink) const
    {
        QString out;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text[i];
            if (c == u'\\' && i + 1 < to && m_text[i + 1].isPunct() && m_text[i + 1].unicode() < 128) {
                out += escaped(m_text.mid(i + 1, 1));
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(i, to, out);
            } else if (c == u'<' && !inLink && autolink(i, to, out, i)) {
            } else if (c == u'[' && !inLink && link(i, to, out, i)) {
            } else if ((c == u'*' || c == u'_') && emphasis(i, to, inLink, out, i)) {
            } else {
                out += escaped(QString(c));
                ++i;
            }
        }
        return out;
    }

private:
    static QString escaped(const QString& text)
    {
        QString out = text.toHtmlEscaped();
        out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        return out;
    }

    qsizetype run(qsizetype i, qsizetype to, QChar c) const
    {
        qsizetype n = 0;
        while (i + n < to && m_text[i + n] == c)
            ++n;
        return n;
    }

    qsizetype codeSpan(qsizetype i, qsizetype to, QString& out) const
    {
        const qsizetype n = run(i, to, u'`');
        for (qsizetype j = i + n; j < to;) {
            const qsizetype m = run(j, to, u'`');
            if (m == n) {
                out += QLatin1String("<code>") + escaped(m_text.mid(i + n, j - i - n)) +
                       QLatin1String("</code>");
                return j + m;
            }
            j += m ? m : 1;
        }
        out += escaped(m_text.mid(i, n));
        return i + n;
    }

    static QString anchor(const QString& target, const QString& label)
    {
        return QLatin1String("<a href=\"") + target.toHtmlEscaped() + QLatin1String("\">") + label +
               QLatin1String("</a>");
    }

    bool autolink(qsizetype i, qsizetype to, QString& out, qsizetype& next) const
    {
        qsizetype j = i + 1;
        while (j < to && m_text[j] != u'>') {
            if (m_text[j].isSpace() || m_text[j] == u'<')
                return false;
            ++j;
        }
        if (j >= to)
            return false;
        const QString target = m_text.mid(i + 1, j - i - 1);
        const qsizetype colon = target.indexOf(u':');
        if (colon < 2 || colon > 32 || !target[0].isLetter() || target[0].unicode() > 127)
            return false;
        for (qsizetype k = 1; k < colon; ++k) {
            const QChar c = target[k];
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-'))
                return false;
        }
        out += anchor(target, escaped(target));
        next = j + 1;
        return true;
    }

    bool link(qsizetype i, qsizetype to, QString& out, qsizetype& next) const
    {
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype j = i; j < to; ++j) {
            if (m_text[j] == u'\\') {
                ++j;
            } else if (m_text[j] == u'`') {
                const qsizetype n = run(j, to, u'`');
                j += n - 1;
            } else if (m_text[j] == u'[') {
                ++depth;
            } else if (m_text[j] == u']' && --depth == 0) {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= to || m_text[close + 1] != u'(')
            return false;
        qsizetype j = close + 2;
        QString target;
        if (j < to && m_text[j] == u'<') {
            const qsizetype end = m_text.indexOf(u'>', j);
            if (end < 0 || end >= to)
                return false;
            target = m_text.mid(j + 1, end - j - 1);
            j = end + 1;
        } else {
            const qsizetype start = j;
            while (j < to && m_text[j] != u')' && !m_text[j].isSpace())
                ++j;
            target = m_text.mid(start, j - start);
        }
        if (j >= to || m_text[j] != u')' || target.contains(u'\n'))
            return false;
        out += anchor(target, html(i + 1, close, true));
        next = j + 1;
        return true;
    }

    bool emphasis(qsizetype i, qsizetype to, bool inLink, QString& out, qsizetype& next) const
    {
        const QChar c = m_text[i];
        const qsizetype n = run(i, to, c);
        // An underscore inside a word is part of the word.
        if (c == u'_' && i > 0 && m_text[i - 1].isLetterOrNumber())
            return false;
        for (const qsizetype width : {qsizetype(2), qsizetype(1)}) {
            if (n < width || i + width >= to || m_text[i + width].isSpace())
                continue;
            const QString marker(width, c);
            for (qsizetype j = m_text.indexOf(marker, i + width + 1); j >= 0 && j + width <= to;
                 j = m_text.indexOf(marker, j + 1)) {
                if (m_text[j - 1].isSpace())
                    continue;
                if (c == u'_' && j + width < to && m_text[j + width].isLetterOrNumber())
                    continue;
                // A single marker does not close on a doubled one.
                if (width == 1 && j + 1 < to && m_text[j + 1] == c)
                    continue;
                const QString tag = width == 2 ? QStringLiteral("b") : QStringLiteral("i");
                out += u'<' + tag + u'>' + html(i + width, j, inLink) + QLatin1String("</") + tag + u'>';
                next = j + width;
                return true;
            }
        }
        return false;
    }

    const QString& m_text;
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
            if (finished.isEmpty() && trimmed == QLatin1String("# ") + title)
                continue;
            finished.append(line);
        } else {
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
    if (width < 1)
        return std::nullopt;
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
    if (pipes && !block.contains(QLatin1String("\\|")))
        if (auto rows = tableRows(block))
            return {Block::Kind::Table, block, 0, std::move(*rows)};
    if (pipes || block.startsWith(QLatin1String("```")))
        return {Block::Kind::Code, block, 0, {}};
    if (block.startsWith(u'#')) {
        qsizetype n = 0;
        while (n < block.size() && block[n] == u'#')
            ++n;
        if (n < block.size() && block[n] == u' ')
            return {Block::Kind::Heading, block.mid(n + 1), int(n), {}};
    }
    return {Block::Kind::Paragraph, block, 0, {}};
}

QString inlineHtml(const QString& text)
{
    return Inline(text).html(0, text.size(), false);
}

namespace {
// Spaces and line breaks of the source stay as typed.
QString preserved(const QString& html)
{
    return QLatin1String("<span style=\"white-space: pre-wrap\">") + html + QLatin1String("</span>");
}

void appendTable(const QList<QStringList>& rows, QString& out)
{
    out += QLatin1String(
        "<table cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top: 5px; margin-bottom: 5px\">");
    const qsizetype columns = rows.first().size();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out += QLatin1String("<tr>");
        for (qsizetype c = 0; c < columns; ++c) {
            const bool last = r + 1 == rows.size();
            out += QStringLiteral("<td valign=\"top\" style=\"padding-right: %1px; padding-top: %2px; "
                                  "padding-bottom: %3px;%4\">")
                       .arg(c + 1 < columns ? 13 : 0)
                       .arg(r ? 3 : 0)
                       .arg(3)
                       .arg(last ? QString() : QStringLiteral(" border-bottom: 1px solid #999999;"));
            const QString cell = preserved(inlineHtml(rows[r][c]));
            out += r == 0 ? QLatin1String("<b>") + cell + QLatin1String("</b>") : cell;
            out += QLatin1String("</td>");
        }
        out += QLatin1String("</tr>");
    }
    out += QLatin1String("</table>");
}
} // namespace

QString documentHtml(const QString& text, const QString& title)
{
    QString out;
    bool first = true;
    for (const QString& source : blocks(text, title)) {
        const Block block = classify(source);
        const int gap = first ? 0 : 10;
        first = false;
        switch (block.kind) {
        case Block::Kind::Table:
            appendTable(block.rows, out);
            break;
        case Block::Kind::Code:
            out += QStringLiteral("<table width=\"100%\" cellpadding=\"8\" cellspacing=\"0\" "
                                  "bgcolor=\"#eeeeee\" style=\"margin-top: %1px\"><tr><td><pre>")
                       .arg(gap) +
                   block.text.toHtmlEscaped() + QLatin1String("</pre></td></tr></table>");
            break;
        case Block::Kind::Heading:
            out += QStringLiteral("<p style=\"margin-top: %1px; font-size: %2; font-weight: bold; "
                                  "white-space: pre-wrap\">")
                       .arg(gap + 5)
                       .arg(block.level <= 2 ? QStringLiteral("x-large") : QStringLiteral("large")) +
                   block.text.toHtmlEscaped() + QLatin1String("</p>");
            break;
        case Block::Kind::Paragraph:
            out += QStringLiteral("<p style=\"margin-top: %1px; line-height: 120%\">").arg(gap) +
                   preserved(inlineHtml(block.text)) + QLatin1String("</p>");
            break;
        }
    }
    return out;
}

LinkTarget linkTarget(const QUrl& link, const QString& document, const QString& folder)
{
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return LinkTarget::Browser;
    return DesignFileSelection::resolve(link, document, folder) ? LinkTarget::DesignFile
                                                                : LinkTarget::Ignored;
}

} // namespace ArtifactMarkdown
