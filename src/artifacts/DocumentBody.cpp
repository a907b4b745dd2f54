/*
 * Turns Markdown lines into Confluence storage markup and document format nodes side by side. The
 * constructor walks the lines once, picks a block kind by the first test that fits, and hands the
 * line to an append method; each of these extends m_storage and m_nodes together, so both hold the
 * same blocks in the same order. Afterwards adf() and pageStorage() wrap what was built, and
 * adfText() reads plain text back out of a node. requireStorable() stands apart: it checks an
 * item's raw body, not the converted output.
 */
#include "artifacts/DocumentBody.h"

#include "artifacts/PublicationItem.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QJsonArray>

namespace {

// Where the first character that XML 1.0 does not allow stands, with its
// code point; surrogates count only in a proper pair.
std::optional<std::pair<qsizetype, char32_t>> firstUnstorable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A proper pair is stepped over whole; a high surrogate at the very end or before another
        // character, or a low one on its own, falls through to the test below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (control || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return std::pair{i, char32_t(c)};
    }
    return std::nullopt;
}

const QString typeKey = QStringLiteral("type");
const QString contentKey = QStringLiteral("content");
const QString fence = QStringLiteral("```");

// Escapes in one pass over the source and appends to the output, so ampersands that it writes
// itself are not escaped a second time. Only storage markup goes through here; the nodes keep the
// raw text.
void appendEscaped(QString& out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
}

// Spaces, tabs and the other horizontal white space; never a line break.
bool isHorizontalSpace(QChar c)
{
    // Tab is a control character by category, so it needs its own test; the category covers the
    // no-break space too.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The two ends stop at each other, so blank text gives an empty view. The result points into the
// caller's text, which has to outlive it.
template <typename Blank> QStringView trimmed(QStringView text, Blank blank)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QStringView trimmedLine(QStringView line)
{
    return trimmed(line, isHorizontalSpace);
}

// A table cell drops plain spaces and tabs only.
QStringView trimmedCell(QStringView cell)
{
    return trimmed(cell, [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

// The three dashes must stand together: | --- | :---: | passes, while |:-:| does not. No pipe is
// asked for, so a bare --- under a header line also separates.
bool isSeparator(QStringView line)
{
    if (!line.contains(QLatin1String("---")))
        return false;
    for (const QChar c : line) {
        if (!QStringView(u"|:- \t").contains(c))
            return false;
    }
    return true;
}

// The length of the "#" run that opens a heading, or 0 when the line is no
// heading: 1 to 6 of them, then a space, then some text.
int headingLevel(QStringView line)
{
    qsizetype run = 0;
    while (run < line.size() && line[run] == QLatin1Char('#'))
        ++run;
    // For "## Plan" the run is 2 and index 3 lies inside the text, so the level is 2; seven signs
    // or "#Plan" give 0. The constructor passes a trimmed line, so something after the space means
    // real text and not mere blanks.
    if (run < 1 || run > 6 || run + 1 >= line.size() || line[run] != QLatin1Char(' '))
        return 0;
    return int(run);
}

QJsonObject paragraph(QJsonArray content)
{
    return QJsonObject{{typeKey, QStringLiteral("paragraph")}, {contentKey, std::move(content)}};
}

} // namespace

DocumentBody::DocumentBody(const QString& markdown)
{
    QString text = markdown;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));

    qsizetype index = 0;
    while (index < lines.size()) {
        // The order of the tests decides: a fence line holding a pipe opens code, and "# A | B"
        // above a separator is a table header with the cells "# A" and "B", not a heading.
        const QStringView trimmed = trimmedLine(lines[index]);
        if (trimmed.isEmpty()) {
            ++index;
        } else if (trimmed.startsWith(fence)) {
            // Whatever follows the opening backticks, such as a language name, is dropped.
            index = appendCode(lines, index + 1);
        } else if (trimmed.contains(QLatin1Char('|')) && index + 1 < lines.size() &&
                   isSeparator(lines[index + 1])) {
            index = appendTable(lines, index + 2, trimmed);
        } else if (const int level = headingLevel(trimmed)) {
            appendHeading(level, trimmed.sliced(level + 1));
            ++index;
        } else {
            // Each remaining line is a paragraph of its own; neighbouring lines are not merged.
            appendParagraph(trimmed);
            ++index;
        }
    }
}

qsizetype DocumentBody::appendCode(const QStringList& lines, qsizetype index)
{
    // Only a fence in the first column closes; an indented one is code.
    qsizetype end = index;
    while (end < lines.size() && !lines[end].startsWith(fence))
        ++end;
    const QString code = lines.mid(index, end - index).join(QLatin1Char('\n'));
    m_storage += QLatin1String("<pre>");
    appendEscaped(m_storage, code);
    m_storage += QLatin1String("</pre>");
    m_nodes.append(QJsonObject{{typeKey, QStringLiteral("codeBlock")}, {contentKey, textNode(code)}});
    // An unclosed fence takes the rest of the text and returns the line count, which ends the
    // constructor's loop; otherwise the closing line is skipped.
    return end < lines.size() ? end + 1 : end;
}

// The caller has already checked the separator and passes the index after it. Rows keep their own
// number of cells, with no padding to the header's width.
qsizetype DocumentBody::appendTable(const QStringList& lines, qsizetype index, QStringView header)
{
    // The header comes trimmed, unlike the body rows, so an indented header gains no empty first
    // cell while an indented row does.
    QList<QStringList> rows{cells(header)};
    // Body rows run untrimmed up to the first line without a pipe.
    while (index < lines.size() && lines[index].contains(QLatin1Char('|')))
        rows.append(cells(lines[index++]));

    QJsonArray rowNodes;
    m_storage += QLatin1String("<table><tbody>");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const bool head = r == 0;
        const QLatin1String open = head ? QLatin1String("<th><p>") : QLatin1String("<td><p>");
        const QLatin1String close = head ? QLatin1String("</p></th>") : QLatin1String("</p></td>");
        const QString cellType = head ? QStringLiteral("tableHeader") : QStringLiteral("tableCell");
        QJsonArray cellNodes;
        m_storage += QLatin1String("<tr>");
        for (const QString& cell : std::as_const(rows[r])) {
            m_storage += open;
            appendEscaped(m_storage, cell);
            m_storage += close;
            cellNodes.append(
                QJsonObject{{typeKey, cellType}, {contentKey, QJsonArray{paragraph(textNode(cell))}}});
        }
        m_storage += QLatin1String("</tr>");
        rowNodes.append(QJsonObject{{typeKey, QStringLiteral("tableRow")}, {contentKey, cellNodes}});
    }
    m_storage += QLatin1String("</tbody></table>");
    m_nodes.append(QJsonObject{{typeKey, QStringLiteral("table")}, {contentKey, rowNodes}});
    return index;
}

void DocumentBody::appendHeading(int level, QStringView text)
{
    const QString tag = QString::number(level);
    m_storage += QLatin1String("<h") + tag + QLatin1Char('>');
    appendEscaped(m_storage, text);
    m_storage += QLatin1String("</h") + tag + QLatin1Char('>');
    m_nodes.append(QJsonObject{{typeKey, QStringLiteral("heading")},
                               {QStringLiteral("attrs"), QJsonObject{{QStringLiteral("level"), level}}},
                               {contentKey, textNode(text.toString())}});
}

void DocumentBody::appendParagraph(QStringView text)
{
    m_storage += QLatin1String("<p>");
    appendEscaped(m_storage, text);
    m_storage += QLatin1String("</p>");
    m_nodes.append(paragraph(textNode(text.toString())));
}

void DocumentBody::requireStorable(const PublicationItem& item)
{
    const auto found = firstUnstorable(item.body);
    if (!found)
        return;
    const QString line = QString::number(QStringView(item.body).first(found->first).count(u'\n') + 1);
    const QString code = QStringLiteral("U+%1").arg(uint(found->second), 4, 16, QLatin1Char('0')).toUpper();
    // All four values go into one arg() call, so a "%1" inside a title or path is not taken for a
    // placeholder.
    throw AppIssue(L10n::text(
        QStringLiteral("“%1” (%2) cannot be published: line %3 of its text holds %4, a character that Jira "
                       "and Confluence cannot store. Remove it (a terminal colour code, for example), then "
                       "prepare the publication again.")
            .arg(item.title, item.path, line, code),
        QStringLiteral("«%1» (%2) нельзя опубликовать: в строке %3 текста есть символ %4, который Jira и "
                       "Confluence не могут сохранить. Удалите его (например, код цвета терминала) и "
                       "подготовьте публикацию снова.")
            .arg(item.title, item.path, line, code)));
}

QJsonObject DocumentBody::adf() const
{
    QJsonArray content;
    for (const QJsonObject& node : m_nodes)
        content.append(node);
    return QJsonObject{
        {typeKey, QStringLiteral("doc")}, {QStringLiteral("version"), 1}, {contentKey, content}};
}

QString DocumentBody::pageStorage(const QString& marker) const
{
    return m_storage +
           QLatin1String("<ac:structured-macro ac:name=\"anchor\" ac:schema-version=\"1\"><ac:parameter "
                         "ac:name=\"\">") +
           marker + QLatin1String("</ac:parameter></ac:structured-macro>");
}

QString DocumentBody::adfText(const QJsonObject& node)
{
    const QJsonValue text = node.value(QStringLiteral("text"));
    if (text.isString())
        return text.toString();
    QStringList parts;
    const QJsonValue content = node.value(contentKey);
    if (content.isArray()) {
        const QJsonArray children = content.toArray();
        // A list holding anything but maps counts as no list at all.
        if (std::all_of(children.begin(), children.end(), [](const QJsonValue& v) { return v.isObject(); })) {
            for (const QJsonValue& child : children)
                parts.append(adfText(child.toObject()));
        }
    }
    const QJsonValue type = node.value(typeKey);
    const bool inParagraph = type.isString() && type.toString() == QLatin1String("paragraph");
    // Empty parts are joined as well: a table row with the cells "a" and "" gives "a" followed by
    // one space.
    return parts.join(inParagraph ? QString() : QStringLiteral(" "));
}

QJsonArray DocumentBody::textNode(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QJsonArray{QJsonObject{{typeKey, QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

QStringList DocumentBody::cells(QStringView line)
{
    // Only pipes are stripped from the ends: leading spaces before the first
    // pipe leave an empty first cell.
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin] == QLatin1Char('|'))
        ++begin;
    while (end > begin && line[end - 1] == QLatin1Char('|'))
        --end;
    // Empty pieces between pipes are kept: "| a || b |" gives "a", "" and "b", and a line of pipes
    // alone gives one empty cell.
    QStringList result;
    for (const QStringView piece : line.sliced(begin, end - begin).split(QLatin1Char('|')))
        result.append(trimmedCell(piece).toString());
    return result;
}
