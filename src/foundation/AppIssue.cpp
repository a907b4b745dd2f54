/*
 * Keeps the message as UTF-8 too, because what() returns a bare pointer that needs bytes living as
 * long as the exception.
 */
#include "foundation/AppIssue.h"

#include "foundation/L10n.h"

// Converts the member, not the moved-from parameter; m_message must stay declared before m_utf8.
AppIssue::AppIssue(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

AppIssue AppIssue::localized(const char* english, const char* russian)
{
    return AppIssue(L10n::text(QString::fromUtf8(english), QString::fromUtf8(russian)));
}

QString AppIssue::describe(const std::exception& error)
{
    if (const auto* issue = dynamic_cast<const AppIssue*>(&error))
        return issue->message();
    return QString::fromUtf8(error.what());
}

QString AppIssue::describe(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe(caught);
    } catch (...) {
        return QString();
    }
}
