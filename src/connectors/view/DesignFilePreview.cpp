#include "connectors/view/DesignFilePreview.h"

#include "foundation/L10n.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace {

QDialog* sheet(QWidget* parent, const QString& title, QWidget* content)
{
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog);
    content->setParent(dialog);
    layout->addWidget(content, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

namespace DesignFilePreview {

void present(DesignFileSelection& selection, QWidget* parent)
{
    if (selection.error) {
        auto* alert = new QMessageBox(QMessageBox::Warning,
                                      L10n::text(QStringLiteral("Could not open the design file"),
                                                 QStringLiteral("Не удалось открыть файл дизайна")),
                                      *selection.error, QMessageBox::Ok, parent);
        alert->setObjectName(QStringLiteral("design-file-error"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(alert, &QDialog::finished, parent, [&selection] { selection.error.reset(); });
        alert->open();
        return;
    }
    if (selection.diagram) {
        auto* source = new QPlainTextEdit;
        source->setReadOnly(true);
        source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        source->setPlainText(selection.diagram->source);
        QDialog* dialog = sheet(parent, QStringLiteral("Mermaid"), source);
        dialog->setObjectName(QStringLiteral("design-file-diagram"));
        dialog->resize(640, 480);
        QObject::connect(dialog, &QDialog::finished, parent, [&selection] { selection.diagram.reset(); });
        dialog->open();
        return;
    }
    if (selection.preview) {
        auto* image = new QSvgWidget(*selection.preview);
        image->setMinimumSize(320, 240);
        QDialog* dialog = sheet(parent, QFileInfo(*selection.preview).fileName(), image);
        dialog->setObjectName(QStringLiteral("design-file-preview"));
        dialog->resize(800, 600);
        QObject::connect(dialog, &QDialog::finished, parent, [&selection] { selection.preview.reset(); });
        dialog->open();
    }
}

} // namespace DesignFilePreview
