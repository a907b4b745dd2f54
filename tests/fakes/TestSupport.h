#pragma once

#include <memory>
#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThreadPool>

namespace TestSupport {
// The program under test, built beside the tests.
QString quillmarkBinary();
QString sourceDir();
// Real output of the agent tools, kept next to the project.
QString recordingsDir();
QString fakesDir();
// The private HOME of this test (fresh for every run).
QString home();
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);
// Makes a file (with the content) or a folder whose name is raw bytes, such
// as a name that is not UTF-8, which no QString path can spell.
void makeRawEntry(const QString& folder, const QByteArray& name, bool asFolder,
                  const QByteArray& content = {});
// A stand-in for a program: a shell script $HOME/bin/<name> with the body;
// returns its path.
QString standIn(const QString& name, const QByteArray& body);

struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};
// Runs a program to its end with the given input; fails the test on a time-out.
Run run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 20000);

// The processes of a process group that have not ended (a zombie has).
QList<qint64> liveMembers(qint64 group);

// While it lives, the shared worker pool has one thread, as on a machine with
// one processor; the earlier limit comes back however the test ends.
class OneWorkerThread
{
public:
    OneWorkerThread() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    ~OneWorkerThread() { QThreadPool::globalInstance()->setMaxThreadCount(m_threads); }
    OneWorkerThread(const OneWorkerThread&) = delete;
    OneWorkerThread& operator=(const OneWorkerThread&) = delete;

private:
    int m_threads;
};

// Holds the only thread of the shared worker pool until release() or until it
// goes, so work handed to a worker meanwhile cannot start.
class HeldWorker
{
public:
    HeldWorker()
    {
        QThreadPool::globalInstance()->start([held = m_held] { held->acquire(); });
    }
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;
    void release()
    {
        if (!m_released)
            m_held->release();
        m_released = true;
    }

private:
    OneWorkerThread m_oneThread;
    // Shared with the holding work, which may still be ending as we go.
    std::shared_ptr<QSemaphore> m_held = std::make_shared<QSemaphore>();
    bool m_released = false;
};
} // namespace TestSupport
