#pragma once

#include "artifacts/PublicationItem.h"
#include "artifacts/ReviewArtifact.h"

#include <functional>
#include <optional>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The resolved template library of one chat: the engine's libraries (with
// their Russian overlay), then the chat folder, the project's two engine
// workspaces and the project root, each source overriding the earlier ones
// template by template. Built afresh for every run and review.
class ArtifactTemplates
{
public:
    struct Section
    {
        int level = 2;
        QString title;
        bool operator==(const Section&) const = default;
    };

    struct Template
    {
        QString id;
        // "Bundled · <path>" or "Project · <path>", always in this English form.
        QString name;
        QString body;
        QList<Section> sections;
        bool operator==(const Template&) const = default;
    };

    // The project's engine workspace folders, "analysis" then "documentation",
    // as the project's workflow configuration names them, each relative to the
    // project root with links resolved (ProjectWorkflow::workspaceFolders);
    // its failures end the load. Empty: no engine workspaces are read.
    using WorkspaceFolders = std::function<QStringList(const QString& projectRoot)>;

    QMap<QString, Template> templates; // by type id
    QMap<QString, QString> paths;      // relative file path -> type id
    QMap<QString, QString> caseKinds;  // relative file path -> kind word of the analysis cases

    // The engine folder of the application's resources, absent without one.
    static std::optional<QString> defaultEngine();

    // Throws AppIssue (one naming the folder that cannot be listed) or the
    // safe reader's failures; no partial library is returned.
    static ArtifactTemplates load(const QString& folder, const std::optional<QString>& projectFolder,
                                  const WorkspaceFolders& workspaces,
                                  const std::optional<QString>& engine = defaultEngine());

    // The template an item follows, absent when none applies.
    std::optional<Template> select(const PublicationItem& item) const;
    // The selected template's name with its prefix in the interface language.
    std::optional<QString> templateName(const PublicationItem& item) const;

    // The catalog as the agent reads it; "" for an empty library.
    QString instructions() const;
    // SHA-256 over which template each item follows, its text and sections,
    // and the workflow text.
    QString fingerprint(const QList<ReviewArtifact>& artifacts, const QString& workflow) const;

    QStringList violations(const PublicationItem& item) const;
    QStringList violations(const ReviewArtifact& artifact) const;
    QStringList violations(const QList<ReviewArtifact>& artifacts) const;

    // Lower case, split at every non-alphanumeric character, joined with "-".
    static QString slug(const QString& text);
    // A non-empty relative path without "/" at the start, backslashes, empty
    // pieces or pieces beginning with ".".
    static bool relative(const QString& text);
    // The type a deliverable's front matter names with quillmark_template or type.
    static std::optional<QString> declared(const QString& text);

private:
    void readLibrary(const QString& root, const QString& base, bool project);
    void readPlan(const QString& root, const QString& prefix, const QMap<QString, Template>& byFile);
    void readCases(const QString& root, const QString& prefix, const QMap<QString, Template>& byFile);
    QStringList check(const PublicationItem& item, bool russian) const;
};
