/*
 * Shows the connections page: a card that picks and signs in the agent for new chats, and a grid
 * with one card per source service. The view builds its widgets once without most of their texts,
 * fills them in retranslate(), and then follows three model signals, each with its own render
 * method. Cards read their state when they are made, so the grid is rebuilt whole instead of being
 * updated. A card's button leads through editRequested to a credential sheet, whose results go
 * back to the model. A new notice also scrolls the connectors header into view and pins it there.
 */
#include "screens/view/ConnectionsView.h"

#include "screens/ConnectionsModel.h"
#include "screens/view/CredentialSheet.h"
#include "screens/view/NoticeView.h"
#include "ui/AdaptiveGrid.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ViewText::tr2;

// Yields just the colour, for tinting icons as well as for label text.
QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// The plain format makes angle brackets in a status or name appear as typed; left to itself,
// QLabel guesses and may treat such text as markup.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The connector's symbol: a theme icon, else the bundled document mark.
QIcon symbolOf(SourceService service)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // service added later. A value outside the list falls through to the null icon at the end.
    switch (service) {
    case SourceService::Confluence:
        return ThemeIcon::named(QStringLiteral("accessories-dictionary-symbolic"),
                                QStringLiteral("document"));
    case SourceService::Asana:
        return ThemeIcon::named(QStringLiteral("view-list-bullet-symbolic"), QStringLiteral("document"));
    case SourceService::Jira:
        return ThemeIcon::named(QStringLiteral("view-app-grid-symbolic"), QStringLiteral("document"));
    case SourceService::Gitlab:
    case SourceService::Mermaid:
        return ThemeIcon::named(QStringLiteral("network-workgroup-symbolic"), QStringLiteral("connections"));
    case SourceService::Github:
        return ThemeIcon::named(QStringLiteral("text-x-script-symbolic"), QStringLiteral("document"));
    case SourceService::Trello:
        return ThemeIcon::named(QStringLiteral("view-columns-symbolic"), QStringLiteral("document"));
    case SourceService::Figma:
        return ThemeIcon::named(QStringLiteral("edit-copy-symbolic"), QStringLiteral("document"));
    }
    return {};
}

QIcon checkmark(const QWidget* widget)
{
    // The second argument is used when the icon theme has no such name, so the mark does not
    // depend on the desktop's theme.
    return QIcon::fromTheme(QStringLiteral("emblem-ok-symbolic"),
                            widget->style()->standardIcon(QStyle::SP_DialogApplyButton));
}

// The agent's id is stored twice: in the object name and in the "agent" property, which the button
// group's click handler in build() reads back to tell the model. The visible text is set by the
// caller.
QToolButton* segment(const QString& value, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("agent-") + value);
    button->setCheckable(true);
    button->setProperty("agent", value);
    button->setCursor(Qt::PointingHandCursor);
    const QColor accent = parent->palette().color(QPalette::Highlight);
    const QColor line = parent->palette().color(QPalette::Mid);
    // Each arg() replaces the lowest-numbered marker left, everywhere it occurs, so the calls must
    // stay in the order red, green, blue, border, although %4 stands first in the text. The alpha
    // is out of 255: 60 tints a checked segment by about 24 percent, 20 a hovered one by about 8.
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %4; padding: 4px 14px; }"
                                         "QToolButton:checked { background: rgba(%1, %2, %3, 60); }"
                                         "QToolButton:hover:!checked { background: rgba(%1, %2, %3, 20); }")
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue())
                              .arg(line.name()));
    return button;
}

} // namespace

// The connected state is read once, here, and decides both the mark and the button's wording.
// Apart from the Mermaid switch nothing in the card follows the model, so a change shows after the
// view has replaced the card.
ConnectorCard::ConnectorCard(SourceService service, ConnectionsModel* model, QWidget* parent)
    : QWidget(parent), m_service(service)
{
    const QString id = SourceServices::id(service);
    const QString name = SourceServices::name(service);
    setObjectName(QStringLiteral("connector-") + id);
    setMinimumHeight(80);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto* symbol = new QLabel(this);
    symbol->setFixedWidth(26);
    symbol->setAlignment(Qt::AlignCenter);
    // The device pixel ratio is passed along so that the 20-pixel symbol stays sharp on scaled
    // displays.
    symbol->setPixmap(ThemeIcon::tinted(symbolOf(service), secondary(this), 20, devicePixelRatioF()));
    row->addWidget(symbol);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = plainLabel(this);
    title->setObjectName(QStringLiteral("connector-name"));
    TextStyles::apply(title, TextStyle::Headline);
    title->setText(name);
    auto* detail = plainLabel(this);
    detail->setObjectName(QStringLiteral("connector-detail"));
    TextStyles::apply(detail, TextStyle::Callout);
    ViewText::setColor(detail, secondary(this));
    detail->setText(SourceServices::detail(service));
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(detail);

    m_connected = new QWidget(this);
    m_connected->setObjectName(QStringLiteral("connector-connected"));
    auto* connected = new QHBoxLayout(m_connected);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(4);
    auto* mark = new QLabel(m_connected);
    auto* label = plainLabel(m_connected);
    TextStyles::apply(label, TextStyle::Caption);
    label->setText(tr2("Connected", "Подключено"));
    // The mark is as tall as a line of the caption beside it, so it grows with the font.
    const int size = QFontMetrics(label->font()).height();
    mark->setPixmap(
        ThemeIcon::tinted(checkmark(this), palette().color(QPalette::WindowText), size, devicePixelRatioF()));
    connected->addWidget(mark);
    connected->addWidget(label);
    connected->addStretch(1);
    texts->addWidget(m_connected);
    m_connected->setVisible(ConnectionsModel::showsConnected(service));
    texts->addStretch(1);
    row->addLayout(texts, 1);

    // Mermaid is turned on and off by a switch and has no sheet, so this card never emits
    // editRequested.
    if (service == SourceService::Mermaid) {
        auto* toggle = new QCheckBox(this);
        toggle->setObjectName(QStringLiteral("mermaid-switch"));
        toggle->setAccessibleName(tr2("Enable Mermaid", "Включить Mermaid"));
        toggle->setToolTip(toggle->accessibleName());
        toggle->setChecked(model->mermaidEnabled());
        connect(toggle, &QCheckBox::toggled, model, &ConnectionsModel::setMermaidEnabled);
        connect(model, &ConnectionsModel::mermaidChanged, toggle, [toggle, model] {
            // Without the blocker, a change coming from the model would flip the box, emit toggled
            // and be written straight back to the model.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(model->mermaidEnabled());
        });
        m_control = toggle;
    } else {
        const bool enabled = ConnectionsModel::showsConnected(service);
        auto* button =
            new QPushButton(enabled ? tr2("Manage", "Настроить") : tr2("Connect", "Подключить"), this);
        button->setObjectName(QStringLiteral("connector-button"));
        button->setAccessibleName(enabled ? tr2("Manage %1", "Настроить %1").arg(name)
                                          : tr2("Connect %1", "Подключить %1").arg(name));
        // The card only reports the wish to edit; the view opens the sheet, which lets it keep to
        // one at a time.
        connect(button, &QPushButton::clicked, this, [this] { emit editRequested(m_service); });
        m_control = button;
    }
    row->addWidget(m_control);
}

bool ConnectorCard::showsConnected() const
{
    // isHidden() asks about the row's own flag. isVisible() would also be false while the page or
    // any other ancestor is not on screen, and would report a connected service as not connected.
    return !m_connected->isHidden();
}

void ConnectorCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint wash of the text colour works on light and dark themes alike. Black text on a white
    // page gives a grey of about 242, since 255 × 0.95 is 242.25, while light text brightens a
    // dark page.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
}

// The model made here has no parent yet; the other constructor adopts it.
ConnectionsView::ConnectionsView(QWidget* parent) : ConnectionsView(new ConnectionsModel, parent) {}

ConnectionsView::ConnectionsView(ConnectionsModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    // The view takes ownership of the model, also of one passed in by the caller, who must not
    // delete it or keep it past the view's life.
    m_model->setParent(this);
    setObjectName(QStringLiteral("connections"));
    build();
    connect(m_model, &ConnectionsModel::agentChanged, this, &ConnectionsView::renderAgent);
    connect(m_model, &ConnectionsModel::noticeChanged, this, &ConnectionsView::renderNotice);
    connect(m_model, &ConnectionsModel::generationChanged, this, &ConnectionsView::renderGrid);
    // Coming back to the application is reported to the model, since the user may have done
    // something elsewhere in the meantime. Other state changes are ignored.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_model->applicationActivated();
    });
    // Fills the texts and draws the agent card and the grid for the first time. The model starts
    // after that, with the signals connected, so nothing it emits from start() is missed.
    retranslate();
    m_model->start();
}

void ConnectionsView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("connections-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    m_page = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(m_page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(m_page);
    // The limit is 864 pixels: 800 for the content and a 32-pixel margin on each side. On a wider
    // page the rest falls to the two spacers, which keeps the column in the middle.
    column->setMaximumWidth(800 + 2 * 32);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(20);

    m_title = plainLabel(column);
    m_title->setObjectName(QStringLiteral("connections-title"));
    TextStyles::apply(m_title, TextStyle::LargeTitle, true);
    stack->addWidget(m_title);

    m_agentCard = new QGroupBox(column);
    m_agentCard->setObjectName(QStringLiteral("agent-card"));
    auto* card = new QVBoxLayout(m_agentCard);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(12);
    m_agentHeadline = plainLabel(m_agentCard);
    TextStyles::apply(m_agentHeadline, TextStyle::Headline);
    card->addWidget(m_agentHeadline);
    m_picker = new QWidget(m_agentCard);
    m_picker->setObjectName(QStringLiteral("agent-picker"));
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default, so checking one agent unchecks the other.
    m_agents = new QButtonGroup(m_picker);
    m_codex = segment(QStringLiteral("codex"), m_picker);
    m_codex->setText(QStringLiteral("Codex"));
    m_claude = segment(QStringLiteral("claude"), m_picker);
    m_claude->setText(QStringLiteral("Claude Code"));
    for (QToolButton* button : {m_codex, m_claude}) {
        m_agents->addButton(button);
        segments->addWidget(button);
    }
    // buttonClicked fires for clicks and not for setChecked(), so renderAgent() can set the
    // segments without sending the choice back to the model.
    connect(m_agents, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { m_model->setAgent(button->property("agent").toString()); });
    card->addWidget(m_picker, 0, Qt::AlignLeft);

    m_agentRow = new QWidget(m_agentCard);
    auto* row = new QHBoxLayout(m_agentRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_signButton = new QPushButton(m_agentRow);
    m_signButton->setObjectName(QStringLiteral("agent-sign"));
    // One button serves both directions. The action is asked for at the moment of the click, so
    // the model's present state decides and not the label; with no action the click does nothing.
    connect(m_signButton, &QPushButton::clicked, this, [this] {
        if (m_model->action() == ConnectionsModel::Action::SignOut)
            m_model->signOut();
        else if (m_model->action() == ConnectionsModel::Action::SignIn)
            m_model->login();
    });
    m_check = new QPushButton(m_agentRow);
    m_check->setObjectName(QStringLiteral("agent-check"));
    connect(m_check, &QPushButton::clicked, m_model, &ConnectionsModel::checkAgain);
    m_progress = new QProgressBar(m_agentRow);
    m_progress->setObjectName(QStringLiteral("agent-progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 8);
    row->addWidget(m_signButton);
    row->addWidget(m_check);
    row->addWidget(m_progress);
    row->addStretch(1);
    card->addWidget(m_agentRow);
    m_status = plainLabel(m_agentCard);
    m_status->setObjectName(QStringLiteral("agent-status"));
    TextStyles::apply(m_status, TextStyle::Callout);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    card->addWidget(m_status);
    stack->addWidget(m_agentCard);

    m_header = new QWidget(column);
    m_header->setObjectName(QStringLiteral("connectors"));
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_connectorsTitle = plainLabel(m_header);
    TextStyles::apply(m_connectorsTitle, TextStyle::Title2, true);
    m_connectorsHint = plainLabel(m_header);
    ViewText::setColor(m_connectorsHint, secondary(this));
    header->addWidget(m_connectorsTitle);
    header->addWidget(m_connectorsHint);
    stack->addWidget(m_header);

    // An empty layout that keeps the place for the notice between the header and the grid.
    // renderNotice() puts the banner in it.
    m_noticeSlot = new QVBoxLayout;
    m_noticeSlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_noticeSlot);

    m_grid = new QWidget(column);
    m_grid->setObjectName(QStringLiteral("connector-grid"));
    // Passing the widget installs the grid as its layout, which also owns it from then on.
    // renderGrid() fetches it back through layout() and casts it to this type, so the two places
    // have to agree.
    new AdaptiveGrid(300, 12, m_grid);
    stack->addWidget(m_grid);
    stack->addStretch(1);

    m_scroll->setWidget(m_page);
    // The grid can still grow after a new notice has scrolled the header to
    // the top; it stays there until the user scrolls.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_headerPinned)
            scrollToConnectors();
    });
    // actionTriggered comes from scrolling by the user and not from setValue(), so the view's own
    // scrolling does not release the pin.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_headerPinned = false; });
}

void ConnectionsView::retranslate()
{
    m_title->setText(tr2("Connections", "Подключения"));
    m_agentHeadline->setText(tr2("Agent for new chats", "Агент для новых чатов"));
    m_picker->setAccessibleName(tr2("Agent", "Агент"));
    m_check->setText(tr2("Check sign-in", "Проверить вход"));
    m_connectorsTitle->setText(tr2("Connectors", "Коннекторы"));
    m_connectorsHint->setText(tr2("Choose the sources and tools your chat agent can use.",
                                  "Выберите источники и инструменты, доступные агенту в чате."));
    // Button labels, the status and the cards depend on state as well as language, so they are set
    // by the render methods. Rebuilding the grid gives the cards their texts anew.
    renderAgent();
    renderGrid();
}

void ConnectionsView::renderAgent()
{
    const QString agent = m_model->agent();
    // An exclusive group refuses to uncheck its checked button. Going from codex to claude, the
    // first call is ignored and the second checks claude, which unchecks codex; in the other
    // direction the first call does both.
    m_codex->setChecked(agent == u"codex");
    m_claude->setChecked(agent == u"claude");
    // While a sign-out runs, the agent can be neither switched nor signed in again. The progress
    // bar is shown for it too, just as for a check.
    const bool frozen = m_model->signOutInProgress();
    m_picker->setEnabled(!frozen);
    m_agentRow->setEnabled(!frozen);
    const ConnectionsModel::Action action = m_model->action();
    m_signButton->setVisible(action != ConnectionsModel::Action::None);
    if (action == ConnectionsModel::Action::SignOut) {
        m_signButton->setText(tr2("Sign out", "Выйти"));
        m_signButton->setEnabled(true);
    } else {
        m_signButton->setText(tr2("Sign in", "Войти"));
        m_signButton->setEnabled(m_model->signInEnabled());
    }
    m_check->setEnabled(m_model->checkEnabled());
    m_progress->setVisible(m_model->checking() || frozen);
    m_status->setVisible(m_model->statusShown());
    m_status->setText(m_model->status());
}

void ConnectionsView::renderNotice()
{
    const std::optional<ConnectionNotice> notice = m_model->notice();
    if (!notice) {
        // Deleting is fine when no banner is up. The remembered id is dropped along with it, so a
        // later notice is shown even if it carries the same id.
        delete m_notice;
        m_shownNotice.reset();
        return;
    }
    // A repeated signal for the notice already shown must not rebuild the banner, which would
    // raise the alert again and pull the page back to the header.
    if (m_shownNotice == notice->id)
        return;
    delete m_notice;
    m_shownNotice = notice->id;
    m_notice = new NoticeView(
        *notice, [this] { m_model->closeNotice(); }, m_grid->parentWidget());
    m_noticeSlot->addWidget(m_notice);
    // Qt 6.4 has no announcement: an alert on the banner, named by its text.
    QAccessibleEvent alert(m_notice.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // Once laid out, the header goes to the top with the banner under it.
    m_headerPinned = true;
    // Runs once control is back in the event loop, after the current signal has been dealt with.
    QTimer::singleShot(0, this, &ConnectionsView::scrollToConnectors);
}

void ConnectionsView::scrollToConnectors()
{
    // Pending layout changes are applied first, because the header's position is read right after.
    // The bar limits the value to its range: with the header at 400 and a maximum of 250 it stops
    // at 250, and the rangeChanged handler tries again once the page has grown.
    m_page->layout()->activate();
    m_scroll->verticalScrollBar()->setValue(m_header->mapTo(m_page, QPoint()).y());
}

void ConnectionsView::renderGrid()
{
    auto* grid = static_cast<AdaptiveGrid*>(m_grid->layout());
    // The cards are deleted at once and leave the layout as they go, and the list is cleared
    // before new ones are added, so it never holds dead pointers past this method.
    qDeleteAll(m_cards);
    m_cards.clear();
    for (const SourceService service : SourceServices::allCases) {
        auto* card = new ConnectorCard(service, m_model, m_grid);
        connect(card, &ConnectorCard::editRequested, this, &ConnectionsView::openSheet);
        grid->addWidget(card);
        m_cards.append(card);
    }
}

CredentialSheet* ConnectionsView::sheet() const
{
    return m_sheet;
}

NoticeView* ConnectionsView::noticeView() const
{
    return m_notice;
}

// Null if the service has no card. The pointer holds only until the next renderGrid(), which
// replaces every card.
ConnectorCard* ConnectionsView::card(SourceService service) const
{
    for (ConnectorCard* each : m_cards) {
        if (each->service() == service)
            return each;
    }
    return nullptr;
}

void ConnectionsView::openSheet(SourceService service)
{
    // A request made while a sheet is up is dropped, so the one standing keeps its input. Mermaid
    // is refused here as well, whatever the caller.
    if (m_sheet || service == SourceService::Mermaid)
        return;
    m_sheet = new CredentialSheet(service, this);
    connect(m_sheet, &CredentialSheet::connected, m_model, &ConnectionsModel::report);
    // Runs for acceptance and cancelling alike. The sheet is still emitting this signal, so its
    // deletion is left to the event loop, and the model is told in either case.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_sheet->deleteLater();
        m_model->sheetClosed();
    });
    // open() returns at once and does not wait for an answer, which is why the results arrive
    // through the connections made above.
    m_sheet->open();
}
