/*
 * Couples a monospaced text box and a row of two buttons to the settings model, which owns the
 * edited text. Each edit is pushed into the model at once, and the buttons only trigger the
 * model's cancel and save. In the other direction refresh() pulls text, captions and the busy
 * state from the model, so it has to be called after the model or the language changes.
 */
#include "setup/view/StageEditor.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

StageEditor::StageEditor(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_text(new QPlainTextEdit(this)), m_row(new QWidget(this)),
      m_cancel(new QPushButton(m_row)), m_save(new QPushButton(m_row))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The monospaced face at the body text's size.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(this->font().pointSizeF());
    m_text->setFont(font);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setTabChangesFocus(false);
    m_text->setObjectName(QStringLiteral("stage-editor"));
    layout->addWidget(m_text, 1);
    setFocusProxy(m_text);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("stages-cancel"));
    m_save->setObjectName(QStringLiteral("stages-save"));
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    layout->addWidget(m_row);

    // The model is the context object, so the connection ends with it. setPlainText() in refresh()
    // fires this signal too, handing the model back the text it has just supplied.
    connect(m_text, &QPlainTextEdit::textChanged, model, [this] { m_model->setStagesText(textOf(m_text)); });
    connect(m_cancel, &QPushButton::clicked, model, &ProjectSettingsModel::cancelStageEditor);
    connect(m_save, &QPushButton::clicked, model, &ProjectSettingsModel::saveStageEditor);
    refresh();
}

QString StageEditor::textOf(const QPlainTextEdit* edit)
{
    // The raw text separates blocks with U+2029. Turned into "\n", it compares equal to the
    // model's text when nothing was edited.
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void StageEditor::refresh()
{
    const ProjectSettingsModel& model = *m_model;
    // Only a change from the model replaces the text, so typing keeps its
    // cursor and undo history.
    const QString text = model.editStages().value_or(QString());
    if (textOf(m_text) != text)
        m_text->setPlainText(text);
    m_cancel->setText(L10n::text(QStringLiteral("Cancel"), QStringLiteral("Отмена")));
    m_save->setText(L10n::text(QStringLiteral("Save stages"), QStringLiteral("Сохранить этапы")));
    // While the model is busy only the buttons are disabled; the text stays editable.
    m_row->setEnabled(!model.busy());
}
