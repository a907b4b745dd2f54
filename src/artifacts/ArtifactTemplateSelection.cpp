/*
 * Decides which template a publication item follows and supplies the text helpers for that
 * decision. select() tries the evidence in a fixed order: a path bound by a plan or case, then the
 * type declared in the front matter, then words in the file name or title, then a general
 * fallback. File names, titles and declared types all go through slug() first, so they can be
 * compared with template ids as plain hyphenated words. templateName() puts the result into a form
 * for display.
 */
#include "artifacts/ArtifactTemplates.h"

#include "foundation/L10n.h"

#include <algorithm>
#include <QStringView>

namespace {

// Final words that mark a template id as meant for a work item rather than a page; fits() treats
// "epic" separately.
const QStringList kindWords{"epic", "task", "story", "bug", "issue", "subtask"};

// Maps words found in page names to a type id. The words are written in slug form because they are
// compared with slugs, and an entry takes effect only if the library has a template with that type
// id.
struct Alias
{
    QString type;
    QStringList words;
};

const QList<Alias>& aliases()
{
    static const QList<Alias> table{
        {"requirements",
         {"release-spec", "release-specification", "product-specification", "specification", "requirements",
          "analysis", "prd", "требования", "спецификация"}},
        {"documentation", {"release-notes", "release-note", "changelog", "documentation"}},
        {"task", {"jira-task", "task", "issue", "story", "bug", "задача"}},
        {"api", {"api", "api-contract", "openapi"}},
        {"diagram", {"diagram", "диаграмма"}},
        {"handoff", {"handoff", "hand-off"}},
        {"product-overview", {"product-overview", "product-summary"}},
        {"module", {"module"}},
        {"business-process", {"business-process", "workflow"}},
        {"business-rule", {"business-rule"}},
        {"user-interface", {"user-interface", "ui-guide"}},
        {"operations", {"operations", "runbook", "operating-procedure"}},
        {"glossary", {"glossary", "глоссарий"}},
        {"data-model", {"data-model", "data-dictionary"}},
        {"integration", {"integration"}},
    };
    return table;
}

// Pages accept any template. For other kinds the last word of the id decides: "jira-task" fits a
// task but not an epic, "product-epic" fits only an epic, and "glossary" fits neither.
bool fits(const QString& id, PublicationKind kind)
{
    if (kind == PublicationKind::Page)
        return true;
    const QStringList pieces = id.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString last = pieces.isEmpty() ? id : pieces.last();
    if (kind == PublicationKind::Epic)
        return last == u"epic";
    return last != u"epic" && kindWords.contains(last);
}

// Compares whole hyphenated words. "api" matches "public-api" in both modes, "api-notes" only when
// suffixOnly is false, and "rapid" in neither, because the hyphens added at both ends keep a match
// from starting inside a word.
bool wordMatches(const QString& word, const QString& value, bool suffixOnly)
{
    if (value == word || value.endsWith(QLatin1Char('-') + word))
        return true;
    return !suffixOnly &&
           (QLatin1Char('-') + value + QLatin1Char('-')).contains(QLatin1Char('-') + word + QLatin1Char('-'));
}

QString trimmedOf(QStringView text, const QString& characters)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && characters.contains(text.at(begin)))
        ++begin;
    while (end > begin && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString stemOf(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the start of the name is not an extension, so ".notes" stays whole, while
    // "guide.v2.md" gives "guide.v2".
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString ArtifactTemplates::slug(const QString& text)
{
    const QString lower = text.toLower();
    QStringList pieces;
    QString piece;
    // Going by code points keeps letters outside the basic plane in one piece, and accepting marks
    // keeps combining accents with their letter. A run of separators makes a single break:
    // "Release  Spec (v2)" becomes "release-spec-v2". Text without letters or digits gives an
    // empty slug.
    const QList<uint> points = lower.toUcs4();
    for (const uint point : points) {
        const auto c = char32_t(point);
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            piece += QString::fromUcs4(&c, 1);
        } else if (!piece.isEmpty()) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces.join(QLatin1Char('-'));
}

bool ArtifactTemplates::relative(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char('\\')))
        return false;
    // split() keeps empty pieces, so "a//b" and "a/" are refused, and the test for a leading dot
    // also refuses "..".
    for (const QString& piece : text.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece.startsWith(QLatin1Char('.')))
            return false;
    }
    return true;
}

std::optional<QString> ArtifactTemplates::declared(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) ||
            c == QChar(0x2029)) {
            lines << text.mid(start, i - start);
            // A carriage return followed by a line feed is one line break.
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < size)
        lines << text.mid(start);
    const QString blanks = QStringLiteral(" \t");
    // Front matter counts only if it opens on the very first line; its closing "---" ends the
    // search below.
    if (lines.isEmpty() || trimmedOf(lines.first(), blanks) != u"---")
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (trimmedOf(line, blanks) == u"---")
            return std::nullopt;
        // Leading colons are skipped so that the separator is the first colon after the key
        // begins.
        qsizetype from = 0;
        while (from < line.size() && line.at(from) == u':')
            ++from;
        const qsizetype colon = line.indexOf(QLatin1Char(':'), from);
        if (colon < 0 || colon + 1 >= line.size())
            continue;
        const QString key = trimmedOf(QStringView(line).mid(from, colon - from), QStringLiteral(" \t\""));
        // The first line with either key decides. For example, type: "Release Spec", loses its
        // quotes and comma and returns "release-spec".
        if (key == u"quillmark_template" || key == u"type")
            return slug(trimmedOf(QStringView(line).mid(colon + 1), QStringLiteral(" \t,'\"")));
    }
    return std::nullopt;
}

std::optional<ArtifactTemplates::Template> ArtifactTemplates::select(const PublicationItem& item) const
{
    const QString stem = slug(stemOf(item.path));
    const QString title = slug(item.title);
    const std::optional<QString> declaration = declared(item.body);

    // A path binding applies only to an item without a parent. It is used when the case recorded
    // the same kind as the item or when the id itself suits that kind; otherwise selection goes on
    // as if there were no binding.
    if (!item.parentID) {
        const auto bound = paths.constFind(item.path);
        if (bound != paths.cend() && templates.contains(*bound)) {
            const auto caseKind = caseKinds.constFind(item.path);
            if ((caseKind != caseKinds.cend() && *caseKind == PublicationKinds::rawValue(item.kind)) ||
                fits(*bound, item.kind))
                return templates.value(*bound);
        }
    }

    if (item.kind == PublicationKind::Page) {
        if (declaration && templates.contains(*declaration))
            return templates.value(*declaration);
        // Collects the template ids and alias words that occur in the value and returns the
        // template of the best one.
        auto match = [this](const QString& value, bool suffixOnly) -> std::optional<Template> {
            struct Pair
            {
                QString key, type;
            };
            QList<Pair> pairs;
            for (auto it = templates.cbegin(); it != templates.cend(); ++it) {
                if (wordMatches(it.key(), value, suffixOnly))
                    pairs.append({it.key(), it.key()});
            }
            for (const Alias& alias : aliases()) {
                if (!templates.contains(alias.type))
                    continue;
                for (const QString& word : alias.words) {
                    if (wordMatches(word, value, suffixOnly))
                        pairs.append({word, alias.type});
                }
            }
            if (pairs.isEmpty())
                return std::nullopt;
            // The longest word wins as the most specific: "release-notes" beats "api". At equal
            // length a template's own id beats an alias, and then the type id in ascending order
            // settles it, so the choice doesn't depend on the order of collection.
            std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
                if (a.key.size() != b.key.size())
                    return a.key.size() > b.key.size();
                const bool aSelf = a.key == a.type, bSelf = b.key == b.type;
                if (aSelf != bSelf)
                    return aSelf;
                return a.type < b.type;
            });
            return templates.value(pairs.first().type);
        };
        // The end of the file name is the strongest hint. With templates "api" and
        // "documentation", "changelog-api" becomes "api" in the first pass, whereas the second
        // pass would prefer the longer "changelog". The title is consulted last.
        for (const auto& [value, suffixOnly] :
             {std::pair{stem, true}, std::pair{stem, false}, std::pair{title, false}}) {
            if (auto found = match(value, suffixOnly))
                return found;
        }
        if (templates.contains(QStringLiteral("documentation")))
            return templates.value(QStringLiteral("documentation"));
        return std::nullopt;
    }

    // A declared type that doesn't suit a work item's kind is ignored, unlike for pages, where any
    // known type is accepted.
    if (declaration && fits(*declaration, item.kind) && templates.contains(*declaration))
        return templates.value(*declaration);
    QStringList candidates;
    for (auto it = templates.cbegin(); it != templates.cend(); ++it) {
        if (fits(it.key(), item.kind))
            candidates << it.key();
    }
    // Longest first; equal lengths in ascending id order, as the map yields them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& candidate : std::as_const(candidates)) {
        // The file name is not used for an item with a parent, so its title has to decide. A title
        // must equal the id or start with it: "Jira task: fix login" becomes "jira-task-fix-login"
        // and selects "jira-task" before the shorter "task" is tried.
        const bool byStem =
            !item.parentID && (stem == candidate || stem.endsWith(QLatin1Char('-') + candidate));
        if (byStem || title.startsWith(candidate + QLatin1Char('-')) || title == candidate)
            return templates.value(candidate);
    }
    // Every kind other than an epic falls back to "task" here, as pages have already returned.
    const QString fallback =
        item.kind == PublicationKind::Epic ? QStringLiteral("epic") : QStringLiteral("task");
    if (templates.contains(fallback))
        return templates.value(fallback);
    return std::nullopt;
}

std::optional<QString> ArtifactTemplates::templateName(const PublicationItem& item) const
{
    const auto chosen = select(item);
    if (!chosen)
        return std::nullopt;
    const QString project = QStringLiteral("Project \u00B7 ");
    const QString bundled = QStringLiteral("Bundled \u00B7 ");
    // Only the prefix is translated, for display. The stored name stays English because the checks
    // compare against it.
    if (chosen->name.startsWith(project))
        return L10n::text(project, QStringLiteral("Проект \u00B7 ")) + chosen->name.mid(project.size());
    if (chosen->name.startsWith(bundled))
        return L10n::text(bundled, QStringLiteral("Встроенный \u00B7 ")) + chosen->name.mid(bundled.size());
    return chosen->name;
}
