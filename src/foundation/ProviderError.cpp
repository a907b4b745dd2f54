/*
 * Turns an HTTP status of an outside service into a message for the user and a verdict on whether
 * the refusal is final. what() is built from the virtual errorDescription(), so the text of a
 * subclass also reaches code that catches std::exception.
 */
#include "foundation/ProviderError.h"

#include "foundation/L10n.h"

ProviderError::ProviderError(QString service, int status) : m_service(std::move(service)), m_status(status) {}

// ArtifactPublisher drops the pending entry of a create when this is true, so a status belongs in
// the list only if it proves that nothing was made. A 500 or 503 leaves that open and gives false.
bool ProviderError::definitiveRejection() const noexcept
{
    switch (m_status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 405:
    case 413:
    case 415:
    case 422:
    case 429:
        return true;
    default:
        return false;
    }
}

QString ProviderError::errorDescription() const
{
    const QString status = QString::number(m_status);
    switch (m_status) {
    case 400:
    case 422:
        return L10n::text(
            m_service + QStringLiteral(" rejected the request (HTTP ") + status +
                QStringLiteral("). Check the destination’s required fields and approved content."),
            m_service + QStringLiteral(" отклонил запрос (HTTP ") + status +
                QStringLiteral("). Проверьте обязательные поля и утверждённое содержимое."));
    case 401:
    case 403:
        return L10n::text(
            m_service + QStringLiteral(" returned HTTP ") + status +
                QStringLiteral(
                    ". Check the saved connection, token write scopes and destination permissions."),
            m_service + QStringLiteral(" вернул HTTP ") + status +
                QStringLiteral(". Проверьте сохранённое подключение, разрешения токена на запись и права "
                               "доступа к выбранному месту публикации."));
    default:
        return L10n::text(m_service + QStringLiteral(" returned HTTP ") + status + QLatin1Char('.'),
                          m_service + QStringLiteral(" вернул HTTP ") + status + QLatin1Char('.'));
    }
}

// The bytes are kept in a member because the returned pointer must outlive the call. The next call
// replaces them, so a pointer from an earlier call must not be kept.
const char* ProviderError::what() const noexcept
{
    // Built lazily: the description follows the language of the moment it is read.
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}
