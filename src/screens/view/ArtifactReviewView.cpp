#include "screens/view/ArtifactReviewView.h"

#include "foundation/L10n.h"
#include "screens/ArtifactReviewModel.h"
#include "screens/view/ArtifactMarkdownView.h"
#include "screens/view/ReviewPanels.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using ViewText::tr2;

QLabel* text(const QString& value, TextStyle style, QWidget* parent, bool bold = false)
{
    return TextStyles::label(value, style, parent, bold);
}

QPalette secondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    return palette;
}

// One selectable row of the sidebar.
QPushButton* sidebarButton(const QString& title, const QString& icon, bool active, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCheckable(true);
    button->setChecked(active);
    button->setIcon(ThemeIcon::named(icon, QStringLiteral("document")));
    // At most three lines of the title; the reader shows it whole.
    const QStringList lines = title.split(u'\n');
    QString shown = lines.mid(0, 3).join(u'\n');
    button->setText(shown);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; padding: 8px; border-radius: 6px; border: none; }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
    return button;
}
} // namespace

ArtifactReviewView::ArtifactReviewView(WorkspaceSession* session, ReviewPublisher* publisher,
                                       std::function<void()> openProjectSettings, QWidget* parent)
    : QDialog(parent), m_session(session), m_openProjectSettings(std::move(openProjectSettings))
{
    m_model = std::make_unique<ArtifactReviewModel>(session, publisher);
    setObjectName(QStringLiteral("artifact-review"));
    setWindowTitle(tr2("Artifact review", "Ревью артефактов"));
    setMinimumSize(710, 460);
    resize(920, 620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        ThemeIcon::named(QStringLiteral("document-preview"), QStringLiteral("review")).pixmap(28, 28));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = text(windowTitle(), TextStyle::Title2, this, true);
    title->setObjectName(QStringLiteral("review.title"));
    titles->addWidget(title);
    m_chatTitle = text(QString(), TextStyle::Callout, this);
    m_chatTitle->setWordWrap(false);
    m_chatTitle->setPalette(secondary(m_chatTitle));
    titles->addWidget(m_chatTitle);
    header->addLayout(titles, 1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("review.refresh"));
    m_refresh->setIcon(ThemeIcon::named(QStringLiteral("view-refresh"), QStringLiteral("review")));
    m_refresh->setAccessibleName(tr2("Refresh artifacts", "Обновить артефакты"));
    m_refresh->setToolTip(tr2("Reload files from this chat", "Загрузить файлы этого чата заново"));
    connect(m_refresh, &QToolButton::clicked, m_model.get(), &ArtifactReviewModel::refresh);
    header->addWidget(m_refresh);
    m_done = new QPushButton(tr2("Done", "Готово"), this);
    m_done->setObjectName(QStringLiteral("review.done"));
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &ArtifactReviewView::reject);
    header->addWidget(m_done);
    layout->addLayout(header);
    layout->addWidget(Hairline::make(QFrame::HLine, this));

    m_content = new QStackedWidget(this);
    auto* empty = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(
        ThemeIcon::named(QStringLiteral("text-x-generic"), QStringLiteral("document")).pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto* emptyTitle =
        text(tr2("No artifacts to review", "Пока нет артефактов для ревью"), TextStyle::Title3, empty, true);
    emptyTitle->setObjectName(QStringLiteral("review.empty"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = text(tr2("Files prepared by the agent will appear here when they are ready.",
                               "Здесь появятся готовые файлы агента."),
                           TextStyle::Callout, empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setPalette(secondary(emptyText));
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    m_content->addWidget(empty);

    m_split = new QSplitter(Qt::Horizontal, m_content);
    m_split->setChildrenCollapsible(false);
    m_sidebar = new QScrollArea(m_split);
    m_sidebar->setObjectName(QStringLiteral("review.sidebar"));
    m_sidebar->setWidgetResizable(true);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setMinimumWidth(180);
    m_sidebar->setMaximumWidth(292);
    // Holds the reader of the shown item, built anew for each.
    m_reader = new QWidget(m_split);
    m_reader->setObjectName(QStringLiteral("review.reader"));
    m_reader->setMinimumWidth(330);
    auto* readerLayout = new QVBoxLayout(m_reader);
    readerLayout->setContentsMargins(0, 0, 0, 0);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_reader);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({222, 700});
    m_content->addWidget(m_split);
    layout->addWidget(m_content, 1);
    layout->addWidget(Hairline::make(QFrame::HLine, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(10);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    footer->addWidget(m_progress);
    m_status = text(QString(), TextStyle::Callout, this);
    m_status->setObjectName(QStringLiteral("review.status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer->addWidget(m_status, 1);
    footer->addSpacing(12);
    m_requestChanges = new QPushButton(tr2("Request changes…", "Запросить правки…"), this);
    m_requestChanges->setObjectName(QStringLiteral("review.requestChanges"));
    m_requestChanges->setAutoDefault(false);
    connect(m_requestChanges, &QPushButton::clicked, m_model.get(), &ArtifactReviewModel::openRevision);
    footer->addWidget(m_requestChanges);
    m_publish = new QPushButton(this);
    m_publish->setObjectName(QStringLiteral("review.publish"));
    m_publish->setDefault(true);
    connect(m_publish, &QPushButton::clicked, m_model.get(), &ArtifactReviewModel::openPublication);
    footer->addWidget(m_publish);
    layout->addLayout(footer);

    connect(m_model.get(), &ArtifactReviewModel::changed, this, &ArtifactReviewView::render);
    render();
}

ArtifactReviewView::~ArtifactReviewView()
{
    delete m_panel;
}

void ArtifactReviewView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        m_model->appear();
}

void ArtifactReviewView::reject()
{
    // A preparation or publication holds the sheet until it ends.
    if (m_model->dismissable())
        QDialog::reject();
}

void ArtifactReviewView::closeEvent(QCloseEvent* event)
{
    if (m_model->dismissable())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ArtifactReviewView::openProjectSettings()
{
    m_model->closePanel();
    if (m_openProjectSettings)
        m_openProjectSettings();
}

void ArtifactReviewView::render()
{
    const ArtifactReviewModel& model = *m_model;
    m_chatTitle->setText(m_session->chat().displayTitle());
    const bool working = model.working();
    m_refresh->setEnabled(!working);
    m_done->setEnabled(model.dismissable());
    m_progress->setVisible(working);
    QPalette palette = m_status->palette();
    if (model.statusKind() == ArtifactReviewModel::StatusKind::Error)
        palette.setColor(QPalette::WindowText, Qt::red);
    else
        palette = secondary(m_status);
    m_status->setPalette(palette);
    m_status->setText(model.statusText());
    m_status->setAccessibleName(
        model.error().isEmpty() ? model.notice() : tr2("Review error. ", "Ошибка ревью. ") + model.error());
    const bool actions = !working && !model.artifacts().isEmpty();
    m_requestChanges->setEnabled(actions);
    m_publish->setEnabled(actions);
    m_publish->setText(model.publishTitle());
    m_content->setCurrentIndex(model.artifacts().isEmpty() ? 0 : 1);
    renderSidebar();
    renderReader();
    showPanel();
}

void ArtifactReviewView::renderSidebar()
{
    const ArtifactReviewModel& model = *m_model;
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    auto* heading = text(tr2("Artifacts (%1)", "Артефакты (%1)").arg(model.artifacts().size()),
                         TextStyle::Caption, list, true);
    heading->setContentsMargins(8, 0, 8, 7);
    heading->setPalette(secondary(heading));
    layout->addWidget(heading);
    const ReviewArtifact* selected = model.selected();
    for (const ReviewArtifact& artifact : model.artifacts()) {
        const QList<PublicationItem> tasks = ArtifactReviewModel::tasks(artifact);
        auto* row = new QHBoxLayout;
        row->setSpacing(1);
        const bool active = selected && selected->id == artifact.id && !model.selectedTask();
        auto* button = sidebarButton(
            artifact.title, tasks.isEmpty() ? QStringLiteral("text-x-generic") : QStringLiteral("folder"),
            active, list);
        button->setObjectName(QStringLiteral("review.artifact:") + artifact.id);
        const QString id = artifact.id;
        connect(button, &QPushButton::clicked, m_model.get(), [this, id] { m_model->chooseArtifact(id); });
        row->addWidget(button, 1);
        if (!tasks.isEmpty()) {
            const bool open = model.expanded().count(artifact.id);
            auto* disclosure = new QToolButton(list);
            disclosure->setObjectName(QStringLiteral("review.disclosure:") + artifact.id);
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            disclosure->setAutoRaise(true);
            disclosure->setFixedSize(24, 28);
            disclosure->setAccessibleName(
                open ? tr2("Hide tasks", "Скрыть задачи")
                     : tr2("Show %1 tasks", "Показать задачи (%1)").arg(tasks.size()));
            connect(disclosure, &QToolButton::clicked, m_model.get(),
                    [this, id] { m_model->toggleExpanded(id); });
            row->addWidget(disclosure);
        }
        layout->addLayout(row);
        if (model.expanded().count(artifact.id)) {
            for (const PublicationItem& task : tasks) {
                auto* taskButton = sidebarButton(task.title, QStringLiteral("checkbox"),
                                                 model.selectedTask() == task.id, list);
                taskButton->setObjectName(QStringLiteral("review.task:") + task.id);
                const QString taskID = task.id;
                connect(taskButton, &QPushButton::clicked, m_model.get(),
                        [this, id, taskID] { m_model->chooseTask(id, taskID); });
                auto* indented = new QHBoxLayout;
                indented->setContentsMargins(13, 0, 0, 0);
                indented->addWidget(taskButton);
                layout->addLayout(indented);
            }
        }
    }
    layout->addStretch(1);
    // The old list may hold the button whose click led here.
    if (QWidget* old = m_sidebar->takeWidget())
        old->deleteLater();
    m_sidebar->setWidget(list);
}

void ArtifactReviewView::renderReader()
{
    const ArtifactReviewModel& model = *m_model;
    const ReviewArtifact* artifact = model.selected();
    if (!artifact) {
        m_readerKey.clear();
        return;
    }
    const auto task = model.taskItem();
    const QString shownID = task ? task->id : artifact->id;
    const QString shownTitle = task ? task->title : artifact->title;
    const QString shownText = task ? task->body : artifact->body;
    QStringList links;
    for (const PublicationReceipt& receipt : model.visibleReceipts()) {
        bool mine = task ? receipt.id == task->id : false;
        if (!task)
            for (const PublicationItem& item : artifact->items)
                mine = mine || receipt.id == item.id;
        if (mine)
            links << receipt.key + u'\x1f' + receipt.url.toString();
    }
    QStringList templateLines;
    QStringList violations;
    if (model.templates() && !artifact->items.isEmpty()) {
        const ArtifactTemplates& templates = *model.templates();
        const QList<PublicationItem> considered = task ? QList<PublicationItem>{*task} : artifact->items;
        if (const auto name = templates.templateName(considered.first()))
            templateLines << tr2("Template · %1", "Шаблон · %1").arg(*name);
        if (!task)
            for (const PublicationItem& item : artifact->items)
                if (item.parentID) {
                    if (const auto name = templates.templateName(item))
                        templateLines << tr2("Task template · %1", "Шаблон задачи · %1").arg(*name);
                    break;
                }
        for (const PublicationItem& item : considered)
            violations << templates.violations(item);
    }
    // The reader is built anew only when what it shows changed.
    const QString key = QStringList{shownID,
                                    shownTitle,
                                    shownText,
                                    artifact->formatIssue.value_or(QString()),
                                    templateLines.join(u'\n'),
                                    violations.join(u'\n'),
                                    links.join(u'\n')}
                            .join(u'\x1e');
    if (key == m_readerKey)
        return;
    m_readerKey = key;

    auto* markdown = new ArtifactMarkdownView(shownText, shownTitle, artifact->id, m_session->folder());
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 22, 22, 13);
    layout->setSpacing(13);
    auto* path = text(artifact->id, TextStyle::Caption, page);
    path->setObjectName(QStringLiteral("review.path"));
    path->setFont(QFont(QStringLiteral("monospace"), path->font().pointSize()));
    path->setPalette(secondary(path));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path);
    auto* title = text(shownTitle, TextStyle::Title2, page, true);
    title->setObjectName(QStringLiteral("review.readerTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    if (artifact->formatIssue) {
        auto* issue = text(*artifact->formatIssue, TextStyle::Callout, page);
        issue->setObjectName(QStringLiteral("review.formatIssue"));
        QPalette red = issue->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        issue->setPalette(red);
        issue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(issue);
    }
    for (const QString& line : templateLines) {
        auto* label = text(line, TextStyle::Caption, page);
        label->setObjectName(QStringLiteral("review.template"));
        label->setPalette(secondary(label));
        layout->addWidget(label);
    }
    if (!violations.isEmpty()) {
        auto* toggle = new QToolButton(page);
        toggle->setObjectName(QStringLiteral("review.violations"));
        toggle->setText(tr2("Template changes needed", "Нужны правки по шаблону"));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        auto* details = text(violations.join(u'\n'), TextStyle::Callout, page);
        details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        details->setVisible(false);
        connect(toggle, &QToolButton::toggled, details, [toggle, details](bool on) {
            details->setVisible(on);
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        });
        layout->addWidget(toggle);
        layout->addWidget(details);
    }
    for (const QString& link : links) {
        const QStringList parts = link.split(u'\x1f');
        auto* button = new QPushButton(PlainText::label(parts[0]), page);
        button->setObjectName(QStringLiteral("review.receipt"));
        button->setFlat(true);
        button->setIcon(ThemeIcon::named(QStringLiteral("go-jump"), QStringLiteral("globe")));
        const QUrl url(parts[1]);
        connect(button, &QPushButton::clicked, button, [url] { QDesktopServices::openUrl(url); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addWidget(Hairline::make(QFrame::HLine, page));
    markdown->setHeader(page);
    // The old reader may hold the link whose click led here.
    for (QWidget* old : m_reader->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_reader->layout()->addWidget(markdown);
}

void ArtifactReviewView::showPanel()
{
    using Panel = ArtifactReviewModel::Panel;
    const int kind = int(m_model->panel());
    if (m_panel && m_panelKind == kind)
        return;
    if (m_panel) {
        QDialog* old = m_panel;
        m_panel = nullptr;
        old->close();
        old->deleteLater();
    }
    m_panelKind = kind;
    if (m_model->panel() == Panel::None)
        return;
    if (m_model->panel() == Panel::Revision)
        m_panel = new RevisionPanel(m_model.get(), this);
    else
        m_panel = new PublicationPanel(m_model.get(), this);
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->open();
}
