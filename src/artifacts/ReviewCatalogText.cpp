/*
 * Reads a chat file into text and finds the headings in such text. The reader opens the root, goes
 * down one folder at a time relative to the descriptor it holds, and checks type, size and
 * encoding before it decodes; the two public loaders differ only in whether an unsuitable file
 * throws or gives nothing. The heading scanner makes one pass over the lines, and the open code
 * fence is the only state it carries from line to line.
 */
#include "artifacts/ReviewCatalog.h"

#include "foundation/AppIssue.h"
#include "foundation/FileDescriptor.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 sizeLimit = 10 * 1024 * 1024; // 10,485,760 bytes
// Upper bound for one read; a file of exactly the size limit takes at least 40 reads to fill.
constexpr qint64 chunkSize = 256 * 1024;

// Names the file that was asked for, not the folder that failed to open.
AppIssue folderIssue(const QString& path)
{
    return AppIssue(
        L10n::text(QStringLiteral("Cannot open the folder for ") + path + QStringLiteral("."),
                   QStringLiteral("Не удалось открыть папку файла ") + path + QStringLiteral(".")));
}

AppIssue sizeIssue(const QString& path)
{
    return AppIssue(L10n::text(
        path + QStringLiteral(" exceeds the 10 MB review limit. Split it into smaller Markdown files."),
        QStringLiteral("Размер ") + path +
            QStringLiteral(" превышает 10 МБ. Разделите его на несколько Markdown-файлов.")));
}

// Retries when a signal interrupts the call; otherwise returns the descriptor, or -1 with errno
// set. No mode is passed, so the flags must not include O_CREAT.
int openAt(int dirfd, const QByteArray& name, int flags)
{
    int fd;
    do
        fd = ::openat(dirfd, name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Well-formed UTF-8 as the Unicode standard defines it: shortest forms only,
// no surrogates, nothing above U+10FFFF, no truncated sequence.
bool wellFormedUtf8(const QByteArray& bytes)
{
    // Unsigned, because plain char may be signed and bytes from 0x80 up would then compare as
    // negative.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        // Bounds for the second byte, the only one whose range depends on the first; later bytes
        // always range from 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit
        // in one byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate, as in ED A0 80 for U+D800.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
            // U+10FFFF, the last one allowed.
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            // A continuation byte without a lead byte, C0, C1, or F5 and above.
            return false;
        }
        // Must come before p[1] is read, so that a sequence cut off at the end of the data is not
        // read past.
        if (end - p < length)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

// The safe reader. With `skipUnreviewable`, a file that is not a regular
// file or not UTF-8 text gives nothing instead of a failure.
std::optional<QString> readText(const QString& path, const QString& root, bool skipUnreviewable)
{
    // O_NOFOLLOW covers only the last component of the path given to one open call. That is why
    // folders are opened one by one below, and why the root should already be resolved.
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(openAt(AT_FDCWD, QFile::encodeName(root), folderFlags));
    if (!folder.valid())
        throw folderIssue(path);

    // Empty parts are dropped, so "a//b.md" is read as "a/b.md" and a leading slash does not make
    // the path absolute.
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        throw AppIssue(L10n::text(QStringLiteral("Missing artifact path."),
                                  QStringLiteral("Отсутствует путь к артефакту.")));
    // Callers pass resolved paths; a "." or ".." could only walk out of the root.
    for (const QString& component : std::as_const(components)) {
        if (component == u"." || component == u"..")
            throw folderIssue(path);
    }
    // The file name is set aside because it is opened with other flags than the folders before it.
    const QString last = components.takeLast();
    for (const QString& component : std::as_const(components)) {
        // Looks the name up in the folder already open. O_DIRECTORY and O_NOFOLLOW together make a
        // symbolic link or a plain file at this place fail.
        const int next = openAt(folder.get(), QFile::encodeName(component), folderFlags);
        if (next < 0)
            throw folderIssue(path);
        folder.reset(next);
    }

    // Non-blocking, so that a named pipe in place of the file cannot hang the caller.
    FileDescriptor file(
        openAt(folder.get(), QFile::encodeName(last), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // Throws even with skipUnreviewable: a missing file or a symbolic link is an error for both
    // loaders.
    if (!file.valid())
        throw AppIssue(L10n::text(QStringLiteral("Cannot read ") + path +
                                      QStringLiteral(". Refresh the review after restoring the file."),
                                  QStringLiteral("Не удалось прочитать ") + path +
                                      QStringLiteral(". Восстановите файл и обновите ревью.")));
    folder.reset();

    struct stat status;
    // Asks the open descriptor and not the path, so the answer is about the very file that will be
    // read, even if the name is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (skipUnreviewable)
            return std::nullopt;
        throw AppIssue(L10n::text(path + QStringLiteral(" is not a regular file."),
                                  path + QStringLiteral(" не является обычным файлом.")));
    }
    // Refuses a large file before memory is reserved for it; the loop checks again because the
    // file may grow after this point.
    if (status.st_size > sizeLimit)
        throw sizeIssue(path);

    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    // Reads until read() returns 0 and does not rely on the reported size. At exactly 10,485,760
    // bytes the next request is for 1 byte: no data means the file fits, one byte means it is too
    // large.
    for (;;) {
        // Never more than one byte past the limit, even when the file grows.
        const qint64 want = std::min(chunkSize, sizeLimit + 1 - qint64(bytes.size()));
        const qsizetype before = bytes.size();
        bytes.resize(before + want);
        ssize_t got;
        do
            got = ::read(file.get(), bytes.data() + before, size_t(want));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            // Copied at once, before another call can change errno.
            const int error = errno;
            SystemError::raise(error, path);
        }
        // read() may return less than was asked for; this cuts off the unfilled tail so that the
        // next chunk joins directly.
        bytes.resize(before + got);
        if (got == 0)
            break;
        if (bytes.size() > sizeLimit)
            throw sizeIssue(path);
    }

    // Checked before decoding, because the decoder would put U+FFFD in place of malformed bytes
    // and not refuse them.
    if (!wellFormedUtf8(bytes)) {
        if (skipUnreviewable)
            return std::nullopt;
        throw AppIssue(L10n::text(QStringLiteral("Save ") + path +
                                      QStringLiteral(" as UTF-8 Markdown before reviewing it."),
                                  QStringLiteral("Для ревью сохраните Markdown-файл ") + path +
                                      QStringLiteral(" в кодировке UTF-8.")));
    }
    // A byte order mark stays in the text as U+FEFF.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace

namespace ReviewCatalog {

QString loadText(const QString& path, const QString& root)
{
    // With false, readText() either returns a value or throws, so the optional is never empty
    // here.
    return *readText(path, root, false);
}

std::optional<QString> loadReviewableText(const QString& path, const QString& root)
{
    return readText(path, root, true);
}

// Lets headings be compared with the label lists: "Tasks : " becomes "tasks". A label of nothing
// but colons and spaces becomes empty.
QString Heading::normalized() const
{
    const QString lower = label.toLower();
    qsizetype begin = 0, end = lower.size();
    auto trimmed = [](QChar c) { return c == u':' || c == u' '; };
    while (begin < end && trimmed(lower.at(begin)))
        ++begin;
    while (end > begin && trimmed(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin);
}

namespace {

// The characters that end a line for the scanner; the pair "\r\n" is joined by headings(), not
// here.
bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

bool spaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// An open code fence; a run of 0 means none is open.
struct Fence
{
    // A fence can be closed only by the character that opened it.
    QChar character = u'`';
    qsizetype run = 0;
};

// Takes what follows the opening "#" run and returns the label, or nothing if only blanks are
// left, in which case no heading is recorded.
std::optional<QString> headingLabel(QStringView rest)
{
    qsizetype begin = 0, end = rest.size();
    while (begin < end && spaceOrTab(rest.at(begin)))
        ++begin;
    while (end > begin && spaceOrTab(rest.at(end - 1)))
        --end;
    QStringView label = rest.mid(begin, end - begin);
    // One closing sequence: whitespace, then "#" up to the end.
    qsizetype hashes = label.size();
    while (hashes > 0 && label.at(hashes - 1) == u'#')
        --hashes;
    // Trailing "#" characters go only if white space precedes them: "Title ##" becomes "Title",
    // while "C#" stays whole.
    if (hashes < label.size()) {
        qsizetype space = hashes;
        while (space > 0 && label.at(space - 1).isSpace())
            --space;
        if (space < hashes)
            label = label.left(space);
    }
    if (label.isEmpty())
        return std::nullopt;
    return label.toString();
}

} // namespace

// Offsets count in the full text, so callers can cut it with them directly. Each heading's start
// is at or past the previous one's after.
QList<Heading> headings(const QString& text)
{
    QList<Heading> result;
    // Lives across lines; a fence that is never closed hides the headings in the rest of the text.
    Fence fence;
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    while (lineStart < size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && !isLineEnd(text.at(lineEnd)))
            ++lineEnd;
        // Steps over the terminator, counting "\r\n" as one: for "# A\r\nB" lineEnd is 3 and after
        // is 5. On a last line without a terminator, after equals the text size.
        qsizetype after = lineEnd;
        if (after < size) {
            if (text.at(after) == u'\r' && after + 1 < size && text.at(after + 1) == u'\n')
                after += 2;
            else
                after += 1;
        }

        QStringView content = QStringView(text).mid(lineStart, lineEnd - lineStart);
        // A byte order mark would hide a heading on the first line. Only the view skips it; the
        // recorded start remains 0.
        if (lineStart == 0 && content.startsWith(QChar(0xFEFF)))
            content = content.mid(1);

        qsizetype indent = 0;
        while (indent < content.size() && content.at(indent) == u' ')
            ++indent;
        // Four or more spaces make indented code, which neither opens nor closes a fence. The
        // second test drops blank lines, so at(0) below has a character to read.
        if (indent < 4 && indent < content.size()) {
            content = content.mid(indent);
            const QChar first = content.at(0);
            qsizetype run = 0;
            if (first == u'`' || first == u'~') {
                while (run < content.size() && content.at(run) == first)
                    ++run;
            }
            if (run >= 3) {
                // Text may follow an opening run, as in "```cpp". A closing run must be at least
                // as long as the opening one with only white space after it, so "```" inside a
                // "````" block is content.
                if (fence.run == 0) {
                    fence = Fence{first, run};
                } else if (fence.character == first && run >= fence.run &&
                           content.mid(run).trimmed().isEmpty()) {
                    fence = Fence{};
                }
            } else if (fence.run == 0) {
                qsizetype hashes = 0;
                while (hashes < content.size() && content.at(hashes) == u'#')
                    ++hashes;
                // White space must follow one to six "#", so "#tag", seven "#" and a bare "##" are
                // not headings.
                if (hashes >= 1 && hashes <= 6 && hashes < content.size() && content.at(hashes).isSpace()) {
                    if (const auto label = headingLabel(content.mid(hashes)))
                        result.append(Heading{int(hashes), *label, lineStart, after});
                }
            }
        }
        // Always moves forward: a line either has a terminator to step over or reaches the end of
        // the text.
        lineStart = after;
    }
    return result;
}

} // namespace ReviewCatalog
