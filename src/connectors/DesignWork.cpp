#include "connectors/DesignWork.h"

#include <QJsonArray>
#include <QUuid>

DesignWork::DesignWork()
    : stem(QStringLiteral("design-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower())
{
}

DesignWork::DesignWork(QString stem, QStringList documents, std::optional<bool> exportNeedsRetry)
    : stem(std::move(stem)), documents(std::move(documents)), exportNeedsRetry(exportNeedsRetry)
{
}

QJsonObject DesignWork::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("stem"), stem);
    object.insert(QStringLiteral("documents"), QJsonArray::fromStringList(documents));
    if (exportNeedsRetry)
        object.insert(QStringLiteral("exportNeedsRetry"), *exportNeedsRetry);
    return object;
}

std::optional<DesignWork> DesignWork::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue stem = object.value(u"stem");
    const QJsonValue documents = object.value(u"documents");
    if (!stem.isString() || !documents.isArray())
        return std::nullopt;
    DesignWork work(stem.toString(), {});
    for (const QJsonValue& document : documents.toArray()) {
        if (!document.isString())
            return std::nullopt;
        // A set: a path named twice is kept once.
        if (!work.documents.contains(document.toString()))
            work.documents << document.toString();
    }
    const QJsonValue retry = object.value(u"exportNeedsRetry");
    if (retry.isBool())
        work.exportNeedsRetry = retry.toBool();
    else if (!retry.isUndefined() && !retry.isNull())
        return std::nullopt;
    return work;
}
