#pragma once

#include "atlassian/RovoPageContent.h"

#include "artifacts/PublicationItem.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

// A page reduced to what its reader sees: the ordered blocks, each with the
// path of the blocks around it ("/p", "/ul/li/ol/li", "/table/row1/c0"),
// its text with white space collapsed and its link targets. Approved
// Markdown and the page that Confluence returns (as Markdown or as markup)
// give equal block lists when they carry the same content, whatever the
// inline formatting, list numbering or spacing.
namespace RovoPageSemantics {

// Reads Markdown (CommonMark with pipe tables and strike-through). A final
// line holding the marker comment "<!-- marker -->" (also in an escaped
// form) is removed and sets `marker`. Setext headings that Confluence gave
// back in ATX form are first restored from `approvedHeadingsFrom`. Throws
// the unexpected-response issue when the text holds an HTML tag or comment
// anywhere else (an autolink in angle brackets counts), since such content
// cannot be compared with what the page shows.
Content markdown(const QString& text, const std::optional<QString>& marker = std::nullopt,
                 const std::optional<QString>& approvedHeadingsFrom = std::nullopt);

// Reads page markup (HTML, or storage markup without macros) with libxml2's
// recovering HTML parser: no network, no entities. The marker counts as a
// comment among blocks or as the text of the final paragraph. Throws the
// unexpected-response issue for a document type or entity declaration, for
// text outside a block and for any element it does not know.
Content html(const QString& text, const std::optional<QString>& marker = std::nullopt);

// The approved body of an item read as the readback will read it. Run
// before anything is created: an item whose body the readback could never
// accept is refused here, by its title, instead of after it was published.
Content approved(const PublicationItem& item);

// The marker as it stands in a page: "<!-- " + marker + " -->".
QString markerComment(const QString& marker);

// Used by `markdown`; open for their tests.
// Puts underlined (setext) headings of the approved text back where `text`
// holds their ATX form with hard line breaks.
QString restoreSetextHeadings(const QString& text, const QString& approved);
// A block's text as it is compared: code keeps its spacing (line ends at
// both ends dropped, CRLF made LF); everything else has its white space
// collapsed to single spaces and is put into NFC.
QString normalized(const QString& text, const QString& kind);

} // namespace RovoPageSemantics
