#pragma once

#include "workspace/WorkspaceProject.h"

#include <optional>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class WorkspaceSession;

// The store of one profile's projects and chats under its storage folder,
// and what the sidebar lists and selects. It owns one session per chat.
// Main thread only; failures never reach the caller but show as `issue`.
class WorkspaceLibrary : public QObject
{
    Q_OBJECT

public:
    // Loads projects and chats, gives chats saved without a project a
    // project, sorts, and restores the selected chat.
    explicit WorkspaceLibrary(QString base, QObject* parent = nullptr);
    ~WorkspaceLibrary() override;

    // Published. Newest chat first after loading; projects by title.
    const QList<WorkspaceSession*>& chats() const { return m_chats; }
    const std::optional<QUuid>& selection() const { return m_selection; }
    const QString& issue() const { return m_issue; }
    const QList<WorkspaceProject>& projects() const { return m_projects; }
    const std::optional<QUuid>& selectedProjectID() const { return m_selectedProjectID; }

    const QString& base() const { return m_base; }
    std::optional<WorkspaceProject> selectedProject() const;
    // The chats of the selected project, in list order.
    QList<WorkspaceSession*> visibleChats() const;
    std::optional<QString> selectedProjectFolder() const;

    void choose(const QUuid& chat);
    void selectProject(const QUuid& project);
    void createProject(const QString& name);
    void renameProject(const QString& name);
    // A new chat in the selected project, chosen at once.
    void create();

    // The per-profile settings key of the selected chat.
    static QString selectionKey();

signals:
    void chatsChanged();
    void selectionChanged();
    void issueChanged();
    void projectsChanged();
    void selectedProjectIDChanged();

private:
    void load();
    void loadChat(const QString& file);
    void saveNew(const WorkspaceProject& project);
    const WorkspaceProject* project(const QUuid& id) const;
    void setIssue(const QString& issue);
    void setSelection(const std::optional<QUuid>& selection);
    void setSelectedProjectID(const std::optional<QUuid>& project);

    QString m_base;
    QList<WorkspaceSession*> m_chats;
    std::optional<QUuid> m_selection;
    QString m_issue;
    QList<WorkspaceProject> m_projects;
    std::optional<QUuid> m_selectedProjectID;
    std::optional<QUuid> m_engineChat;
};
