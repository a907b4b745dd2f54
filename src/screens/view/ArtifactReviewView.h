#pragma once

#include <functional>
#include <memory>
#include <QDialog>
#include <QPointer>

class ArtifactMarkdownView;
class ArtifactReviewModel;
class ElidedLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ReviewPublisher;
class ReviewSidebar;
class WorkspaceSession;

// The artifact review sheet of one chat: the deliverables listed beside the
// reader, and the footer's ways into the change-request and publication
// panels. All state is the model's; this view shows it and calls it.
class ArtifactReviewView : public QDialog
{
    Q_OBJECT
public:
    // The publisher outlives the sheet.
    ArtifactReviewView(WorkspaceSession* session, ReviewPublisher* publisher,
                       std::function<void()> openProjectSettings, QWidget* parent = nullptr);
    ~ArtifactReviewView() override;
    // A sheet shown window-modal over the parent, deleted once it closes.
    static ArtifactReviewView* present(WorkspaceSession* session, ReviewPublisher* publisher,
                                       std::function<void()> openProjectSettings, QWidget* parent);

    WorkspaceSession* session() const { return m_session; }
    ArtifactReviewModel* model() const { return m_model.get(); }
    bool hasProjectSettings() const { return bool(m_openProjectSettings); }
    // Closes the panel and runs the caller's project-settings action.
    void openProjectSettings();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void render();
    void renderReader();
    void showPanel();

    WorkspaceSession* m_session;
    std::function<void()> m_openProjectSettings;
    std::unique_ptr<ArtifactReviewModel> m_model;

    ElidedLabel* m_chatTitle;
    QToolButton* m_refresh;
    QPushButton* m_done;
    QStackedWidget* m_content;
    QSplitter* m_split;
    ReviewSidebar* m_sidebar;
    QWidget* m_reader;
    // The reader's one child, replaced for each shown item.
    QPointer<ArtifactMarkdownView> m_markdown;
    QString m_readerKey;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_requestChanges;
    QPushButton* m_publish;
    QPointer<QDialog> m_panel;
    int m_panelKind = 0;
};
