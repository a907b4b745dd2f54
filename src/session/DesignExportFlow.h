#pragma once

#include "connectors/DesignWork.h"

#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <set>

class SessionHost;
namespace DesignExport {
class Exporter;
}

// The export of a chat's saved design scenes (after a designer run, asked
// for in the composer or by the chat view's retry), and the chat's record of
// its design packages.
class DesignExportFlow : public QObject
{
public:
    explicit DesignExportFlow(SessionHost& host);
    ~DesignExportFlow() override;

    // Packages whose saved scene exists and whose export is pending, failed or incomplete.
    QList<DesignWork> retryable() const;
    // Whether the composer's text asks for an export of a saved scene; such a
    // request is handled here, to the export's end, and reaches no agent.
    QCoro::Task<bool> handle(QString text);
    // The chat view's retry of one package's export.
    QCoro::Task<> retry(QString stem);
    // Ends a running export.
    void stop();

    // Exports the package's saved scene and checks the receipt. Throws on
    // every failure, a Stop included; leaves the busy period and the
    // messages to its caller.
    QCoro::Task<> exportScene(DesignWork design);
    // The issue, the marked note and the retry flag of a failed export.
    void recordFailure(const DesignWork& design, const QString& detail);

    // Records the package with the given documents added (and its BRD) in
    // the chat, and saves.
    static void remember(SessionHost& host, const DesignWork& design, const std::set<QString>& documents,
                         std::optional<bool> exportPending);
    // The note of an export that Stop ended.
    static QString stoppedNote();

private:
    std::optional<DesignWork> lastFailedExport() const;
    // An export of a saved scene as a busy period of its own.
    QCoro::Task<> exportExisting(DesignWork design);

    SessionHost& m_host;
    // While the exporter runs, so that Stop reaches it.
    std::shared_ptr<DesignExport::Exporter> m_exporter;
};
