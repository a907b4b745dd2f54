// Attachments: copies of chosen files in the chat folder's inputs/.
#include "session/WorkspaceSession.h"

#include "session/AttachmentCopy.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

void WorkspaceSession::importFiles(const QStringList& files)
{
    // A request made while the chat is busy is dropped, not queued.
    if (busy() || files.isEmpty())
        return;
    // Set before the task starts, so busy() already refuses a second import while the copying goes
    // on.
    setImporting(true);
    setIssue(QString());
    detach(storeImport(files));
}

QCoro::Task<> WorkspaceSession::storeImport(QStringList files)
{
    QPointer<WorkspaceSession> self(this);
    // Copied because the worker thread must not touch the session, which may be gone before
    // copying ends.
    const QString folder = m_folder;
    // Named: a temporary with captures inside co_await is destroyed twice by this compiler.
    QFuture<AttachmentCopy::Result> copying =
        QtConcurrent::run([files, folder] { return AttachmentCopy::copyFiles(files, folder); });
    const AttachmentCopy::Result result = co_await copying;
    if (!self)
        co_return;
    changeChat([&](WorkspaceConversation& chat) {
        // Read after the wait, so a removal made during copying holds.
        QStringList pending = chat.pendingFiles.value_or(QStringList());
        pending.append(result.paths);
        chat.pendingFiles = pending;
    });
    setImporting(false);
    // Failures do not undo the rest: of three files with one failing, two are attached and one is
    // reported.
    if (!result.failures.isEmpty())
        setIssue(result.failures.join(QLatin1Char('\n')));
    persist();
}

void WorkspaceSession::removeAttachment(const QString& path)
{
    // Takes the path off the list only; the copied file is not deleted here.
    if (m_chat.pendingFiles)
        changeChat([&](WorkspaceConversation& chat) { chat.pendingFiles->removeAll(path); });
    persist();
}
