/*
 * Reads the project object from the engine's state file into plain values and derives publication
 * destinations from them. load() finds and reads the file, then leaves the members to decode().
 * destinations() uses the decoded board alone, while publication() starts from that result and may
 * go back to disk for the analysis engine's configuration. Absent optional data gives an empty
 * result or the board's own destinations; text that cannot be parsed as JSON throws.
 */
#include "setup/SettingsProject.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/FilePaths.h"
#include "foundation/JsonReader.h"
#include "foundation/SystemError.h"
#include "workspace/ProjectWorkflow.h"

#include <cerrno>
#include <cmath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <sys/stat.h>

namespace {

bool exists(const QString& path)
{
    struct stat info;
    // lstat looks at the entry itself, so a link that leads nowhere still counts as present.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

std::optional<qint64> optionalInteger(const JsonReader& object, QStringView key)
{
    const QJsonValue value = object.json().value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number)
        JsonReader::malformed(key);
    return qint64(number);
}

// A text, or the decimal text of an integral number; nothing otherwise.
std::optional<QString> textOrNumber(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below this bound a double holds whole numbers exactly, so 98765 becomes "98765". A
        // fraction such as 2.5, or a larger number, is written with up to 17 significant digits
        // instead.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return std::nullopt;
}

} // namespace

SettingsProject SettingsProject::decode(const JsonReader& object)
{
    SettingsProject project;
    project.name = object.string(u"name");
    project.operatorName = object.string(u"operator");
    project.source_repo = object.string(u"source_repo");
    project.source_ref = object.optionalString(u"source_ref");
    project.project_key = object.string(u"project_key");
    project.status = object.string(u"status");
    const JsonReader board = object.object(u"board");
    project.board.platform = board.string(u"platform");
    project.board.url = board.optionalString(u"url");
    project.board.name = board.optionalString(u"name");
    // The whole object may be missing, but once it is there its "site" is required; the other
    // members stay optional.
    if (const auto wiki = board.optionalObject(u"confluence")) {
        project.board.confluence =
            Board::Wiki{wiki->string(u"site"), wiki->optionalString(u"space_key"),
                        wiki->optionalString(u"space_id"), wiki->optionalString(u"parent_id")};
    }
    if (const auto snapshot = object.optionalObject(u"snapshot"))
        project.snapshot =
            Snapshot{snapshot->optionalString(u"source_head"), optionalInteger(*snapshot, u"file_count")};
    project.workspaces = object.object(u"workspaces").stringMembers();
    return project;
}

std::optional<SettingsProject> SettingsProject::load(const QString& projectFolder)
{
    if (!exists(ProjectWorkflow(projectFolder).state()))
        return std::nullopt;
    const QString path = FilePaths::resolved(FilePaths::standardized(projectFolder)) +
                         QStringLiteral("/.quillmark-dashboard/dashboard-state.json");
    // The path starts from the resolved project folder, so a link leading to the project is
    // accepted. A difference here can only come from a link at the data folder or the state file.
    if (FilePaths::resolved(path) != path)
        SystemError::raise(EACCES, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppIssue(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray data = file.readAll();
    // readAll() returns whatever it got before an error, so without this test a cut-off file would
    // go to the parser as if complete.
    if (file.error() != QFileDevice::NoError)
        throw AppIssue(file.errorString() + QStringLiteral(": ") + path);
    const std::optional<JsonReader> project = JsonReader::parse(data).optionalObject(u"project");
    if (!project)
        return std::nullopt;
    return decode(*project);
}

PublicationDestinations SettingsProject::destinations() const
{
    PublicationDestinations result;
    if (board.platform == u"jira") {
        result.jiraProject = project_key;
        result.jiraSite = board.url.value_or(QString());
    }
    // Independent of the platform: a board that is not Jira can still name a Confluence space.
    if (board.confluence) {
        result.confluenceSite = board.confluence->site;
        result.confluenceSpace = board.confluence->space_key.value_or(QString());
        result.confluenceSpaceID = board.confluence->space_id;
        result.confluenceParent = board.confluence->parent_id.value_or(QString());
    }
    return result;
}

PublicationDestinations SettingsProject::publication(const QString& projectFolder) const
{
    PublicationDestinations result = destinations();
    const auto analysis = workspaces.constFind(QStringLiteral("analysis"));
    // A space named by the board wins, and without an analysis workspace there is no configuration
    // to consult.
    if (board.confluence || analysis == workspaces.constEnd())
        return result;
    const QString folder = ProjectWorkflow(projectFolder).checkedFolder(analysis.value());
    const QString relative = QStringLiteral("config/analysis.json");
    if (!exists(folder + QLatin1Char('/') + relative))
        return result;
    const QString text = ReviewCatalog::loadText(relative, folder);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AppIssue(error.errorString());

    const QJsonValue targets = document.object().value(QStringLiteral("publication_targets"));
    if (!document.isObject() || !targets.isObject())
        return result;
    QList<QJsonObject> candidates;
    for (const QJsonValue target : targets.toObject()) {
        // A single malformed target ends the search, even if a usable one was already found.
        if (!target.isObject())
            return result;
        const QJsonObject object = target.toObject();
        // A target without "enabled" counts as enabled; only a literal false excludes it.
        if (object.value(QStringLiteral("platform")) == QJsonValue(QStringLiteral("confluence")) &&
            object.value(QStringLiteral("enabled")) != QJsonValue(false))
            candidates << object;
    }
    // With two enabled targets there is no rule for choosing, so the board's destinations are
    // returned unchanged, as they are with none.
    if (candidates.size() != 1)
        return result;
    const QJsonObject& target = candidates.first();
    const QJsonValue site = target.value(QStringLiteral("base_url"));
    if (!site.isString())
        return result;
    // Nothing in the result changes until the site is known to be text, so the early returns above
    // never hand back a half-filled space.
    result.confluenceSite = site.toString();
    // The id may be written as a number or as text: 98765 and "98765" give the same parent.
    result.confluenceParent = textOrNumber(target.value(QStringLiteral("parent_id"))).value_or(QString());
    const QJsonValue key = target.value(QStringLiteral("space_key"));
    // A key that is empty or not text falls back to the id, so only one of the two is set here.
    if (key.isString() && !key.toString().isEmpty())
        result.confluenceSpace = key.toString();
    else
        result.confluenceSpaceID = textOrNumber(target.value(QStringLiteral("space_id")));
    return result;
}
