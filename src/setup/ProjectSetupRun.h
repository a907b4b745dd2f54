#pragma once

#include "foundation/InterfaceLanguage.h"

#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class WorkspaceProcess;

// One chat-driven setup run of the agent on the engine's setup files. So far
// only what a chat session holds of it: its agent process, its stop mark and
// the engine operations a session's backend answers. The run itself comes
// with the project setup.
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

    ProjectSetupRun() = default;

    // Whether a chat message asks for project setup (a command or an English
    // or Russian phrase at the start of the message).
    static bool requested(const QString& text);

    // The current agent process, if any.
    std::shared_ptr<WorkspaceProcess> process;
    bool stopped = false;

    // Marks the run stopped and stops its current agent process.
    void stop();

    // The engine operation on the project at the data root
    // (<project>/.quillmark-dashboard), run by the bundled engine package on
    // our Python runtime off the main thread. A caller's stop does not end it.
    static QCoro::Task<PreviewResult> perform(QString dataRoot, Operation operation);
    // The same, blocking, with the engine package's folder and the
    // interpreter given. Off the main thread only.
    static PreviewResult execute(const QString& dataRoot, const Operation& operation,
                                 const QString& framework, const QString& python);
};
