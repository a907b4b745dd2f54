#include "screens/view/ConnectionsView.h"

#include "foundation/L10n.h"

#include <QLabel>
#include <QVBoxLayout>

ConnectionsView::ConnectionsView(QWidget* parent) : QWidget(parent), m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("connections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setText(L10n::text(QStringLiteral("Connections"), QStringLiteral("Подключения")));
    layout->addWidget(m_title);
    layout->addStretch(1);
}
