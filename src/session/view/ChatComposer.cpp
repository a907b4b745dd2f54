#include "session/view/ChatComposer.h"

#include "foundation/L10n.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

ChatInputTextView::ChatInputTextView(QWidget* parent) : QPlainTextEdit(parent) {}

bool ChatInputTextView::hasMarkedText() const
{
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

void ChatInputTextView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (isReturn && hasMarkedText()) {
        // The input method normally keeps this key to itself; when it lets
        // it through, the composition is committed and nothing else happens.
        event->accept();
        QGuiApplication::inputMethod()->commit();
        return;
    }
    if (isReturn) {
        // Keypad and other state flags do not count; Ctrl stands for the
        // Command key of other desktops.
        const Qt::KeyboardModifiers modifiers =
            event->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
            event->accept();
            // A copy: the action may replace this view's action while it runs.
            const std::function<void()> action = submit;
            action();
            return;
        }
        if (modifiers == Qt::ShiftModifier) {
            event->accept();
            insertPlainText(QStringLiteral("\n"));
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

ChatComposer::ChatComposer(QWidget* parent) : QWidget(parent), m_text(new ChatInputTextView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    m_text->setObjectName(QStringLiteral("chat-message"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setTabChangesFocus(true);
    m_text->document()->setDocumentMargin(0);
    // Transparent: the composer box draws the background.
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    setFocusProxy(m_text);
    retranslate();
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            emit textEdited(m_text->toPlainText());
    });
}

void ChatComposer::update(const QString& text, bool enabled, std::function<void()> submit)
{
    m_text->submit = std::move(submit);
    m_text->setReadOnly(!enabled);
    if (m_text->toPlainText() != text) {
        m_updating = true;
        m_text->setPlainText(text);
        m_text->moveCursor(QTextCursor::End);
        m_updating = false;
    }
}

void ChatComposer::retranslate()
{
    const QString label = L10n::text(QStringLiteral("Message"), QStringLiteral("Сообщение"));
    m_text->setAccessibleName(label);
    m_text->setPlaceholderText(label);
    // The placeholder is drawn over the text area, which repaints it only
    // when it comes or goes.
    m_text->viewport()->update();
}
