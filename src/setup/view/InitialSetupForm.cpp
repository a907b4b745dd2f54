/*
 * Lays out the first-time setup fields in one column and keeps them in step with the model's form.
 * Typing a name or an operator goes through FormBinding into the form and emits formEdited; the
 * window answers with refresh(), which shows the fields again and decides whether the create
 * button is available. The button passes no values along, since the form in the model already
 * holds them.
 */
#include "setup/view/InitialSetupForm.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/DestinationFields.h"
#include "setup/view/FormBinding.h"
#include "setup/view/SourceFields.h"
#include "ui/Hairline.h"
#include "ui/TextStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The members are declared, and so created, in the order of the layout, which Tab then follows.
InitialSetupForm::InitialSetupForm(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_title(new QLabel(this)), m_name(new QLineEdit(this)),
      m_source(new SourceFields(model, this)), m_operator(new QLineEdit(this)),
      m_destinations(new DestinationFields(model, this)), m_create(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(13);
    TextStyles::apply(m_title, TextStyle::Title3, true);
    layout->addWidget(m_title);
    layout->addWidget(m_name);
    layout->addWidget(m_source);
    layout->addWidget(m_operator);
    layout->addWidget(Hairline::make(QFrame::HLine, this));
    layout->addWidget(m_destinations);
    layout->addWidget(m_create, 0, Qt::AlignLeft);
    // Takes the spare height, so that the fields stay together at the top of a tall window.
    layout->addStretch(1);
    m_name->setObjectName(QStringLiteral("settings-name"));
    m_operator->setObjectName(QStringLiteral("settings-operator"));
    m_create->setObjectName(QStringLiteral("settings-create"));
    m_create->setDefault(true);
    FormBinding::bind(m_name, model, &ProjectSettingsModel::Form::name);
    FormBinding::bind(m_operator, model, &ProjectSettingsModel::Form::operatorName);
    connect(m_create, &QPushButton::clicked, model, &ProjectSettingsModel::create);
    refresh();
}

void InitialSetupForm::refresh()
{
    m_title->setText(L10n::text(QStringLiteral("Set up this project"), QStringLiteral("Настройте проект")));
    m_name->setPlaceholderText(
        L10n::text(QStringLiteral("Project name"), QStringLiteral("Название проекта")));
    m_operator->setPlaceholderText(
        L10n::text(QStringLiteral("Setup operator"), QStringLiteral("Кто настраивает проект")));
    m_create->setText(
        L10n::text(QStringLiteral("Create workflow setup"), QStringLiteral("Создать настройку процессов")));
    FormBinding::show(m_name, m_model->form.name);
    FormBinding::show(m_operator, m_model->form.operatorName);
    m_source->refresh();
    m_destinations->refresh();
    // Runs after each edit too, so the button follows the fields as they are typed.
    m_create->setEnabled(m_model->canCreate());
}
