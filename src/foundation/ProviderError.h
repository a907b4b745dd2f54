#pragma once

#include <exception>
#include <QByteArray>
#include <QString>

// An HTTP rejection by an outside service.
class ProviderError : public std::exception
{
public:
    ProviderError(QString service, int status);

    const QString& service() const noexcept { return m_service; }
    int status() const noexcept { return m_status; }
    // True when repeating the same request unchanged cannot succeed.
    bool definitiveRejection() const noexcept;
    // In the interface language current at the time of the call.
    virtual QString errorDescription() const;
    const char* what() const noexcept override;

private:
    QString m_service;
    int m_status;
    mutable QByteArray m_what;
};
