/*
 * Lays out and drives a dialog whose state lives in its CredentialModel. Apart from the error
 * notice, the widgets are built once for the given service and afterwards only shown, hidden,
 * enabled or refilled. Clicks call the model, typing reaches it through edited(), and its changed
 * signal leads back to render(), which reads everything afresh. The model's finished signal closes
 * the dialog with Accepted, while reject() and closeEvent() refuse to close it as long as the
 * model is working. build() has to run before render(), which uses the widgets it creates.
 */
#include "screens/view/CredentialSheet.h"

#include "screens/CredentialModel.h"
#include "screens/view/NoticeView.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ViewText.h"

#include <limits>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

using ViewText::tr2;

// The format is fixed to plain text because a QLabel otherwise guesses it from the content, and a
// value that looks like markup would be rendered as rich text.
QLabel* plainLabel(QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// The fields have no label beside them, so the prompt serves twice: as the placeholder and as the
// name a screen reader announces once the placeholder is gone.
QLineEdit* field(const QString& name, const QString& prompt, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(prompt);
    edit->setAccessibleName(prompt);
    return edit;
}

// The link look comes from two parts: the palette's link colour for the text, and a style sheet
// that removes the border and padding so the text lines up with the labels above it.
QPushButton* linkButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(PlainText::label(text), parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

// Muted text borrows the placeholder colour of the widget's palette, so it follows the theme
// instead of being a fixed grey.
QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// The site picker: a long site name is elided, never cut off, and the whole
// name is its tooltip; its width follows the sheet, not the longest name.
class SiteBox : public QComboBox
{
public:
    explicit SiteBox(QWidget* parent) : QComboBox(parent)
    {
        // The size hint comes from the 16 characters set below and not from the items, so a long
        // site cannot widen the row. The Expanding policy then lets the box take whatever width
        // the row has left.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        view()->setTextElideMode(Qt::ElideRight);
    }

protected:
    // Draws the box in the two steps Qt uses, frame first and label second, so that the text can
    // be shortened in between. Only the copy in the style option is elided; the item keeps its
    // full text, which the tooltip and findData() depend on.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The room for text is what the style leaves between the frame and the arrow, so the style
        // is asked for it instead of using the widget's full width.
        const QRect text =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// The order matters: build() creates the widgets, the connections are made before appear() so that
// anything the model emits from there is received, and render() settles which parts show before
// focusFirstField() picks among them.
CredentialSheet::CredentialSheet(SourceService service, QWidget* parent)
    : QDialog(parent), m_model(new CredentialModel(service, this))
{
    setObjectName(QStringLiteral("credential-sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(SourceServices::name(service));
    build();
    connect(m_model, &CredentialModel::changed, this, &CredentialSheet::render);
    // The notice goes out before done(), so receivers get it while the sheet is still open. done()
    // does not pass through reject(), so a success can close the sheet whatever working() returns
    // at that moment.
    connect(m_model, &CredentialModel::finished, this, [this](const ConnectionNotice& notice) {
        emit connected(notice);
        done(QDialog::Accepted);
    });
    connect(m_model, &CredentialModel::correctionNeeded, this,
            [this](CredentialModel::Field field) { fieldOf(field)->setFocus(); });
    m_model->appear();
    render();
    focusFirstField();
}

// Token leaves the switch and shares the final return, so the function returns a field on every
// path. Without a default case, a compiler that checks enum switches can point out a Field value
// added later.
QLineEdit* CredentialSheet::fieldOf(CredentialModel::Field field) const
{
    switch (field) {
    case CredentialModel::Field::Site:
        return m_site;
    case CredentialModel::Field::User:
        return m_user;
    case CredentialModel::Field::CloudID:
        return m_cloudID;
    case CredentialModel::Field::Token:
        break;
    }
    return m_token;
}

// Walks the fields in the order they are laid out. It tests isHidden(), the field's own flag,
// because isVisible() is false for every child until the sheet is on screen, and the constructor
// calls this before that. For Trello the site field is hidden, so the focus goes to the API key.
void CredentialSheet::focusFirstField()
{
    if (!m_model->editing())
        return;
    for (QLineEdit* edit : {m_site, m_user, m_cloudID, m_token}) {
        if (!edit->isHidden()) {
            edit->setFocus();
            return;
        }
    }
}

// Creates the parts from top to bottom, including those the service does not use, so that
// render(), edited() and fieldOf() can use every pointer without a null check. The width is fixed
// at 490, which leaves 434 for content between the two margins of 28; the height is left to
// adjustSize() in render().
void CredentialSheet::build()
{
    const SourceService service = m_model->service();
    const bool atlassian = SourceServices::atlassian(service);
    setFixedWidth(490);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(15);

    m_title = plainLabel(this, false);
    m_title->setObjectName(QStringLiteral("credential-title"));
    TextStyles::apply(m_title, TextStyle::LargeTitle, true);
    m_title->setText(SourceServices::name(service));
    column->addWidget(m_title);

    // The Atlassian row: site picker, progress, or the sign-in button.
    m_picker = new QWidget(this);
    auto* picker = new QVBoxLayout(m_picker);
    picker->setContentsMargins(0, 0, 0, 0);
    auto* siteRow = new QHBoxLayout;
    auto* siteLabel = plainLabel(m_picker, false);
    siteLabel->setText(tr2("Atlassian site", "Сайт Atlassian"));
    m_sites = new SiteBox(m_picker);
    m_sites->setObjectName(QStringLiteral("atlassian-site"));
    m_sites->setAccessibleName(siteLabel->text());
    siteLabel->setBuddy(m_sites);
    siteRow->addWidget(siteLabel);
    siteRow->addWidget(m_sites, 1);
    picker->addLayout(siteRow);
    m_connectSite = new QPushButton(tr2("Connect selected site", "Подключить выбранный сайт"), m_picker);
    m_connectSite->setObjectName(QStringLiteral("atlassian-connect-site"));
    picker->addWidget(m_connectSite, 0, Qt::AlignLeft);
    // Runs for changes made in code as well as by the user, which is why render() has to block
    // signals while it refills the list. An index of -1 would reach the model as an empty string.
    connect(m_sites, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_model->setChosenSite(m_sites->itemData(index).toString()); });
    connect(m_connectSite, &QPushButton::clicked, m_model, &CredentialModel::finishSignIn);
    column->addWidget(m_picker);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_progressRow);
    // A range from 0 to 0 turns the bar into a busy indicator, as there is no measurable progress
    // to show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    progress->addWidget(spinner);
    auto* completing = plainLabel(m_progressRow, false);
    completing->setText(tr2("Completing Atlassian sign-in…", "Завершается вход через Atlassian…"));
    progress->addWidget(completing);
    progress->addStretch(1);
    m_cancel = new QPushButton(tr2("Cancel", "Отмена"), m_progressRow);
    m_cancel->setObjectName(QStringLiteral("atlassian-cancel"));
    progress->addWidget(m_cancel);
    // render() never disables this button, unlike Close, so the sign-in can still be cancelled
    // while the sheet refuses to close.
    connect(m_cancel, &QPushButton::clicked, m_model, &CredentialModel::cancelSignIn);
    column->addWidget(m_progressRow);

    m_signIn = new QPushButton(tr2("Sign in with Atlassian…", "Войти через Atlassian…"), this);
    m_signIn->setObjectName(QStringLiteral("atlassian-signin"));
    // The prominent style: the accent fill, so it reads as the way to connect.
    m_signIn->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 5px; padding: 5px 14px; }"
        "QPushButton:disabled { background: palette(midlight); color: palette(mid); }"));
    connect(m_signIn, &QPushButton::clicked, m_model, &CredentialModel::signIn);
    column->addWidget(m_signIn, 0, Qt::AlignLeft);
    // This sets only the starting state. render() sets the visibility of all three again from
    // atlassianRow(), which decides from then on.
    if (!atlassian) {
        m_picker->hide();
        m_progressRow->hide();
        m_signIn->hide();
    }

    // The summary of a stored connection.
    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("credential-summary"));
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);
    m_summaryTitle = plainLabel(m_summary);
    TextStyles::apply(m_summaryTitle, TextStyle::Headline);
    m_summarySite = plainLabel(m_summary);
    m_summarySite->setObjectName(QStringLiteral("credential-summary-site"));
    m_summarySite->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summaryHint = plainLabel(m_summary);
    ViewText::setColor(m_summaryHint, secondary(this));
    m_summaryHint->setText(
        service == SourceService::Figma
            ? tr2("Verify read access to your design file.", "Проверьте доступ к чтению макета.")
            : tr2("Verify the saved connection to check account and read access.",
                  "Проверьте сохранённое подключение, чтобы подтвердить аккаунт и права на "
                  "чтение."));
    m_change = new QPushButton(tr2("Change credentials…", "Заменить учётные данные…"), m_summary);
    m_change->setObjectName(QStringLiteral("credential-change"));
    // The focus can move only after the model has switched to editing, because focusFirstField()
    // does nothing while editing() is false.
    connect(m_change, &QPushButton::clicked, this, [this] {
        m_model->changeCredentials();
        focusFirstField();
    });
    summary->addWidget(m_summaryTitle);
    summary->addWidget(m_summarySite);
    summary->addWidget(m_summaryHint);
    summary->addWidget(m_change, 0, Qt::AlignLeft);
    column->addWidget(m_summary);

    // The connector's own fields.
    m_fields = new QWidget(this);
    m_fields->setObjectName(QStringLiteral("credential-fields"));
    auto* fields = new QVBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    m_guide = plainLabel(m_fields);
    ViewText::setColor(m_guide, secondary(this));
    m_guide->setText(SourceServices::guide(service));
    fields->addWidget(m_guide);
    // An empty prompt means that the service has no such field, and the visibility below is
    // derived from it. Trello leaves sitePrompt empty but sets userPrompt, so only the user field
    // shows above the token; GitLab and Figma do the reverse. A new service that needs one of
    // these fields must get a prompt here.
    QString sitePrompt;
    if (atlassian)
        sitePrompt = CredentialModel::exampleAtlassianSite();
    else if (service == SourceService::Gitlab)
        sitePrompt = CredentialModel::publicGitlab();
    else if (service == SourceService::Figma)
        sitePrompt = tr2("Design link or file key", "Ссылка на макет или ключ файла");
    m_site = field(QStringLiteral("credential-site"), sitePrompt, m_fields);
    QString userPrompt;
    if (atlassian)
        userPrompt = tr2("Atlassian account email", "Email аккаунта Atlassian");
    else if (service == SourceService::Trello)
        userPrompt = tr2("Power-Up API key", "API key Power-Up");
    m_user = field(QStringLiteral("credential-user"), userPrompt, m_fields);
    m_cloudID = field(
        QStringLiteral("credential-cloud"),
        tr2("Cloud ID for a scoped token (optional)", "Cloud ID для scoped token (необязательно)"), m_fields);
    m_site->setVisible(!sitePrompt.isEmpty());
    m_user->setVisible(!userPrompt.isEmpty());
    m_cloudID->setVisible(atlassian);
    fields->addWidget(m_site);
    fields->addWidget(m_user);
    fields->addWidget(m_cloudID);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    m_tokenLink = linkButton(QStringLiteral("credential-token-link"),
                             service == SourceService::Trello ? tr2("Open Power-Ups", "Открыть Power-Ups")
                                                              : tr2("Get an API token", "Получить токен"),
                             m_fields);
    m_trelloLink = linkButton(QStringLiteral("credential-trello-link"),
                              tr2("Allow board access", "Разрешить чтение досок"), m_fields);
    // The address is asked for at the click and not stored at build time, so it matches the
    // model's current state. Without an address the click does nothing.
    connect(m_tokenLink, &QPushButton::clicked, this, [this] {
        if (const auto url = m_model->tokenURL())
            openLink(*url);
    });
    connect(m_trelloLink, &QPushButton::clicked, this, [this] {
        if (const auto url = m_model->trelloLink())
            openLink(*url);
    });
    links->addWidget(m_tokenLink);
    links->addWidget(m_trelloLink);
    links->addStretch(1);
    fields->addLayout(links);
    m_token = field(QStringLiteral("credential-token"), tr2("Access token", "Токен доступа"), m_fields);
    m_token->setEchoMode(QLineEdit::Password);
    fields->addWidget(m_token);
    for (QLineEdit* edit : {m_site, m_user, m_cloudID, m_token}) {
        // A pasted token is kept whole, however long: never silently cut.
        edit->setMaxLength(std::numeric_limits<int>::max());
        // textEdited fires only for the user's own edits, not for setText(). With textChanged,
        // render() writing a field would call edited() in the middle of its loop and send
        // half-updated fields back to the model.
        connect(edit, &QLineEdit::textEdited, this, &CredentialSheet::edited);
    }
    column->addWidget(m_fields);

    // Holds at most one NoticeView, which render() replaces when the message changes. Having its
    // own container keeps the notice in place between the fields and the buttons.
    m_errorSlot = new QWidget(this);
    auto* errorSlot = new QVBoxLayout(m_errorSlot);
    errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_errorSlot);

    auto* buttons = new QHBoxLayout;
    m_disconnect = new QPushButton(tr2("Disconnect", "Отключить"), this);
    m_disconnect->setObjectName(QStringLiteral("credential-disconnect"));
    // Red only while it can be pressed: disabled, it greys like the others.
    QPalette destructive = m_disconnect->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        destructive.setColor(group, QPalette::ButtonText, QColor(0xc6, 0x28, 0x28));
    m_disconnect->setPalette(destructive);
    // CredentialModel::disconnect, like CredentialModel::connect below, is the model's own
    // operation and not the QObject function of the same name.
    connect(m_disconnect, &QPushButton::clicked, m_model, &CredentialModel::disconnect);
    m_close = new QPushButton(tr2("Close", "Закрыть"), this);
    m_close->setObjectName(QStringLiteral("credential-close"));
    m_close->setAutoDefault(false);
    // Close goes through reject() so that it obeys the same working() check as Escape.
    connect(m_close, &QPushButton::clicked, this, &CredentialSheet::reject);
    m_verify = new QPushButton(this);
    m_verify->setObjectName(QStringLiteral("credential-verify"));
    m_verify->setDefault(true);
    connect(m_verify, &QPushButton::clicked, m_model, &CredentialModel::connect);
    buttons->addWidget(m_disconnect);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_verify);
    // Push buttons in a dialog are auto-default, so a focused one would take over the Enter key.
    // With that turned off here and for Close, Enter stays with m_verify even while one of these
    // has the focus.
    for (QPushButton* button : {m_disconnect, m_change, m_signIn, m_cancel, m_connectSite})
        button->setAutoDefault(false);
    column->addLayout(buttons);
}

// Starts from a copy of the model's form, so anything in it that has no field here is kept. All
// four texts are sent together, whichever field was edited, and hidden fields take part too.
void CredentialSheet::edited()
{
    Credential form = m_model->form();
    form.site = m_site->text();
    form.user = m_user->text();
    form.cloudID = m_cloudID->text();
    form.token = m_token->text();
    m_model->setForm(form);
}

// Brings every part in line with the model and may be called at any time and repeatedly. A new
// piece of state needs to be applied here in both directions, since widgets keep what an earlier
// call gave them.
void CredentialSheet::render()
{
    const SourceService service = m_model->service();
    const bool working = m_model->working();
    const auto row = m_model->atlassianRow();
    // The three rows are compared with one value, so at most one of them shows.
    m_picker->setVisible(row == CredentialModel::AtlassianRow::SitePicker);
    m_progressRow->setVisible(row == CredentialModel::AtlassianRow::Progress);
    m_signIn->setVisible(row == CredentialModel::AtlassianRow::SignIn);
    m_signIn->setEnabled(!working);
    m_connectSite->setEnabled(!working);
    m_sites->setEnabled(!working);
    if (const auto& pending = m_model->pending()) {
        QStringList shown;
        // The shown sites are compared with the model's first, so an unchanged list is left alone
        // and an ordinary re-render does not rebuild it.
        for (int i = 0; i < m_sites->count(); ++i)
            shown.append(m_sites->itemData(i).toString());
        QStringList choices;
        for (const auto& choice : pending->choices)
            choices.append(choice.site.toString());
        if (shown != choices) {
            // Without the blocker, clear() would report index -1 and the first addItem() index 0,
            // and each would overwrite the chosen site in the model before it is restored below.
            const QSignalBlocker quiet(m_sites);
            m_sites->clear();
            // The site is stored as text and as item data: the text is displayed, while the data
            // is what findData() searches and what goes back to the model.
            for (const QString& site : choices)
                m_sites->addItem(site, site);
            for (int i = 0; i < m_sites->count(); ++i)
                m_sites->setItemData(i, m_sites->itemText(i), Qt::ToolTipRole);
        }
        // findData() returns -1 when the chosen site is not in the list, and max() turns that into
        // the first entry. The blocker has ended by now, so a change of index does reach the
        // model; for a site that was found, it is the value the model already has.
        m_sites->setCurrentIndex(std::max(0, m_sites->findData(m_model->chosenSite())));
        m_sites->setToolTip(m_sites->currentText());
    }

    const bool editing = m_model->editing();
    m_summary->setVisible(!editing);
    m_fields->setVisible(editing);
    if (!editing) {
        m_summaryTitle->setText(m_model->oauthConnected()
                                    ? tr2("Atlassian account connected", "Аккаунт Atlassian подключён")
                                    : tr2("Saved connection", "Сохранённое подключение"));
        // Without a verified site the line is hidden and also emptied, so no earlier site lingers
        // in it.
        const std::optional<QString> site = m_model->verifiedSite();
        m_summarySite->setVisible(site.has_value());
        m_summarySite->setText(site.value_or(QString()));
    }
    m_change->setEnabled(!working);
    // Disabling the container disables the fields and links inside it, so they need no calls of
    // their own.
    m_fields->setEnabled(!working);

    const Credential& form = m_model->form();
    const std::pair<QLineEdit*, const QString*> edits[] = {
        {m_site, &form.site}, {m_user, &form.user}, {m_cloudID, &form.cloudID}, {m_token, &form.token}};
    // setText() moves the cursor to the end and drops the undo history, so it is called only for a
    // real difference. When the user types in the middle of a text, edited() has already given the
    // model that same text, and the cursor stays where it is.
    for (const auto& [edit, text] : edits) {
        if (edit->text() != *text)
            edit->setText(*text);
    }
    m_tokenLink->setVisible(m_model->tokenURL().has_value());
    m_trelloLink->setVisible(service == SourceService::Trello && !form.user.isEmpty() &&
                             m_model->trelloLink().has_value());

    // The notice is rebuilt only for a new message, so text selected in it survives other updates.
    // Deleting it also takes it out of the layout and clears the QPointer, so after an empty
    // message errorNotice() returns null. The first time, the pointer is null and the delete does
    // nothing.
    if (m_model->message() != m_shownError) {
        m_shownError = m_model->message();
        delete m_error;
        if (!m_shownError.isEmpty()) {
            ConnectionNotice notice;
            notice.kind = FeedbackKind::Error;
            notice.title = tr2("Connection issue", "Проблема с подключением");
            notice.detail = m_shownError;
            // The empty callback gives a notice without a dismiss button; it stays until the
            // model's message changes.
            m_error = new NoticeView(notice, {}, m_errorSlot);
            m_errorSlot->layout()->addWidget(m_error);
        }
    }
    m_errorSlot->setVisible(!m_shownError.isEmpty());

    m_disconnect->setVisible(m_model->stored());
    m_disconnect->setEnabled(!working);
    m_close->setEnabled(!working);
    m_verify->setText(editing ? tr2("Verify and save", "Проверить и сохранить")
                              : tr2("Verify connection", "Проверить подключение"));
    m_verify->setEnabled(m_model->verifyEnabled());
    // Comes last because the height depends on which parts are now visible. The fixed width means
    // that only the height follows.
    adjustSize();
}

void CredentialSheet::openLink(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

// Returning without calling the base keeps the dialog open and emits no rejected signal.
void CredentialSheet::reject()
{
    if (m_model->working())
        return;
    QDialog::reject();
}

// Ignoring the event tells Qt to keep the window, and it covers a close() made from code as well
// as the title bar button.
void CredentialSheet::closeEvent(QCloseEvent* event)
{
    if (m_model->working()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
