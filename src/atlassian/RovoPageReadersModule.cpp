// The entry point of the page readers' module, found by name on the first
// page read.
#include "atlassian/RovoPageReaders.h"

extern "C" Q_DECL_EXPORT const RovoPageSemantics::Readers* quillmark_page_readers()
{
    static const RovoPageSemantics::Readers readers{RovoPageSemantics::readMarkdown,
                                                    RovoPageSemantics::readHtml};
    return &readers;
}
