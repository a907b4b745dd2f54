/*
 * Wraps the engine's HTTP paths in typed coroutines: each builds its JSON body or query, passes it
 * to send(), and decodes the answer where it needs one. send() works through a copy of the client,
 * and the requests do not touch the object once their await has begun. None of them updates the
 * stored state, so a caller that wants later POSTs to carry a fresh token must pass the result of
 * readState() to store().
 */
#include "setup/SettingsEngine.h"

#include "foundation/JsonReader.h"

#include <QJsonArray>

namespace {

QJsonObject engineBody(const QString& engine)
{
    QJsonObject body;
    body.insert(QString::fromUtf8("engine"), engine);
    return body;
}

} // namespace

SettingsEngine::SettingsEngine(QUrl address) : m_client(std::move(address)) {}

void SettingsEngine::store(SetupState state)
{
    // The token is taken before the state is moved away; the other way round it would be read from
    // a moved-from object.
    m_client.setToken(state.csrf_token);
    m_state = std::move(state);
}

QCoro::Task<QByteArray> SettingsEngine::send(QString path, std::optional<QJsonObject> body,
                                             SettingsClient::Query query) const
{
    // request() is itself a coroutine that reads its client's members, so the copy must live in
    // this frame until the await ends. Returning the inner task without awaiting it would destroy
    // the copy too early.
    const SettingsClient client = m_client;
    co_return co_await client.request(std::move(path), std::move(body), std::move(query));
}

QCoro::Task<SetupState> SettingsEngine::readState() const
{
    const QByteArray answer = co_await send(QString::fromUtf8("/api/state"));
    co_return SetupState::decode(answer);
}

QCoro::Task<> SettingsEngine::init(QJsonObject body) const
{
    co_await send(QString::fromUtf8("/api/setup/init"), std::move(body));
}

QCoro::Task<> SettingsEngine::saveConfig(QJsonObject body) const
{
    co_await send(QString::fromUtf8("/api/config"), std::move(body));
}

QCoro::Task<QString> SettingsEngine::check(QString platform) const
{
    QJsonObject body;
    body.insert(QString::fromUtf8("platform"), platform);
    const QByteArray answer = co_await send(QString::fromUtf8("/api/connections/check"), body);
    // A body that is not JSON, or not an object, gives an undefined value here, so the one type
    // test below covers those cases as well as a missing or non-text message.
    const QJsonValue message = QJsonDocument::fromJson(answer).object().value(QString::fromUtf8("message"));
    if (!message.isString())
        throw JsonReader::Error(JsonReader::Error::Kind::Malformed, QString::fromUtf8("message"));
    co_return message.toString();
}

QCoro::Task<QStringList> SettingsEngine::files(QString engine) const
{
    const QByteArray answer = co_await send(QString::fromUtf8("/api/setup/%1/files").arg(engine));
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    const QJsonValue files = document.object().value(QString::fromUtf8("files"));
    QStringList paths;
    // One entry that is not text spoils the whole list: ["a.json", 1] throws instead of returning
    // "a.json" alone. An empty array is valid and gives an empty list.
    bool valid = document.isObject() && files.isArray();
    for (const QJsonValue& entry : files.toArray()) {
        valid = valid && entry.isString();
        paths << entry.toString();
    }
    if (!valid)
        throw JsonReader::Error(JsonReader::Error::Kind::Malformed, QString::fromUtf8("files"));
    co_return paths;
}

QCoro::Task<SetupFile> SettingsEngine::file(QString engine, QString path) const
{
    SettingsClient::Query query;
    // The file's path travels as a query value, so its slashes do not become part of the
    // endpoint's path.
    query.append(std::pair(QString::fromUtf8("path"), path));
    const QByteArray answer =
        co_await send(QString::fromUtf8("/api/setup/%1/file").arg(engine), std::nullopt, query);
    co_return SetupFile::decode(answer);
}

QCoro::Task<SetupState::Setup> SettingsEngine::preview(QString engine) const
{
    const QByteArray answer = co_await send(QString::fromUtf8("/api/setup/preview"), engineBody(engine));
    co_return SetupState::Setup::decode(answer);
}

QCoro::Task<> SettingsEngine::approve(QString engine, QString operatorName, QString digest) const
{
    QJsonObject body = engineBody(engine);
    body.insert(QString::fromUtf8("operator"), operatorName);
    body.insert(QString::fromUtf8("digest"), digest);
    co_await send(QString::fromUtf8("/api/setup/approve"), body);
}

QCoro::Task<SetupFile> SettingsEngine::saveStages(QString engine, QString workspace, QString sha256,
                                                  QJsonDocument stages) const
{
    QJsonObject body = engineBody(engine);
    body.insert(QString::fromUtf8("workspace"), workspace);
    body.insert(QString::fromUtf8("sha256"), sha256);
    // A document holds either an array or an object, and asking for the wrong one gives an empty
    // value, so the kind is tested first. A null document is sent as {}.
    body.insert(QString::fromUtf8("stages"),
                stages.isArray() ? QJsonValue(stages.array()) : QJsonValue(stages.object()));
    const QByteArray answer = co_await send(QString::fromUtf8("/api/settings/stages"), body);
    co_return SetupFile::decode(answer);
}
