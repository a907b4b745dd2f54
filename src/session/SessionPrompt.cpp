/*
 * Assembles the texts sent to an agent from pieces the caller supplies. The functions keep no
 * state of a chat: a result depends on the arguments and, where wording or language names are
 * chosen, on the current interface language. request() builds the prompt of a first pass, and
 * correction() wraps such a prompt whole for the pass that repairs its files.
 */
#include "session/SessionPrompt.h"

#include "foundation/Graphemes.h"
#include "foundation/L10n.h"

#include <QRegularExpression>

namespace SessionPrompt {

// Without files the text comes back unchanged. Otherwise the heading brings its own blank line and
// each path stands in backticks on a line of its own.
QString messageBody(const QString& text, const QStringList& files)
{
    if (files.isEmpty())
        return text;
    QStringList lines;
    lines.reserve(files.size());
    for (const QString& path : files)
        lines.append(QLatin1Char('`') + path + QLatin1Char('`'));
    return text +
           L10n::text(QStringLiteral("\n\nFiles attached to this chat:\n"),
                      QStringLiteral("\n\nФайлы в этой папке чата:\n")) +
           lines.join(QLatin1Char('\n'));
}

QString title(const QString& text)
{
    // Spaces, tabs and line breaks of any kind count as white space.
    static const QRegularExpression blank(QStringLiteral(R"(\s+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Leading and trailing white space yields empty parts, which are skipped: "  Fix\n\tlogin "
    // becomes "Fix login". Text of white space alone gives an empty title.
    const QStringList words = text.split(blank, Qt::SkipEmptyParts);
    return Graphemes::first(words.join(QLatin1Char(' ')), titleCharacters);
}

QString recentConversation(const QList<std::pair<QString, QString>>& messages)
{
    // With 30 messages this starts at index 18 and takes 18 to 29; with 5 the difference is -7 and
    // the maximum makes it 0.
    const qsizetype start = std::max<qsizetype>(0, messages.size() - recentMessages);
    QStringList lines;
    for (qsizetype i = start; i < messages.size(); ++i)
        lines.append(messages[i].first + QStringLiteral(": ") + messages[i].second);
    // Empty only when there are no messages, as even a blank message contributes its ": ".
    const QString joined = lines.join(QLatin1Char('\n'));
    if (joined.isEmpty())
        return {};
    // The cut drops the oldest characters, so the section may begin in the middle of a message.
    // The heading and the final line break are added after it and do not count towards the limit.
    return QStringLiteral("\nRecent conversation for context:\n") +
           Graphemes::last(joined, recentCharacters) + QLatin1Char('\n');
}

QString rules()
{
    return QStringLiteral(
        "\nRead AGENTS.md and the relevant per-session persona files. Create requested files inside this "
        "chat's "
        "working directory, and cite their relative paths in backticks. Use configured MCP services as "
        "sources. "
        "Never publish externally, alter approvals, or declare a review unless it actually took place. Omit "
        "secrets and private reasoning.\nCreate new deliverables under deliverables/ and revise existing "
        "files in "
        "place. For a standalone Jira task, use a Markdown heading such as \"# Jira Task: Title\" or put the "
        "file "
        "in a tasks/ directory.\n");
}

// The marker is inserted exactly as passed, so whoever looks for it in the answer has to use the
// same string.
QString handoffRule(const QString& marker)
{
    return QStringLiteral(
               "If the requested work creates or changes a user interface, or calls for an editable "
               "mockup, prepare the written requirements and end your answer with ") +
           marker +
           QStringLiteral(
               " to hand them to the product designer. Respect explicit limits on requested outputs. "
               "The designer is a separate invocation that will create and verify the visual files.");
}

QString languageName()
{
    return L10n::text(QStringLiteral("English (en)"), QStringLiteral("Russian (ru)"));
}

// Has to choose by the same language as languageName(), because request() puts both into one
// prompt.
QString languageCode()
{
    return L10n::text(QStringLiteral("en"), QStringLiteral("ru"));
}

// The pieces are joined in a fixed order with the user's request last, directly under its heading.
// rules() starts and ends with a line break, so none is added around it; an empty piece leaves at
// most a blank line.
QString request(const Request& p)
{
    return QStringLiteral("You are the Quillmark ") + p.roleTitle + QStringLiteral(", running through ") +
           p.agentTitle + QStringLiteral(" in chat ") + p.chatID + QStringLiteral(".\n") +
           p.roleInstructions + rules() + p.workflow + QLatin1Char('\n') + p.templates + QLatin1Char('\n') +
           p.design + QLatin1Char('\n') + p.recent +
           QStringLiteral(
               "\nWrite all generated files, setup plans, descriptions, business requirements, diagram "
               "labels, interface copy and revisions in ") +
           languageName() +
           QStringLiteral(", the selected interface language. Write progress and the final reply in the same "
                          "language. Use --language ") +
           languageCode() +
           QStringLiteral(" when initializing an engine. Preserve code, schema keys and verbatim source "
                          "quotations.\nCurrent request:\n") +
           p.body;
}

// The kind of failure changes only the opening words. The problems follow one per line, and the
// original prompt is repeated in full because the text refers back to its template definitions and
// its request.
QString correction(bool designFailure, const QStringList& problems, const QString& originalPrompt)
{
    return (designFailure ? QStringLiteral("Complete the missing or invalid design deliverables")
                          : QStringLiteral("Correct the artifact template violations")) +
           QStringLiteral(
               " in the files you just prepared. Preserve their paths, evidence, project decisions, and "
               "all requested outcomes. Follow the template definitions in the original instructions. "
               "Cite each corrected file. Finish the requested work before reporting completion.\n\n") +
           problems.join(QLatin1Char('\n')) + QStringLiteral("\n\nOriginal instructions and request:\n") +
           originalPrompt;
}

} // namespace SessionPrompt
