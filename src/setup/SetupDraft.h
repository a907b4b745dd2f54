#pragma once

#include <functional>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// A private temporary copy of one engine's setup files for an agent to work
// in. The agent never touches the engine folder: apply() checks every
// changed file before writing any, and undoes its writes when one fails.
class SetupDraft
{
public:
    // Makes the draft folder (0700, in the temporary folder, locked while it
    // lives so that no other process takes it for a leftover) and copies the
    // engine's editable files, templates and context files into it. A failure
    // removes the half-made folder and is thrown.
    SetupDraft(const QString& engine, const QString& destination);

    const QString& folder() const { return m_folder; }
    const QString& destination() const { return m_destination; }
    // The engine's model file, relative to the engine folder.
    const QString& model() const { return m_model; }
    const QStringList& editable() const { return m_editable; }
    const QHash<QString, QString>& originals() const { return m_originals; }

    // One atomic file write; apply() takes another only in tests, to fail or
    // to interleave an edit between its writes.
    using Writer = std::function<void(const QString& path, const QByteArray& data)>;

    // Writes the agent's changes into the destination, all checks first.
    // When a write fails, the writes made before it are undone, last first,
    // where their files still hold what was written.
    void apply(const Writer& write = {}) const;
    // Deletes the draft folder; a failure is ignored.
    void remove() const;

    // At the application's end: deletes every draft this process has made
    // and not removed yet, whatever its run is doing.
    static void removeLive();
    // At the application's start: deletes the drafts that ended runs left in
    // the temporary folder ("quillmark-setup-<UUID>", ours, held by no
    // running process). Any thread; failures are ignored.
    static void removeLeftovers();

    // The Markdown templates under <root>/templates, relative to root.
    static QStringList templates(const QString& root);
    static QString modelFile(const QString& engine);

private:
    QString m_folder;
    QString m_destination;
    QString m_model;
    QStringList m_editable;
    QHash<QString, QString> m_originals;
};
