/*
 * Runs a selection's blocking open on a worker and takes the outcome over on the opener's own
 * thread. Each open draws a ticket from m_opens, and findings or failures whose ticket is no
 * longer the newest are dropped.
 */
#include "connectors/DesignFileOpener.h"

#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/FileTree.h"

#include <QFileInfo>
#include <QPointer>

namespace {

struct Found
{
    DesignFileSelection selection;
    std::optional<QString> revealed;
};

} // namespace

DesignFileOpener::DesignFileOpener(QObject* parent) : QObject(parent) {}

void DesignFileOpener::open(const QUrl& link, const QString& folder)
{
    const quint64 ticket = ++m_opens;
    Async::detach(run(link, folder, ticket), this, [this, ticket](std::exception_ptr failure) {
        if (ticket != m_opens)
            return;
        m_selection.error = AppIssue::describe(failure);
        emit ready();
    });
}

// The parameters are taken by value because the coroutine goes on after open has returned.
QCoro::Task<> DesignFileOpener::run(QUrl link, QString folder, quint64 ticket)
{
    const QPointer<DesignFileOpener> self(this);
    auto opening = Async::onWorker([link, folder] {
        Found found;
        found.selection.open(link, folder, [&found](const QString& file) { found.revealed = file; });
        return found;
    });
    const Found found = co_await opening;
    const DesignFileSelection& opened = found.selection;
    // The opener may be gone after the wait, so `self` has to be tested before m_opens is read.
    if (!self || ticket != m_opens) {
        // Nobody will ever show this copy.
        if (opened.preview) {
            auto removing = Async::onWorker(
                [copyFolder = QFileInfo(*opened.preview).absolutePath()] { FileTree::remove(copyFolder); });
            co_await removing;
        }
        co_return;
    }
    // The reveal callback only noted the path on the worker; the signal is emitted here instead.
    if (found.revealed) {
        emit revealRequested(*found.revealed);
        co_return;
    }
    // An open finds one of the three; the selection's other parts stay.
    if (opened.preview)
        m_selection.preview = opened.preview;
    else if (opened.diagram)
        m_selection.diagram = opened.diagram;
    else if (opened.error)
        m_selection.error = opened.error;
    else
        co_return;
    emit ready();
}
