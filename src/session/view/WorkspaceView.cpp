/*
 * Builds the chats pane from a library object: a fixed-width sidebar with a project menu and a
 * list of chat rows, and beside it the view of the chosen chat. Clicks are passed to the library,
 * and the widgets change when its signals call the render methods, which read the state again and
 * compare it with what is on screen. Rows and the chat view are kept while their session stays the
 * same, so a refresh does not rebuild them. Both hold plain session pointers that they do not own.
 * The selection kept by the library is the authority, and the checked state of a row merely
 * follows it.
 */
#include "session/view/WorkspaceView.h"

#include "foundation/InterfaceLanguage.h"
#include "foundation/L10n.h"
#include "session/view/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"
#include "ui/ElidedLabel.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"
#include "session/WorkspaceLibrary.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ViewText::tr2;

// The sidebar's own background, a light veil over the window's.
class Sidebar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The colour is read from the palette at each paint, so a palette change needs no extra
    // handling. At an alpha of 0.55 the remaining 45 percent of the result comes from the window
    // behind.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.55);
        painter.fillRect(rect(), fill);
    }
};

// The text as wrapped at the width, cut after its second line with an ellipsis.
QString atMostTwoLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> lines;
    // A line has no extent until its width is set, so the width must come before its start and
    // length are read. createLine() returns an invalid line once the text is used up, which ends
    // the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (lines.size() <= 1)
        return text;
    const QFontMetrics metrics(font);
    const QString first = text.mid(lines[0].first, lines[0].second).trimmed();
    // Takes everything from the start of the second line to the end of the text, not the second
    // line alone. For a text that wraps to four lines, this holds lines two to four, and the
    // elision below cuts them to one line's width. With exactly two lines it already fits and is
    // used whole.
    const QString rest = text.mid(lines[1].first).trimmed();
    if (lines.size() == 2)
        return first + QLatin1Char('\n') + rest;
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

} // namespace

// --- WorkspaceChatRow -------------------------------------------------------

WorkspaceChatRow::WorkspaceChatRow(WorkspaceSession* session, QWidget* parent)
    : QAbstractButton(parent), m_session(session), m_title(new QLabel(this)),
      m_spinner(new QProgressBar(this)), m_detail(new QLabel(this))
{
    // Being checkable, the button flips its own checked state on a click before the library has
    // been asked. Rows do not exclude one another by themselves; setSelected() puts the state
    // right from the library's selection.
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 8, 9, 8);
    layout->setSpacing(4);
    // The lines are broken here, at most two of them.
    m_title->setWordWrap(false);
    m_title->setTextFormat(Qt::PlainText);
    // Without word wrap the label would ask for the full width of its text. Ignoring that wish
    // lets the layout give it the row's width, which render() then wraps to.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Clicks and hovering over the labels and the progress bar must reach the row itself, which is
    // the button.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title);
    auto* second = new QHBoxLayout;
    second->setSpacing(5);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(20, 6);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    second->addWidget(m_spinner);
    QFont caption = m_detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_detail->setFont(caption);
    ViewText::setColor(m_detail, palette().color(QPalette::PlaceholderText));
    m_detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_detail->setObjectName(QStringLiteral("chat-row-detail"));
    second->addWidget(m_detail, 1);
    layout->addLayout(second);
    for (auto signal : {&WorkspaceSession::chatChanged, &WorkspaceSession::runningChanged})
        connect(m_session, signal, this, &WorkspaceChatRow::render);
    render();
}

// The font weight is tested as well as the checked state because a click has already flipped the
// latter. Clicking an unselected row leaves it checked but in normal weight, so the first test
// sees no difference and the second one still makes the title bold. The title is rendered again
// since heavier letters may break at other places.
void WorkspaceChatRow::setSelected(bool selected)
{
    if (selected != isChecked() || m_title->font().weight() != (selected ? QFont::DemiBold : QFont::Normal)) {
        setChecked(selected);
        QFont font = m_title->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        m_title->setFont(font);
        render();
    }
    update();
}

QString WorkspaceChatRow::titleText() const
{
    return m_session->chat().displayTitle();
}

QString WorkspaceChatRow::detailText() const
{
    const WorkspaceConversation& chat = m_session->chat();
    const InterfaceLanguage language = L10n::language();
    // The day is taken in local time, so a chat created at 23:30 UTC carries the next day's date
    // in a zone three hours ahead.
    const QDate day = chat.created.toLocalTime().date();
    const QString date = InterfaceLanguages::locale(language).toString(
        day, language == InterfaceLanguage::Russian ? QStringLiteral("d MMM yyyy")
                                                    : QStringLiteral("MMM d, yyyy"));
    return chat.agent.title() + QStringLiteral(" \u00B7 ") + date;
}

void WorkspaceChatRow::render()
{
    const QString title = titleText();
    setAccessibleName(title);
    // The width is that of the title label at this moment. In a row of 170 pixels with side
    // margins of 9 it is 152. The minimum of 40 keeps the wrapping usable while the label has not
    // been laid out or is very narrow.
    const QString shown = atMostTwoLines(title, m_title->font(), qMax(40, m_title->contentsRect().width()));
    m_title->setText(shown);
    m_title->setToolTip(PlainText::toolTip(title));
    m_spinner->setVisible(m_session->running());
    m_detail->setText(detailText());
    // One or two title lines give different heights, so the surrounding layout has to ask for the
    // size hint again.
    updateGeometry();
}

// The width is a constant equal to the sidebar's 194 less its two margins of 12, so the title
// never influences it. Only the height follows the content, and the fixed vertical policy makes
// the list use exactly that height. This also lets resizeEvent() render again without the text
// driving the width in turn.
QSize WorkspaceChatRow::sizeHint() const
{
    return QSize(170, layout()->sizeHint().height());
}

void WorkspaceChatRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    render();
}

// Draws only the rounded highlight; the labels are child widgets and paint themselves. A checked
// row gets the stronger tint whether or not the pointer is over it.
void WorkspaceChatRow::paintEvent(QPaintEvent*)
{
    if (!isChecked() && !underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(isChecked() ? 0.14 : 0.06);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, fill);
}

// --- ProjectEditor ----------------------------------------------------------

ProjectEditor::ProjectEditor(Mode mode, const QString& name, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_field(new QLineEdit(this)), m_confirm(new QPushButton(this))
{
    setObjectName(QStringLiteral("project-editor"));
    const bool create = mode == Mode::Create;
    setWindowTitle(create ? tr2("New project", "Новый проект")
                          : tr2("Rename project", "Переименовать проект"));
    setFixedWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(windowTitle(), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.55);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    m_field->setObjectName(QStringLiteral("project-name"));
    m_field->setPlaceholderText(tr2("Project name", "Название проекта"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setText(name);
    layout->addWidget(m_field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(tr2("Cancel", "Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, so Cancel would become the default button on
    // taking the focus. Turning this off leaves Return to the confirm button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setText(create ? tr2("Create", "Создать") : tr2("Save", "Сохранить"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_confirm);
    layout->addLayout(row);
    // A name of spaces alone counts as empty and keeps the confirm button disabled, which also
    // stops Return from accepting the dialog. The check is run once by hand because the initial
    // text was set before the signal was connected.
    const auto check = [this] { m_confirm->setEnabled(!m_field->text().trimmed().isEmpty()); };
    connect(m_field, &QLineEdit::textChanged, this, check);
    check();
}

// Returns the text as typed. The trimming in the constructor serves only the emptiness test, so
// surrounding spaces are still present here.
QString ProjectEditor::name() const
{
    return m_field->text();
}

// --- WorkspaceView ----------------------------------------------------------

WorkspaceView::WorkspaceView(WorkspaceLibrary* library, QWidget* parent) : QWidget(parent), m_library(library)
{
    setObjectName(QStringLiteral("workspace-view"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new Sidebar(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(194);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(12, 20, 12, 0);
    side->setSpacing(14);

    m_projectButton = new QToolButton(sidebar);
    m_projectButton->setObjectName(QStringLiteral("project-picker"));
    m_projectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_projectButton->setIcon(ThemeIcon::named(QStringLiteral("folder"), QStringLiteral("folder")));
    m_projectButton->setPopupMode(QToolButton::InstantPopup);
    m_projectButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_projectButton->setStyleSheet(QStringLiteral(
        "QToolButton { text-align: left; padding: 4px 18px 4px 6px; border: 1px solid palette(mid);"
        " border-radius: 5px; background: palette(base); }"
        "QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center;"
        " right: 5px; }"));
    m_projectMenu = new QMenu(m_projectButton);
    m_projectMenu->setObjectName(QStringLiteral("project-menu"));
    m_projectButton->setMenu(m_projectMenu);
    // The menu is filled again just before it opens, in addition to the refresh in render(), so
    // its entries and check mark match the library at that moment.
    connect(m_projectMenu, &QMenu::aboutToShow, this, &WorkspaceView::renderProjects);
    side->addWidget(m_projectButton);

    m_settingsButton = new QToolButton(sidebar);
    m_settingsButton->setObjectName(QStringLiteral("project-settings"));
    m_settingsButton->setAutoRaise(true);
    m_settingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_settingsButton->setIcon(
        ThemeIcon::named(QStringLiteral("preferences-system"), QStringLiteral("settings")));
    m_settingsButton->setCursor(Qt::PointingHandCursor);
    m_settingsButton->setStyleSheet(QStringLiteral("QToolButton { color: palette(link); border: none; }"
                                                   "QToolButton:disabled { color: palette(mid); }"));
    // The project is looked up at the time of the click, since the selection may have changed
    // since the button was made. The empty second argument means that no particular setup file is
    // asked for.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        if (const auto project = m_library->selectedProject())
            emit dashboardRequested(project->folder(m_library->base()), std::nullopt);
    });
    side->addWidget(m_settingsButton);
    side->addWidget(Hairline::make(QFrame::HLine, sidebar));

    m_chatsHeading = new QLabel(sidebar);
    QFont headline = m_chatsHeading->font();
    headline.setBold(true);
    m_chatsHeading->setFont(headline);
    side->addWidget(m_chatsHeading);

    m_newChat = new QPushButton(sidebar);
    m_newChat->setObjectName(QStringLiteral("new-chat"));
    m_newChat->setIcon(ThemeIcon::named(QStringLiteral("document-new"), QStringLiteral("new-chat")));
    m_newChat->setMinimumHeight(30);
    m_newChat->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 5px 9px; }"));
    connect(m_newChat, &QPushButton::clicked, this, [this] { m_library->create(); });
    side->addWidget(m_newChat);

    auto* scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("chat-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    m_chatList = new QVBoxLayout(list);
    m_chatList->setContentsMargins(0, 0, 0, 0);
    m_chatList->setSpacing(4);
    // This stretch must stay the last item. It pushes the rows to the top, and renderChats()
    // inserts them at indexes counted from zero, ahead of it.
    m_chatList->addStretch(1);
    scroll->setWidget(list);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    side->addWidget(scroll, 1);
    row->addWidget(sidebar);

    row->addWidget(Hairline::make(QFrame::VLine, this));

    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("detail"));
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(22, 18, 22, 18);
    m_detail->setSpacing(8);
    m_issue = new QLabel(detail);
    m_issue->setObjectName(QStringLiteral("library-issue"));
    m_issue->setWordWrap(true);
    m_issue->setTextFormat(Qt::PlainText);
    ViewText::setColor(m_issue, palette().color(QPalette::PlaceholderText));
    m_detail->addWidget(m_issue);
    // Holds the place of the chat view while no chat is chosen.
    m_detail->addStretch(1);
    row->addWidget(detail, 1);

    for (auto signal : {&WorkspaceLibrary::projectsChanged, &WorkspaceLibrary::selectedProjectIDChanged,
                        &WorkspaceLibrary::issueChanged})
        connect(m_library, signal, this, &WorkspaceView::render);
    // A change in the set of chats can also add or remove the chosen one, so the detail pane is
    // checked together with the list. Neither signal touches the project button or the issue line,
    // which render() handles.
    connect(m_library, &WorkspaceLibrary::chatsChanged, this, [this] {
        renderChats();
        renderDetail();
    });
    connect(m_library, &WorkspaceLibrary::selectionChanged, this, [this] {
        renderChats();
        renderDetail();
    });
    // At quit every chat's work ends, whichever project it belongs to.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WorkspaceView::stopAll);
    // Sets the fixed texts and, through render(), fills the menu, the rows and the detail pane for
    // the first time. It has to come last because it uses the widgets made above.
    retranslate();
}

WorkspaceChatView* WorkspaceView::chatView() const
{
    return m_chatView;
}

ProjectEditor* WorkspaceView::projectEditor() const
{
    return m_editor;
}

// Goes over chats() rather than visibleChats(), the narrower call that feeds the list.
void WorkspaceView::stopAll()
{
    for (WorkspaceSession* session : m_library->chats())
        session->stop();
}

void WorkspaceView::retranslate()
{
    m_projectButton->setAccessibleName(tr2("Project", "Проект"));
    m_settingsButton->setText(tr2("Project settings", "Настройки проекта"));
    m_chatsHeading->setText(tr2("Chats", "Чаты"));
    m_newChat->setText(tr2("New chat", "Новый чат"));
    render();
    // The rows need their own pass: renderChats() keeps existing rows, and setSelected() renders
    // one only when its selection or weight changes. Their dates depend on the language.
    for (WorkspaceChatRow* chatRow : std::as_const(m_rows))
        chatRow->render();
    if (m_chatView)
        m_chatView->retranslate();
}

void WorkspaceView::render()
{
    const auto project = m_library->selectedProject();
    const QString label = project ? project->title() : tr2("Projects", "Проекты");
    const QFontMetrics metrics(m_projectButton->font());
    // The title is elided to 194 - 24 - 44 = 126 pixels, where 24 stands for the sidebar's two
    // side margins of 12. The tooltip below gets the uncut title.
    m_projectButton->setText(PlainText::label(metrics.elidedText(label, Qt::ElideRight, 194 - 24 - 44)));
    m_projectButton->setToolTip(PlainText::toolTip(label));
    m_settingsButton->setEnabled(project.has_value());
    const QString issue = m_library->issue();
    m_issue->setText(issue);
    m_issue->setVisible(!issue.isEmpty());
    renderProjects();
    renderChats();
    renderDetail();
}

void WorkspaceView::renderProjects()
{
    // Clearing the menu deletes the actions it owns, and their connections go with them. Repeated
    // calls therefore leave no duplicate entries or handlers behind.
    m_projectMenu->clear();
    const std::optional<QUuid> selected = m_library->selectedProjectID();
    for (const WorkspaceProject& project : m_library->projects()) {
        QAction* action = m_projectMenu->addAction(PlainText::label(project.title()));
        action->setData(project.id);
        action->setCheckable(true);
        action->setChecked(selected && *selected == project.id);
        // The id is copied into the handler because the loop's reference to the project is gone by
        // the time the entry is triggered.
        connect(action, &QAction::triggered, this, [this, id = project.id] { m_library->selectProject(id); });
    }
    m_projectMenu->addSeparator();
    QAction* create = m_projectMenu->addAction(tr2("New project…", "Новый проект…"));
    create->setObjectName(QStringLiteral("new-project"));
    connect(create, &QAction::triggered, this, [this] { openEditor(ProjectEditor::Mode::Create); });
    QAction* rename = m_projectMenu->addAction(tr2("Rename project…", "Переименовать проект…"));
    rename->setObjectName(QStringLiteral("rename-project"));
    rename->setEnabled(m_library->selectedProject().has_value());
    connect(rename, &QAction::triggered, this, [this] { openEditor(ProjectEditor::Mode::Rename); });
}

// Brings the rows in line with the visible chats, then marks the selected one. When sessions and
// order are unchanged, the rebuild is skipped and only the marking runs. Otherwise rows are reused
// by session: with rows A, B, C and visible chats C, A, D, the rows of C and A are moved, D gets a
// new one and B's is deleted.
void WorkspaceView::renderChats()
{
    const QList<WorkspaceSession*> visible = m_library->visibleChats();
    const std::optional<QUuid> selection = m_library->selection();
    bool same = visible.size() == m_rows.size();
    for (qsizetype i = 0; same && i < visible.size(); ++i)
        same = m_rows[i]->session() == visible[i];
    if (!same) {
        QHash<WorkspaceSession*, WorkspaceChatRow*> existing;
        for (WorkspaceChatRow* chatRow : std::as_const(m_rows)) {
            // This takes the row out of the layout only; it stays a child of the list widget, so
            // it can be inserted again below.
            m_chatList->removeWidget(chatRow);
            existing.insert(chatRow->session(), chatRow);
        }
        m_rows.clear();
        for (WorkspaceSession* session : visible) {
            // Taking the entry out yields null for a session without a row, and leaves in the hash
            // just those rows that no visible chat claims.
            WorkspaceChatRow* chatRow = existing.take(session);
            if (!chatRow) {
                chatRow = new WorkspaceChatRow(session, m_chatList->parentWidget());
                // Connected only when a row is made, so a reused row does not get a second
                // handler. The direct renderChats() call restores the check mark even if choosing
                // the already chosen chat causes no selection signal.
                connect(chatRow, &QAbstractButton::clicked, this, [this, session] {
                    m_library->choose(session->id());
                    // A click never unchecks the chosen row.
                    renderChats();
                });
            }
            // The number of rows placed so far is the index of the next one, which keeps the
            // layout and m_rows in the same order.
            m_chatList->insertWidget(int(m_rows.size()), chatRow);
            m_rows.append(chatRow);
        }
        qDeleteAll(existing);
    }
    for (WorkspaceChatRow* chatRow : std::as_const(m_rows))
        chatRow->setSelected(selection && chatRow->session()->id() == *selection);
}

// Shows the chat view of the selected session, or empty space when there is none or its id matches
// no chat. The search covers chats(), so the chosen chat need not be among the visible rows.
void WorkspaceView::renderDetail()
{
    WorkspaceSession* chosen = nullptr;
    if (const std::optional<QUuid> selection = m_library->selection()) {
        for (WorkspaceSession* session : m_library->chats()) {
            if (session->id() == *selection) {
                chosen = session;
                break;
            }
        }
    }
    // Keeping the view for an unchanged session preserves the state of its widgets across library
    // signals. With no view at all the test fails, and the steps below merely give the stretch its
    // space again.
    if (m_chatView && m_chatView->session() == chosen)
        return;
    // Deleting the view also resets the QPointer, so chatView() returns null if the method ends
    // early below.
    delete m_chatView;
    // The last item is the stretch added in the constructor. It takes the spare height with factor
    // 1 while no chat is shown, and gives it up with factor 0 so that the chat view can fill the
    // pane.
    m_detail->setStretch(m_detail->count() - 1, chosen ? 0 : 1);
    if (!chosen)
        return;
    m_chatView = new WorkspaceChatView(chosen, m_detail->parentWidget());
    connect(m_chatView, &WorkspaceChatView::settingsRequested, this,
            [this, chosen](const std::optional<QString>& file) {
                emit dashboardRequested(chosen->projectFolder(), file);
            });
    // The handler keeps the pointer of the very view that sends the signal, not whatever
    // m_chatView holds later. The connection ends when that view is deleted, so the pointer is not
    // used beyond its life.
    connect(m_chatView, &WorkspaceChatView::reviewRequested, this,
            [this, chat = m_chatView.data()] { emit reviewRequested(chat); });
    // The chat view takes the place of the stretch below the issue line.
    m_detail->insertWidget(m_detail->indexOf(m_issue) + 1, m_chatView, 1);
}

// Opens the name sheet unless one still exists. The QPointer becomes null once the closed dialog
// is deleted, which is what permits the next opening.
void WorkspaceView::openEditor(ProjectEditor::Mode mode)
{
    if (m_editor)
        return;
    if (mode == ProjectEditor::Mode::Create) {
        m_projectName.clear();
    } else {
        const auto project = m_library->selectedProject();
        // The name is set before the dialog is made because the editor's text signal is connected
        // only afterwards. Accepting a rename without typing thus passes on the current title.
        m_projectName = project ? project->title() : QString();
    }
    m_editor = new ProjectEditor(mode, m_projectName, window());
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->setWindowModality(Qt::WindowModal);
    connect(m_editor->field(), &QLineEdit::textChanged, this,
            [this](const QString& text) { m_projectName = text; });
    // Nothing is done on cancel, as only acceptance is connected. The handler uses the copy in
    // m_projectName and needs no access to the closing dialog.
    connect(m_editor, &QDialog::accepted, this, [this, mode] {
        if (mode == ProjectEditor::Mode::Rename)
            m_library->renameProject(m_projectName);
        else
            m_library->createProject(m_projectName);
    });
    // open() returns at once instead of waiting for the dialog, so the result has to arrive
    // through the accepted signal.
    m_editor->open();
}
