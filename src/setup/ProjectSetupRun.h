#pragma once

#include "agent/WorkspaceAgent.h"
#include "foundation/InterfaceLanguage.h"
#include "workspace/ProjectWorkflow.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class WorkspaceProcess;

// One chat-driven setup run of the agent on the engine's setup files: for
// each engine of the project a private draft, the agent working in it, the
// draft applied back and the engine's preview refreshed. The agent never
// touches the project's files itself. One object serves one request; main
// thread only.
class ProjectSetupRun
{
public:
    struct Operation
    {
        enum Kind { Synchronize, Preview };
        Kind kind = Synchronize;
        InterfaceLanguage language = InterfaceLanguage::English; // Synchronize
        QString engine;                                          // Preview

        static Operation synchronize(InterfaceLanguage language) { return {Synchronize, language, {}}; }
        static Operation preview(QString engine)
        {
            return {Preview, InterfaceLanguage::English, std::move(engine)};
        }

        // What the operation adds to the engine script's command line:
        // "language" and "en"/"ru", or "preview" and the engine name.
        QStringList arguments() const;
    };

    struct PreviewResult
    {
        QString status;
        std::optional<QString> error;

        // Absent unless an object with a text "status" and an optional text "error".
        static std::optional<PreviewResult> fromJson(const QJsonValue& value);
    };

    // The end of a run that stop() ended. It carries no message of its own:
    // the chat tells a user's stop from a failure by this type.
    class Cancelled : public std::exception
    {
    public:
        const char* what() const noexcept override { return ""; }
    };

    // The engine operations a run needs, on a project's data root; the
    // result comes back on the main thread.
    using Backend = std::function<QCoro::Task<PreviewResult>(QString dataRoot, Operation operation)>;
    // Takes each progress text, at once, on the main thread.
    using Report = std::function<void(const QString& text)>;

    ProjectSetupRun() = default;

    // Whether a chat message asks for project setup (a command or an English
    // or Russian phrase at the start of the message).
    static bool requested(const QString& text);

    // The current agent process, if any.
    std::shared_ptr<WorkspaceProcess> process;
    bool stopped = false;

    // Marks the run stopped and stops its current agent process. A backend
    // call or a file step in progress goes on; the run ends at its next check.
    void stop();

    // Sets up every engine that the project's workspaces name, one after the
    // other, with the chat's agent; `attachments` are chat-relative
    // "inputs/<name>" paths. One run per project at a time across all chats.
    // Throws Cancelled after stop(), else AppIssue or the failing step's
    // error; an engine finished earlier keeps its applied files. The caller
    // keeps this object alive until the task ends.
    QCoro::Task<> run(ProjectWorkflow workflow, QString chat, WorkspaceAgent agent, QString request,
                      QStringList attachments, Backend backend, Report didPrepare);

    // The engine operation on the project at the data root
    // (<project>/.quillmark-dashboard), run by the bundled engine package on
    // our Python runtime off the main thread. A caller's stop does not end it.
    static QCoro::Task<PreviewResult> perform(QString dataRoot, Operation operation);
    // The same, blocking, with the engine package's folder and the
    // interpreter given. Off the main thread only.
    static PreviewResult execute(const QString& dataRoot, const Operation& operation,
                                 const QString& framework, const QString& python);
};
