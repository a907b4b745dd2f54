#pragma once

#include "screens/ConnectionNotice.h"

#include <functional>
#include <QFrame>

class QLabel;
class QToolButton;

// The tinted banner of a connection notice: the kind's symbol, the title,
// the selectable detail and, with a close action, a dismiss button.
class NoticeView : public QFrame
{
    Q_OBJECT
public:
    NoticeView(const ConnectionNotice& notice, std::function<void()> close = {}, QWidget* parent = nullptr);

    const ConnectionNotice& notice() const { return m_notice; }
    QColor tint() const;
    // Present only with a close action.
    QToolButton* dismissButton() const { return m_dismiss; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConnectionNotice m_notice;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_detail;
    QToolButton* m_dismiss = nullptr;
};
