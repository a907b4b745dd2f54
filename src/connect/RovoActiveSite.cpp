#include "connect/RovoConnection.h"

#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"

namespace RovoConnection {

QString activeSiteKey(SourceService service)
{
    return ContractProfile::key(QStringLiteral("rovo.activeSite.") + SourceServices::id(service));
}

std::optional<QString> site(SourceService service)
{
    if (!SourceServices::atlassian(service))
        return std::nullopt;
    return Preferences::string(activeSiteKey(service));
}

} // namespace RovoConnection
