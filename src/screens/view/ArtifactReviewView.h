#pragma once

#include <functional>
#include <QDialog>

class WorkspaceSession;

// The artifact review and publication sheet of one chat. This build shows
// its frame only: a way back to the chat and, when the caller offers one, to
// the project settings.
class ArtifactReviewView : public QDialog
{
    Q_OBJECT
public:
    ArtifactReviewView(WorkspaceSession* session, std::function<void()> openProjectSettings,
                       QWidget* parent = nullptr);

    WorkspaceSession* session() const { return m_session; }

private:
    WorkspaceSession* m_session;
};
