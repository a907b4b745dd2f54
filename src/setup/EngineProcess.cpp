/*
 * Wraps a QProcess so that the destructor deletes an ended one at once and leaves a running one to
 * delete itself.
 */
#include "setup/EngineProcess.h"

#include <QProcess>

EngineProcess::EngineProcess() : m_process(new QProcess) {}

EngineProcess::~EngineProcess()
{
    if (!running()) {
        delete m_process;
        return;
    }
    terminate();
    QProcess* const process = m_process;
    // The process is its own context, so this connection outlives the wrapper.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

bool EngineProcess::running() const
{
    return m_process->state() != QProcess::NotRunning;
}

qint64 EngineProcess::processId() const
{
    return m_process->processId();
}

void EngineProcess::terminate()
{
    if (running())
        m_process->terminate();
}
