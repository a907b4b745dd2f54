#include "connect/NoRedirect.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <mutex>

namespace {

// Accepts no cookie and offers none.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

void NoRedirect::trustEnvironmentCertificates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray file = qgetenv("SSL_CERT_FILE");
        if (file.isEmpty())
            return;
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromLocal8Bit(file));
        if (extra.isEmpty())
            return;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(extra);
        QSslConfiguration::setDefaultConfiguration(configuration);
    });
}

NoRedirect::NoRedirect(QObject* parent) : QNetworkAccessManager(parent)
{
    trustEnvironmentCertificates();
    setCookieJar(new NoCookies(this));
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    setAutoDeleteReplies(false);
}

QNetworkReply* NoRedirect::createRequest(Operation op, const QNetworkRequest& request, QIODevice* body)
{
    QNetworkRequest guarded(request);
    guarded.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    guarded.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    guarded.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    guarded.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    guarded.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return QNetworkAccessManager::createRequest(op, guarded, body);
}
