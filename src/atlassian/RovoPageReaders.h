#pragma once

#include "atlassian/RovoPageContent.h"

#include <optional>

// The two page readers are the only code that needs cmark-gfm and libxml2.
// They live in a module that RovoPageSemantics maps on the first page it
// reads, so neither the window nor a tool server maps those libraries at
// start.
namespace RovoPageSemantics {

// What `markdown` and `html` do, in the module.
Content readMarkdown(const QString& text, const std::optional<QString>& marker,
                     const std::optional<QString>& approvedHeadingsFrom);
Content readHtml(const QString& text, const std::optional<QString>& marker);

struct Readers
{
    decltype(&readMarkdown) markdown;
    decltype(&readHtml) html;
};

inline constexpr char readersModule[] = "libquillmark-pagereaders.so";
inline constexpr char readersEntry[] = "quillmark_page_readers";

} // namespace RovoPageSemantics
