#pragma once

#include <exception>
#include <QByteArray>
#include <QString>

// The one error whose text is meant for the user. The message is already in
// the interface language of the moment it was made and is never re-translated.
class AppIssue : public std::exception
{
public:
    explicit AppIssue(QString message);
    // The issue in the current interface language, from its two UTF-8 texts.
    static AppIssue localized(const char* english, const char* russian);

    const QString& message() const noexcept { return m_message; }
    // What the user reads of any failure: an issue's message, else the
    // error's own description (a provider error's is localized).
    static QString describe(const std::exception& error);
    // The same for a kept failure; empty for one that is not a std::exception.
    static QString describe(std::exception_ptr error);
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
