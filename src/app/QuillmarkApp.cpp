/*
 * Builds one window with an empty central widget and runs Qt's event loop, whose exit code is the
 * return value.
 */
#include "app/QuillmarkApp.h"

#include <QApplication>

QuillmarkWindow::QuillmarkWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("workspace"));
    setWindowTitle(QStringLiteral("Quillmark"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    setCentralWidget(new QWidget(this));
}

int quillmark_gui_main(int argc, char** argv)
{
    // Comes before the window, since Qt allows no widget without a QApplication.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    QuillmarkWindow window;
    window.show();
    return QApplication::exec();
}
