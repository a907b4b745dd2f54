#pragma once

#include "setup/InstallationPolling.h"
#include "setup/ProjectSettingsForm.h"
#include "setup/ProjectSettingsTarget.h"
#include "setup/SettingsEngine.h"
#include "setup/SettingsPages.h"
#include "setup/SetupState.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

// What a project settings window takes from outside, fixed at its start.
struct ProjectSettingsOptions
{
    // The connected Atlassian site, else the connector's verified one.
    static QString connectedWikiSite();

    // The Confluence site a form without one shows.
    std::function<QString()> defaultWikiSite = connectedWikiSite;
    // The installation poll's pause.
    std::chrono::milliseconds pollInterval{1500};
};

// The project settings window's state and operations; the views only show it
// and call its operations. It is made of the form, the engine (its state and
// the requests to it) and the installation polling; one engine action runs
// at a time, and the polling runs beside them.
class ProjectSettingsModel : public QObject
{
    Q_OBJECT
public:
    using Form = ProjectSettingsForm;

    explicit ProjectSettingsModel(ProjectSettingsTarget target, ProjectSettingsOptions options = {},
                                  QObject* parent = nullptr);

    const ProjectSettingsTarget& target() const { return m_target; }
    const std::optional<SetupState>& state() const { return m_engine.state(); }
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

    // The first load: the state, then the target's file.
    void start();
    void select(SettingsPage page);
    void setShowsQueue(bool shows);

    // The window's actions, each one engine action at a time.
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

    // What the buttons may do now.
    bool canCreate() const;
    bool formsEnabled() const;
    bool showsConnectionCheck() const;
    bool canPreview() const;
    bool showsApproval() const;
    bool canApprove() const;
    bool canSwitchQueue() const;
    bool showsStageButton() const;

    // The status name shown for an engine's status word.
    static QString statusName(const QString& status);

signals:
    void changed();
    // A view changed a form field; the other views re-read the form.
    void formEdited();

private:
    using Operation = std::function<QCoro::Task<>()>;

    // Drops the operation while busy; otherwise performs it, detached.
    void run(Operation operation);
    // Each task reports its own failures as the problem; anything else too.
    void detach(QCoro::Task<> task);
    QCoro::Task<> perform(Operation operation);

    void store(SetupState state);
    void restoreFields();
    QCoro::Task<> reload();
    QCoro::Task<> firstLoad();
    QCoro::Task<> openTargetFile();
    QCoro::Task<> saveConfig(QJsonObject body);
    QCoro::Task<> listFiles();
    QCoro::Task<> openFile(QString path);
    QCoro::Task<> preview();
    QCoro::Task<> saveStages(SetupFile file);
    QString engine() const { return SettingsPages::rawValue(m_page); }

    const ProjectSettingsTarget m_target;
    const std::function<QString()> m_defaultWikiSite;
    SettingsEngine m_engine;
    InstallationPolling m_polling;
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
};
