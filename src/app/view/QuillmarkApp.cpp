#include "app/view/QuillmarkApp.h"

#include "agent/WorkspaceProcess.h"
#include "app/view/AppState.h"
#include "app/view/LanguagePicker.h"
#include "app/view/QtTranslation.h"
#include "app/view/WorkspaceShell.h"
#include "atlassian/RovoConnection.h"
#include "foundation/L10n.h"
#include "setup/DashboardLauncher.h"

#include <csignal>
#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The window's tint, also the accent of selections.
const QColor tint = QColor::fromRgbF(0.28f, 0.43f, 0.25f, 1.0f);

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// A session's end (SIGTERM, SIGHUP, SIGINT) quits like closing the window,
// so the same stop of every chat runs before the process ends.
void quitOnTerminationSignals(QApplication& application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(number, &action, nullptr);
}

} // namespace

QuillmarkWindow::QuillmarkWindow(AppState* account, QWidget* parent)
    : QMainWindow(parent), m_account(account ? account : new AppState({}, this))
{
    setObjectName(QStringLiteral("workspace"));
    setWindowTitle(QStringLiteral("Quillmark"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, tint);
    tinted.setColor(QPalette::HighlightedText, Qt::white);
    tinted.setColor(QPalette::Link, tint.darker(115));
    setPalette(tinted);
    applyLanguage();
    connect(m_account, &AppState::opened, this, &QuillmarkWindow::render);
    connect(qApp, &QCoreApplication::aboutToQuit, m_account, &AppState::shutdown);
    render();
}

WorkspaceShell* QuillmarkWindow::shell() const
{
    return m_shell;
}

void QuillmarkWindow::applyLanguage()
{
    const QLocale locale = InterfaceLanguages::locale(L10n::language());
    QLocale::setDefault(locale);
    setLocale(locale);
    QtTranslation::apply(locale);
}

void QuillmarkWindow::render()
{
    if (m_account->library() && m_account->dashboard()) {
        if (m_shell)
            return;
        m_shell = new WorkspaceShell(m_account->dashboard(), m_account->library(), this);
        connect(m_shell, &WorkspaceShell::languageChanged, this, &QuillmarkWindow::applyLanguage);
        setCentralWidget(m_shell);
        m_shell->show();
        return;
    }
    // Only in the moment before the state opens: the picker alone, top right.
    auto* empty = new QWidget(this);
    auto* column = new QVBoxLayout(empty);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_picker = new LanguagePicker(empty);
    connect(m_picker, &LanguagePicker::languageChanged, this, &QuillmarkWindow::applyLanguage);
    row->addWidget(m_picker);
    column->addLayout(row);
    column->addStretch(1);
    setCentralWidget(empty);
    empty->show();
}

void QuillmarkWindow::bringToFront()
{
    // Only a minimized window is restored, to the state it had before.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void QuillmarkWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, m_account, &AppState::open);
}

int quillmark_gui_main(int argc, char** argv)
{
    // Chromium's sandbox will not start for root, and the settings window's
    // web pages would not load at all; for everyone else it stays on.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setDesktopFileName(QStringLiteral("quillmark"));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, tint);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, tint.darker(115));
    QApplication::setPalette(palette);
    quitOnTerminationSignals(application);
    AppState state;
    QuillmarkWindow window(&state);
    // The Atlassian sign-in lives below the window and reaches the desktop
    // only through these two.
    RovoConnection::setDesktop({[](const QUrl& address) { return QDesktopServices::openUrl(address); },
                                [&window] { window.bringToFront(); }});
    window.show();
    const int status = QApplication::exec();
    RovoConnection::setDesktop({});
    // The chats stopped at quit; their agents' delayed SIGKILL would die with
    // this process, so an agent that ignores SIGTERM would outlive it.
    WorkspaceProcess::awaitStopped();
    return status;
}
