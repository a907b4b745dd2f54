/*
 * Builds the settings window and keeps it in step with its model. Two stacks decide what is seen:
 * m_screens holds the settings at 0 and the expanded preview at 1, and m_content holds a blank
 * page, the initial form, the pages and, while it is open, the queue. Controls only call the model
 * or edit its form; the model's changed and formEdited signals then run retranslate(), which sets
 * texts, visibility and the current pages from the model's state. Pages are mostly picked by
 * index, so the order in which widgets are added to the stacks matters.
 */
#include "setup/view/ProjectSettingsView.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/BoundedText.h"
#include "setup/view/EnginePanel.h"
#include "setup/view/ExpandedPreview.h"
#include "setup/view/InitialSetupForm.h"
#include "setup/view/SettingsForm.h"
#include "setup/view/WebViews.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

// m_model is built from m_target, so m_target has to be declared before it. The widgets are made
// before the first retranslate(), which uses them without null checks; only the expanded preview
// and the queue may be absent then.
ProjectSettingsView::ProjectSettingsView(ProjectSettingsTarget target, std::function<void()> onDone,
                                         QWidget* parent)
    : QWidget(parent), m_target(std::move(target)), m_model(new ProjectSettingsModel(m_target, {}, this))
{
    setObjectName(QStringLiteral("project-settings-window"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_screens = new QStackedWidget(this);
    auto* settings = new QWidget(m_screens);
    // The header comes first, so that its "Done" is the window's first button.
    QWidget* header = makeHeader(settings);
    auto* pane = new QVBoxLayout(settings);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    pane->addWidget(header);
    pane->addWidget(Hairline::make(QFrame::HLine, settings));
    m_content = new QStackedWidget(settings);
    m_content->addWidget(new QWidget(m_content));
    auto* initialScroll = new QScrollArea(m_content);
    initialScroll->setWidgetResizable(true);
    initialScroll->setFrameShape(QFrame::NoFrame);
    m_initial = new InitialSetupForm(m_model, initialScroll);
    initialScroll->setWidget(m_initial);
    m_content->addWidget(initialScroll);
    m_content->addWidget(makePages());
    pane->addWidget(m_content, 1);
    m_footerLine = Hairline::make(QFrame::HLine, settings);
    pane->addWidget(m_footerLine);
    m_footer = makeFooter();
    pane->addWidget(m_footer);
    m_screens->insertWidget(0, settings);

    layout->addWidget(m_screens);

    // onDone is called without a check, so it must hold a function: an empty one throws.
    connect(m_done, &QPushButton::clicked, this, [onDone = std::move(onDone)] { onDone(); });
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Covers the expanded preview too, which lies inside this widget. With both Escape shortcuts
    // enabled there, Qt would find the key ambiguous and activate neither, so retranslate() turns
    // this one off.
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_escape, &QShortcut::activated, m_done, &QPushButton::click);
    connect(m_queueSwitch, &QPushButton::clicked, m_model,
            [this] { m_model->setShowsQueue(!m_model->showsQueue()); });
    connect(m_model, &ProjectSettingsModel::changed, this, &ProjectSettingsView::retranslate);
    // A keystroke comes back here as a full refresh; it ends there because FormBinding::show()
    // leaves a control alone that already shows its value.
    connect(m_model, &ProjectSettingsModel::formEdited, this, &ProjectSettingsView::retranslate);
    retranslate();
    m_model->start();
}

void ProjectSettingsView::makeExpanded()
{
    // Made when first needed, so that the window's first button stays "Done".
    m_expanded = new ExpandedPreview(m_model, m_screens);
    // Becomes index 1, since the settings are already at 0.
    m_screens->addWidget(m_expanded);
}

void ProjectSettingsView::showQueue(bool shown)
{
    // retranslate() calls this on each change, so an open queue has to be kept: making it again
    // would lose its page and history.
    if (shown == (m_queue != nullptr))
        return;
    if (shown) {
        m_queue = WebViews::processQueue(m_model->target().address, m_content);
        m_content->addWidget(m_queue);
        return;
    }
    // Its browser data goes with it.
    m_content->removeWidget(m_queue);
    // The view goes once control is back in the event loop, while the pointer is cleared at once,
    // so that reopening the queue makes a new view.
    m_queue->deleteLater();
    m_queue = nullptr;
}

QWidget* ProjectSettingsView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("settings-header"));
    auto* row = new QHBoxLayout(header);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new QLabel(header);
    TextStyles::apply(m_title, TextStyle::Title2, true);
    m_name = new QLabel(header);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_title);
    titles->addWidget(m_name);
    row->addLayout(titles);
    row->addStretch(1);
    // "Done" is made first, so that it is the window's first button.
    m_done = new QPushButton(header);
    m_done->setObjectName(QStringLiteral("settings-done"));
    m_queueSwitch = new QPushButton(header);
    m_queueSwitch->setObjectName(QStringLiteral("settings-queue"));
    row->addWidget(m_queueSwitch);
    // Added last, so "Done" stands at the right end although it was made first.
    row->addWidget(m_done);
    return header;
}

QWidget* ProjectSettingsView::makePages()
{
    auto* pages = new QWidget(m_content);
    auto* row = new QHBoxLayout(pages);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebar = new QWidget(pages);
    m_sidebarPanel = sidebar;
    auto* buttons = new QVBoxLayout(sidebar);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(4);
    // Looked up by the page's number, so the order follows SettingsPage and a new page needs its
    // own pair here.
    const QList<std::pair<QString, QString>> icons{
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("mail-send"), QStringLiteral("globe")},
        {QStringLiteral("view-list-details"), QStringLiteral("review")},
        {QStringLiteral("help-contents"), QStringLiteral("document")}};
    for (const SettingsPage page : SettingsPages::allCases) {
        auto* button = new QPushButton(sidebar);
        button->setObjectName(QStringLiteral("settings-page-") + SettingsPages::rawValue(page));
        button->setFlat(true);
        button->setCheckable(true);
        button->setIcon(ThemeIcon::named(icons.at(int(page)).first, icons.at(int(page)).second));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
        connect(button, &QPushButton::clicked, m_model, [this, page] { m_model->select(page); });
        buttons->addWidget(button);
        // retranslate() looks buttons up by int(page), so allCases has to run in the order of the
        // enum's values from 0.
        m_sidebar << button;
    }
    buttons->addStretch(1);
    row->addWidget(sidebar);
    row->addWidget(Hairline::make(QFrame::VLine, pages));
    m_pages = new QStackedWidget(pages);
    for (const SettingsPage page : {SettingsPage::source, SettingsPage::destinations}) {
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* form = new SettingsForm(m_model, page, scroll);
        scroll->setWidget(form);
        m_pages->addWidget(scroll);
        (page == SettingsPage::source ? m_sourceForm : m_destinationsForm) = form;
    }
    m_engine = new EnginePanel(m_model, m_pages);
    m_pages->addWidget(m_engine);
    row->addWidget(m_pages, 1);
    return pages;
}

QWidget* ProjectSettingsView::makeFooter()
{
    // The layout in the constructor moves it into the settings widget, so it disappears together
    // with the settings when the preview expands.
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 9, 12, 9);
    m_progress = new QProgressBar(footer);
    // An empty range makes the bar show activity without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(60);
    m_progress->setTextVisible(false);
    row->addWidget(m_progress);
    m_status = new BoundedText(4, footer);
    m_status->setObjectName(QStringLiteral("settings-status"));
    row->addWidget(m_status, 1);
    m_refresh = new QPushButton(footer);
    m_refresh->setObjectName(QStringLiteral("settings-refresh"));
    row->addWidget(m_refresh);
    connect(m_refresh, &QPushButton::clicked, m_model, &ProjectSettingsModel::refresh);
    return footer;
}

void ProjectSettingsView::retranslate()
{
    const ProjectSettingsModel& model = *m_model;
    const bool queue = model.showsQueue();
    m_title->setText(
        queue ? L10n::text(QStringLiteral("Process queue"), QStringLiteral("Очередь процессов"))
              : L10n::text(QStringLiteral("Project settings"), QStringLiteral("Настройки проекта")));
    const std::optional<QString> name = model.projectName();
    m_name->setVisible(name.has_value());
    m_name->setText(name.value_or(QString()));
    m_queueSwitch->setText(
        queue ? L10n::text(QStringLiteral("Back to settings"), QStringLiteral("Назад к настройкам"))
              : L10n::text(QStringLiteral("Process queue"), QStringLiteral("Очередь процессов")));
    m_queueSwitch->setVisible(model.state() && model.state()->project);
    m_queueSwitch->setEnabled(model.canSwitchQueue());
    m_done->setText(L10n::text(QStringLiteral("Done"), QStringLiteral("Готово")));

    const bool expanded = model.previewExpanded() && model.file();
    if (expanded && !m_expanded)
        makeExpanded();
    if (m_expanded)
        m_expanded->refresh();
    // Read before the index changes. Only the step from settings to preview moves the focus, which
    // the preview's shortcuts need inside it; later refreshes leave the focus where the user put
    // it.
    const bool opening = expanded && m_screens->currentIndex() != 1;
    m_screens->setCurrentIndex(expanded ? 1 : 0);
    // The preview's own Escape goes back to the settings instead.
    m_escape->setEnabled(!expanded);
    if (opening)
        m_expanded->backButton()->setFocus();

    const std::optional<SetupState>& state = model.state();
    showQueue(state && queue);
    // For example, a state without a project and no queue gives index 1, the initial form.
    if (m_queue)
        m_content->setCurrentWidget(m_queue);
    else
        m_content->setCurrentIndex(!state ? 0 : !state->project ? 1 : 2);
    // Both a running operation and open stage edits keep the user on the current page.
    const bool locked = model.busy() || model.editStages().has_value();
    for (const SettingsPage page : SettingsPages::allCases) {
        QPushButton* button = m_sidebar.at(int(page));
        button->setText(PlainText::label(SettingsPages::title(page)));
        // setChecked() does not emit clicked, so this selects no page in the model.
        button->setChecked(page == model.page());
        button->setEnabled(!locked);
    }
    // 195 wide unless a title in this language and font needs more: a page
    // name is never cut off.
    int widest = 0;
    for (const QPushButton* button : std::as_const(m_sidebar))
        widest = std::max(widest, button->sizeHint().width());
    const QMargins margins = m_sidebarPanel->layout()->contentsMargins();
    // With margins of 8 on both sides, a widest button of 170 needs 186 and the sidebar stays at
    // 195; one of 200 makes it 216.
    m_sidebarPanel->setFixedWidth(std::max(195, widest + margins.left() + margins.right()));
    // Source and destinations use their own numbers, 0 and 1, in the order makePages() adds them;
    // every engine page shares the one panel at 2.
    m_pages->setCurrentIndex(SettingsPages::isEngine(model.page()) ? 2 : int(model.page()));
    // Hidden pages are refreshed as well, so that they are current when shown.
    m_initial->refresh();
    m_sourceForm->refresh();
    m_destinationsForm->refresh();
    m_engine->refresh();

    m_footerLine->setVisible(!queue);
    m_footer->setVisible(!queue);
    m_progress->setVisible(model.busy());
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::Text, model.problem().isEmpty()
                                         ? this->palette().color(QPalette::PlaceholderText)
                                         : QColor(Qt::red));
    m_status->setPalette(palette);
    m_status->setText(model.problem().isEmpty() ? model.notice() : model.problem());
    m_refresh->setText(L10n::text(QStringLiteral("Refresh"), QStringLiteral("Обновить")));
    m_refresh->setVisible(!model.busy());
    m_refresh->setEnabled(!model.editStages());
}
