#pragma once

#include "connectors/DesignFileOpener.h"

#include <map>
#include <QTextBrowser>
#include <vector>

class CodeBlockView;

// The review sheet's reading pane: a header of the sheet's own above one
// Markdown deliverable, in one scrolling, selectable document. Tables are
// grids; each code block is verbatim and unwrapped and scrolls sideways on
// its own, while the pane itself only ever scrolls up and down. Only what
// is in view is laid out, so a long deliverable shows and resizes as fast
// as a short one. Web links open in the browser, links to the chat's design
// files in the design preview; every other link does nothing.
class ArtifactMarkdownView : public QTextBrowser
{
    Q_OBJECT
public:
    // `path` is the chat-relative path of the document, the base of its
    // relative links; `folder` is the chat's workspace folder.
    ArtifactMarkdownView(const QString& text, const QString& title, QString path, QString folder,
                         QWidget* parent = nullptr);
    ~ArtifactMarkdownView() override;

    // Shown above the text and scrolled with it; the pane takes it.
    void setHeader(QWidget* header);

    // Opens a link as a click on it would.
    void activate(const QUrl& link);
    // What the design-file links opened; it follows a click once the file
    // has been read off the main thread.
    const DesignFileSelection& selection() const { return m_file.selection(); }

    // Nothing an agent wrote may make the reader fetch a file or address.
    QVariant loadResource(int, const QUrl&) override { return {}; }

    // The code blocks' texts, in order.
    QStringList codeTexts() const;
    // The size a code block takes in the document at the present width.
    QSizeF codeSize(int index) const;
    // Where the code block's own view stands, in document coordinates.
    QRectF codeRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    struct Code
    {
        QString text;
        // Laid out once, with the code view's font and margins.
        mutable QSizeF natural;
    };

    void fitWidth();
    void placeHeader();
    void placeCodeViews();
    void schedulePlacing();

    QString m_path;
    QString m_folder;
    DesignFileOpener m_file;
    QWidget* m_header = nullptr;
    QFont m_codeFont;
    std::vector<Code> m_code;
    // The document position of each code block, in order.
    std::vector<int> m_codePositions;
    std::map<int, CodeBlockView*> m_codeViews;
    bool m_placing = false;
};
