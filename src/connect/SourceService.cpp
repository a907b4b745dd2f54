#include "connect/SourceService.h"

#include "connect/RovoConnection.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

namespace SourceServices {

QString id(SourceService service)
{
    switch (service) {
    case SourceService::Confluence: return QStringLiteral("confluence");
    case SourceService::Asana: return QStringLiteral("asana");
    case SourceService::Jira: return QStringLiteral("jira");
    case SourceService::Gitlab: return QStringLiteral("gitlab");
    case SourceService::Github: return QStringLiteral("github");
    case SourceService::Trello: return QStringLiteral("trello");
    case SourceService::Figma: return QStringLiteral("figma");
    case SourceService::Mermaid: return QStringLiteral("mermaid");
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<SourceService> fromRawValue(QStringView raw)
{
    for (const SourceService service : allCases) {
        if (raw == id(service))
            return service;
    }
    return std::nullopt;
}

QString name(SourceService service)
{
    switch (service) {
    case SourceService::Confluence: return QStringLiteral("Confluence");
    case SourceService::Asana: return QStringLiteral("Asana");
    case SourceService::Jira: return QStringLiteral("Jira");
    case SourceService::Gitlab: return QStringLiteral("GitLab");
    case SourceService::Github: return QStringLiteral("GitHub");
    case SourceService::Trello: return QStringLiteral("Trello");
    case SourceService::Figma: return QStringLiteral("Figma");
    case SourceService::Mermaid: return QStringLiteral("Mermaid");
    }
    Q_UNREACHABLE();
    return {};
}

QString detail(SourceService service)
{
    switch (service) {
    case SourceService::Confluence:
        return L10n::text(QStringLiteral("Spaces and pages"), QStringLiteral("Пространства и страницы"));
    case SourceService::Asana:
    case SourceService::Jira:
        return L10n::text(QStringLiteral("Projects and work items"), QStringLiteral("Проекты и задачи"));
    case SourceService::Gitlab:
        return L10n::text(QStringLiteral("Projects, issues and files"), QStringLiteral("Проекты, задачи и файлы"));
    case SourceService::Github:
        return L10n::text(QStringLiteral("Repositories, issues and files"),
                          QStringLiteral("Репозитории, задачи и файлы"));
    case SourceService::Trello:
        return L10n::text(QStringLiteral("Boards and cards"), QStringLiteral("Доски и карточки"));
    case SourceService::Figma:
        return L10n::text(QStringLiteral("Design files and layers"), QStringLiteral("Макеты и слои"));
    case SourceService::Mermaid:
        return L10n::text(QStringLiteral("Local SVG rendering"),
                          QStringLiteral("Диаграммы в SVG на этом компьютере"));
    }
    Q_UNREACHABLE();
    return {};
}

QString guide(SourceService service)
{
    switch (service) {
    case SourceService::Confluence:
    case SourceService::Jira:
        return L10n::text(
            QStringLiteral("Enter your Atlassian Cloud site and the token owner's email. Include the Cloud ID "
                           "for a scoped token."),
            QStringLiteral("Укажите адрес сайта Atlassian Cloud и email владельца API-токена. Для scoped token "
                           "укажите также Cloud ID."));
    case SourceService::Asana:
        return L10n::text(QStringLiteral("Create a personal access token in the Asana Developer Console."),
                          QStringLiteral("Создайте персональный токен в Asana Developer Console."));
    case SourceService::Gitlab:
        return L10n::text(
            QStringLiteral("Enter your GitLab site and a token with read_api for chat. For private repositories "
                           "in Workflows, also grant read_repository."),
            QStringLiteral("Укажите адрес GitLab и токен с правом read_api для чата. Для закрытых репозиториев "
                           "в панели процессов добавьте право read_repository."));
    case SourceService::Github:
        return L10n::text(
            QStringLiteral("Create a fine-grained token for your repositories with read access to Contents and "
                           "Issues."),
            QStringLiteral("Выберите репозитории для fine-grained token и разрешите чтение Contents и Issues."));
    case SourceService::Trello:
        return L10n::text(
            QStringLiteral("Copy your Power-Up API key, authorize board reading and enter the resulting token."),
            QStringLiteral("Скопируйте API key вашего Power-Up, затем разрешите чтение досок и вставьте "
                           "полученный токен."));
    case SourceService::Figma:
        return L10n::text(
            QStringLiteral("In Figma security settings, create a personal access token with file_content:read. "
                           "Enter a design link to verify read access."),
            QStringLiteral("В настройках безопасности Figma создайте персональный токен с правом "
                           "file_content:read. Для проверки доступа укажите ссылку на макет."));
    case SourceService::Mermaid:
        return L10n::text(QStringLiteral("Render Mermaid diagrams on this computer."),
                          QStringLiteral("Стройте диаграммы Mermaid на этом компьютере."));
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<QUrl> tokenPage(SourceService service)
{
    switch (service) {
    case SourceService::Confluence:
    case SourceService::Jira:
        return QUrl(QStringLiteral("https://id.atlassian.com/manage-profile/security/api-tokens"));
    case SourceService::Asana:
        return QUrl(QStringLiteral("https://app.asana.com/0/my-apps"));
    case SourceService::Gitlab:
        return QUrl(QStringLiteral("https://gitlab.com/-/user_settings/personal_access_tokens"));
    case SourceService::Github:
        return QUrl(QStringLiteral("https://github.com/settings/personal-access-tokens/new"));
    case SourceService::Trello:
        return QUrl(QStringLiteral("https://trello.com/power-ups/admin"));
    case SourceService::Figma:
        return QUrl(QStringLiteral("https://www.figma.com/settings"));
    case SourceService::Mermaid:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

bool atlassian(SourceService service)
{
    return service == SourceService::Confluence || service == SourceService::Jira;
}

QString vaultName(SourceService service)
{
    return ContractProfile::key(QStringLiteral("mcp.") + id(service));
}

bool tokenEnabled(SourceService service)
{
    return Preferences::boolean(ContractProfile::key(QStringLiteral("enabled.") + id(service)));
}

bool enabled(SourceService service)
{
    return tokenEnabled(service) || RovoConnection::site(service).has_value();
}

namespace {
QString verifiedSiteKey(SourceService service)
{
    return ContractProfile::key(QStringLiteral("verifiedSite.") + id(service));
}
} // namespace

std::optional<QString> verifiedSite(SourceService service)
{
    if (!atlassian(service))
        return std::nullopt;
    const std::optional<QString> oauthSite = RovoConnection::site(service);
    if (oauthSite)
        return oauthSite;
    if (!tokenEnabled(service))
        return std::nullopt;
    return Preferences::string(verifiedSiteKey(service));
}

void setVerifiedSite(SourceService service, const std::optional<QUrl>& site)
{
    if (!atlassian(service))
        return;
    if (!site) {
        Preferences::remove(verifiedSiteKey(service));
        return;
    }
    QString text = site->toString(QUrl::FullyEncoded);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('/'))
        --end;
    Preferences::setValue(verifiedSiteKey(service), text.mid(begin, end - begin));
}

} // namespace SourceServices
