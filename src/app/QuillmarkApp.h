#pragma once

#include <QMainWindow>

// The single window of the windowed application.
class QuillmarkWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QuillmarkWindow(QWidget* parent = nullptr);

    static constexpr QSize defaultSize{1120, 755};
    static constexpr QSize minimumContentSize{800, 560};
};

extern "C" Q_DECL_EXPORT int quillmark_gui_main(int argc, char** argv);
