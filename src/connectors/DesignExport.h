#pragma once

#include "foundation/FileDescriptor.h"

#include <atomic>
#include <memory>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// Design scenes become Figma files and SVG pictures through the engine's
// exporter script, run with the program's Python runtime. The same script
// checks an exported file; both print a receipt.
namespace DesignExport {

struct ExportReceipt
{
    // The frame names read back from the Figma file, in the exporter's order.
    QStringList frames;
    // The file's digest as the exporter writes it.
    QString sha256;

    // Exactly one JSON object with "frames" (texts) and "sha256" (text);
    // further keys are ignored. Throws the reader's error otherwise.
    static ExportReceipt decode(const QString& text);
    bool operator==(const ExportReceipt&) const = default;
};

// One started exporter: the child and the one pipe that carries both its
// standard output and its standard error. Waited for on any one thread;
// stopped from any thread.
class Exporter
{
public:
    Exporter(pid_t pid, int pidfd, int output) noexcept;
    // An exporter that nobody waited for is killed and reaped.
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Asks the exporter to stop; harmless before and after it ended.
    void terminate() const noexcept;
    // Reads the pipe to its end, then waits for the exit. The output, and
    // whether the exporter exited with status 0. Throws AppIssue when the
    // pipe cannot be read.
    std::pair<QByteArray, bool> wait();

private:
    pid_t m_pid;
    FileDescriptor m_pidfd;
    FileDescriptor m_output;
    std::atomic<bool> m_reaped{false};
};

// Whether `name` is a bare file name with that ending: not empty, no "/",
// "\\" or NUL, no leading ".", more than the ending. Names an agent gives
// reach a child that writes files; only such names may.
bool isBareName(const QString& name, QStringView suffix);

// Starts the exporter with `python`: "-I", "-B", the script, "--verify" when
// `verify`, "--", `folder`, `source`, `filename`. Standard input is the null
// device; environment and working folder are ours, with QUILLMARK_LANGUAGE
// naming the interface language ("en" or "ru") that the exporter words its
// failures in. Does not wait. Throws AppIssue when the script is missing or
// the child cannot start.
std::shared_ptr<Exporter> start(const QString& folder, const QString& source, const QString& filename,
                                bool verify, const QString& python);
// Waits for the exporter and returns its output, trimmed; when it did not
// exit with status 0, throws AppIssue with that output as the message.
QString result(Exporter& exporter);
// Checks deliverables/<filename> against the scene of the same base name and
// returns the receipt. Blocks. Without an interpreter, the one of the
// program's Python runtime is used.
ExportReceipt verify(const QString& folder, const QString& filename, const QString& python = QString());
// start and result in one go, with the runtime's interpreter unless one is given.
QString execute(const QString& folder, const QString& source, const QString& filename, bool verify,
                const QString& python = QString());

} // namespace DesignExport
