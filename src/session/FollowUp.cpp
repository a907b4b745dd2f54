/*
 * Picks the one next step after a run by a chain of tests in which the first match wins: stop,
 * failure, empty reply, deliverables, then the handover to a designer. A run that writes
 * deliverables is decided twice, first with problems unset, which gives CheckDeliverables, then
 * with the list filled in.
 */
#include "session/FollowUp.h"

#include "foundation/Graphemes.h"
#include "foundation/L10n.h"

FollowUp FollowUp::decide(const RunEnd& end)
{
    // Before the deliverables are checked a stopped correction gives the
    // corrected reply back; once they are, its reply stands.
    if (end.stopped)
        return {Stopped, QStringLiteral("Остановлено пользователем."), !end.problems.has_value()};
    // Exit code 0 is not enough: an unconfirmed end or a leftover error fails the run too. The
    // reported error is preferred to the tail, and a long text keeps its last 700 graphemes.
    if (end.status != 0 || !end.confirmed || !end.error.isEmpty()) {
        const QString detail = !end.error.isEmpty() ? end.error : end.tail.trimmed();
        const QString code = QString::number(end.status);
        const QString note =
            !detail.isEmpty()
                ? Graphemes::last(detail, 700)
                : L10n::text(
                      end.agent.title() + QStringLiteral(" ended without confirming a response (code ") +
                          code + QStringLiteral(")."),
                      end.agent.title() + QStringLiteral(" завершился без подтверждения ответа (код ") +
                          code + QStringLiteral(")."));
        return {Failed, note, true};
    }
    if (end.replyEmpty)
        return {EmptyReply, QStringLiteral("Исполнитель завершил запрос без текста ответа."), true};
    // Requests without deliverables end here, so the handover flags are not looked at for them.
    if (!end.writes)
        return {Finish, {}, false};
    if (!end.problems)
        return {CheckDeliverables, {}, false};
    // Only a run that is not itself a correction gets one, which limits the passes to a single
    // one.
    if (!end.problems->isEmpty()) {
        if (!end.correction)
            return {Correct, {}, false};
        const QString heading =
            end.designFailed
                ? L10n::text(QStringLiteral("The design package is incomplete."),
                             QStringLiteral("Комплект макета неполон."))
                : L10n::text(QStringLiteral("Changes requested. The following artifacts still need "
                                            "template corrections."),
                             QStringLiteral("Запрошены изменения. Следующим артефактам нужны правки "
                                            "по шаблону."));
        const QString notice = heading + QLatin1Char('\n') + end.problems->join(QLatin1Char('\n'));
        return {Incomplete, notice, false};
    }
    // Tested before the handover, so a designer run does not lead to another, even with
    // handoffAsked set.
    if (end.role == WorkspacePersona::Designer)
        return {end.designAssigned ? ReviewDesign : FinishDesigner, {}, false};
    if (end.designAssigned || end.handoffAsked)
        return {HandOff, {}, false};
    return {Finish, {}, false};
}
