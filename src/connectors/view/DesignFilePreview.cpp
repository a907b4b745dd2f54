/*
 * Turns a design file selection into a window-modal dialog: an error, a diagram's source text or a
 * drawn SVG picture. An opener's ready signal leads to one dialog, and closing that dialog clears
 * the matching field of the same selection, so the selection has to outlive the dialogs. For
 * pictures, a helper object kept as a child of the parent widget remembers which temporary copy is
 * on show and deletes its folder once another copy or none is current.
 */
#include "connectors/view/DesignFilePreview.h"

#include "connectors/DesignFileOpener.h"
#include "connectors/view/SvgPreview.h"
#include "foundation/FileTree.h"
#include "foundation/L10n.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The private folder of the SVG copy that a view shows last: removed when
// another copy takes its place, when the preview closes and when the view
// goes, so no copy outlives its preview.
class PreviewFolder : public QObject
{
public:
    static constexpr const char* name = "design-file-preview-folder";

    explicit PreviewFolder(QObject* view) : QObject(view) { setObjectName(QLatin1String(name)); }
    ~PreviewFolder() override { remove(); }

    static PreviewFolder* of(QObject* view)
    {
        // The class declares no meta object of its own, so the search cannot tell it from other
        // QObjects by type; the object name is what identifies it. Direct children only, so a
        // nested view's folder is not picked up.
        auto* folder = view->findChild<PreviewFolder*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        return folder ? folder : new PreviewFolder(view);
    }

    // Follows the selection's preview: the folder of an earlier one goes.
    void follow(const std::optional<QString>& preview)
    {
        // The same path again keeps the folder; a different path or an empty value removes it.
        // This has to come before the assignment, because remove() works from the old path.
        if (m_shown != preview)
            remove();
        m_shown = preview;
    }

private:
    void remove()
    {
        if (!m_shown)
            return;
        // Only ever one of our own preview folders.
        const QFileInfo folder(QFileInfo(*m_shown).absolutePath());
        // Both tests must hold before the folder goes: with /tmp as the temporary path,
        // /tmp/quillmark-preview-a/x.svg gives the folder /tmp/quillmark-preview-a, which passes,
        // while /home/u/x.svg gives /home/u and is left alone.
        if (folder.fileName().startsWith(QLatin1String("quillmark-preview-")) &&
            folder.absolutePath() == QDir::tempPath())
            FileTree::remove(folder.absoluteFilePath());
        m_shown.reset();
    }

    // Path of the copied file, not of its folder; empty means there is nothing to remove.
    std::optional<QString> m_shown;
};

// Shows an SVG preview: the picture centred at its aspect ratio, a busy bar
// until the first drawing is there, or why there is none.
class PictureView : public QWidget
{
public:
    PictureView(const QString& file, QWidget* parent) : QWidget(parent), m_preview(new SvgPreview(file, this))
    {
        setObjectName(QStringLiteral("design-file-picture"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        m_message = new QLabel(this);
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setWordWrap(true);
        layout->addWidget(m_message);
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("design-file-preview-progress"));
        // Equal limits of zero make the bar run without a percentage.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setMaximumWidth(240);
        layout->addWidget(m_progress, 0, Qt::AlignCenter);
        layout->addStretch(1);
        connect(m_preview, &SvgPreview::changed, this, &PictureView::follow);
        // Sets the first state by hand, since the signal only reports later changes.
        follow();
    }

protected:
    // Asks for device pixels, not layout units, so the drawing stays sharp on scaled screens: 400
    // by 300 at a ratio of 2 requests 800 by 600.
    void resizeEvent(QResizeEvent*) override { m_preview->request(size() * devicePixelRatioF()); }

    void paintEvent(QPaintEvent*) override
    {
        const QImage& image = m_preview->image();
        if (image.isNull())
            return;
        // Until a drawing at the new size is there, the last one stands in.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // An 800 by 400 image in a 400 by 400 widget is fitted to 400 by 200 and, once centred,
        // starts 100 below the top edge.
        QRectF target(QPointF(), fitted);
        target.moveCenter(QRectF(rect()).center());
        QPainter(this).drawImage(target, image);
    }

private:
    void follow()
    {
        // A redraw after a resize does not count as waiting, because the earlier image is still
        // there to paint.
        const bool waiting = m_preview->busy() && m_preview->image().isNull();
        m_progress->setVisible(waiting);
        m_message->setVisible(waiting || m_preview->error());
        m_message->setText(m_preview->error().value_or(L10n::text(
            QStringLiteral("Drawing the picture…"), QStringLiteral("Изображение отрисовывается…"))));
        update();
    }

    SvgPreview* m_preview;
    QLabel* m_message;
    QProgressBar* m_progress;
};

// The dialog deletes itself when closed, so callers must not keep the pointer beyond that.
QDialog* dialog(QWidget* parent, const QString& objectName, const QString& title)
{
    auto* shown = new QDialog(parent);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setObjectName(objectName);
    shown->setWindowTitle(title);
    return shown;
}

void showPreview(DesignFileSelection& selection, QWidget* parent)
{
    const QString file = *selection.preview;
    // A preview still open for an earlier copy makes way for this one.
    for (auto* earlier : parent->findChildren<QDialog*>(QStringLiteral("design-file-preview"))) {
        // Closed dialogs can remain children until their deferred deletion runs; the visibility
        // test skips them. Rejecting one runs its finished handler right here, before the new
        // dialog is built.
        if (earlier->isVisible())
            earlier->reject();
    }
    PreviewFolder::of(parent)->follow(selection.preview);

    QDialog* shown = dialog(parent, QStringLiteral("design-file-preview"), QFileInfo(file).fileName());
    auto* layout = new QVBoxLayout(shown);
    auto* picture = new PictureView(file, shown);
    picture->setMinimumSize(320, 240);
    layout->addWidget(picture, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, shown);
    QObject::connect(buttons, &QDialogButtonBox::rejected, shown, &QDialog::reject);
    layout->addWidget(buttons);
    shown->resize(800, 600);
    QObject::connect(shown, &QDialog::finished, parent, [&selection, parent, file] {
        // Clears the selection only if it still names this dialog's file. If A is open when B is
        // selected, closing A leaves B in place, and the call below then removes A's folder but
        // not B's.
        if (selection.preview == file)
            selection.preview.reset();
        PreviewFolder::of(parent)->follow(selection.preview);
    });
    shown->open();
}

void showDiagram(DesignFileSelection& selection, QWidget* parent)
{
    const DesignFileSelection::Diagram diagram = *selection.diagram;
    QDialog* shown = dialog(parent, QStringLiteral("design-file-diagram"), diagram.id);
    shown->setMinimumSize(480, 320);
    auto* column = new QVBoxLayout(shown);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    auto* title = new QLabel(diagram.id, shown);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch(1);
    auto* done = new QPushButton(L10n::text(QStringLiteral("Done"), QStringLiteral("Готово")), shown);
    done->setObjectName(QStringLiteral("design-file-diagram-done"));
    // Keeps Enter from triggering the button while the text has the focus.
    done->setAutoDefault(false);
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(done, &QPushButton::clicked, shown, &QDialog::reject);
    row->addWidget(done);
    column->addLayout(row);

    auto* source = new QPlainTextEdit(shown);
    source->setReadOnly(true);
    source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    source->setLineWrapMode(QPlainTextEdit::NoWrap);
    source->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    source->setPlainText(diagram.source);
    column->addWidget(source, 1);

    shown->resize(640, 480);
    // With the parent as context, the handler is dropped if the parent goes first.
    QObject::connect(shown, &QDialog::finished, parent, [&selection] { selection.diagram.reset(); });
    shown->open();
}

void showError(DesignFileSelection& selection, QWidget* parent)
{
    auto* alert = new QMessageBox(QMessageBox::Warning,
                                  L10n::text(QStringLiteral("Could not open the design file"),
                                             QStringLiteral("Не удалось открыть файл дизайна")),
                                  *selection.error, QMessageBox::Ok, parent);
    alert->setObjectName(QStringLiteral("design-file-error"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QDialog::finished, parent, [&selection] { selection.error.reset(); });
    alert->open();
}

} // namespace

namespace DesignFilePreview {

// Shows at most one dialog, with an error ahead of a diagram and a diagram ahead of a preview; an
// empty selection shows nothing. Fields passed over stay set, and closing a dialog does not
// present them.
void present(DesignFileSelection& selection, QWidget* parent)
{
    if (selection.error)
        showError(selection, parent);
    else if (selection.diagram)
        showDiagram(selection, parent);
    else if (selection.preview)
        showPreview(selection, parent);
}

void follow(DesignFileOpener& opener, QWidget* parent)
{
    // The selection is read when the signal arrives and then held by reference in the close
    // handlers, so the opener must live as long as any dialog shown from it.
    QObject::connect(&opener, &DesignFileOpener::ready, parent,
                     [&opener, parent] { present(opener.selection(), parent); });
    QObject::connect(&opener, &DesignFileOpener::revealRequested, parent, &revealFolder);
}

void revealFolder(const QString& file)
{
    // Opens the folder around the file, not the file itself: /home/u/x.svg opens /home/u. If that
    // folder no longer exists, nothing happens.
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace DesignFilePreview
