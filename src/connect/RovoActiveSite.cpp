/*
 * Reads the site recorded for a service under a profile-specific key, and answers none for a
 * service outside Atlassian without consulting the settings.
 */
#include "connect/RovoActiveSite.h"

#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"

namespace RovoActiveSite {

QString key(SourceService service)
{
    return ContractProfile::key(QStringLiteral("rovo.activeSite.") + SourceServices::id(service));
}

std::optional<QString> site(SourceService service)
{
    if (!SourceServices::atlassian(service))
        return std::nullopt;
    return Preferences::string(key(service));
}

} // namespace RovoActiveSite
