/*
 * Lets the user pick files for a chat: attach() first checks that the session is idle, then runs
 * the dialog modally and hands the chosen paths to the session.
 */
#include "session/view/AttachmentPicker.h"

#include "foundation/L10n.h"
#include "session/WorkspaceSession.h"

#include <QFileDialog>

namespace AttachmentPicker {

std::unique_ptr<QFileDialog> dialog(QWidget* parent)
{
    auto panel = std::make_unique<QFileDialog>(parent);
    panel->setWindowTitle(
        L10n::text(QStringLiteral("Attach files to this chat"), QStringLiteral("Добавить файлы в чат")));
    panel->setLabelText(QFileDialog::Accept,
                        L10n::text(QStringLiteral("Attach"), QStringLiteral("Добавить")));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    return panel;
}

void attach(WorkspaceSession& session, QWidget* parent)
{
    if (session.running() || session.importing() || session.publishingArtifacts())
        return;
    // The pointer deletes the dialog on return, so used dialogs do not pile up under a long-lived
    // parent.
    const auto panel = dialog(parent);
    if (panel->exec() != QDialog::Accepted)
        return;
    session.importFiles(panel->selectedFiles());
}

} // namespace AttachmentPicker
