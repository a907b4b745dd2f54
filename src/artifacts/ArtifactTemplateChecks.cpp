/*
 * Checks publication items against the template that select() picks for them and returns the
 * violations as ready-made messages in English or Russian. The public overloads read the interface
 * language and pass it to check(), which does the work for one item. There, an epic first loses
 * its child tasks, then the text is tested for required sections, leftover template fields and
 * leftover writing prompts. An item for which no template applies yields no messages.
 */
#include "artifacts/ArtifactTemplates.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"

#include <QRegularExpression>

namespace {

// The trailing space makes each opening match a whole word, so "State the goal" counts as a prompt
// while "Statement of work" does not.
const QStringList promptOpenings{"Describe ", "State ", "List ",     "Identify ",
                                 "Explain ",  "Link ",  "Document ", "Show "};

// An epic's own sections are checked without its child tasks: they are items
// of their own, checked against their own template.
QString withoutChildTasks(const QString& text)
{
    const QList<ReviewCatalog::Heading> headings = ReviewCatalog::headings(text);
    const auto tasks = std::find_if(headings.begin(), headings.end(), [](const ReviewCatalog::Heading& h) {
        return h.level == 2 && ReviewCatalog::taskLabels.contains(h.normalized());
    });
    if (tasks == headings.end())
        return text;
    // The task section runs to the next heading of level 1 or 2, or to the end of the text when
    // none follows.
    qsizetype end = text.size();
    for (auto h = tasks + 1; h != headings.end(); ++h) {
        if (h->level <= 2) {
            end = h->start;
            break;
        }
    }
    // The cut starts at the first level 3 heading, so the section heading and any introduction
    // below it stay. The filler line keeps the section from being reported as empty when the tasks
    // were its only content. Without a level 3 heading the text is returned unchanged.
    for (auto h = tasks + 1; h != headings.end() && h->start < end; ++h) {
        if (h->level == 3)
            return text.left(h->start) + QStringLiteral("Child work items\n\n") + text.mid(end);
    }
    return text;
}

// The interface language is read once per call rather than once per
// message: reading it goes back to the settings file.
bool russianInterface()
{
    return L10n::language() == InterfaceLanguage::Russian;
}

} // namespace

QStringList ArtifactTemplates::violations(const PublicationItem& item) const
{
    return check(item, russianInterface());
}

QStringList ArtifactTemplates::check(const PublicationItem& item, bool russian) const
{
    const auto localized = [russian](const QString& english, const QString& russianText) {
        return russian ? russianText : english;
    };
    const auto chosen = select(item);
    if (!chosen)
        return {};
    const QString text = item.kind == PublicationKind::Epic ? withoutChildTasks(item.body) : item.body;
    const QString label = item.path + QStringLiteral(" \u00B7 ") + item.title + QStringLiteral(" (") +
                          chosen->id + QLatin1Char(')');
    QStringList messages;

    static const QRegularExpression comment(QStringLiteral("<!--[\\s\\S]*?-->"));
    // Headings of a child item sit two levels deeper than in its template: a section of level 2 is
    // looked for as "####".
    const int offset = item.parentID ? 2 : 0;
    const QList<ReviewCatalog::Heading> headings = ReviewCatalog::headings(text);
    // Searching resumes after the last match, which is what enforces the order. With template
    // sections A, B, C and an item ordered A, C, B, the match for B moves the cursor past C, so C
    // is reported. A section that isn't found leaves the cursor in place, so the ones after it can
    // still match.
    qsizetype cursor = 0;
    for (const Section& section : chosen->sections) {
        const int level = section.level + offset;
        qsizetype found = -1;
        for (qsizetype i = cursor; i < headings.size(); ++i) {
            if (headings[i].level == level && headings[i].label == section.title) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            const QString heading = QString(level, QLatin1Char('#')) + QLatin1Char(' ') + section.title;
            messages << localized(label + QStringLiteral(" needs ") + heading +
                                      QStringLiteral(" in template order."),
                                  label + QStringLiteral(" \u2014 нужен раздел \u00AB") + heading +
                                      QStringLiteral("\u00BB в порядке шаблона."));
            continue;
        }
        cursor = found + 1;
        // Deeper subheadings belong to the section, so one that holds nothing but subheadings is
        // not empty.
        qsizetype end = text.size();
        for (qsizetype i = found + 1; i < headings.size(); ++i) {
            if (headings[i].level <= level) {
                end = headings[i].start;
                break;
            }
        }
        const qsizetype begin = headings[found].after;
        // The length is clamped at zero because mid() takes a length of -1 to mean everything up
        // to the end of the text.
        QString content = text.mid(begin, std::max<qsizetype>(0, end - begin));
        // HTML comments don't count as content: a section holding only a comment is reported as
        // empty.
        content.remove(comment);
        if (content.trimmed().isEmpty())
            messages << localized(label + QStringLiteral(" has an empty \u201C") + section.title +
                                      QStringLiteral("\u201D section."),
                                  label + QStringLiteral(" \u2014 пустой раздел \u00AB") + section.title +
                                      QStringLiteral("\u00BB."));
    }

    static const QRegularExpression placeholder(QStringLiteral("\\{\\{[a-zA-Z0-9_ .-]+\\}\\}"));
    // The fields come from the template body, so double braces that the item's author wrote on
    // purpose are reported only if the template has the same field.
    for (auto it = placeholder.globalMatch(chosen->body); it.hasNext();) {
        const QString field = it.next().captured();
        if (text.contains(field))
            messages << localized(label + QStringLiteral(" contains the unresolved template field ") + field +
                                      QStringLiteral("."),
                                  label + QStringLiteral(" \u2014 осталось незаполненное поле шаблона ") +
                                      field + QStringLiteral("."));
    }

    // The test relies on the stored English name. A project template that replaces a bundled one
    // carries the "Project" prefix and skips this check.
    if (chosen->name.startsWith(QStringLiteral("Bundled \u00B7 documentation-system/"))) {
        bool left = false;
        for (const QString& piece : chosen->body.split(QStringLiteral("\n\n"))) {
            const QString prompt = piece.trimmed();
            // Short paragraphs could turn up in an item by chance. Those with a field are left to
            // the field check above, since filling the field changes the paragraph and a verbatim
            // search would miss it.
            if (Graphemes::count(prompt) <= 27 || prompt.contains(QStringLiteral("{{")))
                continue;
            if (std::none_of(promptOpenings.begin(), promptOpenings.end(),
                             [&](const QString& opening) { return prompt.startsWith(opening); }))
                continue;
            if (text.contains(prompt)) {
                // One leftover prompt is enough, as the message doesn't say which prompt it is.
                left = true;
                break;
            }
        }
        if (left)
            messages << localized(label + QStringLiteral(" still contains a template writing prompt."),
                                  label + QStringLiteral(" \u2014 в тексте осталась инструкция из шаблона."));
    }
    return messages;
}

QStringList ArtifactTemplates::violations(const ReviewArtifact& artifact) const
{
    return violations(QList<ReviewArtifact>{artifact});
}

QStringList ArtifactTemplates::violations(const QList<ReviewArtifact>& artifacts) const
{
    const bool russian = russianInterface();
    QStringList messages;
    for (const ReviewArtifact& artifact : artifacts) {
        for (const PublicationItem& item : artifact.items)
            messages << check(item, russian);
    }
    return messages;
}
