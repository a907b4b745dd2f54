#pragma once

#include <optional>
#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class ElidedLabel;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WorkspaceChatView;
class WorkspaceLibrary;
class WorkspaceSession;

// One entry of the chat list: the chat's title, whether it runs, its agent
// and the day it was made.
class WorkspaceChatRow : public QAbstractButton
{
    Q_OBJECT
public:
    WorkspaceChatRow(WorkspaceSession* session, QWidget* parent = nullptr);

    WorkspaceSession* session() const { return m_session; }
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    void render();
    QString titleText() const;
    QString detailText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WorkspaceSession* m_session;
    QLabel* m_title;
    QProgressBar* m_spinner;
    QLabel* m_detail;
};

// The sheet in which a new project gets its name or the selected one a new
// name.
class ProjectEditor : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Create, Rename };
    ProjectEditor(Mode mode, const QString& name, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QString name() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* confirmButton() const { return m_confirm; }

private:
    Mode m_mode;
    QLineEdit* m_field;
    QPushButton* m_confirm;
};

// The Chats tab: the sidebar with projects and chats, and the chosen chat.
class WorkspaceView : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspaceView(WorkspaceLibrary* library, QWidget* parent = nullptr);

    WorkspaceLibrary* library() const { return m_library; }
    WorkspaceChatView* chatView() const;
    QList<WorkspaceChatRow*> rows() const { return m_rows; }
    ProjectEditor* projectEditor() const;
    QMenu* projectMenu() const { return m_projectMenu; }
    void retranslate();
    // Stops the work of every chat of every project.
    void stopAll();

    void openEditor(ProjectEditor::Mode mode);

signals:
    // The project settings of a project folder are to open, at a setup file
    // when one is given.
    void dashboardRequested(const QString& folder, const std::optional<QString>& file);
    // The chat view asks for its chat's artifact review.
    void reviewRequested(WorkspaceChatView* chat);

private:
    void render();
    void renderProjects();
    void renderChats();
    void renderDetail();

    WorkspaceLibrary* m_library;
    QToolButton* m_projectButton;
    QMenu* m_projectMenu;
    QToolButton* m_settingsButton;
    QLabel* m_chatsHeading;
    QPushButton* m_newChat;
    QVBoxLayout* m_chatList;
    QList<WorkspaceChatRow*> m_rows;
    QLabel* m_issue;
    QVBoxLayout* m_detail;
    QPointer<WorkspaceChatView> m_chatView;
    QPointer<ProjectEditor> m_editor;
    // The name being typed in the project editor, kept between openings.
    QString m_projectName;
};
