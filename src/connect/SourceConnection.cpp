/*
 * Answers from the settings whether a service is connected and at which site. Two independent
 * routes count, a token flag and an OAuth site, and the OAuth site wins wherever a site is asked
 * for.
 */
#include "connect/SourceConnection.h"

#include "connect/RovoActiveSite.h"
#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"

namespace SourceServices {

bool tokenEnabled(SourceService service)
{
    return Preferences::boolean(ContractProfile::key(QStringLiteral("enabled.") + id(service)));
}

bool enabled(SourceService service)
{
    return tokenEnabled(service) || RovoActiveSite::site(service).has_value();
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
    const std::optional<QString> oauthSite = RovoActiveSite::site(service);
    if (oauthSite)
        return oauthSite;
    // A stored site counts only while the token is enabled; the setting itself may outlast it.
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
    // Slashes are trimmed at both ends, so one site has one spelling: 20 characters ending in two
    // slashes are stored as the first 18. A text of slashes alone becomes empty.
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
