#pragma once

#include <functional>
#include <QObject>
#include <QPointer>

class DashboardLauncher;
class WorkspaceLibrary;

// The root state of the windowed application: the store of projects and
// chats and the engine launcher, both made once when the window first opens.
// Main thread only.
class AppState : public QObject
{
    Q_OBJECT
public:
    using LibraryFactory = std::function<WorkspaceLibrary*()>;

    // Without a factory the library is made on the profile's storage folder.
    explicit AppState(LibraryFactory makeLibrary = {}, QObject* parent = nullptr);
    ~AppState() override;

    WorkspaceLibrary* library() const { return m_library; }
    DashboardLauncher* dashboard() const { return m_dashboard; }
    bool hasOpenedWorkspace() const { return m_opened; }

    // Makes the library and the launcher; only the first call does anything.
    void open();
    // Stops every chat, in list order, then the engine launcher.
    void shutdown();

signals:
    void opened();

private:
    LibraryFactory m_makeLibrary;
    WorkspaceLibrary* m_library = nullptr;
    DashboardLauncher* m_dashboard = nullptr;
    bool m_opened = false;
};
