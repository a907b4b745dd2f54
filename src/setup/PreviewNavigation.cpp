/*
 * Builds the preview page's address and compares addresses against it.
 */
#include "setup/PreviewNavigation.h"

namespace PreviewNavigation {

QUrl previewURL(const QUrl& server, const QString& engine)
{
    QUrl url = server;
    QString path = url.path();
    // Without the slash a path of "/base" would give "/baseapi/setup".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("api/setup/%1/preview").arg(engine));
    return url;
}

bool allows(const QUrl& url, const QUrl& document)
{
    return url == document;
}

} // namespace PreviewNavigation
