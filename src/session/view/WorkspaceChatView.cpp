/*
 * Builds the chat page for one WorkspaceSession and keeps it in step with that session, which
 * holds the state shown. User input goes to the session as a draft, a chosen agent or role,
 * attachments, or a request to send or stop. The session's signals come back either straight to
 * render(), which updates everything around the messages, or through MessageFeed, whose refreshDue
 * leads to refresh() and so to the messages too. Only a window of the latest messages has bubbles,
 * and showOlder() widens it as the list is scrolled up. The widgets must all exist before
 * followSession() and the first retranslate(), since rendering touches them without null checks.
 */
#include "session/view/WorkspaceChatView.h"

#include "foundation/L10n.h"
#include "session/view/AttachmentPicker.h"
#include "session/view/ChatComposer.h"
#include "session/view/MessageFeed.h"
#include "session/view/WorkspaceBubble.h"
#include "session/WorkspaceSession.h"
#include "ui/Dispose.h"
#include "ui/ElidedLabel.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <functional>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

using ViewText::tr2;

QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// The composer box: the text background in a rounded, thinly framed shape.
class ComposerBox : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel is taken off each side so that the one-pixel pen, centred on the path,
        // stays inside the widget. A box 100 wide is framed from 0.5 to 99.5, and the line covers
        // 0 to 100.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(area, 10, 10);
        painter.fillPath(path, palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.18);
        painter.setPen(QPen(line, 1));
        painter.drawPath(path);
    }
};

// A pending attachment: its name and the button that takes it off the list.
class Chip : public QWidget
{
public:
    Chip(const QString& path, std::function<void()> remove, QWidget* parent) : QWidget(parent)
    {
        setProperty("attachmentPath", path);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(5, 5, 5, 5);
        row->setSpacing(4);
        auto* icon = new QLabel(this);
        icon->setPixmap(
            ThemeIcon::named(QStringLiteral("text-x-generic"), QStringLiteral("document")).pixmap(14, 14));
        row->addWidget(icon);
        auto* name = new QLabel(QFileInfo(path).fileName(), this);
        name->setTextFormat(Qt::PlainText);
        QFont caption = name->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        name->setFont(caption);
        row->addWidget(name);
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("remove-attachment"));
        button->setAutoRaise(true);
        button->setIcon(ThemeIcon::named(QStringLiteral("edit-delete"), QStringLiteral("remove")));
        button->setIconSize(QSize(12, 12));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        button->setToolTip(tr2("Remove attachment", "Убрать из сообщения"));
        // The callback is moved into the connection, and with the chip as context object it is
        // dropped when the chip is destroyed. Calling it may lead to this very chip being removed,
        // so nothing here touches the chip afterwards.
        QObject::connect(button, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
        row->addWidget(button);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, fill);
    }
};

// The row of chips scrolls sideways; a plain vertical wheel moves it too.
class ChipRow : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    // The event goes straight to the horizontal bar, which is hidden by policy but still keeps the
    // scroll position. The base class would offer a vertical wheel to the vertical bar, which has
    // nothing to move here.
    void wheelEvent(QWheelEvent* event) override { QApplication::sendEvent(horizontalScrollBar(), event); }
};

// A scroll area as tall as its widget's height for its width, up to a number
// of text lines.
class BoundedArea : public QScrollArea
{
public:
    BoundedArea(int lines, QWidget* parent) : QScrollArea(parent), m_lines(lines)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        viewport()->setAutoFillBackground(false);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int whole = widget() ? widget()->heightForWidth(width) : 0;
        // With six lines of 17 pixels the limit is 102: a label needing 34 gets 34, and one
        // needing 300 gets 102 and scrolls. Before a widget is set, the height is 0.
        return qMin(whole, fontMetrics().lineSpacing() * m_lines);
    }
    QSize sizeHint() const override
    {
        // The height is worked out for the present width, as the text wraps differently at each
        // width.
        return QSize(QScrollArea::sizeHint().width(), heightForWidth(width()));
    }
    QSize minimumSizeHint() const override
    {
        // One text line is enough as a minimum, or less if the content is shorter, so a long text
        // can't force the window to grow. The zero width leaves the width to the layout.
        return QSize(0, qMin(sizeHint().height(), fontMetrics().height()));
    }

private:
    int m_lines;
};

} // namespace

WorkspaceChatView::WorkspaceChatView(WorkspaceSession* session, QWidget* parent)
    : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("chat-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The order of these calls is the order on screen from top to bottom. Only the message list
    // has a stretch factor, so it takes the height that the other rows leave.
    layout->addLayout(makeHeader());
    layout->addLayout(makePickers());
    layout->addWidget(Hairline::make(QFrame::HLine, this));
    layout->addWidget(makeToolWarning());
    layout->addWidget(makeIssue());
    layout->addWidget(makeRetry(), 0, Qt::AlignLeft);
    layout->addWidget(makeMessageList(), 1);
    layout->addWidget(makeProgress());
    layout->addWidget(makeComposer());
    followSession();

    // This first call sets the captions and also does the first full rendering, messages included.
    // Scrolling to the latest message comes after it, when there are bubbles to scroll to.
    retranslate();
    m_feed->scrollToLatest();
}

QLayout* WorkspaceChatView::makeHeader()
{
    auto* header = new QHBoxLayout;
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("chat-title"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.55);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // With the Ignored policy the title's own length doesn't count in the layout, so a long title
    // is shortened instead of widening the window.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(m_title, 1);
    m_reviewButton = new QToolButton(this);
    m_reviewButton->setObjectName(QStringLiteral("review-artifacts"));
    m_reviewButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_reviewButton->setIcon(ThemeIcon::named(QStringLiteral("edit-find"), QStringLiteral("review")));
    connect(m_reviewButton, &QToolButton::clicked, this, &WorkspaceChatView::reviewRequested);
    header->addWidget(m_reviewButton);
    m_filesButton = new QToolButton(this);
    m_filesButton->setObjectName(QStringLiteral("chat-files"));
    m_filesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filesButton->setIcon(ThemeIcon::named(QStringLiteral("folder"), QStringLiteral("folder")));
    connect(m_filesButton, &QToolButton::clicked, this, [this] {
        // The chat's own folder, opened in the file manager.
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_session->folder()));
    });
    header->addWidget(m_filesButton);
    return header;
}

QLayout* WorkspaceChatView::makePickers()
{
    auto* pickers = new QHBoxLayout;
    m_agentLabel = new QLabel(this);
    m_agent = new QComboBox(this);
    m_agent->setObjectName(QStringLiteral("agent-picker"));
    // The raw value is stored as item data, and both directions rely on it: the handler below
    // turns it back into an agent, and renderHeader() finds the current item by it. The visible
    // title is free to change.
    for (const WorkspaceAgent agent : WorkspaceAgent::allCases())
        m_agent->addItem(agent.title(), agent.rawValue());
    m_agentLabel->setBuddy(m_agent);
    m_roleLabel = new QLabel(this);
    m_role = new QComboBox(this);
    m_role->setObjectName(QStringLiteral("role-picker"));
    // Its width follows the titles of the language shown.
    m_role->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const WorkspacePersona persona : WorkspacePersona::allCases())
        m_role->addItem(persona.title(), persona.rawValue());
    m_roleLabel->setBuddy(m_role);
    pickers->addWidget(m_agentLabel);
    pickers->addWidget(m_agent);
    pickers->addSpacing(12);
    pickers->addWidget(m_roleLabel);
    pickers->addWidget(m_role);
    pickers->addStretch(1);
    // The activated signal comes from a choice by the user and not from setCurrentIndex(), so
    // renderHeader() can set the index without writing back to the session.
    connect(m_agent, &QComboBox::activated, this, [this](int index) {
        const auto agent = WorkspaceAgent::fromRawValue(m_agent->itemData(index).toString());
        // Choosing the current agent again, or an item whose data doesn't parse, ends here without
        // a write to storage.
        if (!agent || m_session->chat().agent == *agent)
            return;
        // The conversation is copied, changed in one field and set as a whole, so the other fields
        // keep the values the session has now. It is persisted only after the session has taken
        // it.
        WorkspaceConversation chat = m_session->chat();
        chat.agent = *agent;
        m_session->setChat(chat);
        m_session->persist();
    });
    connect(m_role, &QComboBox::activated, this, [this](int index) {
        const auto persona = WorkspacePersona::fromRawValue(m_role->itemData(index).toString());
        if (!persona || m_session->chat().persona == *persona)
            return;
        WorkspaceConversation chat = m_session->chat();
        chat.persona = *persona;
        m_session->setChat(chat);
        m_session->persist();
    });
    return pickers;
}

QWidget* WorkspaceChatView::makeToolWarning()
{
    m_warning = new QWidget(this);
    auto* warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    m_warningIcon = new QLabel(m_warning);
    m_warningIcon->setPixmap(
        ThemeIcon::named(QStringLiteral("dialog-warning"), QStringLiteral("warning")).pixmap(16, 16));
    m_warningText = new QLabel(m_warning);
    m_warningText->setObjectName(QStringLiteral("tool-warning"));
    m_warningText->setWordWrap(true);
    ViewText::setColor(m_warningText, QColor(0xb3, 0x5c, 0x00));
    warningRow->addWidget(m_warningIcon);
    warningRow->addWidget(m_warningText, 1);
    return m_warning;
}

QWidget* WorkspaceChatView::makeIssue()
{
    // A long one (many refused files) scrolls within a few lines' height,
    // so the messages keep their room.
    m_issueArea = new BoundedArea(6, this);
    m_issueArea->setObjectName(QStringLiteral("chat-issue-area"));
    m_issue = new QLabel(m_issueArea);
    m_issue->setObjectName(QStringLiteral("chat-issue"));
    m_issue->setWordWrap(true);
    m_issue->setTextFormat(Qt::PlainText);
    m_issue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewText::setColor(m_issue, secondary(this));
    m_issueArea->setWidget(m_issue);
    return m_issueArea;
}

QWidget* WorkspaceChatView::makeRetry()
{
    m_retry = new QToolButton(this);
    m_retry->setObjectName(QStringLiteral("retry-design-export"));
    m_retry->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return m_retry;
}

QWidget* WorkspaceChatView::makeMessageList()
{
    auto* list = new QScrollArea(this);
    list->setObjectName(QStringLiteral("message-list"));
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown: a bar that comes and goes makes the list measure every
    // message at each width in between, a whole text layout each time.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(list);
    content->setAutoFillBackground(false);
    m_messages = new QVBoxLayout(content);
    m_messages->setContentsMargins(2, 0, 2, 0);
    m_messages->setSpacing(18);
    // The empty state stays in the layout even when hidden. renderMessages() looks up its index
    // and inserts the bubbles right after it, which puts them between it and the stretch.
    m_messages->addWidget(makeEmptyState(content));
    // The bottom anchor the list scrolls to.
    m_messages->addStretch(1);
    list->setWidget(content);
    list->viewport()->setAutoFillBackground(false);
    m_feed = new MessageFeed(list, this);
    connect(m_feed, &MessageFeed::refreshDue, this, &WorkspaceChatView::refresh);
    connect(m_feed, &MessageFeed::olderWanted, this, &WorkspaceChatView::showOlder);
    return list;
}

QWidget* WorkspaceChatView::makeEmptyState(QWidget* content)
{
    m_empty = new QWidget(content);
    m_empty->setObjectName(QStringLiteral("empty-state"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 38, 0, 38);
    empty->setSpacing(10);
    auto* emptyIcon = new QLabel(m_empty);
    emptyIcon->setPixmap(ThemeIcon::bundled(QStringLiteral("chat")).pixmap(29, 29));
    m_emptyTitle = new QLabel(m_empty);
    QFont big = m_emptyTitle->font();
    big.setPixelSize(26);
    big.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(big);
    m_emptyTitle->setWordWrap(true);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setWordWrap(true);
    ViewText::setColor(m_emptyText, secondary(this));
    empty->addWidget(emptyIcon);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    return m_empty;
}

QWidget* WorkspaceChatView::makeProgress()
{
    m_progress = new QWidget(this);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_progress);
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    m_progressText = new QLabel(m_progress);
    m_progressText->setObjectName(QStringLiteral("progress-text"));
    ViewText::setColor(m_progressText, secondary(this));
    progressRow->addWidget(spinner);
    progressRow->addWidget(m_progressText, 1);
    return m_progress;
}

QWidget* WorkspaceChatView::makeComposer()
{
    m_box = new ComposerBox(this);
    m_box->setObjectName(QStringLiteral("composer-box"));
    auto* box = new QVBoxLayout(m_box);
    box->setContentsMargins(12, 12, 12, 12);
    box->setSpacing(8);
    box->addWidget(makeChips());
    m_composer = new ChatComposer(m_box);
    m_composer->setFixedHeight(53);
    box->addWidget(m_composer);
    // Typing makes a round trip: the edited text becomes the session's draft, draftChanged leads
    // to render(), and renderComposer() hands the draft back to the composer along with the state
    // of the send button.
    connect(m_composer, &ChatComposer::textEdited, this,
            [this](const QString& text) { m_session->setDraft(text); });
    box->addLayout(makeComposerButtons());

    m_sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut works while focus is in this view or one of its children, such as the composer
    // or a picker, and not from elsewhere in the window.
    m_sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_sendShortcut, &QShortcut::activated, this, &WorkspaceChatView::send);
    return m_box;
}

QWidget* WorkspaceChatView::makeChips()
{
    m_chips = new ChipRow(m_box);
    m_chips->setObjectName(QStringLiteral("attachments"));
    m_chips->setFrameShape(QFrame::NoFrame);
    m_chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips->setWidgetResizable(true);
    auto* chips = new QWidget(m_chips);
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    // This stretch keeps the chips at the leading edge and must remain the last item:
    // renderAttachments() empties the row down to one item, which is this one.
    m_chipRow->addStretch(1);
    m_chips->setWidget(chips);
    m_chips->viewport()->setAutoFillBackground(false);
    m_chips->setFixedHeight(30);
    return m_chips;
}

QLayout* WorkspaceChatView::makeComposerButtons()
{
    auto* buttons = new QHBoxLayout;
    m_attach = new QToolButton(m_box);
    m_attach->setObjectName(QStringLiteral("attach-files"));
    m_attach->setAutoRaise(true);
    m_attach->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_attach->setIcon(ThemeIcon::named(QStringLiteral("mail-attachment"), QStringLiteral("attach")));
    connect(m_attach, &QToolButton::clicked, this, &WorkspaceChatView::attach);
    buttons->addWidget(m_attach);
    buttons->addStretch(1);
    m_stop = new QPushButton(m_box);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_session->stop();
        // The button goes away with the run; typing goes on in the composer.
        m_composer->setFocus();
    });
    buttons->addWidget(m_stop);
    m_send = new QPushButton(m_box);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setAutoDefault(false);
    m_send->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 5px; padding: 4px 14px; }"
        "QPushButton:disabled { background: palette(midlight); color: palette(mid); }"));
    // The send button is hidden once a run starts, and a hidden widget can't keep the focus, so it
    // is given to the composer explicitly.
    connect(m_send, &QPushButton::clicked, this, [this] {
        send();
        m_composer->setFocus();
    });
    buttons->addWidget(m_send);
    return buttons;
}

void WorkspaceChatView::followSession()
{
    // These signals change only the parts around the messages, so they call render() and leave the
    // bubbles alone. Changes to the chat or its reply go to m_feed below instead.
    for (auto signal : {&WorkspaceSession::draftChanged, &WorkspaceSession::activityChanged,
                        &WorkspaceSession::importingChanged, &WorkspaceSession::publishingArtifactsChanged,
                        &WorkspaceSession::issueChanged})
        connect(m_session, signal, this, &WorkspaceChatView::render);
    connect(m_session, &WorkspaceSession::chatChanged, this,
            [this] { m_feed->chatChanged(m_session->running()); });
    connect(m_session, &WorkspaceSession::replyChanged, m_feed, &MessageFeed::replyGrew);
    // At the start of a run the buttons and pickers must change at once. The end is handed to the
    // feed, whose refreshDue signal brings both render() and renderMessages().
    connect(m_session, &WorkspaceSession::runningChanged, this, [this] {
        if (m_session->running())
            render();
        else
            m_feed->runEnded();
    });
    // The current value is taken before connecting, so that the handler has something to compare
    // the first change with.
    m_pendingSetup = m_session->pendingSetup();
    connect(m_session, &WorkspaceSession::pendingSetupChanged, this, [this] {
        const auto parked = m_session->pendingSetup();
        // Only a newly parked request opens the settings; one that was parked
        // before this view existed, or its clearing, does not.
        if (parked && parked != m_pendingSetup)
            emit settingsRequested(std::nullopt);
        m_pendingSetup = parked;
    });
}

void WorkspaceChatView::refresh()
{
    render();
    renderMessages();
}

bool WorkspaceChatView::toolPresent() const
{
    const std::optional<QString> executable = m_session->chat().agent.executable();
    // An agent without a known executable and one whose file can't be executed are treated alike.
    // The answer isn't cached, so a tool installed later is noticed at the next rendering or send.
    return executable && QFileInfo(*executable).isExecutable();
}

void WorkspaceChatView::send()
{
    // Besides the button and the shortcut, the composer's callback leads here too, so the state is
    // tested again instead of relying on the controls being disabled.
    if (m_session->running() || m_session->importing())
        return;
    if (!toolPresent())
        return;
    // The session decides what the request becomes; the view does not wait.
    m_session->requestSend();
}

void WorkspaceChatView::retranslate()
{
    m_reviewButton->setText(tr2("Review artifacts", "Проверить артефакты"));
    m_filesButton->setText(tr2("Chat files", "Файлы чата"));
    m_agentLabel->setText(tr2("Agent", "Исполнитель"));
    m_roleLabel->setText(tr2("Role", "Роль"));
    // Only the item texts are replaced. Clearing and refilling the box would lose the current
    // index and the raw values that the lookups need.
    for (int i = 0; i < m_role->count(); ++i) {
        if (const auto persona = WorkspacePersona::fromRawValue(m_role->itemData(i).toString()))
            m_role->setItemText(i, persona->title());
    }
    m_emptyTitle->setText(tr2("What would you like to prepare?", "Что нужно подготовить?"));
    m_emptyText->setText(
        tr2("Describe what you need. You can attach files or refer to a source from a connected "
            "service.",
            "Опишите задачу. Можно приложить файлы или указать источник из подключённого "
            "сервиса."));
    m_attach->setText(tr2("Attach files", "Добавить файлы"));
    m_stop->setText(tr2("Stop", "Остановить"));
    m_send->setText(tr2("Send", "Отправить"));
    m_composer->retranslate();
    // Forgetting what was last rendered makes the comparisons in renderAttachments() and
    // renderRetry() fail, so chips and the retry button are built again with texts in the new
    // language. Without this their old captions and tooltips would stay.
    m_chipPaths.reset();
    m_retryStems.clear();
    render();
    // The bubbles need a call of their own, because setMessage() returns early for an unchanged
    // message and would leave the old author name. New bubbles, if there are any to build, come
    // from renderMessages() after that.
    for (const auto& [id, bubble] : std::as_const(m_bubbles))
        bubble->retranslate();
    renderMessages();
}

void WorkspaceChatView::render()
{
    // The tool is looked for once per rendering.
    const bool tool = toolPresent();
    renderHeader();
    renderToolWarning(tool);
    renderIssue();
    renderRetry();
    renderProgress();
    renderComposer(tool);
}

void WorkspaceChatView::renderHeader()
{
    const WorkspaceConversation& chat = m_session->chat();
    // Agent and role can't be changed during a run or while artifacts are being published. Copying
    // files doesn't lock them.
    const bool locked = m_session->running() || m_session->publishingArtifacts();
    m_title->setFullText(chat.displayTitle());
    m_filesButton->setToolTip(PlainText::toolTip(m_session->folder()));
    // If no item has this raw value, findData() gives -1 and the box shows no selection.
    m_agent->setCurrentIndex(m_agent->findData(chat.agent.rawValue()));
    m_role->setCurrentIndex(m_role->findData(chat.persona.rawValue()));
    m_agent->setEnabled(!locked);
    m_role->setEnabled(!locked);
}

void WorkspaceChatView::renderToolWarning(bool tool)
{
    m_warning->setVisible(!tool);
    if (!tool)
        m_warningText->setText(L10n::text(QStringLiteral("Install %1 CLI and sign in."),
                                          QStringLiteral("Установите %1 CLI и войдите в аккаунт."))
                                   .arg(m_session->chat().agent.title()));
}

void WorkspaceChatView::renderIssue()
{
    const QString issue = m_session->issue();
    m_issue->setText(issue);
    m_issueArea->setVisible(!issue.isEmpty());
}

void WorkspaceChatView::renderProgress()
{
    const bool running = m_session->running();
    const bool importing = m_session->importing();
    m_progress->setVisible(running || importing);
    // When a run and an import go on together, the import's text wins. When neither does, the old
    // text is kept in the hidden row.
    if (importing)
        m_progressText->setText(tr2("Copying files", "Копирование файлов"));
    else if (running)
        m_progressText->setText(m_session->activity().title());
}

void WorkspaceChatView::renderComposer(bool tool)
{
    const bool running = m_session->running();
    const bool importing = m_session->importing();
    renderAttachments();
    m_composer->update(m_session->draft(), true, [this] { send(); });
    m_attach->setEnabled(!running && !importing);
    m_stop->setVisible(running);
    m_send->setVisible(!running);
    // A draft of nothing but spaces or line breaks trims to an empty text and can't be sent,
    // though it stays in the session as typed.
    const bool sendable = !importing && tool && !m_session->draft().trimmed().isEmpty();
    m_send->setEnabled(sendable);
    // During a run the send button is hidden but the shortcut would still fire, hence the extra
    // condition here.
    m_sendShortcut->setEnabled(!running && sendable);
}

void WorkspaceChatView::renderRetry()
{
    // While the session is busy the list counts as empty, which hides the button and also empties
    // m_retryStems. When it is idle again, the stems differ from that empty list and the action is
    // built anew.
    const bool busy = m_session->running() || m_session->importing() || m_session->publishingArtifacts();
    const QList<DesignWork> designs = busy ? QList<DesignWork>() : m_session->retryableDesigns();
    m_retry->setVisible(!designs.isEmpty());
    QStringList stems;
    for (const DesignWork& design : designs)
        stems.append(design.stem);
    // The stems alone decide whether anything is rebuilt, so the frequent calls from render()
    // don't replace a menu the user may have open.
    if (stems == m_retryStems)
        return;
    m_retryStems = stems;
    m_retry->setText(tr2("Retry Figma export", "Повторить экспорт Figma"));
    // The menu may be the one whose item is being handled right now.
    if (QMenu* menu = m_retry->menu())
        menu->deleteLater();
    m_retry->setMenu(nullptr);
    // Drops the click handler of the previous rendering. Otherwise the handlers would add up, and
    // one click would retry the old design as well as the new one.
    m_retry->disconnect(this);
    const auto retry = [this](const QString& stem) { m_session->retryDesignExport(stem); };
    // A single design is retried by the click itself and named in the tooltip. With two or more,
    // the click opens a menu with one entry for each. With none the button is hidden and needs no
    // action.
    if (designs.size() == 1) {
        m_retry->setPopupMode(QToolButton::DelayedPopup);
        m_retry->setToolTip(PlainText::toolTip(designs.first().source()));
        connect(m_retry, &QToolButton::clicked, this, [retry, stem = designs.first().stem] { retry(stem); });
    } else if (designs.size() > 1) {
        m_retry->setToolTip(QString());
        m_retry->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(m_retry);
        // Each action captures its own copy of the stem, because the list of designs is local and
        // gone by the time an entry is chosen.
        for (const DesignWork& design : designs)
            menu->addAction(PlainText::label(design.stem + QStringLiteral(".fig")), this,
                            [retry, stem = design.stem] { retry(stem); });
        m_retry->setMenu(menu);
    }
}

void WorkspaceChatView::renderAttachments()
{
    const std::optional<QStringList>& pending = m_session->chat().pendingFiles;
    // No list and an empty list look the same to the user. The remembered m_chipPaths is an
    // optional for another reason: unset means nothing has been rendered yet, which differs from
    // an empty row.
    const QStringList paths = pending.value_or(QStringList());
    m_chips->setVisible(!paths.isEmpty());
    if (m_chipPaths && *m_chipPaths == paths)
        return;
    m_chipPaths = paths;
    // Takes items from the front until only the trailing stretch is left.
    while (m_chipRow->count() > 1) {
        QLayoutItem* item = m_chipRow->takeAt(0);
        // A chip's own remove button may be what got here, still inside its
        // click handler: the chip goes once that has returned.
        if (QWidget* chip = item->widget())
            Widgets::dispose(chip);
        // takeAt() passes ownership of the layout item to the caller, and deleting the item
        // doesn't delete the chip it refers to, so the two are released separately.
        delete item;
    }
    int at = 0;
    for (const QString& path : paths) {
        // The growing index keeps the order of the paths and stays ahead of the stretch: two files
        // go in at 0 and 1, and the stretch moves to 2.
        m_chipRow->insertWidget(
            at++, new Chip(
                      path, [this, path] { m_session->removeAttachment(path); }, m_chipRow->parentWidget()));
    }
}

QList<WorkspaceBubble*> WorkspaceChatView::bubbles() const
{
    // Holds just the messages that are built at present, in the order shown. Older ones outside
    // the window and those with an empty body are not among them.
    QList<WorkspaceBubble*> result;
    for (const auto& [id, bubble] : m_bubbles)
        result.append(bubble);
    return result;
}

void WorkspaceChatView::renderMessages()
{
    const QList<WorkspaceMessage>& messages = m_session->chat().messages;
    // This goes by all messages, while the loop below leaves out those with an empty body. A chat
    // whose only message is still empty thus shows neither the empty state nor a bubble.
    m_empty->setVisible(messages.isEmpty());

    // The pointers refer to the session's own list and are used only within this call. They would
    // dangle if that list were changed in the meantime.
    QList<const WorkspaceMessage*> shown;
    for (const WorkspaceMessage& message : messages) {
        if (!message.body.isEmpty())
            shown.append(&message);
    }
    // Only the latest messages are built at first; older ones as the list
    // is scrolled up to them, so a long chat costs what is near the view.
    if (!m_windowed) {
        m_windowed = true;
        // m_older counts the shown messages left out at the front. If batchSize were 20, a chat of
        // 50 would start with 30 left out, and one of 12 with none. This is set once, so later
        // messages extend the window instead of shifting it.
        m_older = qMax<qsizetype>(0, shown.size() - batchSize);
    }
    // The chat may have become shorter since the last rendering, so the count is kept within the
    // list before mid() uses it.
    m_older = qBound<qsizetype>(0, m_older, shown.size());
    const QList<const WorkspaceMessage*> built = shown.mid(m_older);

    // Same ids in the same order mean the widgets can stay where they are and only their contents
    // are updated. This is the usual case while a reply grows.
    bool same = built.size() == m_bubbles.size();
    for (qsizetype i = 0; same && i < built.size(); ++i)
        same = built[i]->id == m_bubbles[i].first;
    const auto streaming = [this](const WorkspaceMessage& message) {
        // The id alone isn't enough: once the run has ended, the message must count as settled so
        // that its bubble can look for the files it names.
        return m_feed->streamed() == message.id && m_session->running();
    };
    if (same) {
        for (qsizetype i = 0; i < built.size(); ++i) {
            WorkspaceBubble* bubble = m_bubbles[i].second;
            bubble->setMessage(*built[i], streaming(*built[i]));
            // Each setMessage() shows one step, so a bubble that is still behind needs another
            // frame, or its text would stop partway.
            if (bubble->catchingUp())
                m_feed->requestFrame();
        }
    } else {
        // The bubbles are taken out of the layout but not destroyed, so messages that remain in
        // the window keep their widget, with its visible text and selection state, and are only
        // put back in a new place.
        QHash<QUuid, WorkspaceBubble*> existing;
        for (const auto& [id, bubble] : std::as_const(m_bubbles)) {
            m_messages->removeWidget(bubble);
            existing.insert(id, bubble);
        }
        m_bubbles.clear();
        // Positions are counted from the empty state, which is hidden but still occupies an index.
        // With it at 0, the first bubble goes to 1 and the second to 2.
        const int first = m_messages->indexOf(m_empty) + 1;
        for (const WorkspaceMessage* message : built) {
            WorkspaceBubble* bubble = existing.take(message->id);
            if (!bubble) {
                // A streaming reply starts empty and grows a step at a time.
                WorkspaceMessage start = *message;
                // The body is cleared only in the copy used for construction. The setMessage()
                // call below then passes the full body, which the bubble sees as a change and
                // begins to reveal.
                if (streaming(*message))
                    start.body.clear();
                bubble = new WorkspaceBubble(start, m_session->folder(), m_session->projectFolder(),
                                             m_messages->parentWidget());
                connect(bubble, &WorkspaceBubble::settingsFileRequested, this,
                        [this](const QString& file) { emit settingsRequested(file); });
            }
            bubble->setMessage(*message, streaming(*message));
            if (bubble->catchingUp())
                m_feed->requestFrame();
            // The size of m_bubbles is the number already placed, so it must be read before the
            // append below.
            m_messages->insertWidget(first + int(m_bubbles.size()), bubble);
            m_bubbles.append({message->id, bubble});
        }
        // take() has removed every bubble in use from the hash, so what remains belongs to
        // messages no longer in the window.
        qDeleteAll(existing);
    }

    // The feed gets the last message of the chat even if its body is empty and it has no bubble.
    // Only a chat without messages passes no value.
    m_feed->showLatest(messages.isEmpty() ? std::nullopt : std::optional<QString>(messages.last().body));
}

void WorkspaceChatView::showOlder()
{
    // Nothing is added once the first shown message is built, or while the feed follows the latest
    // message.
    if (m_older == 0 || m_feed->following())
        return;
    // The list grows above the visible part, so the rebuilding runs inside keepPlace(), which
    // receives it as a callback. If batchSize were 20, a count of 30 would go to 10 and then to 0,
    // where the lower bound stops it.
    m_feed->keepPlace([this] {
        m_older = qMax<qsizetype>(0, m_older - batchSize);
        renderMessages();
    });
}

void WorkspaceChatView::attach()
{
    AttachmentPicker::attach(*m_session, window());
}
