/*
 * Hosts the engine's queue page in a web view and swaps it for a failure text with a reload button
 * when a load fails. QueueBrowser is the page and holds the state; its changed signal runs
 * refresh(), which reads canGoBack() and failure() and sets the widgets to match. The buttons act
 * on the page only, and the view catches up through that signal.
 */
#include "setup/view/ProcessQueueView.h"

#include "foundation/L10n.h"
#include "setup/view/QueueBrowser.h"
#include "ui/Hairline.h"
#include "ui/ThemeIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

// A profile made without a storage name is off the record, so the page's cookies and cache are not
// written to disk. The failure label and the reload button get their parent later, once the widget
// that holds them exists.
ProcessQueueView::ProcessQueueView(const QUrl& server, QWidget* parent)
    : QWidget(parent), m_profile(std::make_unique<QWebEngineProfile>()),
      m_browser(std::make_unique<QueueBrowser>(server, m_profile.get())), m_backBar(new QWidget(this)),
      m_back(new QPushButton(m_backBar)), m_content(new QStackedWidget(this)),
      m_webView(new QWebEngineView(m_content)), m_failure(new QLabel), m_reload(new QPushButton)
{
    setObjectName(QStringLiteral("process-queue"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* backLayout = new QVBoxLayout(m_backBar);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backLayout->setSpacing(0);
    auto* backRow = new QHBoxLayout;
    backRow->setContentsMargins(8, 8, 8, 8);
    m_back->setObjectName(QStringLiteral("queue-back"));
    m_back->setIcon(ThemeIcon::named(QStringLiteral("go-previous"), QStringLiteral("chevron-left")));
    m_back->setFlat(true);
    backRow->addWidget(m_back);
    backRow->addStretch(1);
    backLayout->addLayout(backRow);
    // Inside the bar, so that hiding the bar hides the line as well.
    backLayout->addWidget(Hairline::make(QFrame::HLine, m_backBar));
    layout->addWidget(m_backBar);

    m_webView->setPage(m_browser.get());
    m_content->addWidget(m_webView);
    auto* failed = new QWidget(m_content);
    auto* column = new QVBoxLayout(failed);
    column->setSpacing(10);
    column->addStretch(1);
    m_failure->setParent(failed);
    m_failure->setObjectName(QStringLiteral("queue-failure"));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    column->addWidget(m_failure);
    m_reload->setParent(failed);
    m_reload->setObjectName(QStringLiteral("queue-reload"));
    column->addWidget(m_reload, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Index 1, after the web view at 0: refresh() picks between them by number.
    m_content->addWidget(failed);
    layout->addWidget(m_content, 1);

    connect(m_back, &QPushButton::clicked, m_browser.get(),
            [this] { m_browser->triggerAction(QWebEnginePage::Back); });
    connect(m_reload, &QPushButton::clicked, m_browser.get(), &QueueBrowser::loadQueue);
    connect(m_browser.get(), &QueueBrowser::changed, this, &ProcessQueueView::refresh);
    refresh();
}

// Defined here, where QueueBrowser and QWebEngineProfile are complete types, which the unique_ptr
// members need to delete them.
ProcessQueueView::~ProcessQueueView() = default;

void ProcessQueueView::refresh()
{
    m_back->setText(L10n::text(QStringLiteral("Back"), QStringLiteral("Назад")));
    m_backBar->setVisible(m_browser->canGoBack());
    const std::optional<QString>& failure = m_browser->failure();
    m_failure->setText(failure.value_or(QString()));
    m_reload->setText(L10n::text(QStringLiteral("Reload queue"), QStringLiteral("Загрузить очередь снова")));
    m_content->setCurrentIndex(failure ? 1 : 0);
}
