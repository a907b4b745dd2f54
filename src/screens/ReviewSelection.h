#pragma once

#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewArtifact.h"
#include "screens/ReviewReadiness.h"

#include <optional>
#include <QList>
#include <set>

// What the review sheet lists and its reader shows: the chat's deliverables
// and their templates, the chosen artifact or task, the epics opened in the
// sidebar and the artifacts left out of the package.
class ReviewSelection
{
public:
    const QList<ReviewArtifact>& artifacts() const { return m_artifacts; }
    const std::optional<ArtifactTemplates>& templates() const { return m_templates; }
    const std::optional<QString>& selectedPath() const { return m_choice.artifact; }
    const std::optional<QString>& selectedTask() const { return m_choice.task; }
    const std::set<QString>& expanded() const { return m_expanded; }
    const std::set<QString>& excluded() const { return m_excluded; }

    // The chosen artifact, else the first one; none without artifacts.
    const ReviewArtifact* selected() const;
    std::optional<PublicationItem> taskItem() const;
    // The included artifacts and their items, in order.
    QList<ReviewArtifact> package() const;
    QList<PublicationItem> items() const;
    bool needsPages() const;
    bool needsIssues() const;
    // An epic's tasks, as the sidebar lists them.
    static QList<PublicationItem> tasks(const ReviewArtifact& artifact);

    // Installs a new list of files and keeps what it can of the choice.
    void replaceFiles(QList<ReviewArtifact> files);
    void setTemplates(std::optional<ArtifactTemplates> templates);
    void setExcluded(std::set<QString> excluded);
    void chooseArtifact(const QString& id);
    void chooseTask(const QString& artifact, const QString& task);
    void toggleExpanded(const QString& id);
    void setIncluded(const QString& id, bool included);

private:
    QList<ReviewArtifact> m_artifacts;
    std::optional<ArtifactTemplates> m_templates;
    ReviewReadiness::Choice m_choice;
    std::set<QString> m_expanded;
    std::set<QString> m_excluded;
};
