/*
 * Builds one of two forms over the shared settings model and fills in everything that can change
 * afterwards. The constructor lays out the fields and buttons for its page and connects the
 * buttons straight to the model's slots. refresh() then sets the texts, the enabled state and the
 * visibility from the model. The form does not listen to the model itself, so a change there shows
 * only after a call to refresh().
 */
#include "setup/view/SettingsForm.h"

#include "foundation/L10n.h"
#include "setup/view/DestinationFields.h"
#include "setup/view/SourceFields.h"
#include "ui/Hairline.h"
#include "ui/SelectableText.h"
#include "ui/TextStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsForm::SettingsForm(ProjectSettingsModel* model, SettingsPage page, QWidget* parent)
    : QWidget(parent), m_model(model), m_page(page), m_title(new QLabel(this)), m_save(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(13);
    TextStyles::apply(m_title, TextStyle::Title3, true);
    layout->addWidget(m_title);
    // The page is settled here for the form's lifetime. The widgets of the other branch stay null,
    // and refresh() relies on that.
    if (page == SettingsPage::source) {
        m_source = new SourceFields(model, this);
        layout->addWidget(m_source);
        layout->addWidget(m_save, 0, Qt::AlignLeft);
        m_save->setObjectName(QStringLiteral("settings-save-repository"));
        connect(m_save, &QPushButton::clicked, model, &ProjectSettingsModel::saveRepository);
        // The line, heading and commit text share one container, so that a single setVisible()
        // hides them together.
        m_commit = new QWidget(this);
        auto* commit = new QVBoxLayout(m_commit);
        commit->setContentsMargins(0, 0, 0, 0);
        commit->addWidget(Hairline::make(QFrame::HLine, m_commit));
        m_commitHeading = new QLabel(m_commit);
        TextStyles::apply(m_commitHeading, TextStyle::Headline);
        commit->addWidget(m_commitHeading);
        m_commitText = new SelectableText(m_commit);
        m_commitText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        commit->addWidget(m_commitText);
        layout->addWidget(m_commit);
    } else {
        m_destinations = new DestinationFields(model, this);
        layout->addWidget(m_destinations);
        auto* row = new QHBoxLayout;
        row->addWidget(m_save);
        m_check = new QPushButton(this);
        m_check->setObjectName(QStringLiteral("settings-check-connection"));
        row->addWidget(m_check);
        row->addStretch(1);
        layout->addLayout(row);
        m_save->setObjectName(QStringLiteral("settings-save-destinations"));
        connect(m_save, &QPushButton::clicked, model, &ProjectSettingsModel::saveDestinations);
        connect(m_check, &QPushButton::clicked, model, &ProjectSettingsModel::checkConnection);
    }
    // The stretch takes up spare height and keeps the fields at the top.
    layout->addStretch(1);
    // Comes last because it uses the widgets made above, which have no texts until now.
    refresh();
}

// Texts are looked up on each call, so the same method also serves a change of language.
void SettingsForm::refresh()
{
    m_title->setText(SettingsPages::title(m_page));
    // Disabling the form disables all its children, fields and buttons alike.
    setEnabled(m_model->formsEnabled());
    if (m_source) {
        m_source->refresh();
        m_save->setText(
            L10n::text(QStringLiteral("Save repository"), QStringLiteral("Сохранить репозиторий")));
        const std::optional<SetupState>& state = m_model->state();
        // The head is there only if the state, its project and the project's snapshot all exist.
        // If one is absent, the whole commit section is hidden and its text emptied.
        std::optional<QString> head;
        if (state && state->project && state->project->snapshot)
            head = state->project->snapshot->source_head;
        m_commit->setVisible(head.has_value());
        m_commitHeading->setText(
            L10n::text(QStringLiteral("Source commit"), QStringLiteral("Коммит источника")));
        m_commitText->setText(head.value_or(QString()));
    } else {
        m_destinations->refresh();
        m_save->setText(
            L10n::text(QStringLiteral("Save destinations"), QStringLiteral("Сохранить назначения")));
        m_check->setText(
            L10n::text(QStringLiteral("Check connection"), QStringLiteral("Проверить подключение")));
        m_check->setVisible(m_model->showsConnectionCheck());
    }
}
