/*
 * Holds the fixed facts about each service in one compile-time table and answers every question by
 * looking up a row. The enumerator's value is the row index, which a static assertion checks, so a
 * new service needs its enumerator, its place in allCases and its row at the same position.
 * Display texts are turned into the user's language at each call; ids and names are the same in
 * every language.
 */
#include "connect/SourceService.h"

#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"

namespace SourceServices {

namespace {

// Holds plain pointers to literals so that the table can be constexpr. The language is chosen when
// the object is called, not when it is built, so texts fetched later can follow a changed setting.
struct Text
{
    const char* english;
    const char* russian;

    QString operator()() const { return L10n::text(QString::fromUtf8(english), QString::fromUtf8(russian)); }
};

// What the program shows and stores of a service; one row per service, in
// the order of the enumeration.
struct Description
{
    SourceService service;
    // Part of the setting keys, the vault name and the "--mcp" argument: changing an id cuts the
    // service off from what was stored under the old one. It is read as Latin-1, so keep it plain
    // ASCII.
    const char* id;
    const char* name;
    Text detail;
    Text guide;
    // None for a service without a token.
    const char* tokenPage;
    // Decides whether an OAuth site and a verified site are looked up at all for the service.
    bool atlassian;
};

constexpr Text workItems{"Projects and work items", "Проекты и задачи"};
constexpr Text atlassianGuide{
    "Enter your Atlassian Cloud site and the token owner's email. Include the Cloud ID for a scoped token.",
    "Укажите адрес сайта Atlassian Cloud и email владельца API-токена. Для scoped token укажите также Cloud "
    "ID."};
constexpr const char* atlassianTokens = "https://id.atlassian.com/manage-profile/security/api-tokens";

constexpr Description descriptions[] = {
    {SourceService::Confluence,
     "confluence",
     "Confluence",
     {"Spaces and pages", "Пространства и страницы"},
     atlassianGuide,
     atlassianTokens,
     true},
    {SourceService::Asana,
     "asana",
     "Asana",
     workItems,
     {"Create a personal access token in the Asana Developer Console.",
      "Создайте персональный токен в Asana Developer Console."},
     "https://app.asana.com/0/my-apps",
     false},
    {SourceService::Jira, "jira", "Jira", workItems, atlassianGuide, atlassianTokens, true},
    {SourceService::Gitlab,
     "gitlab",
     "GitLab",
     {"Projects, issues and files", "Проекты, задачи и файлы"},
     {"Enter your GitLab site and a token with read_api for chat. For private repositories in Workflows, "
      "also "
      "grant read_repository.",
      "Укажите адрес GitLab и токен с правом read_api для чата. Для закрытых репозиториев в панели процессов "
      "добавьте право read_repository."},
     "https://gitlab.com/-/user_settings/personal_access_tokens",
     false},
    {SourceService::Github,
     "github",
     "GitHub",
     {"Repositories, issues and files", "Репозитории, задачи и файлы"},
     {"Create a fine-grained token for your repositories with read access to Contents and Issues.",
      "Выберите репозитории для fine-grained token и разрешите чтение Contents и Issues."},
     "https://github.com/settings/personal-access-tokens/new",
     false},
    {SourceService::Trello,
     "trello",
     "Trello",
     {"Boards and cards", "Доски и карточки"},
     {"Copy your Power-Up API key, authorize board reading and enter the resulting token.",
      "Скопируйте API key вашего Power-Up, затем разрешите чтение досок и вставьте полученный токен."},
     "https://trello.com/power-ups/admin",
     false},
    {SourceService::Figma,
     "figma",
     "Figma",
     {"Design files and layers", "Макеты и слои"},
     {"In Figma security settings, create a personal access token with file_content:read. Enter a design "
      "link "
      "to verify read access.",
      "В настройках безопасности Figma создайте персональный токен с правом file_content:read. Для проверки "
      "доступа укажите ссылку на макет."},
     "https://www.figma.com/settings",
     false},
    {SourceService::Mermaid,
     "mermaid",
     "Mermaid",
     {"Local SVG rendering", "Диаграммы в SVG на этом компьютере"},
     {"Render Mermaid diagrams on this computer.", "Стройте диаграммы Mermaid на этом компьютере."},
     nullptr,
     false},
};

// Evaluated by the compiler, so a misplaced row stops the build instead of showing one service's
// texts for another. For Jira at index 2, the row, the entry in allCases and the enumerator's own
// value must all agree.
constexpr bool inEnumerationOrder()
{
    // Equal sizes come first, because the loop uses one index for both arrays.
    if (std::size(descriptions) != allCases.size())
        return false;
    for (std::size_t index = 0; index < allCases.size(); ++index) {
        if (descriptions[index].service != allCases[index] ||
            static_cast<std::size_t>(allCases[index]) != index)
            return false;
    }
    return true;
}
static_assert(inEnumerationOrder(), "one description per service, in the order of the enumeration");

const Description& describe(SourceService service)
{
    // Needs a real enumerator: there is no range check, and the assertion above covers only the
    // listed values.
    return descriptions[static_cast<std::size_t>(service)];
}

} // namespace

QString id(SourceService service)
{
    return QString::fromLatin1(describe(service).id);
}

// The inverse of id, matching exactly and with regard to case: "jira" gives the service, "Jira"
// gives none, as does an empty text.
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
    return QString::fromLatin1(describe(service).name);
}

QString detail(SourceService service)
{
    return describe(service).detail();
}

QString guide(SourceService service)
{
    return describe(service).guide();
}

std::optional<QUrl> tokenPage(SourceService service)
{
    // A null pointer in the row, as for Mermaid, becomes none, so the caller never gets an empty
    // address to open.
    if (const char* page = describe(service).tokenPage)
        return QUrl(QString::fromLatin1(page));
    return std::nullopt;
}

bool atlassian(SourceService service)
{
    return describe(service).atlassian;
}

QString vaultName(SourceService service)
{
    // The key is tied to the profile, so the same service has a separate entry in each; GitHub's
    // is built from "mcp.github".
    return ContractProfile::key(QStringLiteral("mcp.") + id(service));
}

} // namespace SourceServices
