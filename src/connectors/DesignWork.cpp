/*
 * Keeps track of one design package, whose files in deliverables/ all share a stem, and handles
 * the texts around it. Static matchers judge whether a message asks for a design or for a repeated
 * export. instructions tells the agent which paths to write; reviewContext later reads the same
 * paths, has the exported file verified and sums up the result with digests. toJson and fromJson
 * carry the stem, the documents and the retry flag between runs.
 */
#include "connectors/DesignWork.h"

#include "foundation/Digest.h"
#include "foundation/FilePaths.h"
#include "foundation/JsonReader.h"
#include "foundation/JsonText.h"

#include "agent/WorkspaceAgent.h"
#include "artifacts/ReviewCatalog.h"
#include "connectors/DesignExport.h"

#include <QChar>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

namespace {

// Every pattern here mixes English and Russian words, so \b, \w and \p{L}
// must follow Unicode, not ASCII.
QRegularExpression unicode(const QString& pattern, bool caseInsensitive = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

bool alphanumeric(char32_t ucs4)
{
    // Combining marks count as part of a word, so a letter written with a separate accent does not
    // split it. An underscore or a hyphen does separate.
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Words of the text joined by single blanks; anything but letters, marks and
// digits separates.
QString words(const QString& text)
{
    // "Re-export, please!" becomes "Re export please". Case is kept, so requestsReexport lowers
    // the text beforehand.
    QStringList pieces;
    QList<uint> current;
    const auto flush = [&] {
        if (!current.isEmpty()) {
            pieces.append(
                QString::fromUcs4(reinterpret_cast<const char32_t*>(current.constData()), current.size()));
            current.clear();
        }
    };
    // Going by code points keeps characters outside the basic plane whole, where single QChars
    // would be surrogate halves.
    for (const uint ucs4 : text.toUcs4()) {
        if (alphanumeric(ucs4))
            current.append(ucs4);
        else
            flush();
    }
    // The last word has no separator after it and would be lost without this call.
    flush();
    return pieces.join(QLatin1Char(' '));
}

} // namespace

// The base class takes its message from `error` before the pointer is moved into m_error, as bases
// are initialized ahead of members. The original exception stays available beside its description.
DesignWork::VerificationError::VerificationError(std::exception_ptr error)
    : AppIssue(AppIssue::describe(error)), m_error(std::move(error))
{
}

DesignWork::DesignWork() : stem(newStem()) {}

DesignWork::DesignWork(QString stem, QStringList documents, std::optional<bool> exportNeedsRetry)
    : stem(std::move(stem)), documents(std::move(documents)), exportNeedsRetry(exportNeedsRetry)
{
}

QString DesignWork::newStem()
{
    // The result holds only letters, digits and hyphens, so it passes the stem checks in hasFile
    // and needs no quoting in a path.
    return QStringLiteral("design-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString DesignWork::source() const
{
    return QStringLiteral("deliverables/") + stem + QStringLiteral(".design.json");
}

QString DesignWork::brd() const
{
    return QStringLiteral("deliverables/") + stem + QStringLiteral("-brd.md");
}

QString DesignWork::diagram() const
{
    return QStringLiteral("deliverables/") + stem + QStringLiteral("-flow.mmd");
}

QString DesignWork::handoff()
{
    return QStringLiteral("[quillmark:design]");
}

QString DesignWork::filenamePattern()
{
    // Not anchored, because requestsReexport replaces names in the middle of a sentence. The first
    // character may not be a dot, and the folder prefix is taken along when present.
    return QStringLiteral(R"((?:deliverables/)?[\w-][\w.-]*\.(?:fig|svg|design\.json)\b)");
}

bool DesignWork::explicitlyRequested(const QString& text)
{
    // A refusal is tested first and outweighs the rest: "create requirements without design"
    // contains an action but gives false.
    static const QRegularExpression negative = unicode(QStringLiteral(
        R"(\b(only (text|requirements|documentation)|no (mockups?|design)|without (mockups?|design)|только (текст|требования|документаци\p{L}*)|без (дизайна|макет\p{L}*))\b)"));
    // An action alone is not enough: "create a login screen" has an action and a surface and gives
    // true, while "add a footer" names no surface and gives false.
    static const QRegularExpression action = unicode(QStringLiteral(
        R"(\b(add|build|create|prepare|redesign|design|make|draw|need|want|change|implement|update|fix|сдела\p{L}*|созда\p{L}*|добав\p{L}*|нарис\p{L}*|разработ\p{L}*|передел\p{L}*|нуж\p{L}*|хочу|спроект\p{L}*)\b)"));
    // This pattern needs the case option because it spells "UI" in capitals while the text is
    // lowered before matching.
    static const QRegularExpression surface = unicode(
        QStringLiteral(
            R"(\b(mockups?|wireframes?|figma|menus?|screens?|buttons?|dialogs?|user interface|UI|экра\p{L}*|макет\p{L}*|меню|кноп\p{L}*|интерфейс\p{L}*|фигм\p{L}*)\b)"),
        true);
    const QString lower = text.toLower();
    if (negative.match(lower).hasMatch())
        return false;
    if (!action.match(lower).hasMatch())
        return false;
    return surface.match(lower).hasMatch();
}

bool DesignWork::requestsReexport(const QString& text, bool hasFailure)
{
    static const QRegularExpression filename = unicode(filenamePattern());
    // This whole sentence has its own pattern because it uses words that the retry list below does
    // not contain, such as "существующего" and "из".
    static const QRegularExpression russian = unicode(QStringLiteral(
        "^повтори экспорт существующего макета из namedfile в fig и svg(?: затем проверь оба файла)?$"));
    // Anchored at both ends, so the message may consist only of a retry verb, the listed words and
    // a "please". One further word, such as a request for a change, makes it no plain re-export.
    static const QRegularExpression retry = unicode(QStringLiteral(
        "^(?:(?:please|пожалуйста) )?(?:re export|reexport|retry|repeat|rerun|повтори(?:ть|те)?|"
        "переэкспортируй(?:те)?)(?: (?:the|this|of|saved|existing|local|figma|fig|svg|file|scene|mockup|"
        "design|export|namedfile|этот|этого|текущий|текущего|сохраненный|сохранённый|локальный|экспорт|"
        "макет|макета|дизайн|дизайна|файл|файла|фигма|фигмы|в|для))*(?: please| пожалуйста)?$"));
    static const QRegularExpression designWord = unicode(QStringLiteral(
        R"(\b(namedfile|figma|fig|svg|mockup|scene|design|макет\p{L}*|дизайн\p{L}*|фигм\p{L}*)\b)"));

    QString reduced = text.toLower();
    // Must happen before words(), which would cut "a.fig" into "a fig". The blanks keep the
    // placeholder a word of its own. "Re-export mockup.fig, please" ends up as "re export
    // namedfile please" and is accepted.
    reduced.replace(filename, QStringLiteral(" namedfile "));
    const QString normalized = words(reduced);
    if (russian.match(normalized).hasMatch())
        return true;
    if (!retry.match(normalized).hasMatch())
        return false;
    // A substring test, so that "reexport" and "переэкспортируй" count too. A bare "retry" has no
    // such word and gives false even after a failure.
    const bool exportWord = normalized.contains(u"export") || normalized.contains(u"экспорт") ||
                            normalized.contains(u"namedfile");
    // "retry the export" does not say what to export, so it counts only when an export has failed.
    // "retry the figma export" counts either way.
    return exportWord && (hasFailure || designWord.match(normalized).hasMatch());
}

bool DesignWork::hasFile(const QString& suffix, const QString& folder) const
{
    // The stem may come from stored JSON through fromJson and is not checked there. An empty,
    // hidden or nested name is refused before it becomes part of a path.
    if (stem.isEmpty() || stem.contains(QLatin1Char('/')) || stem.startsWith(QLatin1Char('.')))
        return false;
    const QString root = FilePaths::resolved(FilePaths::standardized(folder));
    const QString file = root + QStringLiteral("/deliverables/") + stem + suffix;
    // A path that changes when resolved runs through a symbolic link, and such a file does not
    // count as present.
    if (FilePaths::resolved(file) != file)
        return false;
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(file).constData(), &status) != 0)
        return false;
    // A folder or other special file with the right name does not count.
    return S_ISREG(status.st_mode);
}

bool DesignWork::mentions(const QString& text, const QString& suffix) const
{
    // The name must stand alone: with stem "design-1" and suffix ".fig",
    // "deliverables/design-1.fig" matches, but "my-design-1.fig" and "design-1.figs" do not.
    // Escaping keeps the dots literal.
    const QRegularExpression token =
        unicode(QStringLiteral(R"((?<![\w-]))") + QRegularExpression::escape(stem + suffix) +
                    QStringLiteral(R"((?![\w-]))"),
                true);
    return token.match(text).hasMatch();
}

QString DesignWork::instructions(WorkspaceAgent agent) const
{
    QString exportSentence;
    // Claude is told to call the export tool itself; any other agent only saves the scene and is
    // told that the app exports it. Both texts depend on the scene being at the path source()
    // gives, from which the .fig name differs only in its ending.
    if (agent == WorkspaceAgent::Claude) {
        exportSentence =
            QStringLiteral("Use mcp__quillmark-figma__export_mockup with source \"") + stem +
            QStringLiteral(".design.json\" and filename \"") + stem +
            QStringLiteral(".fig\". Inspect its result. If the export is declined, leave the scene "
                           "saved for the app's Export Figma file action.");
    } else {
        exportSentence =
            QStringLiteral("Save the scene and cite it in your reply. Quillmark exports and verifies "
                           "the local Figma file and SVG from the saved scene when you finish.");
    }
    return QStringLiteral("Produce the actual local design package for the current request. Write a business "
                          "requirements document at ") +
           brd() +
           QStringLiteral(
               " with stakeholders, business outcome, scope, constraints and measurable acceptance "
               "scenarios, following the brd template. Cite evidence and keep assumptions explicit. "
               "Write a standalone Mermaid flowchart at ") +
           diagram() +
           QStringLiteral(" showing actions, state transitions and recovery. Design editable frames for each "
                          "requested screen and meaningful state.\nWrite the scene at ") +
           source() +
           QStringLiteral(
               " using {title,frames:[{name,width,height,fill,layers:[{type:\"text\"|\"rect\"|\"frame\","
               "name,x,y,width,height,fill,text?,fontSize?,bold?,radius?,layers?}]}]}. ") +
           exportSentence + QStringLiteral(" Link the diagram and the intended deliverables/") + stem +
           QStringLiteral(".fig and deliverables/") + stem +
           QStringLiteral(".svg from the BRD. Return paths to the files actually created in backticks.");
}

QString DesignWork::reviewContext(const QString& folder) const
{
    DesignExport::ExportReceipt receipt;
    // verify starts the exporter and blocks until it ends. Its failures are wrapped in a type of
    // their own, so a caller can tell them from the errors that loading or the content check below
    // throws.
    try {
        receipt = DesignExport::verify(folder, stem + QStringLiteral(".fig"));
    } catch (...) {
        throw VerificationError(std::current_exception());
    }
    const QString document = ReviewCatalog::loadText(brd(), folder);
    const QString flow = ReviewCatalog::loadText(diagram(), folder);
    // The header may stand on any line, for example "flowchart LR" after a comment, but the match
    // is case-sensitive.
    static const QRegularExpression header =
        unicode(QStringLiteral(R"((?m)^\s*(flowchart|graph)\s+(TD|TB|BT|LR|RL)\b)"));
    // One arrow of any of these three kinds is enough; a chart of unconnected nodes is refused
    // below.
    const bool transitions = flow.contains(u"-->") || flow.contains(u"==>") || flow.contains(u"-.->");
    // A document of nothing but white space counts as empty, and a receipt without frames means
    // there is no screen to review.
    if (document.trimmed().isEmpty() || receipt.frames.isEmpty() || !header.match(flow).hasMatch() ||
        !transitions)
        throw AppIssue::localized(
            "The design needs a business requirements document, editable frames and a flow diagram with "
            "transitions.",
            "Для дизайна нужны BRD, редактируемые экраны и схема с переходами.");
    const QString scene = ReviewCatalog::loadText(source(), folder);

    // The texts as read, in the platform encoder's compact form.
    QByteArray texts("[");
    // The order and the escaping are part of the digest: changing either gives another value for
    // the same files. Quotes and commas mark where each text ends, so moving a passage from one
    // file to the next also changes it.
    for (const QString* text : {&document, &scene, &flow}) {
        if (texts.size() > 1)
            texts.append(',');
        JsonText::append(texts, *text, JsonText::Solidus::Escaped);
    }
    texts.append(']');

    // A change to any of the three texts shows in the last digest, and a change to the exported
    // file in the receipt's, so equal contexts stand for the same files.
    return QStringLiteral(
               "Inspect the editable design and compare its states and transitions with the original "
               "request, BRD and acceptance scenarios. Design files: ") +
           source() + QStringLiteral(", deliverables/") + stem + QStringLiteral(".fig, ") + diagram() +
           QStringLiteral(", ") + brd() + QStringLiteral(". Frames: ") +
           receipt.frames.join(QStringLiteral(", ")) + QStringLiteral(". Figma SHA-256: ") + receipt.sha256 +
           QStringLiteral(". BRD, source and flow SHA-256: ") + Digest::sha256(texts);
}

QJsonObject DesignWork::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("stem"), stem);
    object.insert(QStringLiteral("documents"), QJsonArray::fromStringList(documents));
    // Left out when unset, so that reading the object back keeps "unknown" apart from false.
    if (exportNeedsRetry)
        object.insert(QStringLiteral("exportNeedsRetry"), *exportNeedsRetry);
    return object;
}

std::optional<DesignWork> DesignWork::fromJson(const QJsonValue& value)
{
    return JsonReader::attempt([&] {
        const JsonReader reader = JsonReader::of(value);
        // The stored order is kept; of equal paths the first one stays.
        QStringList documents = JsonReader::strings(reader.array(u"documents"));
        // A set: a path named twice is kept once.
        documents.removeDuplicates();
        return DesignWork(reader.string(u"stem"), std::move(documents),
                          reader.optionalBoolean(u"exportNeedsRetry"));
    });
}
