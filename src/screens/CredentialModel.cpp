/*
 * Runs the connection work of one source and keeps the sheet's flags in step with it. connect(),
 * disconnect(), signIn() and finishSignIn() refuse to start while m_working is set; each then
 * detaches a coroutine that sets the flag and clears it when done. The model can be destroyed
 * during a co_await, so the coroutines consult a QPointer or a stop token before touching members
 * again. Sign-in has two stages: a single offered site is activated at once, otherwise the result
 * waits in m_pending for finishSignIn(). State changes are announced with changed(), success with
 * finished().
 */
#include "screens/CredentialModel.h"

#include "atlassian/RovoCancelled.h"
#include "connect/RovoActiveSite.h"
#include "connect/SourceConnection.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/VaultTask.h"

#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

namespace {

// connecting() sets this flag and disconnecting() removes it; both must build the key here, or a
// disconnected source would keep its flag.
QString enabledKey(SourceService service)
{
    return ContractProfile::key(QStringLiteral("enabled.") + SourceServices::id(service));
}

// The site field's own check: an Atlassian Cloud or GitLab address, or a
// Figma design link or file key.
bool siteRefused(SourceService service, const QString& site)
{
    // The parsed results are dropped, since only the throw matters. A service that matches neither
    // branch, such as Trello, is never refused here, and an exception other than AppIssue goes on
    // to the caller.
    try {
        if (service == SourceService::Figma)
            SourceAPI::figmaFileKey(site);
        else if (SourceServices::atlassian(service) || service == SourceService::Gitlab)
            SourceAPI::origin(site, SourceServices::atlassian(service));
        return false;
    } catch (const AppIssue&) {
        return true;
    }
}

} // namespace

CredentialModel::CredentialModel(SourceService service, QObject* parent) : QObject(parent), m_service(service)
{
}

CredentialModel::~CredentialModel()
{
    // The tasks hold tokens that share the stop state, so the request reaches them after this
    // object is gone. connecting() and disconnecting() take no token: they run on and rely on
    // their QPointer.
    if (m_signingIn)
        m_signingIn->request_stop();
}

void CredentialModel::detach(QCoro::Task<> task)
{
    Async::detach(std::move(task), this,
                  [this](std::exception_ptr failure) { fail(AppIssue::describe(failure)); });
}

QString CredentialModel::publicGitlab()
{
    return QStringLiteral("https://gitlab.com");
}

QString CredentialModel::exampleAtlassianSite()
{
    return QStringLiteral("https://your-domain.atlassian.net");
}

void CredentialModel::appear()
{
    // A verified site wins over the GitLab preset, and the other services start with an empty
    // site. The remaining form fields are left as they are.
    m_stored = SourceServices::enabled(m_service);
    if (const std::optional<QString> site = SourceServices::verifiedSite(m_service))
        m_form.site = *site;
    else if (m_service == SourceService::Gitlab)
        m_form.site = publicGitlab();
    else
        m_form.site.clear();
    emit changed();
}

void CredentialModel::setForm(const Credential& form)
{
    // An equal form emits nothing, so a view that writes back the value it was just given does not
    // set off a loop of changed().
    if (form == m_form)
        return;
    m_form = form;
    emit changed();
}

void CredentialModel::setChosenSite(const QString& site)
{
    if (site == m_chosenSite)
        return;
    m_chosenSite = site;
    emit changed();
}

CredentialModel::AtlassianRow CredentialModel::atlassianRow() const
{
    if (!SourceServices::atlassian(m_service))
        return AtlassianRow::None;
    // The order matters: while activating() runs, both m_pending and m_signingIn are set, and the
    // row must stay on the site picker instead of falling back to the progress of the first stage.
    if (m_pending)
        return AtlassianRow::SitePicker;
    if (m_signingIn)
        return AtlassianRow::Progress;
    return editing() ? AtlassianRow::SignIn : AtlassianRow::None;
}

bool CredentialModel::verifyEnabled() const
{
    // The token is demanded only while the fields are shown. A stored source that is not being
    // replaced has an empty token in the form and can still be verified, because connecting() then
    // reads the keyring or checks the sign-in.
    return !m_working && !(editing() && m_form.token.isEmpty());
}

bool CredentialModel::oauthConnected() const
{
    return RovoActiveSite::site(m_service).has_value();
}

std::optional<QString> CredentialModel::verifiedSite() const
{
    return SourceServices::verifiedSite(m_service);
}

std::optional<QUrl> CredentialModel::tokenURL() const
{
    if (m_service == SourceService::Gitlab) {
        try {
            QUrl page = SourceAPI::origin(m_form.site, false);
            // Replaces the path of the typed site's origin, so a self-managed GitLab opens its own
            // token page.
            page.setPath(QStringLiteral("/-/user_settings/personal_access_tokens"));
            return page;
        } catch (const AppIssue&) {
            // Not a site yet: the public token page.
        }
    }
    return SourceServices::tokenPage(m_service);
}

std::optional<QUrl> CredentialModel::trelloLink() const
{
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(QStringLiteral("trello.com"));
    link.setPath(QStringLiteral("/1/authorize"));
    if (!link.isValid())
        return std::nullopt;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("expiration"), QStringLiteral("30days"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("read"));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("name"), QStringLiteral("Quillmark"));
    // Encoded as a whole value: "&", "=" and "+" in a key stay inside it.
    query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(m_form.user)));
    link.setQuery(query);
    return link;
}

void CredentialModel::changeCredentials()
{
    if (m_working)
        return;
    // This makes editing() true while m_stored stays set, so connecting() takes the typed form and
    // skips the saved credential.
    m_replacing = true;
    m_message.clear();
    emit changed();
}

void CredentialModel::begin()
{
    m_working = true;
    m_message.clear();
    emit changed();
}

void CredentialModel::fail(const QString& message, std::optional<Field> fault)
{
    m_message = message;
    // The flag falls and changed() goes out before correctionNeeded(), because a field that is
    // still disabled could not take the focus.
    m_working = false;
    emit changed();
    if (fault)
        emit correctionNeeded(*fault);
}

CredentialModel::Field CredentialModel::fieldAtFault(SourceService service, const Credential& form)
{
    const bool atlassian = SourceServices::atlassian(service);
    if (siteRefused(service, form.site))
        return Field::Site;
    // The cloud ID is optional, so an empty one passes. The length test admits just the plain
    // hyphenated form: the same UUID in braces has 38 characters and is refused although QUuid can
    // parse it. The all-zero UUID counts as null and is refused too.
    if (atlassian && !form.cloudID.isEmpty() &&
        (form.cloudID.size() != 36 || QUuid::fromString(form.cloudID).isNull()))
        return Field::CloudID;
    if ((atlassian && !form.user.contains(QLatin1Char('@'))) ||
        (service == SourceService::Trello && form.user.isEmpty()))
        return Field::User;
    return Field::Token;
}

void CredentialModel::signIn()
{
    if (m_working || m_pending)
        return;
    // A stop request cannot be taken back, so each attempt needs a new stop source. The task
    // starts running at once, and its begin() has set m_working before signIn() returns, which
    // turns a second click away.
    m_signingIn.emplace();
    detach(signingIn(m_signingIn->get_token()));
}

void CredentialModel::cancelSignIn()
{
    // This merely asks for the stop. The flags are reset by the coroutine when it notices, so the
    // sheet stays busy until then.
    if (m_signingIn)
        m_signingIn->request_stop();
}

QCoro::Task<> CredentialModel::signingIn(std::stop_token stop)
{
    const QPointer self(this);
    begin();
    try {
        auto signing = RovoConnection::signIn(m_service, m_form.site, stop);
        RovoConnection::Pending result = co_await signing;
        // Must come before any member is touched: the destructor requests the stop, so a sheet
        // that went away during the await leaves through the exception.
        RovoCancelled::check(stop);
        if (result.choices.size() == 1) {
            // Copied out first, because the call below moves result away together with its
            // choices.
            const QUrl site = result.choices.first().site;
            auto saving = saveSignIn(std::move(result), site, stop);
            co_await saving;
        } else {
            // Preselects the first site, and has to read the choices before result is moved. With
            // no choices the selection is empty, and finishSignIn() does nothing until a site is
            // set.
            m_chosenSite = result.choices.isEmpty() ? QString() : result.choices.first().site.toString();
            m_pending = std::move(result);
        }
    } catch (const RovoCancelled&) {
        // Cancelled by the user or by the sheet going away: no notice.
    } catch (const std::exception& error) {
        if (self)
            m_message = AppIssue::describe(error);
    }
    // Reached on success, cancellation and failure alike, so the busy state is undone in one
    // place. A cancelled attempt left m_message empty, which also keeps the correction signal
    // below from being sent.
    if (!self)
        co_return;
    m_working = false;
    m_signingIn.reset();
    emit changed();
    // Only the typed site can be at fault: an empty one offers every site.
    if (!m_message.isEmpty() && !m_form.site.trimmed().isEmpty() && siteRefused(m_service, m_form.site))
        emit correctionNeeded(Field::Site);
}

void CredentialModel::finishSignIn()
{
    if (m_working || !m_pending)
        return;
    const QUrl site(m_chosenSite, QUrl::StrictMode);
    if (m_chosenSite.isEmpty() || !site.isValid())
        return;
    m_signingIn.emplace();
    // The coroutine takes its parameter by value and gets a copy. m_pending is reset only in
    // saveSignIn() after success, so after a failed activation the picker is still there for
    // another try.
    detach(activating(*m_pending, site, m_signingIn->get_token()));
}

QCoro::Task<> CredentialModel::activating(RovoConnection::Pending pending, QUrl site, std::stop_token stop)
{
    const QPointer self(this);
    // An earlier notice stays until this outcome.
    m_working = true;
    emit changed();
    try {
        auto saving = saveSignIn(std::move(pending), site, stop);
        co_await saving;
    } catch (const std::exception& error) {
        if (self)
            m_message = AppIssue::describe(error);
    }
    if (!self)
        co_return;
    m_working = false;
    m_signingIn.reset();
    emit changed();
}

QCoro::Task<> CredentialModel::saveSignIn(RovoConnection::Pending pending, QUrl site, std::stop_token stop)
{
    auto activation = RovoConnection::activate(std::move(pending), site, m_service, stop);
    co_await activation;
    // There is no QPointer here; this check is what guards the member writes below. It has to stay
    // between the await and the first use of a member.
    RovoCancelled::check(stop);
    m_form.site = site.toString();
    m_form.token.clear();
    m_stored = true;
    m_replacing = false;
    m_pending.reset();
    finishConnected();
}

void CredentialModel::connect()
{
    if (m_working)
        return;
    detach(connecting());
}

QCoro::Task<> CredentialModel::connecting()
{
    const QPointer self(this);
    // Copied because the service is still needed after an await, when the model may no longer
    // exist.
    const SourceService service = m_service;
    begin();
    try {
        // A stored source with an active sign-in is verified through that sign-in. Neither the
        // keyring nor the settings are touched on this path.
        if (m_stored && !m_replacing && RovoActiveSite::site(service)) {
            auto verifying = RovoConnection::verify(service);
            co_await verifying;
            if (!self)
                co_return;
            m_working = false;
            finishConnected();
            co_return;
        }
        // Both values are fixed before the first await, so later edits of the form cannot change
        // which credential is verified and stored.
        const bool fromForm = editing();
        Credential credential = m_form;
        if (!fromForm) {
            auto reading = VaultTask::read(SourceServices::vaultName(service), true);
            const std::optional<QByteArray> data = co_await reading;
            if (!data)
                throw AppIssue::localized(
                    "The saved credential is missing. Choose Change credentials to reconnect.",
                    "Учётные данные отсутствуют. Нажмите «Заменить учётные данные», чтобы подключиться "
                    "заново.");
            credential = Credential::decode(*data);
        }
        auto verifying = SourceAPI::verifyConnection(service, credential);
        co_await verifying;
        // From here on nothing refers to the sheet: a verified connection is
        // stored even when the sheet has gone away meanwhile.
        std::optional<QUrl> site;
        // Stays empty for a service outside Atlassian, and setVerifiedSite() below is then given
        // no site.
        if (SourceServices::atlassian(service))
            site = SourceAPI::origin(credential.site, true);
        // The keyring first: when it cannot be written, no setting changes.
        if (fromForm) {
            auto saving = VaultTask::save(credential.toJson(), SourceServices::vaultName(service), true);
            co_await saving;
        }
        Preferences::setValue(enabledKey(service), true);
        SourceServices::setVerifiedSite(service, site);
        // Runs after the token connection has been verified and stored, so a refused token or a
        // failed keyring write leaves an existing sign-in active.
        RovoConnection::deactivate(service);
        if (!self)
            co_return;
        m_form.token.clear();
        m_stored = true;
        m_replacing = false;
        m_working = false;
        finishConnected();
    } catch (const std::exception& error) {
        if (self)
            fail(AppIssue::describe(error),
                 editing() ? std::optional<Field>(fieldAtFault(service, m_form)) : std::nullopt);
    }
}

void CredentialModel::finishConnected()
{
    const QString name = SourceServices::name(m_service);
    ConnectionNotice notice;
    notice.kind = FeedbackKind::Connected;
    notice.title =
        L10n::text(QStringLiteral("%1 connected"), QStringLiteral("Подключение к %1 установлено")).arg(name);
    // The detail names the verified site if there is one; otherwise Figma gets wording about its
    // design file and the rest a general text about the account.
    if (const std::optional<QString> site = SourceServices::verifiedSite(m_service))
        notice.detail = L10n::text(QStringLiteral("Read access verified for "),
                                   QStringLiteral("Доступ на чтение подтверждён для ")) +
                        *site;
    else if (m_service == SourceService::Figma)
        notice.detail = L10n::text(QStringLiteral("Read access to the design file verified."),
                                   QStringLiteral("Доступ к чтению макета подтверждён."));
    else
        notice.detail = L10n::text(QStringLiteral("Account and read access verified."),
                                   QStringLiteral("Аккаунт и права на чтение подтверждены."));
    emit changed();
    emit finished(notice);
}

void CredentialModel::disconnect()
{
    if (m_working)
        return;
    detach(disconnecting());
}

QCoro::Task<> CredentialModel::disconnecting()
{
    const QPointer self(this);
    const SourceService service = m_service;
    begin();
    try {
        // An Atlassian service can hold both a sign-in and a keyring token, so both are removed.
        // The settings go last: if either removal throws, the source keeps its enabled flag and
        // its site, and disconnecting can be tried again.
        if (SourceServices::atlassian(service)) {
            auto removing = RovoConnection::disconnect(service);
            co_await removing;
        }
        auto removing = VaultTask::remove(SourceServices::vaultName(service));
        co_await removing;
        Preferences::remove(enabledKey(service));
        SourceServices::setVerifiedSite(service, std::nullopt);
    } catch (const std::exception& error) {
        if (self)
            fail(AppIssue::describe(error));
        co_return;
    }
    // The removal is complete even when the sheet has gone; just the notice is dropped.
    if (!self)
        co_return;
    const QString name = SourceServices::name(service);
    ConnectionNotice notice;
    notice.kind = FeedbackKind::Disconnected;
    notice.title = L10n::text(QStringLiteral("%1 disconnected"), QStringLiteral("Отключено от %1")).arg(name);
    notice.detail = L10n::text(QStringLiteral("This source was removed from the chat agent’s tools."),
                               QStringLiteral("Источник удалён из списка инструментов агента."));
    m_working = false;
    emit changed();
    emit finished(notice);
}
