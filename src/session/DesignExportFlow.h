#pragma once

#include "connectors/DesignWork.h"

#include <optional>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <set>

class QProcess;
class SessionHost;

// The repeated export of a chat's saved design scenes, and the chat's record
// of its design packages.
class DesignExportFlow : public QObject
{
public:
    explicit DesignExportFlow(SessionHost& host);
    ~DesignExportFlow() override;

    // Packages whose saved scene exists and whose export is pending, failed or incomplete.
    QList<DesignWork> retryable() const;
    // Whether the composer's text asks for an export of a saved scene; such a
    // request is handled here and reaches no agent.
    bool handle(const QString& text);
    // The chat view's retry of one package's export.
    void retry(const QString& stem);
    // Ends a running export.
    void stop();

    // Records the package with the given documents added (and its BRD) in
    // the chat, and saves.
    static void remember(SessionHost& host, const DesignWork& design, const std::set<QString>& documents,
                         std::optional<bool> exportPending);

private:
    std::optional<DesignWork> lastFailedExport() const;
    void exportExisting(const DesignWork& design);

    SessionHost& m_host;
    QPointer<QProcess> m_process;
};
