/*
 * Builds a request to the server address from RovoOAuth that carries the bearer token, the shared
 * user agent and the caller's timeout.
 */
#include "atlassian/RovoAuthorization.h"

#include "atlassian/RovoOAuth.h"

QNetworkRequest RovoAuthorization::prototype(const QString& access, int timeoutMs)
{
    QNetworkRequest request(RovoOAuth::server());
    request.setTransferTimeout(timeoutMs);
    request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
    request.setRawHeader("User-Agent", RovoOAuth::userAgent.toUtf8());
    return request;
}
