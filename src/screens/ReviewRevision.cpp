/*
 * Turns the user's feedback and a chosen scope into a change request: the ids of the artifacts it
 * concerns and the text to send. No artifact is copied here; paths(), request() and the scope
 * labels read the selection held by reference at each call, so they follow what is chosen or left
 * out at that moment, and the selection must outlive this object. begin() sets scope and text
 * together, the setters change one of them.
 */
#include "screens/ReviewRevision.h"

#include "foundation/L10n.h"
#include "screens/ReviewSelection.h"

QList<ReviewRevision::Scope> ReviewRevision::offeredScopes() const
{
    // With 3 artifacts and 1 left out, 2 of 3 make the package a choice of its own; at 0 it would
    // be empty, at 3 the same as All.
    const qsizetype included = m_selection.package().size();
    if (included > 0 && included < m_selection.artifacts().size())
        return {Scope::Selected, Scope::Included, Scope::All};
    return {Scope::Selected, Scope::All};
}

QString ReviewRevision::scopeLabel(Scope scope) const
{
    switch (scope) {
    case Scope::Selected:
        if (const auto task = m_selection.taskItem())
            return task->title;
        if (const ReviewArtifact* artifact = m_selection.selected())
            return artifact->title;
        return L10n::text(QStringLiteral("Selected artifact"), QStringLiteral("Выбранный артефакт"));
    case Scope::Included:
        return L10n::text(QStringLiteral("Selected publication package"),
                          QStringLiteral("Выбранный пакет для публикации"));
    case Scope::All:
        break;
    }
    return L10n::text(QStringLiteral("All artifacts"), QStringLiteral("Все артефакты"));
}

QStringList ReviewRevision::paths() const
{
    QStringList paths;
    const auto add = [&](const QList<ReviewArtifact>& artifacts) {
        for (const ReviewArtifact& artifact : artifacts)
            paths.append(artifact.id);
    };
    switch (m_scope) {
    case Scope::Selected:
        if (const ReviewArtifact* artifact = m_selection.selected())
            paths.append(artifact->id);
        break;
    case Scope::Included:
        add(m_selection.package());
        break;
    case Scope::All:
        add(m_selection.artifacts());
        break;
    }
    return paths;
}

QString ReviewRevision::request() const
{
    QString prefix;
    // The task is named only in the text, as paths() gives the id of the whole artifact that holds
    // it.
    if (m_scope == Scope::Selected)
        if (const auto task = m_selection.taskItem())
            prefix = QStringLiteral("Task \u201C") + task->title + QStringLiteral("\u201D\n");
    return prefix + m_feedback.trimmed();
}

void ReviewRevision::begin(Scope scope, QString feedback)
{
    m_scope = scope;
    m_feedback = std::move(feedback);
}

void ReviewRevision::setScope(Scope scope)
{
    m_scope = scope;
}

bool ReviewRevision::setFeedback(const QString& feedback)
{
    if (m_feedback == feedback)
        return false;
    m_feedback = feedback;
    return true;
}

void ReviewRevision::clearFeedback()
{
    m_feedback.clear();
}
