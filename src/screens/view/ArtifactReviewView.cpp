#include "screens/view/ArtifactReviewView.h"

#include "foundation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ArtifactReviewView::ArtifactReviewView(WorkspaceSession* session, std::function<void()> openProjectSettings,
                                       QWidget* parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("artifact-review"));
    setWindowTitle(L10n::text(QStringLiteral("Review artifacts"), QStringLiteral("Проверить артефакты")));
    setMinimumSize(560, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(windowTitle(), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    if (openProjectSettings) {
        auto* settings = new QPushButton(
            L10n::text(QStringLiteral("Project settings…"), QStringLiteral("Настройки проекта…")), this);
        settings->setObjectName(QStringLiteral("review-project-settings"));
        settings->setAutoDefault(false);
        connect(settings, &QPushButton::clicked, this, [openProjectSettings] { openProjectSettings(); });
        row->addWidget(settings);
    }
    row->addStretch(1);
    auto* close = new QPushButton(L10n::text(QStringLiteral("Close"), QStringLiteral("Закрыть")), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    layout->addLayout(row);
}
