/*
 * Connects a control's edit signal to a form field through a pointer to member, and writes a
 * field's value back into its control.
 */
#include "setup/view/FormBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace FormBinding {

void bind(QLineEdit* edit, ProjectSettingsModel* model, Text field)
{
    // textEdited is silent on setText(), so show() causes no edit.
    QObject::connect(edit, &QLineEdit::textEdited, model, [model, field](const QString& text) {
        model->form.*field = text;
        emit model->formEdited();
    });
}

void bind(QCheckBox* box, ProjectSettingsModel* model, Flag field)
{
    // toggled also fires for setChecked(), so a value the form already holds is dropped here;
    // otherwise a refresh would count as an edit.
    QObject::connect(box, &QCheckBox::toggled, model, [model, field](bool on) {
        if (model->form.*field == on)
            return;
        model->form.*field = on;
        emit model->formEdited();
    });
}

void bind(QComboBox* box, ProjectSettingsModel* model, Text field)
{
    QObject::connect(box, &QComboBox::activated, model, [model, field, box](int index) {
        model->form.*field = box->itemData(index).toString();
        emit model->formEdited();
    });
}

void show(QLineEdit* edit, const QString& value)
{
    if (edit->text() != value)
        edit->setText(value);
}

void show(QComboBox* box, const QVariant& value)
{
    // A value missing from the items gives -1 and leaves the selection as it is.
    const int index = box->findData(value);
    if (index >= 0 && box->currentIndex() != index)
        box->setCurrentIndex(index);
}

} // namespace FormBinding
