#pragma once

#include "connectors/view/SelfContainedSvg.h"

#include <optional>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>

// What the design preview shows of one SVG file: read, cleaned and drawn off
// the main thread, which never opens the file nor waits on a drawing. At most
// one drawing runs; a size asked for meanwhile is drawn next, the newest one.
class SvgPreview : public QObject
{
    Q_OBJECT

public:
    explicit SvgPreview(QString file, QObject* parent = nullptr);
    ~SvgPreview() override;

    // Asks for the picture fitted into `area` (device pixels).
    void request(const QSize& area);

    // Whether a drawing is under way: until its result is taken in, which
    // comes after the worker ended.
    bool busy() const { return m_busy; }
    // The newest drawing; null before the first one and for a picture
    // without size.
    const QImage& image() const { return m_image; }
    // Why the file cannot be shown, when it cannot.
    const std::optional<QString>& error() const { return m_error; }

signals:
    void changed();

private:
    struct Drawing
    {
        std::optional<SelfContainedSvg> document;
        QImage image;
        bool readable = true;
    };

    void drawNext();
    void finish();

    const QString m_file;
    // Cleaned once, by the first drawing.
    std::optional<SelfContainedSvg> m_document;
    QSize m_drawn;
    QSize m_wanted;
    QImage m_image;
    std::optional<QString> m_error;
    bool m_busy = false;
    QFutureWatcher<Drawing> m_watcher;
};
