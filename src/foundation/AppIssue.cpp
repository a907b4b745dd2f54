#include "foundation/AppIssue.h"

AppIssue::AppIssue(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

QString AppIssue::describe(const std::exception& error)
{
    if (const auto* issue = dynamic_cast<const AppIssue*>(&error))
        return issue->message();
    return QString::fromUtf8(error.what());
}
