// The markup side of the page comparison, on libxml2's HTML parser: it
// repairs markup that is not well formed, never touches the network and has
// no external entities to load.
#include "atlassian/RovoPageReaders.h"
#include "atlassian/RovoPageSemantics.h"
#include "atlassian/RovoTransport.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <limits>
#include <memory>
#include <mutex>

namespace RovoPageSemantics {

namespace {

// Lets a std::unique_ptr free the tree through libxml2. The tree needs its own owner because
// freeing the parser context does not free the document that was read with it.
struct DocumentFree
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

struct ContextFree
{
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

// A null pointer becomes an empty string, so callers can pass a node's content or name without
// testing it first.
QString utf8(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Lower case, because the readers compare the result with lower-case literals.
QString name(const xmlNode* node)
{
    return utf8(node->name).toLower();
}

// The type is tested first because text and comment nodes carry a name in libxml2 too.
bool named(const xmlNode* node, const char* wanted)
{
    return node->type == XML_ELEMENT_NODE && node->name &&
           xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(wanted)) == 0;
}

// An absent attribute gives nullopt, while one that is present but empty gives an empty string;
// the image check in `inlineNode` relies on this difference.
std::optional<QString> attribute(const xmlNode* node, const char* key)
{
    // xmlGetProp hands back an allocated copy, so the text is converted before xmlFree releases
    // it.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(key));
    if (!value)
        return std::nullopt;
    const QString text = utf8(value);
    xmlFree(value);
    return text;
}

// Blank text and comments between a list item's parts are layout, not content.
bool layout(const xmlNode* node)
{
    return node->type == XML_COMMENT_NODE ||
           (node->type == XML_TEXT_NODE && utf8(node->content).trimmed().isEmpty());
}

// Whether the nodes from `first` on hold nothing but `kept` and layout.
bool onlyLayoutBeside(const xmlNode* first, const xmlNode* kept)
{
    // Nodes that are neither elements nor text, such as the document type node that libxml2 may
    // add by itself, do not count as shown. An empty chain gives true.
    for (const xmlNode* node = first; node; node = node->next) {
        const bool shown = node->type == XML_ELEMENT_NODE || (node->type == XML_TEXT_NODE && !layout(node));
        if (node != kept && shown)
            return false;
    }
    return true;
}

// Turns the parsed tree into blocks in two modes: `walk` handles block structure and builds the
// path, while `add` and `inlineNode` gather the text and links of one block. An element unknown to
// the current mode throws. The marker is held by reference and must outlive the reader, and `read`
// moves the result out, so a reader serves one page.
class Reader
{
public:
    explicit Reader(const std::optional<QString>& marker) : m_marker(marker) {}

    Content read(xmlNode* body)
    {
        walk(body, {}, 0);
        // An escaped marker arrives as ordinary text: with the marker "m", a final "<p>&lt;!-- m
        // --&gt;</p>" has become a "/p" block with the text "<!-- m -->" and is taken off here. It
        // must be the last block, outside lists, quotes and tables, and hold no link.
        if (m_marker && !m_content.blocks.isEmpty()) {
            const Block& last = m_content.blocks.constLast();
            if (last.kind == u"/p" && last.links.isEmpty() && last.text == markerComment(*m_marker)) {
                m_content.blocks.removeLast();
                m_content.marker = true;
            }
        }
        return std::move(m_content);
    }

private:
    // Deeper markup than any page needs ends the reading instead of the stack.
    static constexpr int deepest = 512;

    // Called on entry to both `walk` and `inlineNode`, with one depth count carried from blocks
    // into their inline content. The body has depth 0; depth 512 is still read and 513 throws.
    static void descend(int depth)
    {
        if (depth > deepest)
            throw RovoTransport::invalidResponse();
    }

    void walkChildren(xmlNode* node, const QString& prefix, int depth)
    {
        for (xmlNode* child = node->children; child; child = child->next)
            walk(child, prefix, depth + 1);
    }

    // `prefix` is the path of the blocks around the node, without the node itself.
    void walk(xmlNode* node, const QString& prefix, int depth)
    {
        descend(depth);
        if (node->type == XML_COMMENT_NODE) {
            // Comments with other text are skipped. A comment within a paragraph, list item or
            // table cell does not get here, as those are read by `inlineNode`.
            if (m_marker && utf8(node->content).trimmed() == *m_marker)
                m_content.marker = true;
            return;
        }
        if (node->type == XML_TEXT_NODE) {
            // Text directly in a container has no block to belong to; white space between blocks
            // is fine.
            if (!utf8(node->content).trimmed().isEmpty())
                throw RovoTransport::invalidResponse();
            return;
        }
        if (node->type != XML_ELEMENT_NODE || !node->name)
            return;
        const QString element = name(node);
        // Pure containers leave the path unchanged, so "<div><p>" gives "/p" just as "<p>" does.
        if (element == u"body" || element == u"div" || element == u"section") {
            walkChildren(node, prefix, depth);
        } else if (element == u"ul" || element == u"ol") {
            walkChildren(node, prefix + QLatin1Char('/') + element, depth);
        } else if (element == u"blockquote") {
            walkChildren(node, prefix + QStringLiteral("/quote"), depth);
        } else if (element == u"li") {
            item(node, prefix, depth);
        } else if (element == u"table") {
            table(node, prefix, depth);
        } else if (element == u"hr") {
            // A rule is a block without text, which matches the Markdown reader: it too leaves the
            // text of "hr" empty.
            m_content.blocks << Block{prefix + QStringLiteral("/hr"), {}, {}};
        } else if (element == u"p" || element == u"pre" ||
                   (element.size() == 2 && element.front() == u'h' && element.back() >= u'1' &&
                    element.back() <= u'6')) {
            add(prefix + QLatin1Char('/') + element, children(node), depth);
        } else {
            throw RovoTransport::invalidResponse();
        }
    }

    // A list item's own text is one block; each nested list follows it.
    void item(xmlNode* node, const QString& prefix, int depth)
    {
        // Text after a nested list starts another block of the same kind:
        // "<li>a<ul><li>b</li></ul>c</li>" inside a "ul" gives "/ul/li" a, "/ul/li/ul/li" b,
        // "/ul/li" c.
        const QString kind = prefix + QStringLiteral("/li");
        QList<xmlNode*> gathered;
        bool content = false;
        // Closes the run gathered so far. A run of mere layout, such as the line break between two
        // nested lists, gives no block.
        const auto flush = [&] {
            if (content)
                add(kind, gathered, depth);
            gathered.clear();
            content = false;
        };
        for (xmlNode* child = node->children; child; child = child->next) {
            if (named(child, "ul") || named(child, "ol")) {
                // Must come before the nested list is walked, or the item's text would land after
                // the list's blocks.
                flush();
                walk(child, kind, depth + 1);
            } else {
                gathered << child;
                content = content || !layout(child);
            }
        }
        flush();
    }

    void table(xmlNode* node, const QString& prefix, int depth)
    {
        // Rows are gathered in document order, whether they stand directly in the table or in a
        // section.
        QList<xmlNode*> rows;
        for (xmlNode* child = node->children; child; child = child->next) {
            if (named(child, "tr")) {
                rows << child;
            } else if (named(child, "thead") || named(child, "tbody") || named(child, "tfoot")) {
                for (xmlNode* row = child->children; row; row = row->next) {
                    if (named(row, "tr"))
                        rows << row;
                }
            }
        }
        int bodyRows = 0;
        for (xmlNode* row : rows) {
            QList<xmlNode*> cells;
            // A row is a header when none of its cells is a "td". Rows of th th, td td and th td
            // are therefore named head, row1 and row2.
            bool header = true;
            for (xmlNode* cell = row->children; cell; cell = cell->next) {
                if (named(cell, "th") || named(cell, "td")) {
                    cells << cell;
                    header = header && named(cell, "th");
                }
            }
            // Body rows count from 1 and cells from 0, as in the Markdown reader, so that paths
            // such as "/table/row1/c0" agree. A header row does not advance the count.
            const QString rowName = header ? QStringLiteral("head") : QStringLiteral("row%1").arg(++bodyRows);
            for (qsizetype i = 0; i < cells.size(); ++i)
                add(prefix + QStringLiteral("/table/") + rowName + QStringLiteral("/c%1").arg(i),
                    children(cells.at(i)), depth + 2);
        }
    }

    static QList<xmlNode*> children(xmlNode* node)
    {
        QList<xmlNode*> list;
        for (xmlNode* child = node->children; child; child = child->next)
            list << child;
        return list;
    }

    // Joins the content of all nodes into one block. The text is normalized after joining, so
    // white space that spans inline elements collapses as well: "a <b> b</b>" in a paragraph
    // becomes "a b".
    void add(const QString& kind, const QList<xmlNode*>& nodes, int depth)
    {
        Block block{kind, {}, {}};
        for (xmlNode* node : nodes)
            inlineNode(node, block, depth + 1);
        block.text = normalized(block.text, kind);
        m_content.blocks << std::move(block);
    }

    void inlineChildren(xmlNode* node, Block& block, int depth)
    {
        for (xmlNode* child = node->children; child; child = child->next)
            inlineNode(child, block, depth + 1);
    }

    // Appends to the block that `add` opened. Lists and tables are unknown here, so one inside a
    // table cell or a paragraph node throws.
    void inlineNode(xmlNode* node, Block& block, int depth)
    {
        descend(depth);
        if (node->type == XML_TEXT_NODE) {
            block.text += utf8(node->content);
            return;
        }
        if (node->type != XML_ELEMENT_NODE || !node->name)
            return;
        // Formatting that adds nothing to the comparison: the element is dropped and its content
        // kept.
        static const QStringList plain{
            QStringLiteral("span"), QStringLiteral("strong"), QStringLiteral("b"),   QStringLiteral("em"),
            QStringLiteral("i"),    QStringLiteral("code"),   QStringLiteral("kbd"), QStringLiteral("s"),
            QStringLiteral("del"),  QStringLiteral("u"),      QStringLiteral("sub"), QStringLiteral("sup"),
            QStringLiteral("mark"), QStringLiteral("small")};
        const QString element = name(node);
        if (element == u"a") {
            // The target is noted before the content is read, so it precedes the source of an
            // image inside the link. An anchor without "href" adds its text but no link.
            if (const auto href = attribute(node, "href"))
                block.links << *href;
            inlineChildren(node, block, depth);
        } else if (element == u"br") {
            block.text += QLatin1Char(' ');
        } else if (element == u"img") {
            const auto alt = attribute(node, "alt");
            const auto source = attribute(node, "src");
            if (!alt || !source)
                throw RovoTransport::invalidResponse();
            block.text += *alt;
            block.links << *source;
        } else if (element == u"p" || element == u"div") {
            // The spaces keep the words of neighbouring paragraphs apart: "<p>a</p><p>b</p>" in a
            // list item reads "a b", and `normalized` removes the surplus.
            block.text += QLatin1Char(' ');
            inlineChildren(node, block, depth);
            block.text += QLatin1Char(' ');
        } else if (plain.contains(element)) {
            inlineChildren(node, block, depth);
        } else {
            throw RovoTransport::invalidResponse();
        }
    }

    const std::optional<QString>& m_marker;
    Content m_content;
};

} // namespace

Content readHtml(const QString& text, const std::optional<QString>& marker)
{
    // The search runs on a lower-case copy so that the declarations are found in any spelling of
    // case. It looks at the raw text, so a match inside a comment or an attribute is refused too.
    const QString lower = text.toLower();
    // libxml2 takes a NUL for the end of the markup and would read the page
    // only up to it.
    if (lower.contains(u"<!doctype") || lower.contains(u"<!entity") || text.contains(QChar(u'\0')))
        throw RovoTransport::invalidResponse();
    // libxml2's global set-up is run once, before the first parse, even when several threads
    // arrive together.
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
    // The page text is a fragment; the wrapper supplies the body element that is looked up below.
    const QByteArray markup =
        (QStringLiteral("<html><body>") + text + QStringLiteral("</body></html>")).toUtf8();
    const std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
    if (!context)
        throw RovoTransport::invalidResponse();
    // The encoding is passed explicitly because `markup` was just made UTF-8. Error reports are
    // silenced and recovery is on, so a returned document does not prove a complete parse; the
    // context's state has to be checked as well.
    const std::unique_ptr<xmlDoc, DocumentFree> document(htmlCtxtReadMemory(
        context.get(), markup.constData(), static_cast<int>(markup.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    // A parser that gave up (nesting deeper than it builds, no memory) has
    // halted and keeps only what it read so far: that is not the page.
    if (!document || context->disableSAX || context->errNo == XML_ERR_NO_MEMORY)
        throw RovoTransport::invalidResponse();
    xmlNode* root = xmlDocGetRootElement(document.get());
    xmlNode* body = nullptr;
    // Without a root the loop does not run and `body` stays null. The check below tests `body`
    // first, so `root` is not dereferenced when it is null.
    for (xmlNode* child = root ? root->children : nullptr; child && !body; child = child->next) {
        if (named(child, "body"))
            body = child;
    }
    // Markup that closes the body or the document puts what follows beside
    // the body, where a browser still shows it but the reading would not.
    if (!body || !onlyLayoutBeside(document->children, root) || !onlyLayoutBeside(root->children, body))
        throw RovoTransport::invalidResponse();
    // The blocks hold their own QString copies, so the result stays valid after the tree is freed
    // on return.
    return Reader(marker).read(body);
}

} // namespace RovoPageSemantics
