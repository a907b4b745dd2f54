/*
 * Answers JSON-RPC requests, one per line, by describing or running the tools of a single service.
 * run builds the tool table once, reads a line on a worker, hands it to answer and writes the
 * reply before it reads again, so calls are handled one at a time and replies keep the order of
 * the requests. The same table feeds tools/list and the argument check, so a tool that was not
 * announced cannot be called. dispatch then picks the route: the local Figma export, the local
 * Mermaid renderer, the injected Atlassian reader, or a stored credential passed to SourceAPI. A
 * failing tool becomes a result marked as an error and does not end the loop.
 */
#include "connectors/MCPBridge.h"

#include "connect/Credential.h"
#include "connect/RovoActiveSite.h"
#include "connect/SourceConnection.h"
#include "connectors/DesignExport.h"
#include "connectors/MermaidTool.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Vault.h"

#include <cerrno>
#include <poll.h>
#include <QJsonDocument>
#include <unistd.h>

namespace MCPBridge {

namespace {

// Declares a tool whose arguments are all strings. The inputSchema written here is the one
// arguments() reads back to check a call, so a name left out of names is refused there. The tool
// is marked read-only; one that writes has to replace the annotations afterwards.
QJsonObject make(const QString& name, const QString& description, const QStringList& names,
                 const QStringList& required)
{
    QJsonObject properties;
    for (const QString& argument : names)
        properties.insert(argument, QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("inputSchema"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("properties"), properties},
                     {QStringLiteral("required"), QJsonArray::fromStringList(required)},
                     {QStringLiteral("additionalProperties"), false}}},
        {QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), true}}},
    };
}

// Shared by arguments() and by the file name check in dispatch, so both kinds of bad input read
// the same to the agent.
AppIssue schemaMismatch()
{
    return AppIssue::localized("Provide arguments that match the selected tool's schema.",
                               "Укажите аргументы по схеме выбранного инструмента.");
}

// Used both when the service is switched off and when its keyring item is absent.
AppIssue notConnected()
{
    return AppIssue::localized("Connect the service in Quillmark settings.",
                               "Подключите сервис в настройках Quillmark.");
}

// What the user reads of a failure; a stored secret never appears in it.
QString describe(const std::exception_ptr& failure)
{
    const QString text = AppIssue::describe(failure);
    // A failure without a text of its own still gets a sentence, so the agent is not handed an
    // empty error.
    if (!text.isEmpty())
        return text;
    return L10n::text(QStringLiteral("The tool failed."), QStringLiteral("Инструмент завершился с ошибкой."));
}

// The keyring item of a connector; only the names of its fields are ever quoted.
Credential decodeCredential(const QByteArray& data)
{
    try {
        return Credential::decode(data);
    } catch (const JsonReader::Error& error) {
        // An empty key stands for text that is no JSON object at all; otherwise the key is the
        // field that failed. Neither message quotes a stored value.
        if (error.key().isEmpty())
            throw AppIssue(L10n::text(
                QStringLiteral("The stored credential could not be read: it is not a JSON object."),
                QStringLiteral("Не удалось прочитать сохранённые данные подключения: это не объект JSON.")));
        throw AppIssue(L10n::text(
            QStringLiteral(
                "The stored credential could not be read: the field \"%1\" is missing or not text.")
                .arg(error.key()),
            QStringLiteral("Не удалось прочитать сохранённые данные подключения: поле \"%1\" отсутствует или "
                           "не является текстом.")
                .arg(error.key())));
    }
}

// A failed tool is still a regular JSON-RPC result, so the agent can read the text and react. The
// isError member is left out on success.
QJsonObject toolResult(const QString& text, bool failed)
{
    QJsonObject result{
        {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                           {QStringLiteral("text"), text}}}}};
    if (failed)
        result.insert(QStringLiteral("isError"), true);
    return result;
}

// Waits until the descriptor is ready: the agent may hand over pipes set to
// non-blocking, and "not now" is neither the end of input nor a lost reply.
// False when the descriptor can no longer be used.
bool awaitReady(int fd, short events)
{
    // poll waits without a time limit here; an interrupting signal (EINTR) just starts the wait
    // again.
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, -1);
        // A hang-up or error state also counts as ready: the read or write that follows then
        // reports it. Only a descriptor that is not open, POLLNVAL, is refused here.
        if (ready > 0)
            return (entry.revents & POLLNVAL) == 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Reads errno, so it has to be called straight after the failed read or write, before anything
// else can change it. POSIX lets the two codes differ, hence both tests.
bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Standard input split into lines, read with plain reads so that a pipe, a
// file or a terminal all behave the same.
class LineReader
{
public:
    // Returns the next line without its line ending, and nothing once input is used up. For the
    // input "a\r\nb" the calls give "a", then "b" although no line feed follows it, then no value.
    std::optional<QByteArray> next()
    {
        for (;;) {
            // The search resumes where the last one stopped, so a long line that arrives in many
            // chunks is not scanned from its start each time.
            const qsizetype end = m_buffer.indexOf('\n', m_scanned);
            if (end >= 0) {
                QByteArray line = m_buffer.left(end);
                // One read may bring several lines. Only the first is cut off; the rest stay
                // buffered for later calls.
                m_buffer.remove(0, end + 1);
                m_scanned = 0;
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Everything buffered so far is now known to hold no line feed.
            m_scanned = m_buffer.size();
            if (m_ended) {
                if (m_buffer.isEmpty())
                    return std::nullopt;
                // The unfinished last line is handed out once; the emptied buffer makes the next
                // call report the end.
                QByteArray line = std::exchange(m_buffer, {});
                m_scanned = 0;
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            char chunk[65536];
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            // Four outcomes: data is appended, a non-blocking pipe without data is waited for, end
            // of input or a real error ends the reading, and an interrupted read matches no branch
            // and is simply repeated.
            if (count > 0)
                m_buffer.append(chunk, count);
            else if (count < 0 && wouldBlock())
                m_ended = !awaitReady(STDIN_FILENO, POLLIN);
            else if (count == 0 || errno != EINTR)
                m_ended = true;
        }
    }

private:
    // Bytes read but not yet handed out; may hold several lines or a part of one.
    QByteArray m_buffer;
    // Length of the front part of m_buffer known to hold no line feed. It must go back to 0
    // whenever the front of the buffer is cut off.
    qsizetype m_scanned = 0;
    // Set at the end of input or on an error that waiting cannot cure. Nothing is read after that,
    // but lines still buffered are served first.
    bool m_ended = false;
};

// Loops because write may take only a part of the data, as a pipe does with a reply larger than
// its free space. When the output can no longer be used it returns without telling the caller.
void writeOut(const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, data.constData() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A full non-blocking pipe is waited for, then the same remainder is tried again; written
        // has not moved, so no byte is lost or sent twice.
        if (count < 0 && wouldBlock()) {
            if (!awaitReady(STDOUT_FILENO, POLLOUT))
                return;
            continue;
        }
        if (count <= 0)
            return;
        written += count;
    }
}

} // namespace

namespace {

// Declared ahead because the function pointer type takes a row, and the row itself holds such a
// pointer.
struct ToolTable;
using Tools = QJsonArray (*)(const ToolTable&, bool designEnabled);

// The tools one service offers; one row per service.
struct ToolTable
{
    SourceService service;
    // Gets its own row passed in, so one function can serve several services and vary by the flags
    // below.
    Tools tools;
    // For the reading tools: what "list" describes, whether it takes a kind,
    // and whether the service holds repositories (their issues take a
    // parent, and their files are read too).
    const char* listDescription;
    // Adds the "kind" argument to "list"; without it arguments() refuses that key.
    bool listByKind;
    // Makes "get" require a parent and adds the "file" tool.
    bool repository;
};

// Builds the tools from the row's flags. Asana gets list(parent, kind) and get(id); GitHub gets
// list(parent), get(id, parent) and file(parent, id, ref). No argument of "list" is required,
// because a missing parent asks for the top level.
QJsonArray readingTools(const ToolTable& row, bool)
{
    QJsonArray tools;
    tools.append(make(QStringLiteral("list"), QString::fromLatin1(row.listDescription),
                      row.listByKind ? QStringList{QStringLiteral("parent"), QStringLiteral("kind")}
                                     : QStringList{QStringLiteral("parent")},
                      {}));
    // The same names serve as known and as required arguments, so an issue number without its
    // repository is refused before any request is made.
    const QStringList get = row.repository ? QStringList{QStringLiteral("id"), QStringLiteral("parent")}
                                           : QStringList{QStringLiteral("id")};
    tools.append(
        make(QStringLiteral("get"),
             QStringLiteral("Read a ") + SourceServices::name(row.service) +
                 QStringLiteral(" issue, task, card or page by ID. For repositories supply parent and "
                                "the issue number."),
             get, get));
    if (row.repository)
        tools.append(
            make(QStringLiteral("file"),
                 QStringLiteral("Read a UTF-8 repository file. Supply repository as parent, relative "
                                "path as id and optional Git ref."),
                 {QStringLiteral("parent"), QStringLiteral("id"), QStringLiteral("ref")},
                 {QStringLiteral("parent"), QStringLiteral("id")}));
    return tools;
}

// The export tool is offered only with designEnabled, which run derives from the presence of a
// design workspace. dispatch tests for that same workspace, so the offer and the route agree.
QJsonArray figmaTools(const ToolTable&, bool designEnabled)
{
    QJsonArray tools;
    tools.append(
        make(QStringLiteral("get_file"),
             QStringLiteral("Read pages and top-level layers of a Figma design. Supply a design URL or "
                            "file key, or omit file for the design selected in Connections."),
             {QStringLiteral("file")}, {}));
    tools.append(make(QStringLiteral("get_node"),
                      QStringLiteral("Read a Figma node and two levels of children. Supply a node ID and "
                                     "optionally a design URL or file key."),
                      {QStringLiteral("file"), QStringLiteral("id")}, {QStringLiteral("id")}));
    if (designEnabled) {
        QJsonObject mockup =
            make(QStringLiteral("export_mockup"),
                 QStringLiteral(
                     "Create local editable Figma frames and an SVG preview from a saved scene under "
                     "deliverables/. "
                     "Use matching basenames such as settings.design.json and settings.fig. Scene: "
                     "{title, "
                     "frames:[{name,width,height,fill,layers:[{type:text|rect|frame,name,x,y,width,height,"
                     "fill,text?,fontSize?,bold?,radius?,layers?}]}]}. Colors are #RRGGBB. The result lists "
                     "verified "
                     "frame names and output paths."),
                 {QStringLiteral("source"), QStringLiteral("filename")},
                 {QStringLiteral("source"), QStringLiteral("filename")});
        // insert replaces the read-only annotation that make set, since this tool creates files.
        mockup.insert(QStringLiteral("annotations"), QJsonObject{{QStringLiteral("readOnlyHint"), false},
                                                                 {QStringLiteral("openWorldHint"), false}});
        tools.append(mockup);
    }
    return tools;
}

// The source is a required argument, so an empty diagram is refused before a renderer process
// starts.
QJsonArray mermaidTools(const ToolTable&, bool)
{
    QJsonArray tools;
    tools.append(
        make(QStringLiteral("render"),
             QStringLiteral("Render Mermaid source into SVG on this computer. Supply just the diagram "
                            "source without Markdown fences."),
             {QStringLiteral("source")}, {QStringLiteral("source")}));
    return tools;
}

// Rows are found by their service, so their order is free. The Figma and Mermaid rows can leave
// the list description null because their functions do not read the row.
const ToolTable toolTables[] = {
    {SourceService::Confluence, readingTools, "List spaces, or pages with parent=space ID.", false, false},
    {SourceService::Asana, readingTools,
     "List workspaces without parent, projects with kind=workspace and parent=workspace GID, or tasks with "
     "parent=project GID.",
     true, false},
    {SourceService::Jira, readingTools, "List projects, or issues with parent=project key.", false, false},
    {SourceService::Gitlab, readingTools, "List projects, or issues with parent=project ID or path.", false,
     true},
    {SourceService::Github, readingTools, "List repositories, or issues with parent=owner/repo.", false,
     true},
    {SourceService::Trello, readingTools, "List boards, or cards with parent=board ID.", false, false},
    {SourceService::Figma, figmaTools, nullptr, false, false},
    {SourceService::Mermaid, mermaidTools, nullptr, false, false},
};
// Fails the build when a service is added without a row here; it compares the counts only.
static_assert(std::size(toolTables) == SourceServices::allCases.size(), "one tool table per service");

// The static is created on first use and is an empty function until setAtlassianRead fills it;
// dispatch tests for that before calling it.
AtlassianRead& atlassianRead()
{
    static AtlassianRead read;
    return read;
}

} // namespace

// Replaces any reader set earlier. It has to run before the first call that takes the Atlassian
// route.
void setAtlassianRead(AtlassianRead read)
{
    atlassianRead() = std::move(read);
}

QJsonArray catalog(SourceService service, bool designEnabled)
{
    const auto row = std::find_if(std::begin(toolTables), std::end(toolTables),
                                  [service](const ToolTable& table) { return table.service == service; });
    // Q_ASSERT vanishes from release builds, so the next line relies on the table holding every
    // service.
    Q_ASSERT(row != std::end(toolTables));
    return row->tools(*row, designEnabled);
}

// For a "get" that requires id and parent, {"id":"7","parent":"o/r"} passes,
// {"id":7,"parent":"o/r"} fails because 7 is not a string, and {"id":"7"} fails for the missing
// parent.
Arguments arguments(const std::optional<QJsonValue>& value, const QJsonObject& tool)
{
    // A missing or wrongly typed part of the schema is read as empty, which leaves no permitted
    // argument names.
    const QJsonValue schemaValue = tool.value(QStringLiteral("inputSchema"));
    const QJsonObject schema = schemaValue.isObject() ? schemaValue.toObject() : QJsonObject();
    const QJsonValue propertiesValue = schema.value(QStringLiteral("properties"));
    const QJsonObject properties = propertiesValue.isObject() ? propertiesValue.toObject() : QJsonObject();
    QStringList required;
    const QJsonValue requiredValue = schema.value(QStringLiteral("required"));
    if (requiredValue.isArray()) {
        const QJsonArray names = requiredValue.toArray();
        const bool allStrings =
            std::all_of(names.begin(), names.end(), [](const QJsonValue& v) { return v.isString(); });
        // A required list that holds anything but strings is ignored as a whole.
        if (allStrings) {
            for (const QJsonValue& name : names)
                required.append(name.toString());
        }
    }

    Arguments map;
    if (value) {
        if (!value->isObject())
            throw schemaMismatch();
        const QJsonObject object = value->toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Unknown keys are refused rather than dropped, matching additionalProperties false in
            // the schema.
            if (!it.value().isString() || !properties.contains(it.key()))
                throw schemaMismatch();
            map.insert(it.key(), it.value().toString());
        }
    }
    for (const QString& name : std::as_const(required)) {
        // value() gives an empty string for an absent key, so a missing argument and an empty one
        // fail alike.
        if (map.value(name).isEmpty())
            throw schemaMismatch();
    }
    return map;
}

// Expects arguments that arguments() has already checked. The routes are tried in order and the
// first match wins. Parameters are taken by value because the coroutine can outlive the caller's
// temporaries.
QCoro::Task<QString> dispatch(SourceService service, std::optional<QString> designWorkspace, QString tool,
                              Arguments arguments)
{
    // Comes before the enabled check below, so the local export needs no stored connection.
    if (service == SourceService::Figma && tool == u"export_mockup" && designWorkspace) {
        // Both names come from the agent and reach a child that writes files:
        // anything but a bare name of the right kind starts nothing.
        const QString source = arguments.value(QStringLiteral("source"));
        const QString filename = arguments.value(QStringLiteral("filename"));
        if (!DesignExport::isBareName(source, u".design.json") ||
            !DesignExport::isBareName(filename, u".fig"))
            throw schemaMismatch();
        const QString python = DashboardRuntime::python();
        const std::shared_ptr<DesignExport::Exporter> exporter =
            DesignExport::start(*designWorkspace, source, filename, false, python);
        co_return DesignExport::result(*exporter);
    }
    // Rendered on this computer, so no credential is read. The call blocks until the renderer has
    // ended.
    if (service == SourceService::Mermaid) {
        if (!SourceServices::enabled(service))
            throw AppIssue::localized("Enable Mermaid in Connections.",
                                      "Включите Mermaid в разделе «Подключения».");
        co_return MermaidTool::render(arguments.value(QStringLiteral("source")));
    }
    // Tested ahead of the enabled check and the keyring, so on this route neither is consulted.
    if (RovoActiveSite::site(service)) {
        // A connected Atlassian sign-in wins over a stored token.
        if (!atlassianRead())
            throw AppIssue::localized("Reading through the Atlassian sign-in is not available in this build.",
                                      "Чтение через вход Atlassian недоступно в этой сборке.");
        co_return co_await atlassianRead()(service, tool, arguments);
    }
    if (!SourceServices::enabled(service))
        throw notConnected();
    // The credential is read anew for each call, so a token changed while the server runs applies
    // to the next call.
    const std::optional<QByteArray> data = Vault::read(SourceServices::vaultName(service), false);
    if (!data)
        throw notConnected();
    const Credential credential = decodeCredential(*data);
    co_return co_await SourceAPI::fetch(service, credential, tool, arguments);
}

// Gives no value for a line that does not parse, has no id or has no text method; run then writes
// nothing for it.
QCoro::Task<std::optional<QByteArray>> answer(SourceService service, std::optional<QString> designWorkspace,
                                              QJsonArray table, QByteArray line)
{
    // Invalid bytes become replacement characters before parsing.
    const std::optional<QJsonObject> parsed = JsonReader::attempt(
        [&]() -> QJsonObject { return JsonReader::parse(QString::fromUtf8(line).toUtf8()).json(); });
    if (!parsed)
        co_return std::nullopt;
    const QJsonObject& request = *parsed;
    // A JSON-RPC request without an id is a notification and must not be answered. An id that is
    // present but null still gets a reply.
    if (!request.contains(QStringLiteral("id")))
        co_return std::nullopt;
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!method.isString())
        co_return std::nullopt;
    const QJsonValue paramsValue = request.value(QStringLiteral("params"));
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();

    // The id is copied as a JSON value, so the text "7" is not turned into the number 7 and the
    // client can match its request.
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                      {QStringLiteral("id"), request.value(QStringLiteral("id"))}};
    const QString name = method.toString();
    if (name == u"initialize") {
        const QJsonValue asked = params.value(QStringLiteral("protocolVersion"));
        // A version from the list is echoed, such as "2025-03-26"; an unknown or missing one gets
        // the fallback "2025-11-25", and the client decides whether to go on.
        const QString version = asked.isString() && protocolVersions.contains(asked.toString())
                                    ? asked.toString()
                                    : fallbackProtocolVersion;
        reply.insert(QStringLiteral("result"),
                     QJsonObject{{QStringLiteral("protocolVersion"), version},
                                 {QStringLiteral("capabilities"),
                                  QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                                 {QStringLiteral("serverInfo"),
                                  QJsonObject{{QStringLiteral("name"),
                                               QStringLiteral("quillmark-") + SourceServices::id(service)},
                                              {QStringLiteral("version"), QStringLiteral("1.0")}}}});
    } else if (name == u"ping") {
        reply.insert(QStringLiteral("result"), QJsonObject());
    } else if (name == u"tools/list") {
        reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("tools"), table}});
    } else if (name == u"tools/call") {
        QJsonObject result;
        // Everything thrown in this block, an unknown tool name included, becomes a tool result
        // instead of a JSON-RPC error, so the client still gets its reply.
        try {
            const QJsonValue toolName = params.value(QStringLiteral("name"));
            const auto entry = std::find_if(table.begin(), table.end(), [&](const QJsonValue& tool) {
                return toolName.isString() && tool.toObject().value(QStringLiteral("name")) == toolName;
            });
            if (entry == table.end())
                throw AppIssue::localized("Unknown tool.", "Неизвестный инструмент.");
            // Absent arguments count as none, but an explicit null is passed on and refused,
            // because it is not an object.
            const std::optional<QJsonValue> given =
                params.contains(QStringLiteral("arguments"))
                    ? std::optional(params.value(QStringLiteral("arguments")))
                    : std::nullopt;
            // Checked against the very entry that tools/list announces.
            const Arguments checked = arguments(given, entry->toObject());
            const QString text = co_await dispatch(service, designWorkspace, toolName.toString(), checked);
            result = toolResult(text, false);
        } catch (...) {
            result = toolResult(describe(std::current_exception()), true);
        }
        reply.insert(QStringLiteral("result"), result);
    } else {
        reply.insert(QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("code"), -32601},
                                 {QStringLiteral("message"), QStringLiteral("Method not found")}});
    }
    // Compact JSON escapes line feeds inside strings, so the one appended here is the only one and
    // the reply stays a single line.
    co_return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

QCoro::Task<> run(SourceService service, std::optional<QString> designWorkspace)
{
    // The export tool's presence is settled here for the whole life of the server.
    const QJsonArray table = catalog(service, designWorkspace.has_value());
    // Lives in the coroutine's frame and is used by the worker through a reference. Each read is
    // awaited before the next begins, so two threads do not use it at once.
    LineReader reader;
    for (;;) {
        // Reading blocks, so it happens off the thread that runs the calls.
        auto reading = Async::onWorker([&reader] { return reader.next(); });
        const std::optional<QByteArray> line = co_await reading;
        if (!line)
            co_return;
        const std::optional<QByteArray> reply = co_await answer(service, designWorkspace, table, *line);
        if (reply)
            writeOut(*reply);
    }
}

} // namespace MCPBridge
