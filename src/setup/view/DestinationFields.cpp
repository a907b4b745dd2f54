/*
 * Edits the part of the settings form that says where tasks and pages go. The constructor lays out
 * the widgets and ties them to the model's form, so an edit lands in the form at once. refresh()
 * goes the other way: it writes the labels in the current language, copies the form into the
 * widgets and hides the fields that the chosen platform or the wiki switch makes pointless. The
 * form is the one shared state; the widgets only mirror it.
 */
#include "setup/view/DestinationFields.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/FormBinding.h"
#include "ui/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Members are initialised in the order the class declares them, so m_wikiFields must stay declared
// before the fields that take it as their parent. The model must not be null, as refresh() reads
// its form before the constructor ends.
DestinationFields::DestinationFields(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_key(new QLineEdit(this)), m_tasks(new QLabel(this)),
      m_platform(new QComboBox(this)), m_boardURL(new QLineEdit(this)), m_boardName(new QLineEdit(this)),
      m_wiki(new QCheckBox(this)), m_wikiFields(new QWidget(this)), m_wikiSite(new QLineEdit(m_wikiFields)),
      m_spaceBy(new QLabel(m_wikiFields)), m_spaceUsesID(new QComboBox(m_wikiFields)),
      m_space(new QLineEdit(m_wikiFields)), m_parent(new QLineEdit(m_wikiFields)), m_note(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_key);
    auto* platformRow = new QHBoxLayout;
    platformRow->addWidget(m_tasks);
    platformRow->addWidget(m_platform);
    platformRow->addStretch(1);
    layout->addLayout(platformRow);
    layout->addWidget(m_boardURL);
    layout->addWidget(m_boardName);
    layout->addWidget(m_wiki);
    // The wiki fields have a container of their own, so that one setVisible() in refresh() hides
    // or shows them together.
    auto* wiki = new QVBoxLayout(m_wikiFields);
    wiki->setContentsMargins(0, 0, 0, 0);
    wiki->addWidget(m_wikiSite);
    auto* spaceRow = new QHBoxLayout;
    spaceRow->addWidget(m_spaceBy);
    spaceRow->addWidget(m_spaceUsesID);
    spaceRow->addWidget(m_space, 1);
    wiki->addLayout(spaceRow);
    wiki->addWidget(m_parent);
    layout->addWidget(m_wikiFields);
    TextStyles::apply(m_note, TextStyle::Callout);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    m_key->setObjectName(QStringLiteral("settings-key"));
    m_platform->setObjectName(QStringLiteral("settings-platform"));
    m_boardURL->setObjectName(QStringLiteral("settings-board-url"));
    m_wiki->setObjectName(QStringLiteral("settings-wiki"));
    m_wikiSite->setObjectName(QStringLiteral("settings-wiki-site"));
    m_space->setObjectName(QStringLiteral("settings-space"));
    // The item's data is the value the form stores; its text stays empty until refresh() fills it
    // by index. A change of this order must be repeated there, or "jira" would appear under
    // another platform's name.
    for (const char* value : {"local", "jira", "trello"})
        m_platform->addItem(QString(), QString::fromLatin1(value));
    // The data answers "is it an ID?": false for the space key, true for the ID. The first text
    // depends on the language and is left to refresh().
    m_spaceUsesID->addItem(QString(), false);
    m_spaceUsesID->addItem(QStringLiteral("ID"), true);
    // The texts change after the items are added, so the box has to follow its contents' width.
    m_spaceUsesID->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    using Form = ProjectSettingsModel::Form;
    FormBinding::bind(m_key, model, &Form::key);
    FormBinding::bind(m_platform, model, &Form::platform);
    FormBinding::bind(m_boardURL, model, &Form::boardURL);
    FormBinding::bind(m_boardName, model, &Form::boardName);
    FormBinding::bind(m_wiki, model, &Form::wikiEnabled);
    FormBinding::bind(m_wikiSite, model, &Form::wikiSite);
    FormBinding::bind(m_space, model, &Form::space);
    FormBinding::bind(m_parent, model, &Form::parent);
    // activated comes only from a user's choice, not from an index set in code, so refresh() can
    // select an item without writing to the form again. The form is changed before the signal, so
    // that listeners read the new value.
    connect(m_spaceUsesID, &QComboBox::activated, this, [this](int index) {
        m_model->form.spaceUsesID = m_spaceUsesID->itemData(index).toBool();
        emit m_model->formEdited();
    });
    // Runs last, because it needs the combo items to exist and gives them their first labels.
    refresh();
}

// Adds no widgets and no items, so it can run again after any change of form or language.
void DestinationFields::refresh()
{
    const ProjectSettingsModel::Form& form = m_model->form;
    m_key->setPlaceholderText(L10n::text(QStringLiteral("Project key"), QStringLiteral("Ключ проекта")));
    m_tasks->setText(L10n::text(QStringLiteral("Tasks"), QStringLiteral("Задачи")));
    m_platform->setItemText(0, L10n::text(QStringLiteral("Local files"), QStringLiteral("Локальные файлы")));
    m_platform->setItemText(1, QStringLiteral("Jira"));
    m_platform->setItemText(2, QStringLiteral("Trello"));
    // A "local" platform also gets the Trello text here, which does no harm: the field is hidden
    // below in that case.
    m_boardURL->setPlaceholderText(
        form.platform == u"jira"
            ? L10n::text(QStringLiteral("Jira Cloud site"), QStringLiteral("Сайт Jira Cloud"))
            : L10n::text(QStringLiteral("Trello board URL"), QStringLiteral("Ссылка на доску Trello")));
    m_boardName->setPlaceholderText(
        L10n::text(QStringLiteral("Board name"), QStringLiteral("Название доски")));
    m_wiki->setText(L10n::text(QStringLiteral("Publish pages to Confluence"),
                               QStringLiteral("Публиковать страницы в Confluence")));
    m_wikiSite->setPlaceholderText(
        L10n::text(QStringLiteral("Confluence Cloud site"), QStringLiteral("Сайт Confluence Cloud")));
    m_spaceBy->setText(
        L10n::text(QStringLiteral("Identify space by"), QStringLiteral("Выбрать пространство по")));
    m_spaceUsesID->setItemText(0,
                               L10n::text(QStringLiteral("Space key"), QStringLiteral("Ключу пространства")));
    m_space->setPlaceholderText(
        form.spaceUsesID ? QStringLiteral("ID")
                         : L10n::text(QStringLiteral("Space key"), QStringLiteral("Ключ пространства")));
    m_parent->setPlaceholderText(L10n::text(QStringLiteral("Parent page ID (optional)"),
                                            QStringLiteral("ID родительской страницы (необязательно)")));
    m_note->setText(
        L10n::text(QStringLiteral("You confirm the destinations and reviewed files before publication."),
                   QStringLiteral("Перед публикацией вы подтверждаете назначения и проверенные файлы.")));

    FormBinding::show(m_key, form.key);
    FormBinding::show(m_platform, form.platform);
    FormBinding::show(m_boardURL, form.boardURL);
    FormBinding::show(m_boardName, form.boardName);
    if (m_wiki->isChecked() != form.wikiEnabled)
        m_wiki->setChecked(form.wikiEnabled);
    FormBinding::show(m_wikiSite, form.wikiSite);
    FormBinding::show(m_spaceUsesID, form.spaceUsesID);
    FormBinding::show(m_space, form.space);
    FormBinding::show(m_parent, form.parent);
    // Hiding a field leaves its value in the form, so switching from "jira" to "local" and back
    // brings the same board address into view. With "jira" and the wiki off, both board fields
    // show and the wiki fields do not.
    const bool board = form.platform != u"local";
    m_boardURL->setVisible(board);
    m_boardName->setVisible(board);
    m_wikiFields->setVisible(form.wikiEnabled);
}
