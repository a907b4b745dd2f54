#pragma once

#include "workspace/WorkspaceMessage.h"

#include <optional>
#include <QList>
#include <QUuid>
#include <QWidget>

class ChatComposer;
class ElidedLabel;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QShortcut;
class QTimer;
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
    void render();
    void renderMessages();
    void renderAttachments();
    void renderRetry();
    void refresh();
    void scrollToLatest();
    void scrollTo(int value);
    void showOlder();
    void attach();

    WorkspaceSession* m_session;

    ElidedLabel* m_title;
    QToolButton* m_reviewButton;
    QToolButton* m_filesButton;
    QLabel* m_agentLabel;
    QComboBox* m_agent;
    QLabel* m_roleLabel;
    QComboBox* m_role;
    QWidget* m_warning;
    QLabel* m_warningIcon;
    QLabel* m_warningText;
    QScrollArea* m_issueArea;
    QLabel* m_issue;
    QToolButton* m_retry;
    QScrollArea* m_list;
    QVBoxLayout* m_messages;
    QWidget* m_empty;
    QLabel* m_emptyTitle;
    QLabel* m_emptyText;
    QWidget* m_progress;
    QLabel* m_progressText;
    QFrame* m_box;
    QScrollArea* m_chips;
    QHBoxLayout* m_chipRow;
    ChatComposer* m_composer;
    QToolButton* m_attach;
    QPushButton* m_stop;
    QPushButton* m_send;
    QShortcut* m_sendShortcut;

    static constexpr qsizetype batchSize = 40;
    // Messages (with text) before the first one built.
    qsizetype m_older = 0;
    bool m_windowed = false;
    QList<QPair<QUuid, WorkspaceBubble*>> m_bubbles;
    std::optional<QStringList> m_chipPaths;
    QStringList m_retryStems;
    // The last message's body as last rendered: a change scrolls to it.
    std::optional<QString> m_latestBody;
    // Whether the list keeps to its bottom as it grows.
    bool m_followLatest = true;
    // Set while the view itself moves the list, which is no user's scroll.
    bool m_scrolling = false;
    QTimer* m_frame;
    // The reply the running session streams into.
    std::optional<QUuid> m_streamed;
    std::optional<int> m_keepFromBottom;
    std::optional<QString> m_pendingSetup;
};
