#include "atlassian/RovoPageSemantics.h"

#include "atlassian/RovoPageSemanticsText.h"

#include "artifacts/UnicodeText.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QRegularExpression>

namespace RovoPageSemantics {

namespace {

// A space or a tab, with every Unicode space separator counted as a space.
bool blank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView line)
{
    while (!line.isEmpty() && blank(line.front()))
        line = line.mid(1);
    while (!line.isEmpty() && blank(line.back()))
        line.chop(1);
    return line;
}

// Whether a line of `text` underlines the paragraph above it, and with which
// character.
std::optional<QChar> underline(QStringView line)
{
    const QStringView trimmed = trimmedBlanks(line);
    if (trimmed.isEmpty() || (trimmed.front() != u'=' && trimmed.front() != u'-'))
        return std::nullopt;
    const QChar mark = trimmed.front();
    if (!std::all_of(trimmed.begin(), trimmed.end(), [mark](QChar c) { return c == mark; }))
        return std::nullopt;
    return mark;
}

// A line that can continue the paragraph above an underline: not empty, no
// space at either end, and not the start of another block.
bool paragraphLine(const QString& line)
{
    static const QRegularExpression otherBlock(
        QStringLiteral("^(?:#{1,6}(?: |$)|[>*+`~]|-{3,}$|={1,}$|- |\\d+[.)] )"),
        QRegularExpression::UseUnicodePropertiesOption);
    return !line.isEmpty() && !blank(line.front()) && !blank(line.back()) &&
           !otherBlock.match(line).hasMatch();
}

} // namespace

bool Block::operator==(const Block& other) const
{
    if (!UnicodeText::equivalent(kind, other.kind) || !UnicodeText::equivalent(text, other.text) ||
        links.size() != other.links.size())
        return false;
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (!UnicodeText::equivalent(links.at(i), other.links.at(i)))
            return false;
    }
    return true;
}

QString markerComment(const QString& marker)
{
    return QStringLiteral("<!-- ") + marker + QStringLiteral(" -->");
}

QString normalized(const QString& text, const QString& kind)
{
    if (kind.endsWith(u"/pre")) {
        QString code = text;
        code.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        qsizetype start = 0;
        qsizetype end = code.size();
        while (start < end && lineEnd(code.at(start)))
            ++start;
        while (end > start && lineEnd(code.at(end - 1)))
            --end;
        return code.mid(start, end - start);
    }
    QString collapsed;
    collapsed.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            gap = !collapsed.isEmpty();
            continue;
        }
        if (gap)
            collapsed += QLatin1Char(' ');
        gap = false;
        collapsed += c;
    }
    return UnicodeText::composed(collapsed);
}

QString restoreSetextHeadings(const QString& text, const QString& approved)
{
    QString source = approved;
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = source.split(QLatin1Char('\n'));
    QString working = QLatin1Char('\n') +
                      QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n');
    for (qsizetype g = 2; g < lines.size(); ++g) {
        const std::optional<QChar> mark = underline(lines.at(g));
        if (!mark)
            continue;
        qsizetype b = g;
        while (b > 0 && paragraphLine(lines.at(b - 1)))
            --b;
        if (g - b < 2)
            continue;
        const QStringList paragraph = lines.mid(b, g - b);
        const QString atx = (*mark == u'=' ? QStringLiteral("# ") : QStringLiteral("## ")) +
                            paragraph.join(QStringLiteral("  \n"));
        const QString setext = paragraph.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines.at(g);
        working.replace(QLatin1Char('\n') + atx + QLatin1Char('\n'),
                        QLatin1Char('\n') + setext + QLatin1Char('\n'));
    }
    return working.mid(1, working.size() - 2);
}

Content approved(const PublicationItem& item)
{
    try {
        return markdown(item.body);
    } catch (const AppIssue&) {
        throw AppIssue(L10n::text(
            QStringLiteral("“") + item.title +
                QStringLiteral(
                    "” cannot be published: its Markdown holds an HTML tag or comment, or an "
                    "address in angle brackets, and Quillmark could not verify such a page after "
                    "publishing it. Remove them or write them without angle brackets, then prepare "
                    "the publication again."),
            QStringLiteral("«") + item.title +
                QStringLiteral("» нельзя опубликовать: в Markdown есть HTML-тег или комментарий либо адрес в "
                               "угловых скобках, и Quillmark не сможет проверить такую страницу после "
                               "публикации. Уберите их или запишите без угловых скобок и подготовьте "
                               "публикацию снова.")));
    }
}

} // namespace RovoPageSemantics
