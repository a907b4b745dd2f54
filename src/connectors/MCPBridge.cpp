#include "connectors/MCPBridge.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <unistd.h>

namespace MCPBridge {

QCoro::Task<> run(SourceService service, std::optional<QString> designWorkspace)
{
    Q_UNUSED(service);
    Q_UNUSED(designWorkspace);
    // Until the tools are served, the server only waits for its input to end.
    co_await QtConcurrent::run([] {
        char buffer[4096];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    });
}

} // namespace MCPBridge
