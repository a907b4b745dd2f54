/*
 * Maps a library that lies in the same folder as the code at a given address and looks up its
 * symbols.
 */
#include "foundation/SiblingModule.h"

#include <dlfcn.h>
#include <QFile>
#include <QFileInfo>

SiblingModule::SiblingModule(const void* anchor, const char* fileName, int mode)
{
    Dl_info self{};
    if (!dladdr(anchor, &self) || !self.dli_fname) {
        m_error = QStringLiteral("the loading library has no file");
        return;
    }
    const QByteArray path = QFile::encodeName(QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() +
                                              QLatin1Char('/') + QLatin1String(fileName));
    // RTLD_NODELETE is added to whatever mode the caller gives, so the module stays mapped for the
    // life of the process.
    m_handle = dlopen(path.constData(), mode | RTLD_NODELETE);
    // dlerror describes the latest failure, so it is read before any other dl call.
    if (!m_handle)
        m_error = QString::fromLocal8Bit(dlerror());
}

void* SiblingModule::symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}
