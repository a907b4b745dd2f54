#pragma once

#include "atlassian/RovoConnection.h"
#include "connect/Credential.h"
#include "connect/SourceService.h"
#include "screens/ConnectionNotice.h"

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <stop_token>

// The state of the credential sheet of one connector: the form, the stored
// flag, a replacement in progress, the Atlassian sign-in and its site
// choice, and the last error. A successful connection or disconnection is
// reported with finished(), after which the sheet closes.
//
// The form never shows a saved secret: the keyring item is read only to
// verify it, and the account, token and cloud ID always start empty.
class CredentialModel : public QObject
{
    Q_OBJECT
public:
    explicit CredentialModel(SourceService service, QObject* parent = nullptr);
    // Cancels a running Atlassian sign-in or site activation.
    ~CredentialModel() override;

    SourceService service() const { return m_service; }
    // Each time the sheet is shown: the stored flag and the preset site.
    void appear();

    const Credential& form() const { return m_form; }
    void setForm(const Credential& form);
    QString message() const { return m_message; }
    bool working() const { return m_working; }
    bool stored() const { return m_stored; }
    bool replacing() const { return m_replacing; }
    bool signingIn() const { return m_signingIn.has_value(); }
    const std::optional<RovoConnection::Pending>& pending() const { return m_pending; }
    QString chosenSite() const { return m_chosenSite; }
    void setChosenSite(const QString& site);

    // The connector's fields (not the saved summary) are shown.
    bool editing() const { return !m_stored || m_replacing; }
    enum class AtlassianRow { None, SignIn, Progress, SitePicker };
    AtlassianRow atlassianRow() const;
    // The last button: "Verify and save" while editing, else "Verify connection".
    bool verifyEnabled() const;
    bool oauthConnected() const;
    // The site the saved summary shows, for an Atlassian service.
    std::optional<QString> verifiedSite() const;

    // The fields of the form.
    enum class Field { Site, User, CloudID, Token };
    Q_ENUM(Field)
    // The field to correct after a failure with the typed credential: the
    // first one that the request's own checks refuse, in their order (the
    // one the message names), else the token, which the service turned down.
    static Field fieldAtFault(SourceService service, const Credential& form);

    // The token page to open; for GitLab the typed site's when it is valid.
    std::optional<QUrl> tokenURL() const;
    // Trello's authorization page for the typed Power-Up key.
    std::optional<QUrl> trelloLink() const;
    // The public GitLab site, the preset of its site field.
    static QString publicGitlab();
    // The example Atlassian Cloud site of the site field's prompt.
    static QString exampleAtlassianSite();

    void changeCredentials();
    void signIn();
    void cancelSignIn();
    void finishSignIn();
    void connect();
    void disconnect();

signals:
    void changed();
    void finished(const ConnectionNotice& notice);
    // A failure names a field of the form; sent after the fields are usable again.
    void correctionNeeded(CredentialModel::Field field);

private:
    // Each task handles its own failures; anything else reaches the sheet's
    // message. A task that outlives the sheet touches nothing of it.
    void detach(QCoro::Task<> task);
    QCoro::Task<> signingIn(std::stop_token stop);
    QCoro::Task<> activating(RovoConnection::Pending pending, QUrl site, std::stop_token stop);
    QCoro::Task<> saveSignIn(RovoConnection::Pending pending, QUrl site, std::stop_token stop);
    QCoro::Task<> connecting();
    QCoro::Task<> disconnecting();
    void finishConnected();
    // Work starts: the sheet turns busy and an earlier notice goes.
    void begin();
    void fail(const QString& message, std::optional<Field> fault = std::nullopt);

    SourceService m_service;
    Credential m_form;
    QString m_message;
    bool m_working = false;
    bool m_stored = false;
    bool m_replacing = false;
    std::optional<std::stop_source> m_signingIn;
    std::optional<RovoConnection::Pending> m_pending;
    QString m_chosenSite;
};
