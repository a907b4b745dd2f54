#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The fixed English texts of an agent run's prompt and the pure steps that
// assemble it from a chat's context.
namespace SessionPrompt {

// How much of the conversation a new run is shown.
inline constexpr qsizetype recentMessages = 12;
inline constexpr qsizetype recentCharacters = 12000;
inline constexpr qsizetype titleCharacters = 65;

// The request text followed, when files are pending, by the attached-files
// block of the interface language.
QString messageBody(const QString& text, const QStringList& files);

// The chat title a first request gives: white space runs collapsed, at most
// 65 characters.
QString title(const QString& text);

// The context section for messages as (display author, body) pairs, oldest
// first; only the last 12 and the last 12,000 characters count. Empty when
// there is nothing to show.
QString recentConversation(const QList<std::pair<QString, QString>>& messages);

QString rules();
QString handoffRule(const QString& marker);
// "English (en)" or "Russian (ru)".
QString languageName();
QString languageCode();

struct Request
{
    QString roleTitle;
    QString agentTitle;
    QString chatID; // upper-case UUID with hyphens
    QString roleInstructions;
    QString workflow;
    QString templates;
    QString design;
    QString recent;
    QString body;
};
QString request(const Request& pieces);

// The one correction run after a first pass whose deliverables had problems.
QString correction(bool designFailure, const QStringList& problems, const QString& originalPrompt);

} // namespace SessionPrompt
