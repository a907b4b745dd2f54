#pragma once

#include "artifacts/ReviewArtifact.h"

#include <functional>
#include <optional>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Finds, reads and cuts a chat's Markdown deliverables, and holds the one safe
// text reader and the one Markdown heading reader of the program.
namespace ReviewCatalog {

// Reads the file at `path` (relative to `root`, "/" between components)
// without following any symbolic link, regular files of at most 10 MB in
// strict UTF-8 only. Throws AppIssue naming `path`.
QString loadText(const QString& path, const QString& root);
// loadText(), but absent instead of failing where the file is not a regular
// file or not UTF-8 text.
std::optional<QString> loadReviewableText(const QString& path, const QString& root);

struct Heading
{
    int level = 0;
    QString label;
    // UTF-16 offsets into the text given to headings(): where the line
    // begins, and just past its terminator.
    qsizetype start = 0;
    qsizetype after = 0;

    // Lower case, with ":" and " " trimmed from both ends.
    QString normalized() const;
    bool operator==(const Heading&) const = default;
};

// The ATX headings of a Markdown text, outside fenced code blocks.
QList<Heading> headings(const QString& text);

// Compared with names in lower case.
inline const QStringList excludedDirectories{"inputs",  "config",      "configuration", "internal",
                                             "system",  "evidence",    "templates",     "personas",
                                             "secrets", "node_modules"};
inline const QStringList excludedNames{"agents", "claude", "skill"};
// The level-2 headings (normalized) under which an epic lists its tasks.
inline const QStringList taskLabels{"implementation tasks", "tasks", "задачи", "задачи реализации",
                                    "задачи разработки"};

// What the catalog reads of one chat message. The chat records live above
// this library, so callers hand over these two fields.
struct MessageText
{
    QString author;
    QString body;
};

// The files that a message text names, confined to the root and with
// symbolic links refused (the chat's file-reference reader).
using ReferenceFinder = std::function<QStringList(const QString& text, const QString& root)>;

// The chat's reviewable Markdown files, chat-relative path to text: every
// file under deliverables/ and every Markdown text an agent reply names.
// Throws the reader's failures, or AppIssue naming the path whose status or
// listing cannot be read.
QMap<QString, QString> contents(const QString& folder, const QList<MessageText>& messages,
                                const ReferenceFinder& references);
// contents(), cut into artifacts in ascending path order.
QList<ReviewArtifact> load(const QString& folder, const QList<MessageText>& messages,
                           const ReferenceFinder& references);

template <typename Message> QList<MessageText> messageTexts(const QList<Message>& messages)
{
    QList<MessageText> texts;
    texts.reserve(messages.size());
    for (const Message& message : messages)
        texts.append({message.author, message.body});
    return texts;
}

// Cuts one file into a page, a task, or an epic with its tasks. Throws
// AppIssue for two tasks with the same identifier.
ReviewArtifact makeArtifact(const QString& path, const QString& text);

// The chat-relative path of a resolved file when it may be reviewed.
std::optional<QString> reviewPath(const QString& file, const QString& prefix);

// The last component of a "/"-separated path without its extension; a name
// that begins with its only "." is kept whole.
QString fileStem(const QString& path);

} // namespace ReviewCatalog
