/*
 * Tracks the sign-in of the chosen agent tool and serves the rest of the connections screen.
 * restart() cancels the current check and starts another with a fresh stop token; checkAgent()
 * tests its token after each co_await before touching members. login() opens a terminal and marks
 * the agent as awaited, which turns the next check into a polling loop. signOut() sets a flag that
 * holds other checks back and, once done, checks again. Statuses are stored by kind and worded
 * when read.
 */
#include "screens/ConnectionsModel.h"

#include "connect/QuillmarkConnect.h"
#include "connect/SourceConnection.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/AgentSignIn.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace {

QCoro::Task<> monotonicSleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    // QTimer runs on the monotonic clock; a stop fires it at once.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    // Declared after the timer, so it is destroyed first and cannot reach a dead one. If the stop
    // was already requested, the callback runs within this constructor.
    const std::stop_callback wake(stop, [&timer] { timer.start(0); });
    co_await timer;
}

QString mermaidKey()
{
    return ContractProfile::key(QStringLiteral("enabled.") + SourceServices::id(SourceService::Mermaid));
}

} // namespace

ConnectionsModel::Agents ConnectionsModel::Agents::system()
{
    return {QuillmarkConnect::agentAuthentication, QuillmarkConnect::executable, monotonicSleep,
            AgentSignIn::openTerminal};
}

ConnectionsModel::ConnectionsModel(QObject* parent) : ConnectionsModel(Agents::system(), parent) {}

ConnectionsModel::ConnectionsModel(Agents agents, QObject* parent)
    : QObject(parent), m_agents(std::move(agents)), m_agent(QuillmarkConnect::preferredAgent())
{
}

ConnectionsModel::~ConnectionsModel()
{
    // Runs still suspended see the stop and never touch this object again.
    m_run.request_stop();
}

void ConnectionsModel::detach(QCoro::Task<> task)
{
    Async::detach(std::move(task), this, [this](std::exception_ptr failure) {
        setStatus(Status::Issue, AppIssue::describe(failure));
        emit agentChanged();
    });
}

void ConnectionsModel::start()
{
    if (m_started)
        return;
    m_started = true;
    restart();
}

void ConnectionsModel::restart()
{
    if (!m_started)
        return;
    // The old source is stopped before it is replaced; a new one is needed because a stopped
    // source stays stopped and would cancel the next check from the outset.
    m_run.request_stop();
    m_run = std::stop_source();
    detach(checkAgent(m_run.get_token()));
}

void ConnectionsModel::setAgent(const QString& agent)
{
    if (agent == m_agent)
        return;
    m_agent = agent;
    m_waitingForLogin.reset();
    try {
        Preferences::setValue(QuillmarkConnect::preferredAgentKey, agent);
    } catch (const AppIssue&) {
        // The choice still holds on this screen; new chats keep the stored one.
    }
    emit agentChanged();
    restart();
}

ConnectionsModel::Action ConnectionsModel::action() const
{
    // After switching from a checked agent to another, m_checkedAgent still names the first, so no
    // action is offered until the new check answers.
    if (m_checkedAgent != m_agent || !m_signedIn)
        return Action::None;
    return *m_signedIn ? Action::SignOut : Action::SignIn;
}

bool ConnectionsModel::signInEnabled() const
{
    // An empty optional never equals a name, so with no login pending only a sign-out disables the
    // button.
    return !m_signOutInProgress && m_waitingForLogin != m_agent;
}

bool ConnectionsModel::checkEnabled() const
{
    return !m_checking && !m_signOutInProgress;
}

bool ConnectionsModel::statusShown() const
{
    return m_checkedAgent == m_agent && !status().isEmpty();
}

void ConnectionsModel::setStatus(Status status, const QString& text)
{
    m_status = status;
    m_statusText = text;
}

QString ConnectionsModel::status() const
{
    switch (m_status) {
    case Status::Empty:
        return QString();
    case Status::Issue:
        return m_statusText;
    case Status::Finish:
        return L10n::text(QStringLiteral("Finish signing in in the terminal."),
                          QStringLiteral("Завершите вход в окне CLI."));
    case Status::SignedIn:
        return L10n::text(QStringLiteral("Signed in"), QStringLiteral("Вход выполнен"));
    case Status::SignedOut:
        return L10n::text(QStringLiteral("Signed out"), QStringLiteral("Вход не выполнен"));
    case Status::Install:
        break;
    }
    return L10n::text(QStringLiteral("Install the %1 CLI on this computer."),
                      QStringLiteral("Установите CLI %1 на этот компьютер."))
        .arg(m_statusText);
}

void ConnectionsModel::checkAgain()
{
    restart();
}

void ConnectionsModel::applicationActivated()
{
    // signingOut() restarts the check itself once it succeeds.
    if (!m_signOutInProgress)
        restart();
}

QCoro::Task<> ConnectionsModel::checkAgent(std::stop_token stop)
{
    const QString agent = m_agent;
    // Rechecking the same agent keeps the last answer on show; only a different one starts blank.
    if (m_checkedAgent != agent) {
        m_signedIn.reset();
        setStatus(Status::Empty);
    }
    m_checkedAgent = agent;
    m_checking = true;
    emit agentChanged();
    int checks = 1;
    try {
        auto asking = m_agents.authentication(agent, false);
        bool answer = co_await asking;
        // A cancelled run leaves everything as it is: a newer run owns the
        // display, or the screen is gone.
        if (stop.stop_requested())
            co_return;
        while (m_agent == agent && !m_signOutInProgress) {
            m_signedIn = answer;
            if (answer)
                m_waitingForLogin.reset();
            // Polls only while a login is awaited. checks starts at 1 for the call above, so with
            // a limit of 60 there are 59 waits of 3 seconds, 177 seconds plus the calls, before
            // the loop falls through to signed out and sign-in is enabled again.
            if (m_waitingForLogin == agent && !answer && checks != pollLimit) {
                setStatus(Status::Finish);
                emit agentChanged();
                auto waiting = m_agents.sleep(pollInterval, stop);
                co_await waiting;
                if (stop.stop_requested())
                    co_return;
                auto again = m_agents.authentication(agent, false);
                answer = co_await again;
                if (stop.stop_requested())
                    co_return;
                ++checks;
                continue;
            }
            setStatus(answer ? Status::SignedIn : Status::SignedOut);
            m_waitingForLogin.reset();
            break;
        }
        if (m_agent == agent) {
            m_checking = false;
            emit agentChanged();
        }
    } catch (const std::exception& error) {
        // The token is tested first: the destructor requests a stop, so for a destroyed model the
        // condition ends before m_agent is read.
        if (stop.stop_requested() || m_agent != agent)
            co_return;
        // A failed check says nothing about the sign-in; left unset, it makes action() offer none.
        m_signedIn.reset();
        setStatus(Status::Issue, AppIssue::describe(error));
        m_checking = false;
        emit agentChanged();
    }
}

void ConnectionsModel::login()
{
    const QString agent = m_agent;
    const std::optional<QString> path = m_agents.executable(agent);
    if (!path) {
        setStatus(Status::Install, agent);
        emit agentChanged();
        return;
    }
    try {
        const QString script = AgentSignIn::writeScript(*path, agent);
        if (!m_agents.openTerminal(script))
            throw AppIssue::localized("The sign-in window could not be opened.",
                                      "Не удалось открыть окно входа.");
    } catch (const std::exception& error) {
        setStatus(Status::Issue, AppIssue::describe(error));
        emit agentChanged();
        return;
    }
    // Set only once a terminal has opened, and before restart(), since the new run reads it to
    // decide whether to poll.
    m_waitingForLogin = agent;
    emit agentChanged();
    restart();
}

void ConnectionsModel::signOut()
{
    detach(signingOut());
}

QCoro::Task<> ConnectionsModel::signingOut()
{
    // This task has no stop token, so a QPointer tells whether the model survived the wait.
    const QPointer self(this);
    const QString agent = m_agent;
    // Also makes a check that is under way leave its loop without storing a new answer.
    m_signOutInProgress = true;
    emit agentChanged();
    try {
        auto signing = m_agents.authentication(agent, true);
        co_await signing;
        if (!self)
            co_return;
        m_waitingForLogin.reset();
        // Lowered before restart(): with the flag up, the new check would skip its loop and never
        // set a status. That check asks for the real state instead of assuming signed out.
        m_signOutInProgress = false;
        emit agentChanged();
        restart();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        setStatus(Status::Issue, AppIssue::describe(error));
        m_signOutInProgress = false;
        emit agentChanged();
    }
}

void ConnectionsModel::report(const ConnectionNotice& notice)
{
    m_notice = notice;
    emit noticeChanged();
}

void ConnectionsModel::closeNotice()
{
    m_notice.reset();
    emit noticeChanged();
}

void ConnectionsModel::sheetClosed()
{
    ++m_generation;
    emit generationChanged();
}

bool ConnectionsModel::mermaidEnabled() const
{
    return Preferences::boolean(mermaidKey());
}

void ConnectionsModel::setMermaidEnabled(bool enabled)
{
    try {
        Preferences::setValue(mermaidKey(), enabled);
    } catch (const AppIssue&) {
        // Not written: the switch shows the stored value again.
    }
    emit mermaidChanged();
}

bool ConnectionsModel::showsConnected(SourceService service)
{
    // Short-circuits, so SourceServices is not asked about Mermaid, which has its own switch
    // above.
    return service != SourceService::Mermaid && SourceServices::enabled(service);
}
