#pragma once

#include "workspace/WorkspaceMessage.h"

#include <optional>
#include <QList>
#include <QUuid>
#include <QWidget>

class ChatComposer;
class ElidedLabel;
class MessageFeed;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QShortcut;
class QToolButton;
class QVBoxLayout;
class WorkspaceBubble;
class WorkspaceSession;

// The detail pane of one chat: header, agent and role, notices, messages,
// progress and the composer. Everything it shows is read from the session
// again on every change; every control calls one session operation.
class WorkspaceChatView : public QWidget
{
    Q_OBJECT
public:
    explicit WorkspaceChatView(WorkspaceSession* session, QWidget* parent = nullptr);

    WorkspaceSession* session() const { return m_session; }
    // The Send action of the button, Ctrl+Return and the composer.
    void send();
    // Whether the chat's agent tool is installed.
    bool toolPresent() const;
    void retranslate();
    QList<WorkspaceBubble*> bubbles() const;
    ChatComposer* composer() const { return m_composer; }

signals:
    // The project settings of the chat's project are to open, at the given
    // setup file when there is one.
    void settingsRequested(const std::optional<QString>& file);
    // The chat's artifact review is to open.
    void reviewRequested();

private:
    // The parts of the view, top to bottom.
    QLayout* makeHeader();
    QLayout* makePickers();
    QWidget* makeToolWarning();
    QWidget* makeIssue();
    QWidget* makeRetry();
    QWidget* makeMessageList();
    QWidget* makeEmptyState(QWidget* content);
    QWidget* makeProgress();
    QWidget* makeComposer();
    QWidget* makeChips();
    QLayout* makeComposerButtons();
    void followSession();

    void refresh();
    void render();
    void renderHeader();
    void renderToolWarning(bool tool);
    void renderIssue();
    void renderRetry();
    void renderProgress();
    void renderComposer(bool tool);
    void renderAttachments();
    void renderMessages();
    void showOlder();
    void attach();

    WorkspaceSession* m_session;

    ElidedLabel* m_title = nullptr;
    QToolButton* m_reviewButton = nullptr;
    QToolButton* m_filesButton = nullptr;
    QLabel* m_agentLabel = nullptr;
    QComboBox* m_agent = nullptr;
    QLabel* m_roleLabel = nullptr;
    QComboBox* m_role = nullptr;
    QWidget* m_warning = nullptr;
    QLabel* m_warningIcon = nullptr;
    QLabel* m_warningText = nullptr;
    QScrollArea* m_issueArea = nullptr;
    QLabel* m_issue = nullptr;
    QToolButton* m_retry = nullptr;
    QVBoxLayout* m_messages = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QFrame* m_box = nullptr;
    QScrollArea* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    ChatComposer* m_composer = nullptr;
    QToolButton* m_attach = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_send = nullptr;
    QShortcut* m_sendShortcut = nullptr;
    MessageFeed* m_feed = nullptr;

    static constexpr qsizetype batchSize = 40;
    // Messages (with text) before the first one built.
    qsizetype m_older = 0;
    bool m_windowed = false;
    QList<QPair<QUuid, WorkspaceBubble*>> m_bubbles;
    std::optional<QStringList> m_chipPaths;
    QStringList m_retryStems;
    std::optional<QString> m_pendingSetup;
};
