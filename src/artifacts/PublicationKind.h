#pragma once

#include <array>
#include <optional>
#include <QString>

// What a publication item becomes: a Confluence page, a Jira epic or a Jira task.
enum class PublicationKind { Page, Epic, Task };

namespace PublicationKinds {
inline constexpr std::array<PublicationKind, 3> allCases{PublicationKind::Page, PublicationKind::Epic,
                                                         PublicationKind::Task};
QString rawValue(PublicationKind kind);
// Exactly "page", "epic" or "task", case-sensitive.
std::optional<PublicationKind> fromRawValue(const QString& raw);
} // namespace PublicationKinds
