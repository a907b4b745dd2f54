/*
 * Maps kinds to their stored names and back; the reverse search goes through rawValue(), so both
 * directions share one set of names.
 */
#include "artifacts/PublicationKind.h"

namespace PublicationKinds {

QString rawValue(PublicationKind kind)
{
    switch (kind) {
    case PublicationKind::Page:
        return QStringLiteral("page");
    case PublicationKind::Epic:
        return QStringLiteral("epic");
    case PublicationKind::Task:
        return QStringLiteral("task");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<PublicationKind> fromRawValue(const QString& raw)
{
    // A kind missing from allCases would be written but never read back.
    for (PublicationKind kind : allCases) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace PublicationKinds
