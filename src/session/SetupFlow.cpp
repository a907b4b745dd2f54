#include "session/SetupFlow.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "session/SessionHost.h"
#include "workspace/ProjectWorkflow.h"

SetupFlow::SetupFlow(SessionHost& host) : m_host(host), m_backend(&ProjectSetupRun::perform) {}

SetupFlow::~SetupFlow() = default;

bool SetupFlow::stop()
{
    if (!m_run)
        return false;
    m_run->stop();
    return true;
}

bool SetupFlow::ready() const
{
    try {
        const auto configuration = ProjectWorkflow(m_host.projectFolder()).configuration();
        return configuration && configuration->project;
    } catch (const std::exception&) {
        return false;
    }
}

QCoro::Task<> SetupFlow::run(QString text)
{
    std::optional<ProjectWorkflow::Configuration> configuration;
    try {
        configuration = ProjectWorkflow(m_host.projectFolder()).configuration();
    } catch (const AppIssue& issue) {
        m_host.setIssue(issue.message());
        co_return;
    } catch (const std::exception& error) {
        m_host.setIssue(QString::fromLocal8Bit(error.what()));
        co_return;
    }
    if (!configuration || !configuration->project) {
        m_host.setPendingSetup(text);
        m_host.setIssue(
            L10n::text(QStringLiteral("Choose the project's repository to continue setup."),
                       QStringLiteral("Для продолжения настройки выберите репозиторий проекта.")));
        co_return;
    }
    m_host.setIssue(L10n::text(QStringLiteral("Project setup from a chat is not available in this build."),
                               QStringLiteral("Настройка проекта из чата недоступна в этой сборке.")));
}
