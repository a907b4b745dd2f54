/*
 * Shows one engine's setup: its status and error, its files beside a reading pane, and a row for
 * approving it. The constructor builds the widgets and wires the buttons straight to the model;
 * refresh() copies the model's state back into them. A click therefore changes the model, and the
 * panel shows the result at its next refresh(). The file preview and the stage editor share the
 * reading pane, and the model's editStages() decides which of the two is visible.
 */
#include "setup/view/EnginePanel.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/BoundedText.h"
#include "setup/view/FormBinding.h"
#include "setup/view/SetupPreview.h"
#include "setup/view/StageEditor.h"
#include "ui/ElidedLabel.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/SelectableText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

EnginePanel::EnginePanel(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new QLabel(this)), m_preview(new QPushButton(this)),
      m_status(new QLabel(this)), m_error(new BoundedText(4, this)), m_files(new QListWidget(this)),
      m_pane(new QStackedWidget(this)), m_hint(new QLabel(m_pane)), m_path(new ElidedLabel(this)),
      m_expand(new QPushButton(this)),
      m_content(new SetupPreview(model, SetupPreview::Placement::inlinePane, this)),
      m_editStages(new QPushButton(this)), m_stages(new StageEditor(model, this)),
      m_approval(new QWidget(this)), m_digest(new SelectableText(m_approval)),
      m_approver(new QLineEdit(m_approval)), m_approve(new QPushButton(m_approval))
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    TextStyles::apply(m_title, TextStyle::Title3, true);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_preview);
    layout->addLayout(header);
    TextStyles::apply(m_status, TextStyle::Callout);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_status);
    TextStyles::apply(m_error, TextStyle::Callout);
    m_error->setObjectName(QStringLiteral("setup-error"));
    layout->addWidget(m_error);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_files->setFont(fixed);
    m_files->setMinimumWidth(120);
    m_files->setMaximumWidth(225);
    m_files->setObjectName(QStringLiteral("setup-files"));
    // A long path keeps its file name in view; the row's tooltip has it whole.
    m_files->setTextElideMode(Qt::ElideMiddle);
    m_files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    split->addWidget(m_files);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The hint must be added before the reading page: refresh() picks the pages by index, 0 for
    // the hint and 1 for an open file.
    m_pane->addWidget(m_hint);
    auto* reading = new QWidget(m_pane);
    auto* pane = new QVBoxLayout(reading);
    pane->setContentsMargins(8, 0, 0, 0);
    pane->setSpacing(6);
    auto* fileHeader = new QHBoxLayout;
    m_path->setFont(fixed);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileHeader->addWidget(m_path, 1);
    m_expand->setIcon(ThemeIcon::named(QStringLiteral("view-fullscreen"), QStringLiteral("expand")));
    m_expand->setObjectName(QStringLiteral("expand-setup-preview"));
    fileHeader->addWidget(m_expand);
    // The row keeps its height when the editor hides "Expand preview".
    m_path->setMinimumHeight(m_expand->sizeHint().height());
    pane->addLayout(fileHeader);
    m_editStages->setObjectName(QStringLiteral("edit-workflow-stages"));
    pane->addWidget(m_editStages, 0, Qt::AlignLeft);
    // The preview and the stage editor take the same stretch because only one is visible at a
    // time, and that one fills the pane.
    pane->addWidget(m_content, 1);
    pane->addWidget(m_stages, 1);
    m_pane->addWidget(reading);
    m_pane->setMinimumWidth(215);
    split->addWidget(m_pane);
    // Width gained by the window goes to the reading pane; the file list stays within its own
    // limits.
    split->setStretchFactor(1, 1);
    // The desktop's monospaced font runs wider than the one the list was
    // drawn for: it starts at its widest.
    split->setSizes({225, 600});
    layout->addWidget(split, 1);

    auto* approval = new QVBoxLayout(m_approval);
    approval->setContentsMargins(0, 0, 0, 0);
    approval->addWidget(Hairline::make(QFrame::HLine, m_approval));
    m_digest->setFont(fixed);
    approval->addWidget(m_digest);
    auto* row = new QHBoxLayout;
    row->addWidget(m_approver, 1);
    row->addWidget(m_approve);
    approval->addLayout(row);
    layout->addWidget(m_approval);

    m_preview->setObjectName(QStringLiteral("setup-preview"));
    m_approver->setObjectName(QStringLiteral("setup-approver"));
    m_approve->setObjectName(QStringLiteral("setup-approve"));
    FormBinding::bind(m_approver, model, &ProjectSettingsModel::Form::operatorName);
    connect(m_preview, &QPushButton::clicked, model, &ProjectSettingsModel::runPreview);
    connect(m_expand, &QPushButton::clicked, model, &ProjectSettingsModel::expandPreview);
    connect(m_approve, &QPushButton::clicked, model, &ProjectSettingsModel::approve);
    connect(m_editStages, &QPushButton::clicked, model, &ProjectSettingsModel::openStageEditor);
    // itemClicked comes from the mouse only, so the row that refresh() makes current does not open
    // its file again.
    connect(m_files, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_model->open(item->data(Qt::UserRole).toString()); });
    refresh();
}

// Reads the model and never changes it. The order matters in places: the rows are rebuilt before
// the current one is chosen, and the stage editor's old visibility is read before it is set.
void EnginePanel::refresh()
{
    const ProjectSettingsModel& model = *m_model;
    // While the stage editor is open the list is locked as well, so no other file can be opened
    // under unsaved stages.
    const bool locked = model.busy() || model.editStages().has_value();
    m_title->setText(SettingsPages::title(model.page()));
    m_preview->setText(L10n::text(QStringLiteral("Preview setup"), QStringLiteral("Просмотреть настройку")));
    m_preview->setEnabled(model.canPreview());

    // The page's raw value is also the engine's key in the setup map. Without a state, or without
    // an entry for this engine, an empty setup stands in and the status and error are hidden.
    const QString engine = SettingsPages::rawValue(model.page());
    const bool hasSetup = model.state() && model.state()->setup.contains(engine);
    const SetupState::Setup setup = hasSetup ? model.state()->setup.value(engine) : SetupState::Setup{};
    m_status->setVisible(hasSetup);
    m_status->setText(ProjectSettingsModel::statusName(setup.status));
    const QString error = setup.error.value_or(QString());
    // An error that is present but empty counts as none, so it leaves no blank box.
    m_error->setVisible(hasSetup && !error.isEmpty());
    m_error->setText(error);

    // The rows follow the engine's list; the open file is the current one.
    QStringList shown;
    for (int row = 0; row < m_files->count(); ++row)
        shown << m_files->item(row)->data(Qt::UserRole).toString();
    // Rebuilding only on a difference keeps the list's scroll position through the many refreshes
    // that change something else. Order counts too: the same paths in another order rebuild the
    // rows.
    if (shown != model.paths()) {
        m_files->clear();
        for (const QString& path : model.paths()) {
            auto* item = new QListWidgetItem(path, m_files);
            // Both the click handler and the comparison above read the path from this role, not
            // from the row's text.
            item->setData(Qt::UserRole, path);
            item->setToolTip(PlainText::toolTip(path));
        }
    }
    m_files->setEnabled(!locked);
    const std::optional<SetupFile>& file = model.file();
    // With the paths a, b, c and b open, the row is 1. No open file, or one that the list lacks,
    // gives -1, which leaves no current row; the selection is then cleared too.
    const int current = file ? model.paths().indexOf(file->path) : -1;
    m_files->setCurrentRow(current);
    if (current < 0)
        m_files->clearSelection();

    m_hint->setText(L10n::text(QStringLiteral("Choose a setup file to read it."),
                               QStringLiteral("Выберите файл настройки для просмотра.")));
    m_pane->setCurrentIndex(file ? 1 : 0);
    // Without a file the old path stays in the label, unseen, as the hint page is in front.
    if (file)
        m_path->setFullText(file->path);
    m_content->refresh();
    m_expand->setText(
        L10n::text(QStringLiteral("Expand preview"), QStringLiteral("Развернуть предпросмотр")));
    m_expand->setVisible(!model.editStages());
    m_expand->setEnabled(!model.busy());
    m_editStages->setText(
        L10n::text(QStringLiteral("Edit workflow stages…"), QStringLiteral("Изменить этапы процесса…")));
    m_editStages->setVisible(model.showsStageButton());
    m_editStages->setEnabled(!model.busy());
    m_content->setVisible(!model.editStages());
    // True only on the refresh that brings the editor up: it is wanted but still hidden. On later
    // ones it is already visible, so the focus is not pulled back while the user works elsewhere.
    // Read after setVisible(), this would miss the opening.
    const bool opening = model.editStages() && !m_stages->isVisibleTo(this);
    m_stages->setVisible(model.editStages().has_value());
    m_stages->refresh();
    // The button that opened the editor is gone; typing goes to the editor.
    if (opening)
        m_stages->setFocus();

    m_approval->setVisible(model.showsApproval());
    // The digest shown is that of the reviewed setup, not the one in the engine's state above, so
    // the approver sees what the review covered. It is empty when nothing was reviewed.
    m_digest->setText(model.reviewed() ? model.reviewed()->digest.value_or(QString()) : QString());
    m_approver->setPlaceholderText(
        L10n::text(QStringLiteral("Approver name"), QStringLiteral("Кто принимает настройку")));
    FormBinding::show(m_approver, model.form.operatorName);
    m_approve->setText(
        L10n::text(QStringLiteral("Approve this setup"), QStringLiteral("Принять эту настройку")));
    // The model alone decides whether approval is possible; the row may be visible with its button
    // disabled.
    m_approve->setEnabled(model.canApprove());
}
