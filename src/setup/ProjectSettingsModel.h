#pragma once

#include "setup/ProjectSettingsTarget.h"
#include "setup/SettingsClient.h"
#include "setup/SetupState.h"

#include <array>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

// The pages of the project settings window; the engine pages' raw values are
// the engine names of the engine's paths and of the project's workspaces.
enum class SettingsPage { source, destinations, analysis, documentation };

namespace SettingsPages {
inline constexpr std::array<SettingsPage, 4> allCases{SettingsPage::source, SettingsPage::destinations,
                                                      SettingsPage::analysis, SettingsPage::documentation};
QString rawValue(SettingsPage page);
QString title(SettingsPage page);
bool isEngine(SettingsPage page);
} // namespace SettingsPages

// All state of one project settings window and its exchanges with the
// project's engine; the views only show it and call its operations. One
// engine action runs at a time; the installation polling runs beside them.
class ProjectSettingsModel : public QObject
{
    Q_OBJECT
public:
    // The fields the user types into, sent exactly as typed.
    struct Form
    {
        QString name;
        QString operatorName;
        QString source;
        QString branch;
        QString key;
        QString platform = QStringLiteral("local");
        QString boardURL;
        QString boardName;
        bool wikiEnabled = false;
        QString wikiSite;
        QString space;
        bool spaceUsesID = false;
        QString parent;
    };
    using Operation = std::function<QCoro::Task<>()>;

    explicit ProjectSettingsModel(ProjectSettingsTarget target, QObject* parent = nullptr);

    const ProjectSettingsTarget& target() const { return m_target; }
    const std::optional<SetupState>& state() const { return m_state; }
    bool showsQueue() const { return m_showsQueue; }
    SettingsPage page() const { return m_page; }
    const QStringList& paths() const { return m_paths; }
    const std::optional<SetupFile>& file() const { return m_file; }
    bool previewExpanded() const { return m_previewExpanded; }
    int zoomPercent() const { return m_zoomPercent; }
    const std::optional<SetupState::Setup>& reviewed() const { return m_reviewed; }
    const std::optional<QString>& editStages() const { return m_editStages; }
    bool busy() const { return m_busy; }
    const QString& problem() const { return m_problem; }
    const QString& notice() const { return m_notice; }

    // The form as typed; edits need no signal, every restore emits changed.
    Form form;

    // The status word of the project, when there is one.
    std::optional<QString> projectStatus() const;
    bool installing() const;
    // The displayed project name: the engine's, else the target's.
    std::optional<QString> projectName() const;
    QString sourceRef() const;
    QJsonObject destinationBody() const;

    // The default Confluence site (the connected Atlassian site, else the
    // connector's verified one); replaceable for tests.
    std::function<QString()> defaultWikiSite;
    // The installation poll's pause.
    int pollIntervalMs = 1500;

    // The first load: the state, then the target's file.
    void start();
    QCoro::Task<> reload();
    // Drops the operation while busy; otherwise performs it in a task.
    void run(Operation operation);
    // Each task reports its own failures as the problem; anything else too.
    void detach(QCoro::Task<> task);
    QCoro::Task<> perform(Operation operation);
    void select(SettingsPage page);
    void setShowsQueue(bool shows);
    void restoreFields();

    // The window's actions, each through run().
    void refresh();
    void create();
    void saveRepository();
    void saveDestinations();
    void checkConnection();
    void open(const QString& path);
    void runPreview();
    void approve();
    void expandPreview();
    void closePreview();
    // By 25 percentage points, unclamped: the zoom buttons end the range.
    void zoomIn();
    void zoomOut();

    // The workflow-stage editor: opening it from the open file, the edited
    // text (no signal, like the form), discarding it and saving it.
    void openStageEditor();
    void setStagesText(const QString& text);
    void cancelStageEditor();
    void saveStageEditor();

    QCoro::Task<> listFiles();
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> preview();
    QCoro::Task<> saveStages(SetupFile file);

    // What the buttons may do now.
    bool canCreate() const;
    bool formsEnabled() const;
    bool showsConnectionCheck() const;
    bool canPreview() const;
    bool showsApproval() const;
    bool canApprove() const;
    bool canSwitchQueue() const;
    bool showsStageButton() const;

    // The engines' workflow files, by their exact paths in either workspace.
    static bool isWorkflowFile(const QString& path);
    // The editor's text for a workflow file's text: its "stages" value (an
    // empty array when it has none), indented with sorted keys. Throws
    // AppIssue for a text that is no JSON object or array, and for a
    // "stages" value that is neither, which no save could send back.
    static QString stagesText(const QString& fileText);

    // The status name shown for an engine's status word.
    static QString statusName(const QString& status);
    static QString systemUserName();
    static constexpr std::array<const char*, 3> firstFiles{".quillmark/system-plan.json",
                                                           "analysis/plan.json", "config/modules.json"};

signals:
    void changed();
    // A view changed a form field; the other views re-read the form.
    void formEdited();

private:
    QCoro::Task<QByteArray> send(QString path, std::optional<QJsonObject> body = std::nullopt,
                                 SettingsClient::Query query = {});
    void store(SetupState state);
    QCoro::Task<> firstLoad();
    QJsonObject engineBody() const;
    QCoro::Task<> check(QString platform);
    QCoro::Task<> openTargetFile();
    void restartPolling();
    QCoro::Task<> poll(quint64 generation);
    QString engine() const { return SettingsPages::rawValue(m_page); }

    ProjectSettingsTarget m_target;
    SettingsClient m_client;
    std::optional<SetupState> m_state;
    bool m_showsQueue = false;
    SettingsPage m_page = SettingsPage::source;
    QStringList m_paths;
    std::optional<SetupFile> m_file;
    bool m_previewExpanded = false;
    int m_zoomPercent = 100;
    std::optional<SetupState::Setup> m_reviewed;
    std::optional<QString> m_editStages;
    bool m_busy = false;
    QString m_problem;
    QString m_notice;
    // The status the polling was last started for, and its generation.
    std::optional<std::optional<QString>> m_polledStatus;
    quint64 m_pollGeneration = 0;
};
