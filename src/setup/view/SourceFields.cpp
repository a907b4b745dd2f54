/*
 * Edits the source and branch of the model's form. The line edits are bound to the form's members,
 * the Browse button writes a chosen folder into the form, and refresh() brings the widgets back in
 * line with it.
 */
#include "setup/view/SourceFields.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/FormBinding.h"
#include "ui/TextStyle.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Returns a reference to one static function, so assigning to it replaces the chooser for every
// SourceFields at once.
SourceFields::Chooser& SourceFields::chooser()
{
    static Chooser chooser = [](QWidget* parent) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent);
        // The dialog returns an empty string when cancelled. This becomes nullopt, and the Browse
        // handler then leaves the source as it was.
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };
    return chooser;
}

SourceFields::SourceFields(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_heading(new QLabel(this)), m_source(new QLineEdit(this)),
      m_browse(new QPushButton(this)), m_branch(new QLineEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TextStyles::apply(m_heading, TextStyle::Headline);
    layout->addWidget(m_heading);
    auto* row = new QHBoxLayout;
    row->addWidget(m_source, 1);
    row->addWidget(m_browse);
    layout->addLayout(row);
    layout->addWidget(m_branch);
    m_source->setObjectName(QStringLiteral("settings-source"));
    m_branch->setObjectName(QStringLiteral("settings-branch"));
    m_browse->setObjectName(QStringLiteral("settings-browse"));
    FormBinding::bind(m_source, model, &ProjectSettingsModel::Form::source);
    FormBinding::bind(m_branch, model, &ProjectSettingsModel::Form::branch);
    // textEdited is emitted for the user's edits and not for setText(), so refresh() cannot set
    // itself off. The call makes the branch field appear or vanish while the address is being
    // typed.
    connect(m_source, &QLineEdit::textEdited, this, &SourceFields::refresh);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> folder = chooser()(window())) {
            // The folder goes into the form and not into the line edit, which takes it over at the
            // next refresh().
            m_model->form.source = *folder;
            emit m_model->formEdited();
        }
    });
    refresh();
}

void SourceFields::refresh()
{
    m_heading->setText(L10n::text(QStringLiteral("Git repository"), QStringLiteral("Git-репозиторий")));
    m_source->setPlaceholderText(L10n::text(QStringLiteral("HTTPS URL or local folder"),
                                            QStringLiteral("HTTPS-ссылка или локальная папка")));
    m_browse->setText(L10n::text(QStringLiteral("Browse…"), QStringLiteral("Выбрать…")));
    m_branch->setPlaceholderText(L10n::text(QStringLiteral("Branch (default if empty)"),
                                            QStringLiteral("Ветка (по умолчанию, если пусто)")));
    // The values come from the form, so anything written there by other code replaces what the
    // fields showed.
    FormBinding::show(m_source, m_model->form.source);
    FormBinding::show(m_branch, m_model->form.branch);
    // Hiding the branch keeps its value; the source decides whether it counts.
    m_branch->setVisible(m_model->form.source.toLower().startsWith(QLatin1String("https://")));
}
