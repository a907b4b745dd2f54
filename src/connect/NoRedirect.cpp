#include "connect/NoRedirect.h"

#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Accepts no cookie and offers none.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

const char* const resendRefused = "quillmark.resendRefused";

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
    // The session has no cache, so the default load control reads none;
    // forcing the network would only add Cache-Control and Pragma headers.
    guarded.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    guarded.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    guarded.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Without it Qt offers compressed answers and inflates them itself, so
    // the body limits would count bytes that never came over the wire.
    if (!guarded.hasRawHeader("Accept-Encoding"))
        guarded.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* const reply = QNetworkAccessManager::createRequest(op, guarded, body);

    // Qt's HTTP/1 layer sends a request again, on a new connection, when the
    // server closes the connection before answering. Such a send begins with
    // a new TLS handshake after the request has gone out once, and a reply
    // aborted while it reports that handshake sends nothing more (Qt writes
    // the request only after the handshake report has been handled).
    auto sent = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::requestSent, reply, [sent] { *sent = true; });
    connect(reply, &QNetworkReply::encrypted, reply, [reply, sent] {
        if (!*sent)
            return;
        reply->setProperty(resendRefused, true);
        reply->abort();
    });
    return reply;
}

QString NoRedirect::errorString(const QNetworkReply& reply)
{
    // The same text, in the same translation context, as Qt gives a
    // connection that the server closed.
    if (reply.property(resendRefused).toBool())
        return QCoreApplication::translate("QHttp", "Connection closed");
    return reply.errorString();
}

bool NoRedirect::timedOut(const QNetworkReply& reply)
{
    return reply.error() == QNetworkReply::OperationCanceledError && !reply.property(resendRefused).toBool();
}
