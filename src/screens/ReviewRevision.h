#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ReviewSelection;

// The change request of the sheet's revision panel: what it applies to and
// what the user asks for, over the sheet's selection.
class ReviewRevision
{
public:
    enum class Scope { Selected, Included, All };

    explicit ReviewRevision(const ReviewSelection& selection) : m_selection(selection) {}
    ReviewRevision(const ReviewRevision&) = delete;
    ReviewRevision& operator=(const ReviewRevision&) = delete;

    Scope scope() const { return m_scope; }
    const QString& feedback() const { return m_feedback; }
    // Included only while the package is part of the artifacts.
    QList<Scope> offeredScopes() const;
    QString scopeLabel(Scope scope) const;
    // The chat files the request is about, and its text for the agent:
    // a chosen task is named before the trimmed feedback.
    QStringList paths() const;
    QString request() const;

    // A new request, empty or holding findings to pass on.
    void begin(Scope scope, QString feedback);
    void setScope(Scope scope);
    // False when the text is unchanged.
    bool setFeedback(const QString& feedback);
    void clearFeedback();

private:
    const ReviewSelection& m_selection;
    Scope m_scope = Scope::Selected;
    QString m_feedback;
};
