#pragma once

#include "connect/SourceService.h"
#include "screens/ConnectionNotice.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <stop_token>

// The state of the connections screen: the agent tool for new chats and its
// sign-in, the last connection notice, the connector grid's generation and
// the Mermaid switch. The widgets show it and call its operations.
//
// The sign-in check is one keyed run: a new agent or a new refresh cancels
// the running one, which then leaves the display alone. While a terminal
// sign-in of the agent is awaited, the run polls every 3 seconds, at most
// 60 checks in all.
class ConnectionsModel : public QObject
{
    Q_OBJECT
public:
    // What the screen asks of the agent tools and the desktop; tests replace it.
    struct Agents
    {
        std::function<QCoro::Task<bool>(QString agent, bool signOut)> authentication;
        std::function<std::optional<QString>(const QString& agent)> executable;
        // Waits on a monotonic clock; ends early once the stop is requested.
        std::function<QCoro::Task<>(std::chrono::milliseconds, std::stop_token)> sleep;
        // Opens the sign-in script in a terminal; false when none opened.
        std::function<bool(const QString& script)> openTerminal;

        static Agents system();
    };
    static constexpr int pollLimit = 60;
    static constexpr std::chrono::milliseconds pollInterval{3000};

    explicit ConnectionsModel(QObject* parent = nullptr);
    explicit ConnectionsModel(Agents agents, QObject* parent = nullptr);
    ~ConnectionsModel() override;

    // The screen is shown: the first check starts.
    void start();

    QString agent() const { return m_agent; }
    // Stores the choice for new chats; a pending terminal sign-in is forgotten.
    void setAgent(const QString& agent);
    std::optional<bool> signedIn() const { return m_signedIn; }
    QString checkedAgent() const { return m_checkedAgent; }
    // In the current language, except an error's own text.
    QString status() const;
    bool checking() const { return m_checking; }
    bool signOutInProgress() const { return m_signOutInProgress; }
    std::optional<QString> waitingForLogin() const { return m_waitingForLogin; }

    // What the agent card offers beside "Check sign-in".
    enum class Action { None, SignIn, SignOut };
    Action action() const;
    bool signInEnabled() const;
    bool checkEnabled() const;
    bool statusShown() const;

    // "Check sign-in", and the application becoming active again.
    void checkAgain();
    void applicationActivated();
    void login();
    void signOut();

    std::optional<ConnectionNotice> notice() const { return m_notice; }
    // A notice from the credential sheet; the screen announces it.
    void report(const ConnectionNotice& notice);
    void closeNotice();

    int generation() const { return m_generation; }
    // However the credential sheet closed, every card reads its state again.
    void sheetClosed();

    bool mermaidEnabled() const;
    void setMermaidEnabled(bool enabled);
    // "Connected" shows for every enabled service but Mermaid.
    static bool showsConnected(SourceService service);

signals:
    void agentChanged();
    void noticeChanged();
    void generationChanged();
    void mermaidChanged();

private:
    void restart();
    // Each task handles its own failures; anything else shows as the status.
    void detach(QCoro::Task<> task);
    QCoro::Task<> checkAgent(std::stop_token stop);
    QCoro::Task<> signingOut();

    // The fixed statuses are kept by kind, so they follow a language change.
    enum class Status { Empty, Issue, Finish, SignedIn, SignedOut, Install };
    void setStatus(Status status, const QString& text = {});

    Agents m_agents;
    QString m_agent;
    std::optional<bool> m_signedIn;
    QString m_checkedAgent;
    Status m_status = Status::Empty;
    // The error's text, or the agent to install.
    QString m_statusText;
    bool m_checking = false;
    bool m_signOutInProgress = false;
    std::optional<QString> m_waitingForLogin;
    bool m_started = false;
    std::stop_source m_run;
    std::optional<ConnectionNotice> m_notice;
    int m_generation = 0;
};
