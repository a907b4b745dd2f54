/*
 * Builds the window's content as two nested stacks: the outer one swaps the normal page, header
 * included, for the settings page, and the inner one swaps the chats for the connections screen.
 * The launcher holds the state behind progress, settings and failure; its change signals call the
 * render methods, which read that state anew and bring the widgets into line with it. Closing the
 * settings or the alert therefore goes back through the launcher. A language change starts at the
 * picker, is applied to the screens here and is then passed on by signal.
 */
#include "app/view/WorkspaceShell.h"

#include "app/view/LanguagePicker.h"
#include "foundation/L10n.h"
#include "foundation/Resources.h"
#include "screens/view/ArtifactReviewView.h"
#include "screens/view/ConnectionsView.h"
#include "session/view/ChatComposer.h"
#include "session/view/WorkspaceChatView.h"
#include "session/view/WorkspaceView.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "setup/DashboardLauncher.h"
#include "setup/view/ProjectSettingsView.h"
#include "ui/Hairline.h"
#include "ui/ThemeIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The accent is read from the parent's palette once, when the button is made; a later palette
// change does not reach the style sheet.
QToolButton* tab(const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(icon);
    button->setCursor(Qt::PointingHandCursor);
    const QColor accent = parent->palette().color(QPalette::Highlight);
    // Each arg() call fills every occurrence of the lowest marker left, so three calls serve both
    // rules. The alphas are out of 255: 33 tints the checked tab by about 13 percent, 14 the
    // hovered one by about 5.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 7px; padding: 6px 10px; }"
                       "QToolButton:checked { background: rgba(%1, %2, %3, 33); }"
                       "QToolButton:hover:!checked { background: rgba(%1, %2, %3, 14); }")
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue()));
    return button;
}

} // namespace

WorkspaceShell::WorkspaceShell(DashboardLauncher* dashboard, WorkspaceLibrary* library, QWidget* parent)
    : QWidget(parent), m_dashboard(dashboard), m_library(library)
{
    setObjectName(QStringLiteral("shell"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds two pages, m_main and m_settingsPage; renderSettings chooses between them.
    m_cover = new QStackedWidget(this);
    outer->addWidget(m_cover);

    m_main = new QWidget(m_cover);
    auto* rows = new QVBoxLayout(m_main);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    auto* header = new QWidget(m_main);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 10, 22, 10);
    row->setSpacing(18);
    const QIcon mark = ThemeIcon::bundled(QStringLiteral("mark"));
    // Without the icon the label is left out altogether, so the row starts at the wordmark with no
    // gap.
    if (!mark.isNull()) {
        auto* markLabel = new QLabel(header);
        markLabel->setObjectName(QStringLiteral("mark"));
        markLabel->setPixmap(mark.pixmap(28, 28));
        markLabel->setFixedSize(28, 28);
        row->addWidget(markLabel);
    }
    auto* word = new QLabel(QStringLiteral("quillmark"), header);
    word->setObjectName(QStringLiteral("wordmark"));
    QFont wordFont = word->font();
    wordFont.setPixelSize(21);
    wordFont.setWeight(QFont::DemiBold);
    word->setFont(wordFont);
    row->addWidget(word);
    QFrame* divider = Hairline::make(QFrame::VLine, header, 0.2);
    divider->setFixedHeight(22);
    row->addWidget(divider);
    m_chatsTab = tab(ThemeIcon::named(QStringLiteral("internet-group-chat"), QStringLiteral("chat")), header);
    m_chatsTab->setObjectName(QStringLiteral("tab-chats"));
    m_connectionsTab =
        tab(ThemeIcon::named(QStringLiteral("preferences-plugin"), QStringLiteral("connections")), header);
    m_connectionsTab->setObjectName(QStringLiteral("tab-connections"));
    // clicked, unlike toggled, is not emitted by setChecked, so renderTabs can set both buttons
    // without coming back here.
    connect(m_chatsTab, &QToolButton::clicked, this, [this] { setConnections(false); });
    connect(m_connectionsTab, &QToolButton::clicked, this, [this] { setConnections(true); });
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    tabs->addWidget(m_chatsTab);
    tabs->addWidget(m_connectionsTab);
    row->addLayout(tabs);
    row->addStretch(1);
    m_progress = new QProgressBar(header);
    m_progress->setObjectName(QStringLiteral("engine-progress"));
    // An empty range turns the bar into a busy indicator that shows activity without an amount.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    row->addWidget(m_progress);
    m_language = new LanguagePicker(header);
    row->addWidget(m_language);
    rows->addWidget(header);

    rows->addWidget(Hairline::make(QFrame::HLine, m_main, 0.2));

    m_content = new QStackedWidget(m_main);
    m_content->setObjectName(QStringLiteral("content"));
    m_workspace = new WorkspaceView(m_library, m_content);
    connect(m_workspace, &WorkspaceView::dashboardRequested, this, &WorkspaceShell::openDashboard);
    connect(m_workspace, &WorkspaceView::reviewRequested, this, &WorkspaceShell::openReview);
    m_content->addWidget(m_workspace);
    // The only row with a stretch factor, so the content takes the height that the header and the
    // line leave.
    rows->addWidget(m_content, 1);
    m_cover->addWidget(m_main);

    m_settingsPage = new QWidget(m_cover);
    m_settingsPage->setObjectName(QStringLiteral("settings-cover"));
    m_settingsPage->setAutoFillBackground(true);
    auto* page = new QVBoxLayout(m_settingsPage);
    page->setContentsMargins(0, 0, 0, 0);
    m_cover->addWidget(m_settingsPage);

    // The shell's own texts change first; the signal then lets the window set the locale and Qt's
    // translator.
    connect(m_language, &LanguagePicker::languageChanged, this, [this] {
        retranslate();
        emit languageChanged();
    });
    connect(m_dashboard, &DashboardLauncher::workingChanged, this, &WorkspaceShell::renderProgress);
    connect(m_dashboard, &DashboardLauncher::settingsChanged, this, &WorkspaceShell::renderSettings);
    connect(m_dashboard, &DashboardLauncher::failureChanged, this, &WorkspaceShell::renderFailure);

    // The signals tell only of changes, so the state the launcher already has is read once here.
    // This needs all the widgets above to exist.
    retranslate();
    renderProgress();
    renderSettings();
    renderFailure();
}

ConnectionsView* WorkspaceShell::connectionsView() const
{
    return m_connectionsView;
}

ProjectSettingsView* WorkspaceShell::settingsView() const
{
    return m_settingsView;
}

QMessageBox* WorkspaceShell::failureAlert() const
{
    return m_alert;
}

void WorkspaceShell::setConnections(bool connections)
{
    if (connections == m_connections) {
        // A click on the checked tab has already unchecked it, as the buttons are checkable and in
        // no exclusive group. This sets the check marks back without rebuilding the screen.
        renderTabs();
        return;
    }
    m_connections = connections;
    if (connections) {
        // A fresh screen each time the tab is shown.
        m_connectionsView = new ConnectionsView(m_content);
        m_content->addWidget(m_connectionsView);
        m_content->setCurrentWidget(m_connectionsView);
    } else {
        // The chats are made current before the other screen is deleted, so the stack never has to
        // pick a replacement itself. The workspace view is kept throughout, unlike the connections
        // screen.
        m_content->setCurrentWidget(m_workspace);
        delete m_connectionsView;
    }
    renderTabs();
}

void WorkspaceShell::renderTabs()
{
    m_chatsTab->setChecked(!m_connections);
    m_connectionsTab->setChecked(m_connections);
}

void WorkspaceShell::retranslate()
{
    m_chatsTab->setText(L10n::text(QStringLiteral("Chats"), QStringLiteral("Чаты")));
    m_connectionsTab->setText(L10n::text(QStringLiteral("Connections"), QStringLiteral("Подключения")));
    m_language->render();
    m_workspace->retranslate();
    // This screen and the settings exist only while shown; one made later takes its texts when it
    // is built.
    if (m_connectionsView)
        m_connectionsView->retranslate();
    if (m_settingsView)
        m_settingsView->retranslate();
    renderTabs();
}

void WorkspaceShell::openDashboard(const QString& folder, const std::optional<QString>& file)
{
    // Stays empty when no project is selected, and the launcher is then given no name.
    std::optional<QString> name;
    if (const auto project = m_library->selectedProject())
        name = project->title();
    m_dashboard->open(folder, file, name);
}

// The sheet belongs to the chat view that asked for it and goes with it.
void WorkspaceShell::openReview(WorkspaceChatView* chat)
{
    // One review at a time: a request made while one is open is ignored, even when it comes from
    // another chat.
    if (m_review)
        return;
    WorkspaceSession* session = chat->session();
    m_review = ArtifactReviewView::present(
        session, &m_publisher,
        [this, session] {
            // The sheet is closed first, so that it does not stay open over the settings that the
            // launcher may show.
            if (m_review)
                m_review->close();
            openDashboard(session->projectFolder(), std::nullopt);
        },
        chat);
}

ArtifactReviewView* WorkspaceShell::review() const
{
    return m_review;
}

void WorkspaceShell::renderProgress()
{
    m_progress->setVisible(m_dashboard->working());
}

// Brings the cover into line with the launcher's target: no target shows the main page, a new id
// builds a new view, and the same id leaves the open view alone.
void WorkspaceShell::renderSettings()
{
    const std::optional<ProjectSettingsTarget>& target = m_dashboard->settings();
    if (!target) {
        // Read before the delete, so focus moves only when a settings view was really open and not
        // on the constructor's first call.
        const bool closing = m_settingsView;
        delete m_settingsView;
        // Must come before the focus call below, since a disabled widget cannot take focus.
        m_main->setEnabled(true);
        m_cover->setCurrentWidget(m_main);
        // Typing goes on where the window covered it.
        if (closing && m_workspace->chatView())
            m_workspace->chatView()->composer()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A repeated signal for the same opening must not rebuild the view, which would throw away
    // what the user has entered there.
    if (m_settingsView && m_settingsView->target().id == target->id)
        return;
    // A new opening always gets a fresh window.
    delete m_settingsView;
    m_settingsView = new ProjectSettingsView(
        *target, [this] { closeSettings(); }, m_settingsPage);
    m_settingsPage->layout()->addWidget(m_settingsView);
    // The page underneath takes no input while covered; the branch without a target enables it
    // again.
    m_main->setEnabled(false);
    m_cover->setCurrentWidget(m_settingsPage);
    // Keys reach the window at once: Escape closes it before any click.
    m_settingsView->setFocus(Qt::OtherFocusReason);
}

// Clears the target instead of deleting the view: renderSettings removes it on settingsChanged.
// Afterwards every chat in the library, not just the selected one, is asked to resume a setup that
// was waiting.
void WorkspaceShell::closeSettings()
{
    m_dashboard->setSettings(std::nullopt);
    for (WorkspaceSession* session : m_library->chats())
        session->resumePendingSetup();
}

// Keeps one alert for the launcher's failure. The link runs both ways: a cleared failure closes
// the alert, and a closed alert clears the failure.
void WorkspaceShell::renderFailure()
{
    const std::optional<QString>& failure = m_dashboard->failure();
    if (!failure) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        // A second failure replaces the text in the open alert, so dialogs do not pile up.
        m_alert->setInformativeText(*failure);
        return;
    }
    m_alert = new QMessageBox(this);
    m_alert->setObjectName(QStringLiteral("engine-failure"));
    m_alert->setIcon(QMessageBox::Warning);
    m_alert->setWindowTitle(L10n::text(QStringLiteral("Could not open workflows"),
                                       QStringLiteral("Не удалось открыть процессы")));
    m_alert->setText(m_alert->windowTitle());
    m_alert->setInformativeText(*failure);
    QPushButton* close = m_alert->addButton(L10n::text(QStringLiteral("Close"), QStringLiteral("Закрыть")),
                                            QMessageBox::RejectRole);
    // As default and escape button at once, it answers both Enter and Escape.
    m_alert->setDefaultButton(close);
    m_alert->setEscapeButton(close);
    // Each alert is used once, so the next failure gets a new one with its texts in the language
    // of that moment; retranslate does not touch an open one.
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    // Without this the launcher would keep the old failure after the user dismissed it.
    connect(m_alert, &QMessageBox::finished, this, [this] { m_dashboard->setFailure(std::nullopt); });
    // open() is modal to the window but returns at once, so the launcher's signal is not held up
    // as it would be by exec().
    m_alert->open();
}
