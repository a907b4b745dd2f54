#include "app/QuillmarkEntry.h"

#include "atlassian/RovoSiteCatalog.h"
#include "atlassian/RovoTransport.h"
#include "connectors/MCPBridge.h"
#include "foundation/Async.h"
#include "foundation/SiblingModule.h"
#include "foundation/Vault.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <QCoreApplication>

namespace QuillmarkEntry {

Mode decide(const QStringList& arguments)
{
    if (arguments.size() < 2 || arguments.at(1) != u"--mcp")
        return Windowed{};
    if (arguments.size() < 3)
        return Exit{2};
    const std::optional<SourceService> service = SourceServices::fromRawValue(arguments.at(2));
    if (!service)
        return Exit{2};

    QStringList rest = arguments.mid(3);
    std::optional<QString> designWorkspace;
    if (rest.size() >= 2 && rest.at(rest.size() - 2) == u"--design-workspace") {
        const QString folder = rest.takeLast();
        rest.removeLast();
        if (*service != SourceService::Figma)
            return Exit{2};
        if (!folder.startsWith(QLatin1Char('/')))
            return Exit{2};
        designWorkspace = folder;
    }
    if (!rest.isEmpty())
        return Exit{1};
    return Serve{*service, designWorkspace};
}

namespace {

// Queued: input that ended before the event loop started would otherwise ask
// a loop that is not running yet to stop.
void finish(int status)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

int serve(int argc, char** argv, const Serve& mode)
{
    // No secret read by a tool server may ever show a prompt.
    Vault::setUserInteractionAllowed(false);
    QCoreApplication application(argc, argv);
    auto server = [](Serve mode) -> QCoro::Task<> {
        co_await MCPBridge::run(mode.service, mode.designWorkspace);
        finish(0);
    };
    // Standard output carries the protocol only, so a server that fails
    // says so through its exit status alone.
    Async::detach(server(mode), QCoreApplication::instance(), [](std::exception_ptr) { finish(1); });
    return QCoreApplication::exec();
}

// The windowed application lives in its own module so that the tool server,
// started once per service on every agent run, never maps a GUI library.
int runWindowed(int argc, char** argv)
{
    // Functions bind on first call: binding all of the window's libraries
    // up front was most of the time before the window appeared.
    const SiblingModule window(reinterpret_cast<const void*>(&runWindowed), "libquillmark-gui.so",
                               RTLD_LAZY | RTLD_LOCAL);
    if (!window.loaded()) {
        std::fprintf(stderr, "quillmark: cannot load the window module: %s\n", qPrintable(window.error()));
        return 1;
    }
    using Entry = int (*)(int, char**);
    const auto entry = window.entry<Entry>("quillmark_gui_main");
    if (!entry) {
        std::fprintf(stderr, "quillmark: the window module has no entry point\n");
        return 1;
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // The Atlassian MCP client answers the sign-in's site checks and the
    // tool server's Atlassian reads, in both modes.
    RovoSiteCatalog::install(RovoTransport::siteCatalog());
    MCPBridge::setAtlassianRead(
        [](SourceService service, QString tool, MCPBridge::Arguments arguments) -> QCoro::Task<QString> {
            co_return co_await RovoTransport::read(service, std::move(tool), std::move(arguments));
        });

    const Mode mode = decide(arguments);
    if (const auto* exit = std::get_if<Exit>(&mode))
        return exit->status;
    if (const auto* server = std::get_if<Serve>(&mode))
        return serve(argc, argv, *server);
    return runWindowed(argc, argv);
}

} // namespace QuillmarkEntry
