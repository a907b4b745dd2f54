#pragma once

#include <QMainWindow>
#include <QPointer>

class AppState;
class LanguagePicker;
class WorkspaceShell;

// The single window of the windowed application. Until the root state is
// open it shows only the language picker; then the shell.
class QuillmarkWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Without a root state the window makes its own with the default library.
    explicit QuillmarkWindow(AppState* account = nullptr, QWidget* parent = nullptr);

    static constexpr QSize defaultSize{1120, 755};
    static constexpr QSize minimumContentSize{800, 560};

    AppState* account() const { return m_account; }
    WorkspaceShell* shell() const;
    // After the browser part of a sign-in: in front, maximized or full
    // screen as the user left it.
    void bringToFront();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void applyLanguage();

    AppState* m_account;
    QPointer<WorkspaceShell> m_shell;
    QPointer<LanguagePicker> m_picker;
    bool m_started = false;
};

extern "C" Q_DECL_EXPORT int quillmark_gui_main(int argc, char** argv);
