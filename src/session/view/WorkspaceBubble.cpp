/*
 * Shows a single chat message as an author line, a selectable text and a column of file buttons,
 * laid out differently for the user's own messages. Construction, setMessage() and retranslate()
 * lead to render(), which moves the visible text to the point MessageFeed::step() gives and, when
 * that step asks for it, looks for named files in the body. The visible text is itself the record
 * of progress: catchingUp() compares its length with the full body, so a caller repeats
 * setMessage() until it returns false. A click on a file button goes through activate(), which
 * picks one of three destinations.
 */
#include "session/view/WorkspaceBubble.h"

#include "connectors/view/DesignFilePreview.h"
#include "session/view/MessageFeed.h"
#include "setup/SetupFiles.h"
#include "ui/PlainText.h"
#include "ui/SelectableText.h"
#include "ui/ThemeIcon.h"
#include "workspace/WorkspaceReferences.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QUrl>

WorkspaceBubble::WorkspaceBubble(WorkspaceMessage message, QString folder, QString projectFolder,
                                 QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_folder(std::move(folder)),
      m_projectFolder(std::move(projectFolder)), m_box(new QWidget(this)), m_author(new QLabel(m_box)),
      m_text(new SelectableText(m_box)), m_buttons(new QVBoxLayout)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const bool users = isUsers();
    if (users)
        row->addSpacing(35);
    if (users)
        row->addStretch(1);
    // For the user, the stretch before the box takes the spare width and pushes the box to the
    // trailing side. For other authors the box has the only stretch factor, so it fills the row.
    row->addWidget(m_box, users ? 0 : 1);
    if (!users)
        row->addSpacing(2);

    auto* box = new QVBoxLayout(m_box);
    const int padding = users ? 12 : 2;
    box->setContentsMargins(padding, padding, padding, padding);
    box->setSpacing(6);
    QFont bold = m_author->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 0.92);
    m_author->setFont(bold);
    m_author->setObjectName(QStringLiteral("bubble-author"));
    QPalette authorPalette = m_author->palette();
    authorPalette.setColor(QPalette::WindowText, users ? palette().color(QPalette::Highlight)
                                                       : palette().color(QPalette::PlaceholderText));
    m_author->setPalette(authorPalette);
    box->addWidget(m_author);
    m_text->setObjectName(QStringLiteral("bubble-text"));
    box->addWidget(m_text);
    m_buttons->setSpacing(0);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    box->addLayout(m_buttons);
    m_box->setSizePolicy(users ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Preferred);
    DesignFilePreview::follow(m_designFile, this);
    render();
}

bool WorkspaceBubble::isUsers() const
{
    return m_message.author == WorkspaceMessage::userAuthor();
}

void WorkspaceBubble::setMessage(WorkspaceMessage message, bool streaming)
{
    // An unchanged message must still get through while the text is catching up, because repeated
    // identical calls are what move it forward. The streaming flag is compared too, so the end of
    // a stream reaches render() even when the body stayed the same.
    if (message == m_message && streaming == m_streaming && !catchingUp())
        return;
    m_message = std::move(message);
    m_streaming = streaming;
    render();
}

void WorkspaceBubble::retranslate()
{
    render();
}

QStringList WorkspaceBubble::references(const QString& body, const QString& folder,
                                        const QString& projectFolder)
{
    QStringList result = workspaceReferences(body, folder, 8, true);
    if (projectFolder.isEmpty())
        return result;
    const QStringList chatFiles = result;
    // The setup filter runs after the lookup, so other project files use up its limit as well.
    // With three chat files and eight project hits, two of them setup files not yet listed, the
    // result holds five.
    for (const QString& file : workspaceReferences(body, projectFolder, 8, true)) {
        if (!chatFiles.contains(file) && SetupFiles::isSetupFile(file, projectFolder))
            result.append(file);
    }
    return result;
}

void WorkspaceBubble::activate(const QString& file)
{
    // This test comes first, so a setup file goes to the settings even if it would also resolve as
    // a design file. Without a project folder it is skipped.
    if (!m_projectFolder.isEmpty() && SetupFiles::isSetupFile(file, m_projectFolder)) {
        emit settingsFileRequested(file);
        return;
    }
    const QUrl link = QUrl::fromLocalFile(file);
    if (DesignFileSelection::resolve(link, QString(), m_folder)) {
        m_designFile.open(link, m_folder);
        return;
    }
    // A file an agent named is only shown where it lies.
    DesignFilePreview::revealFolder(file);
}

void WorkspaceBubble::render()
{
    m_author->setText(m_message.displayAuthor());
    const QString body = m_message.displayBody();
    // One step per call while a text that grew by much at once catches up.
    const MessageFeed::Step step =
        MessageFeed::step(body, m_text->text(), m_streaming, m_referencedBody == m_message.body);
    m_text->setText(step.end == body.size() ? body : body.left(step.end));
    if (step.scanReferences)
        renderReferences();
}

bool WorkspaceBubble::catchingUp() const
{
    return m_text->text().size() != m_message.displayBody().size();
}

void WorkspaceBubble::renderReferences()
{
    // Recorded before the early return below, so a body that yields the same files still counts as
    // scanned. Until the first scan the optional is empty and equals no body, not even an empty
    // one.
    m_referencedBody = m_message.body;
    const QStringList references = WorkspaceBubble::references(m_message.body, m_folder, m_projectFolder);
    if (references == m_references && m_buttonList.size() == references.size())
        return;
    m_references = references;
    // Deleting a button also removes it from the m_buttons layout, so only the list is left to
    // clear.
    for (QToolButton* button : std::as_const(m_buttonList))
        delete button;
    m_buttonList.clear();
    const QIcon icon = ThemeIcon::named(QStringLiteral("text-x-generic"), QStringLiteral("document"));
    for (const QString& file : std::as_const(m_references)) {
        auto* button = new QToolButton(m_box);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(icon);
        button->setText(PlainText::label(QFileInfo(file).fileName()));
        button->setToolTip(PlainText::toolTip(file));
        button->setProperty("referencePath", file);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: palette(link); border: none; padding: 1px 0; }"
                           "QToolButton:hover { text-decoration: underline; }"));
        connect(button, &QToolButton::clicked, this, [this, file] { activate(file); });
        m_buttons->addWidget(button, 0, Qt::AlignLeft);
        m_buttonList.append(button);
    }
}

void WorkspaceBubble::paintEvent(QPaintEvent*)
{
    if (!isUsers())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.10);
    QPainterPath path;
    // The fill is painted by the parent of m_box, in the parent's coordinates, and so lies beneath
    // the author, text and buttons.
    path.addRoundedRect(QRectF(m_box->geometry()), 10, 10);
    painter.fillPath(path, fill);
}
