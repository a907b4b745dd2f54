#pragma once

#include "setup/ProjectSettingsModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// Two-way ties between the settings window's controls and its model's form
// fields: an edit writes the field, a refresh shows the field unless the
// control already shows it (so typing keeps its cursor).
namespace FormBinding {
using Text = QString ProjectSettingsModel::Form::*;
using Flag = bool ProjectSettingsModel::Form::*;

void bind(QLineEdit* edit, ProjectSettingsModel* model, Text field);
void bind(QCheckBox* box, ProjectSettingsModel* model, Flag field);
// The combo box's item data are the field's values.
void bind(QComboBox* box, ProjectSettingsModel* model, Text field);
void show(QLineEdit* edit, const QString& value);
void show(QComboBox* box, const QVariant& value);
} // namespace FormBinding
