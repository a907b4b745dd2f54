#pragma once

#include "connectors/DesignFileSelection.h"

#include <QTextBrowser>

// One Markdown deliverable as the review sheet's reader shows it: its blocks
// one under another in one selectable document, tables as grids, code
// verbatim and unwrapped. Web links open in the browser, links to the chat's
// design files in the design preview; every other link does nothing.
class ArtifactMarkdownView : public QTextBrowser
{
public:
    // `path` is the chat-relative path of the document, the base of its
    // relative links; `folder` is the chat's workspace folder.
    ArtifactMarkdownView(const QString& text, const QString& title, QString path, QString folder,
                         QWidget* parent = nullptr);

    // Opens a link as a click on it would.
    void activate(const QUrl& link);

    // Nothing an agent wrote may make the reader fetch a file or address.
    QVariant loadResource(int, const QUrl&) override { return {}; }

private:
    QString m_path;
    QString m_folder;
    DesignFileSelection m_file;
};
