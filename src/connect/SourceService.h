#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <optional>

// The services the agent can reach through Quillmark's tool servers.
enum class SourceService { Confluence, Asana, Jira, Gitlab, Github, Trello, Figma, Mermaid };

namespace SourceServices {
inline constexpr std::array<SourceService, 8> allCases{
    SourceService::Confluence, SourceService::Asana,  SourceService::Jira,  SourceService::Gitlab,
    SourceService::Github,     SourceService::Trello, SourceService::Figma, SourceService::Mermaid};

// The stored lower-case word; fromRawValue accepts exactly these eight.
QString id(SourceService service);
std::optional<SourceService> fromRawValue(QStringView raw);

QString name(SourceService service);
QString detail(SourceService service);
QString guide(SourceService service);
std::optional<QUrl> tokenPage(SourceService service);
bool atlassian(SourceService service);

// The name of its credential in the vault, qualified by the profile.
QString vaultName(SourceService service);
} // namespace SourceServices
