#include "setup/ProjectSetupRun.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "workspace/WorkspaceProcess.h"

#include <QJsonObject>

std::optional<ProjectSetupRun::PreviewResult>
ProjectSetupRun::PreviewResult::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue status = object.value(u"status");
    const QJsonValue error = object.value(u"error");
    if (!status.isString())
        return std::nullopt;
    PreviewResult result{status.toString(), std::nullopt};
    if (error.isString())
        result.error = error.toString();
    else if (!error.isUndefined() && !error.isNull())
        return std::nullopt;
    return result;
}

void ProjectSetupRun::stop()
{
    stopped = true;
    if (process)
        process->stop();
}

QCoro::Task<ProjectSetupRun::PreviewResult> ProjectSetupRun::perform(QString projectFolder,
                                                                     Operation operation)
{
    throw AppIssue(L10n::text(QStringLiteral("The project engine is not available in this build."),
                              QStringLiteral("Движок проекта недоступен в этой сборке.")));
    co_return PreviewResult{};
}
