/*
 * Builds and stores chat messages and translates them at display time by recognising their stored
 * text. displayAuthor() rebuilds the known author strings and compares them whole, while
 * displayBody() first looks at the author to decide which bodies may be translated. Text that
 * matches nothing is shown unchanged, and the stored fields are never altered.
 */
#include "workspace/WorkspaceMessage.h"

#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordID.h"

#include <array>

namespace {

// Both headings are searched for in stored bodies, so rewording one would leave older messages
// untranslated. The leading line feeds are part of the match.
const QString englishFilesHeading = QStringLiteral("\n\nFiles attached to this chat:\n");
const QString russianFilesHeading = QStringLiteral("\n\nФайлы в этой папке чата:\n");

QString separator()
{
    return QStringLiteral(" \u00B7 ");
}

// The attached-files block is recognised only when everything after the
// heading is file lines, so a user's own text that happens to contain the
// heading is never rewritten.
std::optional<QString> translatedFilesBlock(const QString& body, const QString& heading)
{
    // The last occurrence is taken, so an earlier copy of the heading in the user's own words
    // stays in the part before it.
    const qsizetype at = body.lastIndexOf(heading);
    if (at < 0)
        return std::nullopt;
    const QString after = body.mid(at + heading.size());
    const QStringList lines = after.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    // "See\n\nFiles attached to this chat:\n`inputs/a.pdf`" passes, and only its heading is
    // replaced. A further line such as "Thanks" would leave the whole body as it is.
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("`inputs/")) || !line.endsWith(QLatin1Char('`')))
            return std::nullopt;
    }
    return body.left(at) + L10n::text(englishFilesHeading, russianFilesHeading) + after;
}

} // namespace

// Gives a new message a fresh id; the other constructor keeps the id it is handed.
WorkspaceMessage::WorkspaceMessage(QString author, QString body, std::optional<QString> failedExportStem)
    : WorkspaceMessage(QUuid::createUuid(), std::move(author), std::move(body), std::move(failedExportStem))
{
}

WorkspaceMessage::WorkspaceMessage(QUuid id, QString author, QString body,
                                   std::optional<QString> failedExportStem)
    : id(id), author(std::move(author)), body(std::move(body)), failedExportStem(std::move(failedExportStem))
{
}

QString WorkspaceMessage::userAuthor()
{
    return QStringLiteral("Вы");
}

QString WorkspaceMessage::systemAuthor()
{
    return QStringLiteral("Quillmark");
}

// Uses the persona's stored value, not its title, so the text does not vary with the interface
// language and displayAuthor() can find it again.
QString WorkspaceMessage::agentAuthor(WorkspaceAgent agent, WorkspacePersona persona)
{
    return agent.title() + separator() + persona.rawValue();
}

QString WorkspaceMessage::displayAuthor() const
{
    if (author == userAuthor())
        return L10n::text(QStringLiteral("You"), QStringLiteral("Вы"));
    // Trying each pair avoids splitting the author at the separator. "Codex · Аналитик" matches
    // one pair and is shown with that persona's title instead.
    for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
        for (const WorkspacePersona persona : WorkspacePersona::allCases()) {
            if (author == agentAuthor(agent, persona))
                return agent.title() + separator() + persona.title();
        }
    }
    return author;
}

QString WorkspaceMessage::displayBody() const
{
    if (author == systemAuthor()) {
        // Notes match only as a whole body, so the Russian text here must equal the stored note to
        // the letter.
        static const std::array<std::pair<QString, QString>, 3> notes{{
            {QStringLiteral("Прошлый запуск прервался до получения результата."),
             QStringLiteral("The previous run ended before it returned a result.")},
            {QStringLiteral("Остановлено пользователем."), QStringLiteral("Stopped by the user.")},
            {QStringLiteral("Исполнитель завершил запрос без текста ответа."),
             QStringLiteral("The agent ended the request without a response.")},
        }};
        // The pairs hold Russian first, while L10n::text() takes English first.
        for (const auto& [russian, english] : notes) {
            if (body == russian)
                return L10n::text(english, russian);
        }
        return body;
    }
    if (author == userAuthor()) {
        // A body may carry either heading, whatever the current language, so both are tried.
        for (const QString& heading : {englishFilesHeading, russianFilesHeading}) {
            if (auto shown = translatedFilesBlock(body, heading))
                return *shown;
        }
    }
    return body;
}

QJsonObject WorkspaceMessage::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), RecordID::text(id));
    object.insert(QStringLiteral("author"), author);
    object.insert(QStringLiteral("body"), body);
    if (failedExportStem)
        object.insert(QStringLiteral("failedExportStem"), *failedExportStem);
    return object;
}

WorkspaceMessage WorkspaceMessage::fromJson(const QJsonValue& value)
{
    const JsonReader json = JsonReader::of(value);
    // The stored id must be passed on; the constructor without it would give the message a new
    // identity on each load.
    return WorkspaceMessage(json.uuid(u"id"), json.string(u"author"), json.string(u"body"),
                            json.optionalString(u"failedExportStem"));
}
