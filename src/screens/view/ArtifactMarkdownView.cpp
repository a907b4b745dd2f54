#include "screens/view/ArtifactMarkdownView.h"

#include "connectors/view/DesignFilePreview.h"
#include "screens/ArtifactMarkdown.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

ArtifactMarkdownView::ArtifactMarkdownView(const QString& text, const QString& title, QString path,
                                           QString folder, QWidget* parent)
    : QTextBrowser(parent), m_path(std::move(path)), m_folder(std::move(folder))
{
    setObjectName(QStringLiteral("review.markdown"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    document()->setDefaultStyleSheet(QStringLiteral("code { font-family: monospace; }"));
    setHtml(ArtifactMarkdown::documentHtml(text, title));
    connect(this, &QTextBrowser::anchorClicked, this, &ArtifactMarkdownView::activate);
}

void ArtifactMarkdownView::activate(const QUrl& link)
{
    switch (ArtifactMarkdown::linkTarget(link, m_path, m_folder)) {
    case ArtifactMarkdown::LinkTarget::Browser:
        QDesktopServices::openUrl(link);
        break;
    case ArtifactMarkdown::LinkTarget::DesignFile:
        // A Figma file is only shown in its folder, never opened by a program.
        m_file.open(link, m_folder, [](const QString& path) {
            const QString parent = QFileInfo(path).absolutePath();
            if (QFileInfo(parent).isDir())
                QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
        });
        DesignFilePreview::present(m_file, this);
        break;
    case ArtifactMarkdown::LinkTarget::Ignored:
        break;
    }
}
