#include "atlassian/RovoPageSemantics.h"

#include "atlassian/RovoPageReaders.h"
#include "atlassian/RovoPageSemanticsText.h"

#include "artifacts/UnicodeText.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/SiblingModule.h"

#include <algorithm>
#include <array>
#include <dlfcn.h>
#include <QHash>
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

// A paragraph of the approved text that underlines make a heading: it
// starts where its run of paragraph lines does.
struct Paragraph
{
    qsizetype start;
    // Underline line indexes below it, ascending.
    QList<qsizetype> underlines;
};

// Every underline of the approved lines with the paragraph above it, found
// by the ATX line that would stand for the paragraph's first line.
QHash<QString, QList<Paragraph>> approvedHeadings(const QStringList& lines)
{
    // Each line is asked at most once whether it can continue a paragraph,
    // and only when it stands above an underline.
    constexpr qsizetype unknown = -2;
    constexpr qsizetype noParagraph = -1;
    std::vector<qsizetype> runStart(lines.size(), unknown);
    const auto paragraphAbove = [&](qsizetype g) {
        qsizetype i = g - 1;
        while (i >= 0 && runStart[i] == unknown) {
            if (!paragraphLine(lines.at(i))) {
                runStart[i] = noParagraph;
                break;
            }
            --i;
        }
        const qsizetype start = i < 0 ? 0 : runStart[i] == noParagraph ? i + 1 : runStart[i];
        for (qsizetype k = i + 1; k < g; ++k)
            runStart[k] = start;
        return start;
    };
    QHash<QString, QList<Paragraph>> byFirstLine;
    std::array<QString, 2> keys; // of the last paragraph: "# …" and "## …"
    qsizetype keyed = -1;
    for (qsizetype g = 2; g < lines.size(); ++g) {
        const std::optional<QChar> mark = underline(lines.at(g));
        if (!mark)
            continue;
        const qsizetype start = paragraphAbove(g);
        if (g - start < 2)
            continue;
        if (start != keyed) {
            keys = {};
            keyed = start;
        }
        const int level = *mark == u'=' ? 0 : 1;
        if (keys[level].isEmpty())
            keys[level] = (level == 0 ? QStringLiteral("# ") : QStringLiteral("## ")) + lines.at(start) +
                          QStringLiteral("  ");
        QList<Paragraph>& found = byFirstLine[keys[level]];
        if (found.isEmpty() || found.constLast().start != start)
            found.append(Paragraph{start, {}});
        found.last().underlines.append(g);
    }
    return byFirstLine;
}

// Where an ATX line of the text, with the hard-broken lines after it,
// spells a heading of the approved text. Its broken lines are never touched
// by another restoration (they begin no heading), so the only heading that
// can stand there is known up front; only its last line may change, when the
// heading that begins on that line is restored first.
struct Spot
{
    qsizetype underline;
    qsizetype line;  // of the ATX line in the text
    qsizetype start; // of the paragraph in the approved lines
    qsizetype last;  // the form's last line in the text
};

std::vector<Spot> headingSpots(const QStringList& working, const QStringList& lines,
                               const QHash<QString, QList<Paragraph>>& byFirstLine)
{
    const auto continues = [](const QString& line, const QString& approvedLine) {
        return line.size() == approvedLine.size() + 2 && line.startsWith(approvedLine) &&
               line.endsWith(QLatin1String("  "));
    };
    std::vector<Spot> spots;
    for (qsizetype p = 1; p + 1 < working.size(); ++p) {
        const auto candidates = byFirstLine.constFind(working.at(p));
        if (candidates == byFirstLine.cend())
            continue;
        for (const Paragraph& paragraph : *candidates) {
            const qsizetype deepest = paragraph.underlines.constLast() - paragraph.start - 2;
            qsizetype broken = 0;
            while (broken < deepest && p + 1 + broken < working.size() &&
                   continues(working.at(p + 1 + broken), lines.at(paragraph.start + 1 + broken)))
                ++broken;
            const qsizetype g = paragraph.start + broken + 2;
            if (p + broken + 2 < working.size() &&
                std::binary_search(paragraph.underlines.cbegin(), paragraph.underlines.cend(), g))
                spots.push_back({g, p, paragraph.start, p + broken + 1});
        }
    }
    return spots;
}

// Mapped on the first page read, from any thread.
const Readers& readers()
{
    static const SiblingModule module(reinterpret_cast<const void*>(&readers), readersModule, RTLD_LAZY);
    static const Readers* const loaded = module.table<Readers>(readersEntry);
    if (!loaded) {
        const QString reason = module.loaded() ? QStringLiteral("no entry point") : module.error();
        throw AppIssue(L10n::text(
            QStringLiteral("Pages cannot be read: the page reader could not be loaded (%1).").arg(reason),
            QStringLiteral("Страницы нельзя прочитать: не удалось загрузить модуль чтения страниц (%1).")
                .arg(reason)));
    }
    return *loaded;
}

} // namespace

Content markdown(const QString& text, const std::optional<QString>& marker,
                 const std::optional<QString>& approvedHeadingsFrom)
{
    return readers().markdown(text, marker, approvedHeadingsFrom);
}

Content html(const QString& text, const std::optional<QString>& marker)
{
    return readers().html(text, marker);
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

    const QHash<QString, QList<Paragraph>> byFirstLine = approvedHeadings(lines);
    QString normalizedText = text;
    normalizedText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (byFirstLine.isEmpty())
        return normalizedText;
    const QStringList working =
        (QLatin1Char('\n') + normalizedText + QLatin1Char('\n')).split(QLatin1Char('\n'));
    std::vector<Spot> spots = headingSpots(working, lines, byFirstLine);

    // The restorations in the order of the underlines, each one over the
    // text as the earlier ones left it: a heading line restored gives its
    // first approved line in its place. Like a text replacement, one heading
    // is not restored again on the line right after its own last line.
    std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) {
        return a.underline != b.underline ? a.underline < b.underline : a.line < b.line;
    });
    QHash<qsizetype, const Spot*> restoredAt;
    const auto current = [&](qsizetype line) -> const QString& {
        const auto restored = restoredAt.constFind(line);
        return restored == restoredAt.cend() ? working.at(line) : lines.at((*restored)->start);
    };
    const Spot* previous = nullptr;
    for (const Spot& spot : spots) {
        if (restoredAt.contains(spot.line) || current(spot.last) != lines.at(spot.underline - 1))
            continue;
        if (previous && previous->underline == spot.underline && spot.line == previous->last + 1 &&
            !restoredAt.contains(previous->last))
            continue;
        restoredAt.insert(spot.line, &spot);
        previous = &spot;
    }

    QStringList result;
    result.reserve(working.size());
    bool firstTaken = false;
    for (qsizetype i = 0; i < working.size();) {
        const auto restored = restoredAt.constFind(i);
        if (restored == restoredAt.cend()) {
            result.append(working.at(i));
            ++i;
            continue;
        }
        const Spot& spot = **restored;
        for (qsizetype k = spot.start + (firstTaken ? 1 : 0); k <= spot.underline; ++k)
            result.append(lines.at(k));
        // A restored heading on the form's last line has already given that
        // line; its own lines follow from its second one.
        firstTaken = restoredAt.contains(spot.last);
        i = firstTaken ? spot.last : spot.last + 1;
    }
    const QString joined = result.join(QLatin1Char('\n'));
    return joined.mid(1, joined.size() - 2);
}

Content approved(const PublicationItem& item)
{
    // "“<title>” cannot be published: <reason>", in the interface language.
    const auto refusal = [&item](const QString& english, const QString& russian) {
        return AppIssue(L10n::text(
            QStringLiteral("“") + item.title + QStringLiteral("” cannot be published: ") + english,
            QStringLiteral("«") + item.title + QStringLiteral("» нельзя опубликовать: ") + russian));
    };
    Content content;
    try {
        content = markdown(item.body);
    } catch (const AppIssue&) {
        throw refusal(
            QStringLiteral("its Markdown holds an HTML tag or comment, or an address in angle "
                           "brackets, and Quillmark could not verify such a page after publishing "
                           "it. Remove them or write them without angle brackets, then prepare the "
                           "publication again."),
            QStringLiteral("в Markdown есть HTML-тег или комментарий либо адрес в угловых скобках, и "
                           "Quillmark не сможет проверить такую страницу после публикации. Уберите "
                           "их или запишите без угловых скобок и подготовьте публикацию снова."));
    }
    // The readback accepts a page only by blocks it shares with the approved
    // body, so a body that shows none could never be verified once created.
    if (content.blocks.isEmpty())
        throw refusal(
            QStringLiteral("its Markdown shows no text (it is empty or holds only link definitions), "
                           "so Quillmark could not verify the page after publishing it. Add the "
                           "page’s content, then prepare the publication again."),
            QStringLiteral("в Markdown нет видимого текста (он пуст или содержит только определения "
                           "ссылок), и Quillmark не сможет проверить страницу после публикации. "
                           "Добавьте содержимое страницы и подготовьте публикацию снова."));
    return content;
}

} // namespace RovoPageSemantics
