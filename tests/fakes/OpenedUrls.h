#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the desktop would be asked to open, once registered with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};
