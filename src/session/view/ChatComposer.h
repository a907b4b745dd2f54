#pragma once

#include <functional>
#include <QPlainTextEdit>
#include <QWidget>

// The text view of the composer: Return sends, Shift+Return breaks the line,
// and a Return that confirms an input-method composition belongs to the
// input method.
class ChatInputTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ChatInputTextView(QWidget* parent = nullptr);

    // Replaced by the composer on every update; does nothing until then.
    std::function<void()> submit = [] {};

    // Whether an input-method composition is in progress.
    bool hasMarkedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The chat composer: a plain-text area bound both ways to a text of the
// caller. Typing reports the whole text through textEdited(); update() brings
// the view in line with the caller's current value.
class ChatComposer : public QWidget
{
    Q_OBJECT
public:
    explicit ChatComposer(QWidget* parent = nullptr);

    // The text, the editable flag and the send action of the moment. The text
    // view is touched only when its text differs, so the cursor, the
    // selection and the undo history survive every other update.
    void update(const QString& text, bool enabled, std::function<void()> submit);
    // Texts of the interface language (accessible label, placeholder).
    void retranslate();

    ChatInputTextView* textView() const { return m_text; }

signals:
    void textEdited(const QString& text);

private:
    ChatInputTextView* m_text;
    bool m_updating = false;
};
