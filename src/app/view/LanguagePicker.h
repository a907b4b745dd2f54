#pragma once

#include <QComboBox>

// The menu that sets the interface language: each language by its own name.
class LanguagePicker : public QComboBox
{
    Q_OBJECT
public:
    explicit LanguagePicker(QWidget* parent = nullptr);

    // Shows the stored language and labels the picker in it.
    void render();

signals:
    // The setting was written; every text is to be chosen again.
    void languageChanged();
};
