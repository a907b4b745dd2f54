/*
 * Plays the browser's part in two requests joined by their finished handlers: the authorization
 * address goes out through the fake's proxy, and the redirect in its answer goes directly to the
 * loopback address. Port and CA path are taken from the world in the constructor, so the world
 * must have started by then.
 */
#include "ScriptedBrowser.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

ScriptedBrowser::ScriptedBrowser(const FakeWorld& world) : m_caFile(world.caFile())
{
    m_world.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), world.port()));
    m_loopback.setProxy(QNetworkProxy::NoProxy);
    // Followed automatically, the redirect would leave through the proxy and the edit could not be
    // applied.
    m_world.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_loopback.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

bool ScriptedBrowser::open(const QUrl& url)
{
    opened.append(url);
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(m_caFile));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = m_world.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        reply->deleteLater();
        authorizeStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
        // Any other answer ends the sign-in here, and listenerStatus keeps its 0.
        if (authorizeStatus == 302 && location.isValid())
            redirect(location);
    });
    return true;
}

void ScriptedBrowser::redirect(QUrl location)
{
    if (edit) {
        QUrlQuery query(location);
        edit(query);
        location.setQuery(query);
    }
    QNetworkReply* reply = m_loopback.get(QNetworkRequest(location));
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        reply->deleteLater();
        listenerStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    });
}
