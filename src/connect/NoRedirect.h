#pragma once

#include <QNetworkAccessManager>

// The session of every request to an outside service: redirects are never
// followed (the 3xx answer itself is the result), nothing is cached, no
// cookie is kept, and only the headers the caller sets are sent.
class NoRedirect : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit NoRedirect(QObject* parent = nullptr);

    // Adds the certificates named by SSL_CERT_FILE to the default trust
    // store, once per process; Qt itself ignores that variable.
    static void trustEnvironmentCertificates();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override;
};
