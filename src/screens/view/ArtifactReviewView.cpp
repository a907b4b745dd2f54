/*
 * Builds the review sheet once and from then on redraws it from the model. Button clicks call the
 * model directly, and its changed signal runs render(), which refreshes the footer and the list,
 * then hands over to renderReader() and showPanel(). Those two compare what is wanted with what
 * already stands, through m_readerKey and m_panelKind, so frequent signals do not tear down the
 * reader or an open panel. Closing is the one path that can be refused: reject() and closeEvent()
 * both ask the model first.
 */
#include "screens/view/ArtifactReviewView.h"

#include "foundation/L10n.h"
#include "screens/ArtifactReviewModel.h"
#include "screens/view/ArtifactMarkdownView.h"
#include "screens/view/ReviewPanels.h"
#include "screens/view/ReviewSidebar.h"
#include "ui/Dispose.h"
#include "ui/ElidedLabel.h"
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

// Returns a changed copy and leaves the widget as it is, so the caller has to set the result.
// Labels draw their text in WindowText, which is why the placeholder colour is moved into that
// role.
QPalette secondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    return palette;
}

} // namespace

ArtifactReviewView::ArtifactReviewView(WorkspaceSession* session, ReviewPublisher* publisher,
                                       std::function<void()> openProjectSettings, QWidget* parent)
    : QDialog(parent), m_session(session), m_openProjectSettings(std::move(openProjectSettings))
{
    // The model comes before the widgets because the buttons connect to it and the sidebar is
    // given its pointer while the sheet is being built.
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
    // A long title is cut with an ellipsis; the tooltip holds it whole.
    m_chatTitle = new ElidedLabel(this);
    m_chatTitle->setObjectName(QStringLiteral("review.chatTitle"));
    TextStyles::apply(m_chatTitle, TextStyle::Callout);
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
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Return pressed in
    // another control could trigger this one and close the sheet.
    m_done->setAutoDefault(false);
    // Goes through this class's reject() and not straight to QDialog, so a click obeys the same
    // check as the Escape key.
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
    // The order of the two addWidget calls on the stack matters: this page becomes index 0 and the
    // splitter index 1, and render() picks between them by number.
    m_content->addWidget(empty);

    m_split = new QSplitter(Qt::Horizontal, m_content);
    m_split->setChildrenCollapsible(false);
    m_sidebar = new ReviewSidebar(m_model.get(), m_split);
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
    // Only the reader has a stretch factor, so a wider sheet gives the extra room to the text. The
    // list starts near 222 pixels and can be dragged between its limits of 180 and 292.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({222, 700});
    m_content->addWidget(m_split);
    layout->addWidget(m_content, 1);
    layout->addWidget(Hairline::make(QFrame::HLine, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(10);
    m_progress = new QProgressBar(this);
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows motion without
    // a percentage.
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
    // Prominent, but no default: Return elsewhere in the sheet must not
    // open the publication.
    m_publish->setAutoDefault(false);
    QPalette prominent = m_publish->palette();
    // The highlight pair is copied into the button roles together, so the text keeps the contrast
    // the theme intends for that background.
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    m_publish->setPalette(prominent);
    connect(m_publish, &QPushButton::clicked, m_model.get(), &ArtifactReviewModel::openPublication);
    footer->addWidget(m_publish);
    layout->addLayout(footer);

    // Connected after every widget exists, since render() touches them all without null checks.
    // The direct call below draws the state the model already has, for which no signal reaches
    // this view.
    connect(m_model.get(), &ArtifactReviewModel::changed, this, &ArtifactReviewView::render);
    render();
}

ArtifactReviewView::~ArtifactReviewView()
{
    // The panel was given a raw pointer to the model. Members are destroyed before the QObject
    // base deletes child widgets, so left to its parent the panel would outlive the model.
    // Deleting it is harmless when no panel is open, as the pointer is then null.
    delete m_panel;
}

void ArtifactReviewView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Those must not count as a new appearance of the sheet, so the model hears only of
    // shows made by the program.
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
    // Covers the window's own close button. QDialog::closeEvent() would call reject() in turn, but
    // asking here first lets the event be ignored explicitly, which keeps the window open.
    if (m_model->dismissable())
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ArtifactReviewView::openProjectSettings()
{
    // The panel is closed before the callback runs, so the settings do not come up behind a
    // window-modal panel. With an empty callback only the closing happens.
    m_model->closePanel();
    if (m_openProjectSettings)
        m_openProjectSettings();
}

ArtifactReviewView* ArtifactReviewView::present(WorkspaceSession* session, ReviewPublisher* publisher,
                                                std::function<void()> openProjectSettings, QWidget* parent)
{
    auto* sheet = new ArtifactReviewView(session, publisher, std::move(openProjectSettings), parent);
    // Because the sheet deletes itself on closing and open() returns at once, the returned pointer
    // is good only while the sheet is up. A caller that keeps it longer needs a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

void ArtifactReviewView::render()
{
    const ArtifactReviewModel& model = *m_model;
    // The title is read from the session and not from the model, so a renamed chat shows its new
    // name at the next render.
    m_chatTitle->setFullText(m_session->chat().displayTitle());
    const bool working = model.working();
    m_refresh->setEnabled(!working);
    m_done->setEnabled(model.dismissable());
    m_progress->setVisible(working);
    QPalette palette = m_status->palette();
    // Both branches set the colour explicitly because the label keeps its palette between renders.
    // After an error WindowText is red, but PlaceholderText was never touched, so secondary() can
    // still derive the quiet colour from it.
    if (model.statusKind() == ArtifactReviewModel::StatusKind::Error)
        palette.setColor(QPalette::WindowText, Qt::red);
    else
        palette = secondary(m_status);
    m_status->setPalette(palette);
    m_status->setText(model.statusText());
    // The red colour says nothing to a screen reader, so the accessible name carries the word for
    // an error in front of the message.
    m_status->setAccessibleName(
        model.error().isEmpty() ? model.notice() : tr2("Review error. ", "Ошибка ревью. ") + model.error());
    // Both footer actions need an idle model and at least one artifact. With an empty list they
    // stay disabled even when nothing is running.
    const bool actions = !working && !model.selection().artifacts().isEmpty();
    m_requestChanges->setEnabled(actions);
    m_publish->setEnabled(actions);
    m_publish->setText(model.publishTitle());
    m_content->setCurrentIndex(model.selection().artifacts().isEmpty() ? 0 : 1);
    m_sidebar->render();
    renderReader();
    showPanel();
}

void ArtifactReviewView::renderReader()
{
    const ReviewSelection& selection = m_model->selection();
    const ReviewArtifact* artifact = selection.selected();
    // With nothing selected the old reader is left in place and only the key is forgotten. A real
    // key contains separators and so is never empty, which means the next selection is sure to
    // build a reader.
    if (!artifact) {
        m_readerKey.clear();
        return;
    }
    const auto task = selection.taskItem();
    const QString shownID = task ? task->id : artifact->id;
    const QString shownTitle = task ? task->title : artifact->title;
    const QString shownText = task ? task->body : artifact->body;
    QStringList links;
    for (const PublicationReceipt& receipt : m_model->publication().visibleReceipts()) {
        // A shown task gets only its own receipts, while a whole artifact gathers those of all its
        // items. With items A and B published, the artifact lists two links and the page of task B
        // lists one.
        bool mine = task ? receipt.id == task->id : false;
        if (!task)
            for (const PublicationItem& item : artifact->items)
                mine = mine || receipt.id == item.id;
        // Key and address travel as one string, split again at the unit separator when the buttons
        // are made. That form also lets the links be part of the comparison key.
        if (mine)
            links << receipt.key + u'\x1f' + receipt.url.toString();
    }
    QStringList templateLines;
    QStringList violations;
    if (selection.templates() && !artifact->items.isEmpty()) {
        const ArtifactTemplates& templates = *selection.templates();
        // Never empty: it holds either the one task or the artifact's items, and the enclosing
        // condition has ruled out an artifact without items. The call to first() below relies on
        // that.
        const QList<PublicationItem> considered = task ? QList<PublicationItem>{*task} : artifact->items;
        if (const auto name = templates.templateName(considered.first()))
            templateLines << tr2("Template · %1", "Шаблон · %1").arg(*name);
        // Only the first item with a parent is asked for its template, and the loop ends there
        // even if it has none. For a parent item with tasks A and B, the lines name the parent's
        // template and that of A.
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
    // Returning here leaves the widget untouched, so scroll position, text selection and an
    // unfolded violations list survive model changes that do not concern the shown item. Anything
    // new that the reader displays has to be added to the key, or its changes will not appear.
    if (key == m_readerKey)
        return;
    m_readerKey = key;

    // The artifact's id is passed as the document path even when a single task is shown, so
    // relative links in the task's text resolve from the file that contains it.
    auto* markdown = new ArtifactMarkdownView(shownText, shownTitle, artifact->id, m_session->folder());
    // Starts without a parent; setHeader() below hands it to the markdown view, and its labels and
    // buttons go with it from then on.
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
        // The details label is the context object, so the connection ends with it. Both captured
        // widgets are children of the same page.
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
        // Captured by value in the handler, because the split parts are gone once this pass of the
        // loop ends while the button lives on.
        const QUrl url(parts[1]);
        connect(button, &QPushButton::clicked, button, [url] { QDesktopServices::openUrl(url); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addWidget(Hairline::make(QFrame::HLine, page));
    markdown->setHeader(page);
    // The old reader may hold the link whose click led here.
    if (m_markdown)
        Widgets::dispose(m_markdown);
    m_markdown = markdown;
    m_reader->layout()->addWidget(markdown);
}

void ArtifactReviewView::showPanel()
{
    using Panel = ArtifactReviewModel::Panel;
    const int kind = int(m_model->panel());
    // The same panel stays open across renders, so what the user has entered in it is not lost
    // when the model signals a change.
    if (m_panel && m_panelKind == kind)
        return;
    if (m_panel) {
        // The member is cleared before close(), so whatever the closing sets off no longer finds
        // the old panel as the current one.
        QDialog* old = m_panel;
        m_panel = nullptr;
        old->close();
        // Deletion waits for the event loop because the call may have started in the panel itself:
        // its settingsRequested signal leads to openProjectSettings(), which closes the panel.
        old->deleteLater();
    }
    m_panelKind = kind;
    if (m_model->panel() == Panel::None)
        return;
    // None has been handled above, so every kind other than Revision ends up as the publication
    // panel. A new kind needs its own branch here.
    if (m_model->panel() == Panel::Revision) {
        m_panel = new RevisionPanel(m_model.get(), this);
    } else {
        auto* panel = new PublicationPanel(m_model.get(), hasProjectSettings(), this);
        connect(panel, &PublicationPanel::settingsRequested, this, &ArtifactReviewView::openProjectSettings);
        m_panel = panel;
    }
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->open();
}
