// A second process of the same user for the lock tests. "authorize <service>"
// asks for an authorization and prints a digest of its access token;
// "hold <service>" takes the service lock, prints "held" and keeps it until
// its standard input ends. An optional third argument is the lock patience
// in milliseconds.
#include "atlassian/RovoConnection.h"
#include "atlassian/RovoLock.h"
#include "foundation/AppIssue.h"
#include "foundation/Digest.h"

#include <cstdio>
#include <iostream>
#include <QCoreApplication>
#include <string>

namespace {

QCoro::Task<int> run(QStringList arguments)
{
    const std::optional<SourceService> service = SourceServices::fromRawValue(arguments.value(2));
    if (!service)
        co_return 2;
    if (arguments.size() > 3)
        RovoLock::setPatience(
            {std::chrono::milliseconds(100), std::chrono::milliseconds(arguments.at(3).toLongLong())});
    try {
        if (arguments.at(1) == u"authorize") {
            auto authorizing = RovoConnection::authorization(*service, true);
            const RovoAuthorization authorized = co_await authorizing;
            std::printf("%s\n", qPrintable(Digest::sha256(authorized.access.toUtf8())));
        } else if (arguments.at(1) == u"hold") {
            auto taking = RovoLock::take(*service);
            const RovoLock lock = co_await taking;
            std::printf("held\n");
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
            }
        } else {
            co_return 2;
        }
    } catch (const std::exception& error) {
        std::printf("error: %s\n", qPrintable(AppIssue::describe(error)));
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return QCoro::waitFor(run(application.arguments()));
}
