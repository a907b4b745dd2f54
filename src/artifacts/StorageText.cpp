#include "artifacts/StorageText.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <QSet>
#include <QXmlStreamReader>

namespace {

// After these elements end, a space separates their words from the next ones.
const QSet<QString>& blockElements()
{
    static const QSet<QString> names{"p", "li", "td", "th", "br", "pre", "h1", "h2", "h3", "h4", "h5", "h6"};
    return names;
}

AppIssue unverifiable()
{
    return AppIssue(
        L10n::text(QStringLiteral("Unable to verify the content returned by Confluence."),
                   QStringLiteral("Не удалось подтвердить содержимое страницы, полученной из Confluence.")));
}

} // namespace

namespace StorageText {

QString read(const QString& storage)
{
    QString body = storage;
    body.replace(QStringLiteral("&nbsp;"), QStringLiteral("&#160;"));
    const QString wrapped =
        QStringLiteral("<root xmlns:ac=\"urn:ac\" xmlns:ri=\"urn:ri\">") + body + QStringLiteral("</root>");

    // QXmlStreamReader resolves no external entities and reports an undeclared
    // named entity as a well-formedness error; CDATA text is recognisable.
    QXmlStreamReader reader(wrapped.toUtf8());
    // Names arrive as written, prefix included; a prefix Confluence uses
    // without declaring it must not fail the read.
    reader.setNamespaceProcessing(false);
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
                text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (blockElements().contains(reader.qualifiedName().toString()))
                text += QLatin1Char(' ');
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // Only possible with declarations inside the page, which a page body never has.
            throw unverifiable();
        default:
            break;
        }
    }
    if (reader.hasError())
        throw unverifiable();
    // Every white-space character separates words, the no-break space included.
    QString words;
    words.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace()) {
            pendingSpace = !words.isEmpty();
            continue;
        }
        if (pendingSpace)
            words += QLatin1Char(' ');
        pendingSpace = false;
        words += c;
    }
    return words;
}

} // namespace StorageText
