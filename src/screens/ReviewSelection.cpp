/*
 * Keeps the artifacts together with what is chosen, opened and left out, and works out the package
 * and its items anew on each call. Choice and exclusions are held as ids, not pointers, so they
 * carry over when replaceFiles() swaps the list. Only the choice is repaired then; excluded and
 * expanded ids stay as they are.
 */
#include "screens/ReviewSelection.h"

// The pointer leads into m_artifacts, so it must not be kept across replaceFiles().
const ReviewArtifact* ReviewSelection::selected() const
{
    if (m_artifacts.isEmpty())
        return nullptr;
    if (m_choice.artifact)
        for (const ReviewArtifact& artifact : m_artifacts)
            if (artifact.id == *m_choice.artifact)
                return &artifact;
    return &m_artifacts.first();
}

std::optional<PublicationItem> ReviewSelection::taskItem() const
{
    const ReviewArtifact* artifact = selected();
    if (!artifact || !m_choice.task)
        return std::nullopt;
    for (const PublicationItem& item : artifact->items)
        if (item.id == *m_choice.task)
            return item;
    // A task id that the artifact does not hold gives no task, while selected() still gives the
    // artifact.
    return std::nullopt;
}

QList<ReviewArtifact> ReviewSelection::package() const
{
    return ReviewReadiness::included(m_artifacts, m_excluded);
}

QList<PublicationItem> ReviewSelection::items() const
{
    return ReviewReadiness::items(package());
}

bool ReviewSelection::needsPages() const
{
    return PublicationItems::needsPages(items());
}

bool ReviewSelection::needsIssues() const
{
    return PublicationItems::needsIssues(items());
}

QList<PublicationItem> ReviewSelection::tasks(const ReviewArtifact& artifact)
{
    QList<PublicationItem> found;
    for (const PublicationItem& item : artifact.items)
        if (item.kind == PublicationKind::Task && item.parentID)
            found.append(item);
    return found;
}

void ReviewSelection::replaceFiles(QList<ReviewArtifact> files)
{
    m_artifacts = std::move(files);
    // Runs after the new list is in place, because the old choice is checked against it.
    m_choice = ReviewReadiness::repaired(m_artifacts, std::move(m_choice));
}

void ReviewSelection::setTemplates(std::optional<ArtifactTemplates> templates)
{
    m_templates = std::move(templates);
}

void ReviewSelection::setExcluded(std::set<QString> excluded)
{
    m_excluded = std::move(excluded);
}

void ReviewSelection::chooseArtifact(const QString& id)
{
    m_choice = {id, std::nullopt};
}

void ReviewSelection::chooseTask(const QString& artifact, const QString& task)
{
    m_choice = {artifact, task};
}

void ReviewSelection::toggleExpanded(const QString& id)
{
    // erase() returns how many ids it removed: 0 means the entry was closed, so it is opened.
    if (!m_expanded.erase(id))
        m_expanded.insert(id);
}

void ReviewSelection::setIncluded(const QString& id, bool included)
{
    if (included)
        m_excluded.erase(id);
    else
        m_excluded.insert(id);
}
