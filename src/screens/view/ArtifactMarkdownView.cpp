/*
 * Shows a Markdown text as one rich text document, with code blocks as small text views laid over
 * it. The constructor writes the blocks into the document and leaves one placeholder character for
 * each code block; codeSize() tells the layout how much room it takes, codeRect() finds where it
 * ended up. Layout changes, resizing and scrolling lead to schedulePlacing(), which runs
 * placeCodeViews() once control is back in the event loop. m_code and m_codePositions run in
 * parallel in document order, and their common index links a placeholder, its text and its view.
 */
#include "screens/view/ArtifactMarkdownView.h"

#include "connectors/view/DesignFilePreview.h"
#include "screens/ArtifactMarkdown.h"
#include "ui/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

namespace {
using ArtifactMarkdown::Block;

// Both lie in the range Qt leaves to applications, so they clash with no built-in type or
// property. The property carries the block's index in m_code from the document back to codeSize().
constexpr int codeObject = QTextFormat::UserObject + 1;
constexpr int codeIndex = QTextFormat::UserProperty + 1;
// Space around the page, the widest the page gets, and the space inside a
// code block.
constexpr int padding = 22;
constexpr int pageWidth = 820;
constexpr int codeInset = 8;

QColor codeFill(const QPalette& palette)
{
    QColor fill = palette.color(QPalette::Text);
    // The text colour at 7% opacity gives a faint fill on light and dark palettes alike.
    fill.setAlphaF(0.07);
    return fill;
}

// What a code block takes in the document: room for its own view, drawn
// as the block's background until that view covers it.
class CodeObjects : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit CodeObjects(ArtifactMarkdownView* view) : QObject(view), m_view(view) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        return m_view->codeSize(format.property(codeIndex).toInt());
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(codeFill(m_view->palette()));
        painter->drawRoundedRect(rect, 5, 5);
        painter->restore();
    }

private:
    ArtifactMarkdownView* m_view;
};

// The inline markup written into the document at the cursor.
class CursorSink : public ArtifactMarkdown::InlineSink
{
public:
    CursorSink(QTextCursor& cursor, const QTextCharFormat& base, const QColor& link)
        : m_cursor(cursor), m_formats{base}, m_link(link)
    {
    }

    void text(QStringView text) override
    {
        // A line break inside a paragraph keeps it one paragraph.
        QString piece = text.toString();
        piece.replace(u'\n', QChar::LineSeparator);
        m_cursor.insertText(piece, m_formats.back());
    }

    void open(Span span, const QString& target) override
    {
        // Copies the enclosing span's format and adds to it, so nested spans add up: strong text
        // inside a link is bold, underlined and still an anchor. Each open() needs its close(),
        // which brings the outer format back.
        QTextCharFormat format = m_formats.back();
        switch (span) {
        case Span::Strong:
            format.setFontWeight(QFont::Bold);
            break;
        case Span::Emphasis:
            format.setFontItalic(true);
            break;
        case Span::Code:
            format.setFontFamilies({QStringLiteral("monospace")});
            format.setFontFixedPitch(true);
            break;
        case Span::Link:
            format.setAnchor(true);
            format.setAnchorHref(target);
            format.setForeground(m_link);
            format.setFontUnderline(true);
            break;
        }
        m_formats.push_back(format);
    }

    void close(Span) override { m_formats.pop_back(); }

private:
    QTextCursor& m_cursor;
    std::vector<QTextCharFormat> m_formats;
    QColor m_link;
};

} // namespace

// One code block's own view: verbatim, selectable, scrolled sideways on its
// own; the wheel's up and down go on to the pane.
class CodeBlockView : public QTextEdit
{
public:
    CodeBlockView(const QString& text, const QFont& font, QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("review.code"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QTextEdit::NoWrap);
        // The room reserved by codeSize() holds the full height of the text, so scrolling up and
        // down is left to the pane.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QPalette clear = palette();
        // Lets the rounded fill drawn by CodeObjects show through; an opaque base would cover it.
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        viewport()->setAutoFillBackground(false);
        setFont(font);
        document()->setDocumentMargin(codeInset);
        document()->setUndoRedoEnabled(false);
        setPlainText(text);
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // Mostly sideways steps scroll this block: (120, 30) stays here, while (30, 120) and a tie
        // such as (60, 60) go to the pane.
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            QTextEdit::wheelEvent(event);
            return;
        }
        QWidget* pane = parentWidget();
        // The copy is sent to another widget, so its position has to be in that widget's
        // coordinates.
        const QPointF at = viewport()->mapTo(pane, event->position().toPoint());
        QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), delta, event->buttons(),
                              event->modifiers(), event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(pane, &forwarded);
        // Passes on the pane's answer, so a step it did not use is not reported as handled.
        event->setAccepted(forwarded.isAccepted());
    }
};

ArtifactMarkdownView::ArtifactMarkdownView(const QString& text, const QString& title, QString path,
                                           QString folder, QWidget* parent)
    : QTextBrowser(parent), m_path(std::move(path)), m_folder(std::move(folder))
{
    setObjectName(QStringLiteral("review.markdown"));
    // Clicks then only emit anchorClicked, and activate() decides what happens with the link.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed width lets fitWidth() stop the page at pageWidth instead of filling a wide pane.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Has to be ready before the document is laid out, as codeSize() measures with it.
    m_codeFont = TextStyles::font(TextStyle::Callout, this);
    m_codeFont.setFamilies({QStringLiteral("monospace")});
    m_codeFont.setStyleHint(QFont::Monospace);
    m_codeFont.setFixedPitch(true);

    // Built before the pane lays it out: a document that the pane shows
    // would be laid out anew at every step.
    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    QTextFrameFormat page = doc->rootFrame()->frameFormat();
    page.setLeftMargin(padding);
    page.setRightMargin(padding);
    // Holds only until a header is set: placeHeader() then replaces it with the header's height.
    page.setTopMargin(padding);
    page.setBottomMargin(padding);
    doc->rootFrame()->setFrameFormat(page);

    QTextCharFormat body;
    QTextCharFormat callout;
    callout.setFont(TextStyles::font(TextStyle::Callout, this), QTextCharFormat::FontPropertiesSpecifiedOnly);
    QTextCharFormat strongCallout = callout;
    strongCallout.setFontWeight(QFont::Bold);
    const QColor link = palette().color(QPalette::Link);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    // The document's first block, and the one after a table, wait empty.
    bool fresh = true;
    // Formats the waiting empty block if there is one; inserting another would leave a blank
    // paragraph at the top or below a table.
    const auto start = [&](const QTextBlockFormat& format, const QTextCharFormat& chars) {
        if (fresh) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(chars);
            cursor.setCharFormat(chars);
        } else {
            cursor.insertBlock(format, chars);
        }
        fresh = false;
    };
    // The first block gets no gap above, later ones 10. Headings and tables add 5, so a heading
    // has 5 at the start and 15 further down.
    int gap = 0;
    for (const QString& source : ArtifactMarkdown::blocks(text, title)) {
        const Block block = ArtifactMarkdown::classify(source);
        QTextBlockFormat format;
        format.setTopMargin(gap);
        switch (block.kind) {
        case Block::Kind::Table: {
            QTextTableFormat grid;
            grid.setBorder(0);
            grid.setBorderCollapse(true);
            grid.setCellSpacing(0);
            grid.setCellPadding(0);
            grid.setTopMargin(gap + 5);
            grid.setBottomMargin(5);
            // Cells are read by row and column below, so this relies on at least one row and on
            // none being shorter than the first.
            const int columns = int(block.rows.first().size());
            const int rows = int(block.rows.size());
            QTextTable* table = cursor.insertTable(rows, columns, grid);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    QTextTableCellFormat spacing;
                    // With 3 columns the first two get 13 of space on their right and the last
                    // none, so the table ends flush with its text.
                    spacing.setRightPadding(c + 1 < columns ? 13 : 0);
                    spacing.setTopPadding(r ? 3 : 0);
                    spacing.setBottomPadding(3);
                    if (r + 1 < rows) {
                        spacing.setBottomBorder(1);
                        spacing.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                        spacing.setBottomBorderBrush(palette().color(QPalette::Mid));
                    }
                    cell.setFormat(spacing);
                    QTextCursor inCell = cell.firstCursorPosition();
                    CursorSink sink(inCell, r == 0 ? strongCallout : callout, link);
                    ArtifactMarkdown::parseInline(block.rows[r][c], sink);
                }
            // Leaves the table for the empty block that follows it, which start() then reuses.
            cursor.movePosition(QTextCursor::End);
            fresh = true;
            break;
        }
        case Block::Kind::Code: {
            start(format, body);
            QTextCharFormat object;
            object.setObjectType(codeObject);
            // Taken before the block is appended to m_code, so the first code block gets 0 and the
            // next 1.
            object.setProperty(codeIndex, int(m_code.size()));
            // Read before the insertion, so it is the position of the placeholder itself. Blocks
            // are written from top to bottom, which keeps the list ascending for the binary
            // searches in placeCodeViews() and createMimeDataFromSelection().
            m_codePositions.push_back(cursor.position());
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
            m_code.push_back({block.text, {}});
            break;
        }
        case Block::Kind::Heading: {
            format.setTopMargin(gap + 5);
            QTextCharFormat heading;
            heading.setFont(TextStyles::font(block.level <= 2 ? TextStyle::Title3 : TextStyle::Headline, this,
                                             block.level <= 2),
                            QTextCharFormat::FontPropertiesSpecifiedOnly);
            start(format, heading);
            cursor.insertText(block.text, heading);
            break;
        }
        case Block::Kind::Paragraph: {
            format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
            start(format, body);
            CursorSink sink(cursor, body, link);
            ArtifactMarkdown::parseInline(block.text, sink);
            break;
        }
        }
        gap = 10;
    }
    cursor.endEditBlock();
    setDocument(doc);
    // Tells the layout who sizes and paints the placeholders. The handler is a child of the view
    // and is deleted with it.
    doc->documentLayout()->registerHandler(codeObject, new CodeObjects(this));

    connect(this, &QTextBrowser::anchorClicked, this, &ArtifactMarkdownView::activate);
    DesignFilePreview::follow(m_file, this);
    // Either signal can mean that code blocks have moved, so their views are placed again.
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ArtifactMarkdownView::schedulePlacing);
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            &ArtifactMarkdownView::schedulePlacing);
}

ArtifactMarkdownView::~ArtifactMarkdownView() = default;

// Takes ownership: the old header is deleted and the new one becomes a child of the viewport. It
// must be a fresh, non-null widget. The event filter tells the view when the header's content asks
// for another size.
void ArtifactMarkdownView::setHeader(QWidget* header)
{
    delete m_header;
    m_header = header;
    header->setParent(viewport());
    header->installEventFilter(this);
    header->show();
    placeHeader();
}

void ArtifactMarkdownView::activate(const QUrl& link)
{
    const ArtifactMarkdown::LinkTarget target = ArtifactMarkdown::linkTarget(link, m_path, m_folder);
    switch (target.kind) {
    case ArtifactMarkdown::LinkTarget::Kind::Browser:
        QDesktopServices::openUrl(link);
        break;
    case ArtifactMarkdown::LinkTarget::Kind::DesignFile:
        // The file the link names from this document's folder.
        m_file.open(QUrl::fromLocalFile(target.file), m_folder);
        break;
    case ArtifactMarkdown::LinkTarget::Kind::Ignored:
        break;
    }
}

QStringList ArtifactMarkdownView::codeTexts() const
{
    QStringList texts;
    for (const Code& code : m_code)
        texts.append(code.text);
    return texts;
}

QSizeF ArtifactMarkdownView::codeSize(int index) const
{
    const Code& code = m_code.at(index);
    // Measured once and kept, since without wrapping the size does not depend on the page width.
    // Font and margin are those of CodeBlockView; with others the reserved room would not fit the
    // view.
    if (!code.natural.isValid()) {
        QTextDocument measure;
        measure.setDefaultFont(m_codeFont);
        measure.setDocumentMargin(codeInset);
        measure.setUndoRedoEnabled(false);
        measure.setPlainText(code.text);
        code.natural = measure.size();
    }
    const qreal width = lineWrapColumnOrWidth() - 2 * padding;
    // On a page 600 wide a block gets 600 - 44 = 556. Text 700 wide then needs a scroll bar, and
    // its thickness is added so that it covers no line.
    const int bar = code.natural.width() > width ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return {width, code.natural.height() + bar};
}

// The result ignores scrolling. It is empty while the block has no laid out line; an empty
// rectangle intersects nothing, so placeCodeViews() passes over it.
QRectF ArtifactMarkdownView::codeRect(int index) const
{
    const QTextBlock block = document()->findBlock(m_codePositions.at(index));
    // Asked for its effect: the document is laid out up to this block.
    document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const QTextLine line = layout->lineAt(0);
    const QSizeF size = codeSize(index);
    // The block sits on the line's baseline.
    return {layout->position() + QPointF(line.cursorToX(0), line.y() + line.ascent() - size.height()), size};
}

void ArtifactMarkdownView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    fitWidth();
}

void ArtifactMarkdownView::fitWidth()
{
    // A viewport of 600 gives a page of 600, one of 1000 gives 820. The header is placed after the
    // width is set, as its height may depend on it.
    const int width = std::min(viewport()->width(), pageWidth);
    if (lineWrapColumnOrWidth() != width)
        setLineWrapColumnOrWidth(width);
    placeHeader();
    schedulePlacing();
}

void ArtifactMarkdownView::placeHeader()
{
    if (!m_header)
        return;
    const int width = lineWrapColumnOrWidth();
    const int height =
        m_header->hasHeightForWidth() ? m_header->heightForWidth(width) : m_header->sizeHint().height();
    // The header scrolls with the page: scrolled down by 50, its top stands at -50.
    m_header->setGeometry(-horizontalScrollBar()->value(), -verticalScrollBar()->value(), width, height);
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat page = root->frameFormat();
    // The text starts right below the header. An unchanged height is left alone, because setting
    // the frame format lays the document out again.
    if (page.topMargin() != height) {
        page.setTopMargin(height);
        root->setFrameFormat(page);
    }
}

void ArtifactMarkdownView::scrollContentsBy(int dx, int dy)
{
    // The header and the code views move with the text.
    QTextBrowser::scrollContentsBy(dx, dy);
    schedulePlacing();
}

bool ArtifactMarkdownView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::LayoutRequest)
        placeHeader();
    return QTextBrowser::eventFilter(watched, event);
}

void ArtifactMarkdownView::schedulePlacing()
{
    // One pending pass serves all calls that come in before it, and a document without code blocks
    // needs none.
    if (m_placing || m_codePositions.empty())
        return;
    m_placing = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so that changes it causes can ask for another one.
        m_placing = false;
        placeCodeViews();
    });
}

// Moves the views still in sight from m_codeViews to shown, creates missing ones and drops the
// rest. A dropped view loses its text selection and sideways scroll; its block gets a new one when
// it comes back.
void ArtifactMarkdownView::placeCodeViews()
{
    // Only the code blocks in view get a view of their own.
    const QPointF origin(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible(origin, viewport()->size());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // hitTest() gives -1 when it finds nothing: the top then counts as 0, and a negative bottom
    // sets no limit to the loop.
    const int top = std::max(0, layout->hitTest(visible.topLeft(), Qt::FuzzyHit));
    const int bottom = layout->hitTest(visible.bottomRight(), Qt::FuzzyHit);
    // Goes back to the start of the block: with a placeholder at 40, a hit behind it gives 41, and
    // a search from 41 would miss it.
    const int from = document()->findBlock(top).position();
    std::map<int, CodeBlockView*> shown;
    for (auto at = std::lower_bound(m_codePositions.begin(), m_codePositions.end(), from);
         at != m_codePositions.end() && (bottom < 0 || *at <= bottom); ++at) {
        const int index = int(at - m_codePositions.begin());
        const QRectF rect = codeRect(index);
        // Blocks stand in document order: the rest is below the view.
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        CodeBlockView* view = nullptr;
        if (const auto found = m_codeViews.find(index); found != m_codeViews.end()) {
            view = found->second;
            m_codeViews.erase(found);
        } else {
            view = new CodeBlockView(m_code[index].text, m_codeFont, viewport());
        }
        // From document to viewport coordinates: a block at 1500 on a page scrolled by 1200 stands
        // at 300.
        view->setGeometry(rect.translated(-origin).toAlignedRect());
        view->show();
        shown.emplace(index, view);
    }
    // A view may be handling the wheel step that scrolled it away.
    for (const auto& [index, view] : m_codeViews) {
        view->hide();
        view->deleteLater();
    }
    m_codeViews = std::move(shown);
}

QMimeData* ArtifactMarkdownView::createMimeDataFromSelection() const
{
    // A code block in the selection is copied as its text, not as the
    // character that holds its place.
    const std::unique_ptr<QMimeData> base(QTextBrowser::createMimeDataFromSelection());
    QString text = base->text();
    // Finds the first code block at or after the selection's start: with placeholders at 10 and
    // 50, a selection from 20 begins with index 1. Each placeholder met in the text then takes the
    // next block in order.
    auto code =
        std::lower_bound(m_codePositions.begin(), m_codePositions.end(), textCursor().selectionStart());
    QString copied;
    for (const QChar c : text) {
        if (c == QChar::ObjectReplacementCharacter && code != m_codePositions.end())
            copied += m_code[size_t(code++ - m_codePositions.begin())].text;
        else
            copied += c;
    }
    // Carries plain text only; other formats held by the base version are dropped with it. The
    // caller takes ownership.
    auto* data = new QMimeData;
    data->setText(copied);
    return data;
}

#include "ArtifactMarkdownView.moc"
