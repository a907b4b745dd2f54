// The Markdown side of the page comparison, on cmark-gfm's syntax tree. The
// tree is walked with cmark's iterator, not by recursion, so a deeply nested
// text cannot exhaust the stack.
#include "atlassian/RovoPageReaders.h"
#include "atlassian/RovoPageSemantics.h"
#include "atlassian/RovoPageSemanticsText.h"
#include "atlassian/RovoTransport.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <QRegularExpression>
#include <vector>

namespace RovoPageSemantics {

namespace {

struct TreeFree
{
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using Tree = std::unique_ptr<cmark_node, TreeFree>;

struct IteratorFree
{
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// CommonMark with GitHub's pipe tables and strike-through; raw HTML is
// refused before parsing, so the parser's own HTML handling never decides.
Tree parse(const QString& text)
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                       &cmark_parser_free);
    if (!parser)
        throw RovoTransport::invalidResponse();
    for (const char* name : {"table", "strikethrough"}) {
        cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
        if (!extension)
            throw RovoTransport::invalidResponse();
        cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    Tree document(cmark_parser_finish(parser.get()));
    if (!document)
        throw RovoTransport::invalidResponse();
    return document;
}

QString literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

bool typed(cmark_node* node, const char* name)
{
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// The text a single line shows when read as inline Markdown, or nothing when
// the line reads as anything but one paragraph.
std::optional<QString> inlineText(const QString& line)
{
    if (line.isEmpty() || line.front().isSpace())
        return std::nullopt;
    const Tree document = parse(line);
    cmark_node* paragraph = cmark_node_first_child(document.get());
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH || cmark_node_next(paragraph))
        return std::nullopt;
    QString shown;
    std::unique_ptr<cmark_iter, IteratorFree> iter(cmark_iter_new(paragraph));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (event != CMARK_EVENT_ENTER)
            continue;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            shown += literal(node);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            shown += QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return shown;
}

// Takes a final marker line off the text; true when there was one.
bool removeMarkerLine(QString& text, const QString& marker)
{
    qsizetype start = text.size();
    while (start > 0 && !lineEnd(text.at(start - 1)))
        --start;
    const QString last = text.mid(start);
    const QString comment = markerComment(marker);
    if (last != comment && inlineText(last) != comment)
        return false;
    text.chop(last.size());
    return true;
}

// The blocks of the tree in reading order. A block opens with the first
// piece of text whose innermost block differs from the open one, so a block
// that shows no text gives none.
class Reader
{
public:
    QList<Block> read(cmark_node* document)
    {
        std::unique_ptr<cmark_iter, IteratorFree> iter(cmark_iter_new(document));
        for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER)
                enter(node);
            else
                exit(node);
        }
        close();
        return std::move(m_blocks);
    }

private:
    struct Level
    {
        cmark_node* node;
        QString name; // empty: the block adds nothing to the path
        int bodyRows = 0;
        int cells = 0;
    };

    void enter(cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            m_levels.push_back({node, {}});
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            m_levels.push_back({node, QStringLiteral("quote")});
            return;
        case CMARK_NODE_LIST:
            m_levels.push_back({node, cmark_node_get_list_type(node) == CMARK_ORDERED_LIST
                                          ? QStringLiteral("ol")
                                          : QStringLiteral("ul")});
            return;
        case CMARK_NODE_ITEM:
            m_levels.push_back({node, QStringLiteral("li")});
            return;
        case CMARK_NODE_PARAGRAPH:
            m_levels.push_back({node, insideItem() ? QString() : QStringLiteral("p")});
            return;
        case CMARK_NODE_HEADING:
            m_levels.push_back({node, QStringLiteral("h%1").arg(cmark_node_get_heading_level(node))});
            return;
        case CMARK_NODE_CODE_BLOCK:
            piece(node, QStringLiteral("pre"), literal(node));
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            piece(node, QStringLiteral("hr"), QStringLiteral("-"));
            return;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            piece(m_levels.back().node, {}, literal(node));
            return;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            piece(m_levels.back().node, {}, QStringLiteral("\n"));
            return;
        case CMARK_NODE_LINK: {
            const char* url = cmark_node_get_url(node);
            m_links.push_back(url ? QString::fromUtf8(url) : QString());
            return;
        }
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG:
        case CMARK_NODE_IMAGE: // its text is the alternative text; its source is no link
            return;
        default:
            break;
        }
        if (typed(node, "strikethrough"))
            return;
        if (typed(node, "table")) {
            m_levels.push_back({node, QStringLiteral("table")});
            return;
        }
        if (typed(node, "table_header") || typed(node, "table_row")) {
            Level& table = m_levels.back();
            m_levels.push_back({node, cmark_gfm_extensions_get_table_row_is_header(node)
                                          ? QStringLiteral("head")
                                          : QStringLiteral("row%1").arg(++table.bodyRows)});
            return;
        }
        if (typed(node, "table_cell")) {
            Level& row = m_levels.back();
            m_levels.push_back({node, QStringLiteral("c%1").arg(row.cells++)});
            return;
        }
        // HTML blocks and inline HTML that slipped past the markup check,
        // footnotes and anything newer: nothing the page could be held to.
        throw RovoTransport::invalidResponse();
    }

    void exit(cmark_node* node)
    {
        if (cmark_node_get_type(node) == CMARK_NODE_LINK) {
            m_links.pop_back();
            return;
        }
        if (!m_levels.empty() && m_levels.back().node == node)
            m_levels.pop_back();
    }

    bool insideItem() const
    {
        for (const Level& level : m_levels) {
            if (level.name == u"li")
                return true;
        }
        return false;
    }

    QString path(const QString& leaf = {}) const
    {
        QString kind;
        for (const Level& level : m_levels) {
            if (!level.name.isEmpty())
                kind += QLatin1Char('/') + level.name;
        }
        if (!leaf.isEmpty())
            kind += QLatin1Char('/') + leaf;
        return kind;
    }

    // One run of text of the block `owner` (with the leaf name of a block
    // that holds no inlines), with the link around it.
    void piece(cmark_node* owner, const QString& leaf, const QString& characters)
    {
        if (characters.isEmpty())
            return;
        if (!m_open || m_open->owner != owner) {
            close();
            m_open = Open{owner, {path(leaf), {}, {}}, std::nullopt};
        }
        if (!m_links.empty()) {
            if (m_open->previousLink != m_links.back())
                m_open->block.links << m_links.back();
            m_open->previousLink = m_links.back();
        } else {
            m_open->previousLink.reset();
        }
        if (leaf != u"hr")
            m_open->block.text += characters;
    }

    void close()
    {
        if (!m_open)
            return;
        m_open->block.text = normalized(m_open->block.text, m_open->block.kind);
        m_blocks << std::move(m_open->block);
        m_open.reset();
    }

    struct Open
    {
        cmark_node* owner;
        Block block;
        std::optional<QString> previousLink;
    };

    std::vector<Level> m_levels;
    std::vector<QString> m_links;
    std::optional<Open> m_open;
    QList<Block> m_blocks;
};

} // namespace

Content readMarkdown(const QString& source, const std::optional<QString>& marker,
                     const std::optional<QString>& approvedHeadingsFrom)
{
    QString text = approvedHeadingsFrom ? restoreSetextHeadings(source, *approvedHeadingsFrom) : source;
    text = text.trimmed();
    Content content;
    if (marker)
        content.marker = removeMarkerLine(text, *marker);
    static const QRegularExpression rawMarkup(QStringLiteral("</?[A-Za-z][A-Za-z0-9:-]*(?=[\\s>/])|<!--"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    if (rawMarkup.match(text).hasMatch())
        throw RovoTransport::invalidResponse();
    const Tree document = parse(text);
    content.blocks = Reader().read(document.get());
    return content;
}

} // namespace RovoPageSemantics
