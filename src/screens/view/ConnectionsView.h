#pragma once

#include <QWidget>

class QLabel;

// The connections screen. This build shows its heading only; the agent tool
// status and the connector cards come with the screen itself.
class ConnectionsView : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionsView(QWidget* parent = nullptr);

private:
    QLabel* m_title;
};
