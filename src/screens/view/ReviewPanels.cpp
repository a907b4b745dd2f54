/*
 * Builds the two dialogs that sit over the review sheet and fills them from ArtifactReviewModel.
 * The change request form is laid out once and later updated in place, while the publication panel
 * throws its content away and builds it anew for whichever step the model is in. User actions go
 * to the model's setters and slots, and its changed signal leads back to render(), so the widgets
 * follow the model and decide nothing themselves. Closing takes the same route through
 * closePanel(). fresh() has to run before any content is added, because it creates the m_body
 * widget that everything else is parented to.
 */
#include "screens/view/ReviewPanels.h"

#include "foundation/L10n.h"
#include "screens/ArtifactReviewModel.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using Model = ArtifactReviewModel;

using ViewText::tr2;

QLabel* text(const QString& value, TextStyle style, QWidget* parent, bool bold = false)
{
    return TextStyles::label(value, style, parent, bold);
}

// Changes only the text colour in a copy of the label's palette, so its other colours stay as they
// were.
void tint(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Takes the muted colour from the label's own palette, so it fits the theme in use.
void dim(QLabel* label)
{
    tint(label, label->palette().color(QPalette::PlaceholderText));
}

// Margin on each side of a panel. Code that measures text must subtract it twice: a panel 540 wide
// leaves 540 - 46 = 494 for content.
constexpr int padding = 23;

// The error area is as tall as its text at the panel's width, up to 85
// points; a longer text scrolls.
void fitError(QScrollArea* area, QLabel* label, int width)
{
    // A text 40 high gets an area of 40, while one 200 high is held at 85 and scrolls inside it.
    area->setFixedHeight(std::min(85, label->heightForWidth(width)));
}

// A null name leaves the object name unset.
QPushButton* button(const QString& title, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    if (name)
        b->setObjectName(QString::fromLatin1(name));
    // Push buttons inside a dialog are auto-default unless told otherwise, and Enter could then
    // press whichever has the focus. With this off, Enter belongs to the one button that calls
    // setDefault(true).
    b->setAutoDefault(false);
    return b;
}
} // namespace

// The empty outer layout only holds m_body; the margins are set on the body in fresh(). render()
// is still pure virtual while this constructor runs, so it is merely connected here and each
// derived constructor makes the first call itself.
ReviewPanel::ReviewPanel(ArtifactReviewModel* model, QWidget* sheet) : QDialog(sheet), m_model(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(model, &ArtifactReviewModel::changed, this, [this] { render(); });
}

// Escape arrives here as well as the window's close button, by way of closeEvent().
// QDialog::reject() is deliberately not called: the model is asked to close the panel, and while
// it is not dismissable the request is dropped.
void ReviewPanel::reject()
{
    if (m_model->dismissable())
        m_model->closePanel();
}

void ReviewPanel::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps Qt from closing the window on its own, so the panel cannot vanish
    // while the model still counts it as open.
    event->ignore();
    reject();
}

// Returns the layout of a new, empty m_body. Pointers to widgets of the previous body must not be
// used after this call, since that body is deleted once control is back in the event loop.
QVBoxLayout* ReviewPanel::fresh()
{
    // The old content may hold the widget whose signal led here.
    if (m_body) {
        // Deletion comes later, so the old body is hidden at once; a layout gives hidden widgets
        // no room and the two bodies never share the panel.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    // This must stand above the next line, where a local variable named layout starts to hide
    // QWidget::layout().
    layout()->addWidget(m_body);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(padding, padding, padding, padding);
    return layout;
}

// Needs m_body, so fresh() must have run, and a panel width that is already fixed, because the
// height is worked out from width() here and not when the panel is shown.
QScrollArea* ReviewPanel::errorArea(const QString& error)
{
    auto* area = new QScrollArea(m_body);
    area->setObjectName(QStringLiteral("review.panelError"));
    area->setFrameShape(QFrame::NoFrame);
    // Lets the label take the width of the area, so its text wraps there and scrolls only
    // vertically.
    area->setWidgetResizable(true);
    auto* label = text(error, TextStyle::Callout, area);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tint(label, Qt::red);
    area->setWidget(label);
    fitError(area, label, width() - 2 * padding);
    return area;
}

// Change requests.

RevisionPanel::RevisionPanel(ArtifactReviewModel* model, QWidget* sheet) : ReviewPanel(model, sheet)
{
    // The width is fixed before any content is made, since errorArea() measures against it: 490 -
    // 46 = 444.
    setObjectName(QStringLiteral("review.revision"));
    setWindowTitle(tr2("Request changes", "Запросить правки"));
    setFixedWidth(490);
    // Built once: the text being written must survive every redraw.
    QVBoxLayout* layout = fresh();
    layout->setSpacing(15);
    layout->addWidget(text(windowTitle(), TextStyle::Title2, m_body, true));

    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(text(tr2("Apply to", "Применить к"), TextStyle::Callout, m_body));
    m_scope = new QComboBox(m_body);
    m_scope->setObjectName(QStringLiteral("review.scope"));
    // activated is emitted only when the user picks an entry. The clearing and refilling in
    // render() therefore never writes a scope back to the model.
    connect(m_scope, &QComboBox::activated, m_model,
            [this](int index) { m_model->setRevisionScope(Model::Scope(m_scope->itemData(index).toInt())); });
    scopeRow->addWidget(m_scope, 1);
    layout->addLayout(scopeRow);

    auto* editor = new QVBoxLayout;
    editor->setSpacing(6);
    editor->addWidget(text(tr2("What should change?", "Что нужно изменить?"), TextStyle::Headline, m_body));
    m_text = new QPlainTextEdit(m_body);
    m_text->setObjectName(QStringLiteral("review.feedback"));
    m_text->setAccessibleName(tr2("Requested changes", "Описание изменений"));
    m_text->setFixedHeight(105);
    // Each edit goes straight to the model, which holds the text that is sent; render() compares
    // the editor with it.
    connect(m_text, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setFeedback(m_text->toPlainText()); });
    editor->addWidget(m_text);
    layout->addLayout(editor);

    // Created empty and kept for the panel's life; render() sets its text, height and visibility.
    m_errorArea = errorArea(QString());
    // The cast holds because errorArea() puts a QLabel into the area. If it ever wraps that label
    // in something else, this line must change too.
    m_error = static_cast<QLabel*>(m_errorArea->widget());
    layout->addWidget(m_errorArea);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = button(tr2("Cancel", "Отмена"), "review.cancelRevision", m_body);
    connect(m_cancel, &QPushButton::clicked, m_model, &ArtifactReviewModel::closePanel);
    row->addWidget(m_cancel);
    m_send = button(tr2("Send change request", "Отправить запрос на правки"), "review.sendRevision", m_body);
    // Enter in the text field still starts a new line, as the editor handles that key itself.
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, m_model, &ArtifactReviewModel::requestChanges);
    row->addWidget(m_send);
    layout->addLayout(row);
    // The first fill has to wait until here, because render() uses every widget member set above.
    render();
    // What the user came for is the text.
    m_text->setFocus();
}

// Updates the existing widgets and never calls fresh(), which would destroy the editor together
// with its cursor and undo history.
void RevisionPanel::render()
{
    const bool working = m_model->working();
    // The offered scopes may differ from one redraw to the next, so the list is refilled each
    // time. Each entry carries its scope as an int, which the activated handler casts back.
    m_scope->clear();
    for (Model::Scope option : m_model->revision().offeredScopes()) {
        m_scope->addItem(m_model->revision().scopeLabel(option), int(option));
        if (option == m_model->revision().scope())
            m_scope->setCurrentIndex(m_scope->count() - 1);
    }
    m_scope->setEnabled(!working);
    // While the user types, the model already holds the same text and the editor is left alone.
    // Only text that came from elsewhere is put in, as setPlainText() would otherwise throw the
    // cursor back on every keystroke.
    if (m_text->toPlainText() != m_model->revision().feedback()) {
        // Without the blocker, setPlainText() would emit textChanged and call setFeedback() from
        // within a redraw.
        const QSignalBlocker quiet(m_text);
        m_text->setPlainText(m_model->revision().feedback());
        m_text->moveCursor(QTextCursor::End);
    }
    m_text->setEnabled(!working);
    m_error->setText(m_model->error());
    m_errorArea->setVisible(!m_model->error().isEmpty());
    // The height depends on the text, so it is measured again after setText().
    fitError(m_errorArea, m_error, width() - 2 * padding);
    m_cancel->setEnabled(!working);
    // Feedback made up only of spaces or line breaks counts as empty and keeps the button
    // disabled.
    m_send->setEnabled(!working && !m_model->revision().feedback().trimmed().isEmpty());
}

// Publication.

PublicationPanel::PublicationPanel(ArtifactReviewModel* model, bool offersSettings, QWidget* sheet)
    : ReviewPanel(model, sheet), m_offersSettings(offersSettings)
{
    // The fixed size comes before render(), whose error area reads width(). m_offersSettings is
    // already set by the initialiser list, and destinationFields() reads it during this first
    // render.
    setObjectName(QStringLiteral("review.publication"));
    setFixedSize(540, 490);
    render();
}

// Rebuilds the whole panel on each change of the model. Whatever a widget holds for itself is gone
// afterwards, so a choice that must last has to be stored in the model, as the included artifacts
// are.
void PublicationPanel::render()
{
    QVBoxLayout* layout = fresh();
    layout->setSpacing(14);
    const Model::Step step = m_model->publication().step();
    // Anything other than the first two steps is treated as the results, both here and where the
    // content is chosen below.
    const QString title =
        step == Model::Step::Destinations ? tr2("Prepare publication", "Подготовить публикацию")
        : step == Model::Step::Confirmation ? tr2("Confirm publication", "Подтвердить публикацию")
                                            : tr2("Publication results", "Результаты публикации");
    setWindowTitle(title);
    auto* heading = text(title, TextStyle::Title2, m_body, true);
    heading->setObjectName(QStringLiteral("review.publicationTitle"));
    layout->addWidget(heading);

    auto* area = new QScrollArea(m_body);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* content = new QWidget(area);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 2, 6, 2);
    inner->setSpacing(13);
    if (step == Model::Step::Destinations)
        destinationsStep(inner);
    else if (step == Model::Step::Confirmation)
        confirmationStep(inner);
    else
        resultsStep(inner);
    // Keeps a short step at the top of the area instead of spreading its rows over the full
    // height.
    inner->addStretch(1);
    // The content gets its layout and rows first, because QScrollArea expects a widget's layout to
    // exist before setWidget().
    area->setWidget(content);
    // True while the review is being prepared or the items are being published. Only the scroll
    // area is disabled by it; the button row lies outside, so a running review can still be
    // stopped.
    const bool held = m_model->publication().loadingReview() || m_model->session()->publishingArtifacts();
    area->setEnabled(!held);
    layout->addWidget(area, 1);

    if (held) {
        auto* row = new QHBoxLayout;
        auto* progress = new QProgressBar(m_body);
        // An empty range makes the bar show activity without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(48, 8);
        row->addWidget(progress);
        row->addWidget(
            text(m_model->publication().loadingReview()
                     ? tr2("Reviewing the selected artifacts…", "Идёт ревью выбранных артефактов…")
                     : tr2("Publishing and verifying results…", "Идёт публикация и проверка результатов…"),
                 TextStyle::Callout, m_body),
            1);
        layout->addLayout(row);
    }
    if (!m_model->error().isEmpty())
        layout->addWidget(errorArea(m_model->error()));
    // The button row comes last and outside the scroll area, so it stays in sight however long the
    // step is.
    buttons(layout);
}

void PublicationPanel::destinationsStep(QVBoxLayout* layout)
{
    // The layout belongs to the scroll area's content widget. Parenting the rows to that widget
    // lets them go away with the body.
    QWidget* parent = layout->parentWidget();
    layout->addWidget(
        text(tr2("Artifacts to publish", "Артефакты для публикации"), TextStyle::Headline, parent));
    for (const ReviewArtifact& artifact : m_model->selection().artifacts()) {
        auto* box = new QCheckBox(PlainText::label(artifact.title), parent);
        box->setToolTip(PlainText::toolTip(artifact.title));
        box->setObjectName(QStringLiteral("review.include:") + artifact.id);
        // The model keeps the artifacts that are left out, so the box shows the opposite. The
        // state is set before the signal is connected, and building the list therefore calls no
        // setIncluded().
        box->setChecked(!m_model->selection().excluded().count(artifact.id));
        // The handler runs long after this loop, so it captures a copy of the id and not a
        // reference into the artifact list.
        const QString id = artifact.id;
        connect(box, &QCheckBox::toggled, m_model, [this, id](bool on) { m_model->setIncluded(id, on); });
        layout->addWidget(box);
        QStringList notes;
        if (artifact.formatIssue)
            notes << tr2("Request changes to repair this draft, or exclude it.",
                         "Запросите исправление черновика или исключите его.");
        // A count is worth showing only from two items on: one item adds no note, three give "3
        // Jira work items".
        if (artifact.items.size() >= 2)
            notes << tr2("%1 Jira work items", "Элементы Jira (%1)").arg(artifact.items.size());
        for (const QString& note : notes) {
            auto* label = text(note, TextStyle::Caption, parent);
            // The left indent places the note beneath the box's title rather than beneath its tick
            // mark.
            label->setContentsMargins(22, 0, 0, 0);
            dim(label);
            layout->addWidget(label);
        }
    }
    layout->addWidget(Hairline::make(QFrame::HLine, parent));
    destinationFields(layout);
}

void PublicationPanel::destinationFields(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    summary(layout);
    const PublicationDestinations& targets = m_model->publication().destinations();
    const bool pages = m_model->selection().needsPages(), issues = m_model->selection().needsIssues();
    // Only targets that the included artifacts need are asked for. A package of pages alone, with
    // a Confluence space set, gets no prompt even if the Jira project is empty.
    if ((pages && targets.confluenceSpaceLabel().isEmpty()) || (issues && targets.jiraProject.isEmpty())) {
        layout->addWidget(text(tr2("Set this package’s publication destinations in Project settings.",
                                   "Укажите назначения для этого комплекта в настройках проекта."),
                               TextStyle::Callout, parent));
        // Without this permission the hint stands alone. With it, the button only emits a signal
        // and leaves opening the settings to whoever is connected.
        if (m_offersSettings) {
            auto* settings =
                button(tr2("Project settings…", "Настройки проекта…"), "review-project-settings", parent);
            connect(settings, &QPushButton::clicked, this, &PublicationPanel::settingsRequested);
            layout->addWidget(settings, 0, Qt::AlignLeft);
        }
    }
    if (m_model->publication().signInNeeded()) {
        auto* label = text(tr2("Sign in to the configured service in Connections to publish.",
                               "Для публикации войдите в настроенный сервис во вкладке «Подключения»."),
                           TextStyle::Callout, parent);
        dim(label);
        layout->addWidget(label);
    }
}

// Shared by the destinations and confirmation steps, so both show the same targets. A service the
// selection does not need is left out.
void PublicationPanel::summary(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    const PublicationDestinations& targets = m_model->publication().destinations();
    if (m_model->selection().needsPages()) {
        const QString label = targets.confluenceSpaceLabel();
        // With the label "Docs" the heading reads "Confluence · Docs"; an empty label leaves the
        // bare name without a dangling dot.
        layout->addWidget(
            text(label.isEmpty() ? QStringLiteral("Confluence") : QStringLiteral("Confluence · ") + label,
                 TextStyle::Headline, parent));
        auto* site = text(targets.confluenceSite, TextStyle::Callout, parent);
        site->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(site);
        if (!targets.confluenceParent.isEmpty()) {
            auto* parentPage =
                text(tr2("Parent page %1", "Родительская страница %1").arg(targets.confluenceParent),
                     TextStyle::Caption, parent);
            dim(parentPage);
            layout->addWidget(parentPage);
        }
    }
    if (m_model->selection().needsIssues()) {
        layout->addWidget(text(targets.jiraProject.isEmpty()
                                   ? QStringLiteral("Jira")
                                   : QStringLiteral("Jira · ") + targets.jiraProject,
                               TextStyle::Headline, parent));
        auto* site = text(targets.jiraSite, TextStyle::Callout, parent);
        site->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(site);
    }
}

void PublicationPanel::confirmationStep(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    summary(layout);
    // Without a prepared review this whole block is skipped, and only the destinations and the
    // list of items remain.
    if (const auto& record = m_model->publication().preparedReview()) {
        // The verdict also decides how the findings appear: when changes are required they are
        // open and have no toggle, otherwise they start folded behind one.
        if (record->requiresChanges()) {
            auto* label = text(QStringLiteral("⚠ ") + L10n::changesRequested(), TextStyle::Headline, parent);
            label->setObjectName(QStringLiteral("review.changesRequested"));
            tint(label, QColor(0xff, 0x95, 0x00));
            layout->addWidget(label);
        }
        auto* reviewer =
            text(tr2("Reviewed by %1", "Проверил %1").arg(record->reviewer), TextStyle::Callout, parent);
        dim(reviewer);
        layout->addWidget(reviewer);
        auto* findings = new QWidget(parent);
        auto* list = new QVBoxLayout(findings);
        list->setContentsMargins(0, 5, 0, 0);
        list->setSpacing(8);
        for (const auto& file : record->files) {
            auto* path = text(file.path, TextStyle::Caption, findings);
            // Switches the family to fixed width but keeps the point size that the caption style
            // gave the label.
            path->setFont(QFont(QStringLiteral("monospace"), path->font().pointSize()));
            dim(path);
            list->addWidget(path);
            auto* finding = text(file.finding, TextStyle::Callout, findings);
            finding->setTextInteractionFlags(Qt::TextSelectableByMouse);
            list->addWidget(finding);
        }
        if (!record->requiresChanges()) {
            auto* toggle = new QToolButton(parent);
            toggle->setText(tr2("Reviewer findings", "Замечания ревьюера"));
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toggle->setArrowType(Qt::RightArrow);
            toggle->setCheckable(true);
            toggle->setAutoRaise(true);
            findings->setVisible(false);
            // The toggle changes only these two widgets and not the model, so it causes no redraw.
            // With findings as the context, the connection ends when that widget is destroyed.
            connect(toggle, &QToolButton::toggled, findings, [toggle, findings](bool on) {
                findings->setVisible(on);
                toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            });
            layout->addWidget(toggle);
        }
        // Added after the toggle, so the findings unfold beneath it.
        layout->addWidget(findings);
    }
    layout->addWidget(Hairline::make(QFrame::HLine, parent));
    for (const PublicationItem& item : m_model->selection().items()) {
        auto* row = new QHBoxLayout;
        // An item with a parent is set 16 in, which makes the list read as a tree one level deep.
        row->setContentsMargins(item.parentID ? 16 : 0, 0, 0, 0);
        row->setSpacing(4);
        QString title = item.title;
        if (item.kind == PublicationKind::Page) {
            // A picture, not an emoji: no emoji font may be installed.
            auto* icon = new QLabel(parent);
            // The icon is as high as a line of the panel's font, so it grows with the text beside
            // it.
            const int size = QFontMetrics(font()).height();
            icon->setPixmap(ThemeIcon::named(QStringLiteral("text-x-generic"), QStringLiteral("document"))
                                .pixmap(size, size));
            icon->setObjectName(QStringLiteral("review.pageIcon"));
            row->addWidget(icon, 0, Qt::AlignTop);
        } else {
            // Of the items that are not pages, an epic gets its own sign and every other kind gets
            // the ticked box.
            title.prepend(item.kind == PublicationKind::Epic ? QStringLiteral("▤ ") : QStringLiteral("☑ "));
        }
        row->addWidget(text(title, TextStyle::Callout, parent), 1);
        layout->addLayout(row);
    }
}

void PublicationPanel::resultsStep(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    // The receipts are the verified items, so with two receipts for five selected items the
    // heading reads "Verified 2 of 5 items."
    const QList<PublicationReceipt> receipts = m_model->publication().visibleReceipts();
    const QList<PublicationItem> items = m_model->selection().items();
    auto* count = text(tr2("Verified %1 of %2 items.", "Проверено элементов: %1 из %2.")
                           .arg(receipts.size())
                           .arg(items.size()),
                       TextStyle::Headline, parent);
    count->setObjectName(QStringLiteral("review.verified"));
    layout->addWidget(count);
    for (const PublicationReceipt& receipt : receipts) {
        // The key is the fallback: a receipt whose item is no longer in the selection still gets a
        // readable link.
        QString label = receipt.key;
        for (const PublicationItem& item : items)
            if (item.id == receipt.id) {
                label = item.title;
                break;
            }
        auto* link = button(PlainText::label(label), "review.resultLink", parent);
        link->setFlat(true);
        link->setToolTip(PlainText::toolTip(receipt.key));
        link->setIcon(ThemeIcon::named(QStringLiteral("go-jump"), QStringLiteral("globe")));
        // Copied for the handler, because the receipt belongs to a list that is gone when this
        // method returns.
        const QUrl url = receipt.url;
        connect(link, &QPushButton::clicked, link, [url] { QDesktopServices::openUrl(url); });
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
}

// Lays out one row: leaving or stopping on the left, the step's own actions on the right. It reads
// the step again from the model, so it agrees with the content that render() has just built.
void PublicationPanel::buttons(QVBoxLayout* layout)
{
    const Model::Step step = m_model->publication().step();
    const bool loading = m_model->publication().loadingReview();
    const bool busy = m_model->busy();
    const bool publishing = m_model->session()->publishingArtifacts();
    auto* row = new QHBoxLayout;
    if (loading) {
        auto* stop = button(tr2("Stop review", "Остановить ревью"), "review.stopReview", m_body);
        // Stopping makes sense only while the session is actually running, which need not cover
        // the whole time the review is loading.
        stop->setEnabled(m_model->session()->running());
        connect(stop, &QPushButton::clicked, m_model, &ArtifactReviewModel::stopReview);
        row->addWidget(stop);
    } else {
        auto* close = button(step == Model::Step::Results ? tr2("Close", "Закрыть") : tr2("Cancel", "Отмена"),
                             "review.closePublication", m_body);
        // Follows publishing alone and not busy, so other work in the model leaves this button
        // usable.
        close->setEnabled(!publishing);
        connect(close, &QPushButton::clicked, m_model, &ArtifactReviewModel::closePanel);
        row->addWidget(close);
    }
    // Offered only when the model has feedback to hand on and nothing is in progress, as it leaves
    // this panel's flow for the change request.
    if (!loading && !busy && m_model->publicationFeedback()) {
        auto* changes =
            button(tr2("Request changes…", "Запросить правки…"), "review.findingsRevision", m_body);
        connect(changes, &QPushButton::clicked, m_model, &ArtifactReviewModel::openRevisionWithFindings);
        row->addWidget(changes);
    }
    // The stretch pushes everything added after it to the right edge.
    row->addStretch(1);
    if (step == Model::Step::Destinations) {
        auto* prepare =
            button(tr2("Prepare publication", "Подготовить публикацию"), "review.prepare", m_body);
        prepare->setDefault(true);
        prepare->setEnabled(m_model->canPrepare());
        connect(prepare, &QPushButton::clicked, m_model, &ArtifactReviewModel::prepare);
        row->addWidget(prepare);
    } else if (step == Model::Step::Confirmation) {
        auto* back = button(tr2("Back", "Назад"), "review.back", m_body);
        back->setEnabled(!loading && !busy);
        connect(back, &QPushButton::clicked, m_model, &ArtifactReviewModel::backToDestinations);
        row->addWidget(back);
        const auto& prepared = m_model->publication().preparedReview();
        // A prepared review that asks for changes does not block publication, but the label then
        // says "Publish anyway" in place of the item count. canPublish() still has the last word
        // on whether the button is enabled.
        const bool anyway = prepared && prepared->requiresChanges();
        auto* publish = button(anyway ? tr2("Publish anyway", "Всё равно опубликовать")
                                      : tr2("Publish %1 items", "Опубликовать элементы (%1)")
                                            .arg(m_model->selection().items().size()),
                               "review.confirmPublish", m_body);
        publish->setDefault(true);
        publish->setEnabled(m_model->canPublish());
        connect(publish, &QPushButton::clicked, m_model, &ArtifactReviewModel::publish);
        row->addWidget(publish);
    } else {
        auto* again = button(tr2("Review destinations", "Проверить места публикации"),
                             "review.reviewDestinations", m_body);
        again->setEnabled(!loading && !busy);
        connect(again, &QPushButton::clicked, m_model, &ArtifactReviewModel::reviewDestinations);
        row->addWidget(again);
        // Once everything is published there is nothing to repeat, and the results step has no
        // default button.
        if (!m_model->publication().complete()) {
            auto* retry = button(tr2("Review and retry", "Проверить и повторить"), "review.retry", m_body);
            retry->setDefault(true);
            retry->setEnabled(m_model->canPrepare());
            // Retrying starts with prepare(), the same slot as in the first step, and does not
            // call publish() directly.
            connect(retry, &QPushButton::clicked, m_model, &ArtifactReviewModel::prepare);
            row->addWidget(retry);
        }
    }
    layout->addLayout(row);
}
