#pragma once

#include "connectors/DesignFileSelection.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

// Opens a chat's design files for the preview without the window waiting on
// them: resolving, reading, checking and the private copy happen on a
// worker, and what the newest open found lands in the selection. An open
// still running when another one starts, or when the opener goes, is
// dropped and its copy removed. Main thread only.
class DesignFileOpener : public QObject
{
    Q_OBJECT
public:
    explicit DesignFileOpener(QObject* parent = nullptr);

    // What the preview shows; its windows clear their part.
    DesignFileSelection& selection() { return m_selection; }
    const DesignFileSelection& selection() const { return m_selection; }

    // Returns at once. ready() or revealRequested() follows unless the link
    // names no design file of the chat `folder` or a newer open comes first.
    void open(const QUrl& link, const QString& folder);

signals:
    // The selection holds what the last open found (a copy, a diagram or an
    // error), for the view to present.
    void ready();
    // The last open named a Figma file, which is only ever shown in its folder.
    void revealRequested(const QString& file);

private:
    QCoro::Task<> run(QUrl link, QString folder, quint64 ticket);

    DesignFileSelection m_selection;
    // Counts the opens; only the newest one's findings are taken.
    quint64 m_opens = 0;
};
