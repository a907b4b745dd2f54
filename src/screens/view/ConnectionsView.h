#pragma once

#include "connect/SourceService.h"

#include <optional>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class ConnectionsModel;
class CredentialSheet;
class NoticeView;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One connector of the grid: its symbol, name, detail, whether it is
// connected, and its control (the Mermaid switch, else Connect / Manage).
class ConnectorCard : public QWidget
{
    Q_OBJECT
public:
    ConnectorCard(SourceService service, ConnectionsModel* model, QWidget* parent = nullptr);

    SourceService service() const { return m_service; }
    // The Connect / Manage button, or the Mermaid switch.
    QAbstractButton* control() const { return m_control; }
    bool showsConnected() const;

signals:
    void editRequested(SourceService service);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SourceService m_service;
    QAbstractButton* m_control;
    QWidget* m_connected;
};

// The Connections tab: the agent tool for new chats and its sign-in, and one
// card per connector, each opening the credential sheet (Mermaid has a
// switch). Outcomes of the sheet show as a banner under the header.
class ConnectionsView : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionsView(QWidget* parent = nullptr);
    // For tests: the screen over a model with its own agent seams.
    explicit ConnectionsView(ConnectionsModel* model, QWidget* parent = nullptr);

    ConnectionsModel* model() const { return m_model; }
    QList<ConnectorCard*> cards() const { return m_cards; }
    ConnectorCard* card(SourceService service) const;
    CredentialSheet* sheet() const;
    NoticeView* noticeView() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* connectorsHeader() const { return m_header; }

    // Every text again in the current language; the state stays.
    void retranslate();
    void openSheet(SourceService service);

private:
    void build();
    void renderAgent();
    void renderNotice();
    void renderGrid();
    void scrollToConnectors();

    ConnectionsModel* m_model;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QLabel* m_title;
    QGroupBox* m_agentCard;
    QLabel* m_agentHeadline;
    QWidget* m_picker;
    QButtonGroup* m_agents;
    QToolButton* m_codex;
    QToolButton* m_claude;
    QWidget* m_agentRow;
    QPushButton* m_signButton;
    QPushButton* m_check;
    QProgressBar* m_progress;
    QLabel* m_status;
    QWidget* m_header;
    QLabel* m_connectorsTitle;
    QLabel* m_connectorsHint;
    QVBoxLayout* m_noticeSlot;
    QPointer<NoticeView> m_notice;
    std::optional<QUuid> m_shownNotice;
    bool m_headerPinned = false;
    QWidget* m_grid;
    QList<ConnectorCard*> m_cards;
    QPointer<CredentialSheet> m_sheet;
};
