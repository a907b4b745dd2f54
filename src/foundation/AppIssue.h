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

    const QString& message() const noexcept { return m_message; }
    // What the user reads of any failure: an issue's message, else the
    // error's own description (a provider error's is localized).
    static QString describe(const std::exception& error);
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
