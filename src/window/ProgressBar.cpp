/*
 * Keeps the fractional value and the exact text beside QProgressBar's integer value, and throttles
 * repaints: a change within PaintInterval ms of the last paint arms one timer, and its firing
 * paints whatever state is current then.
 */
#include "ProgressBar.h"

#include <QTimerEvent>
#include <QtMath>

namespace cindral {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setProgressText(const QString& text)
{
    m_text = text;
    schedulePaint();
}

void ProgressBar::setProgressValue(double value)
{
    m_value = value;
    // NaN or infinity shows as 0; 100.4 shows as 100 and -3 as 0.
    setValue(qIsFinite(value) ? qRound(qBound(0.0, value, 100.0)) : 0);
    schedulePaint();
}

void ProgressBar::schedulePaint()
{
    if (m_paintTimer.isActive())
        return;
    const qint64 since = m_lastPaint.isValid() ? m_lastPaint.elapsed() : PaintInterval;
    if (since >= PaintInterval) {
        m_lastPaint.start();
        update();
    } else {
        m_paintTimer.start(int(PaintInterval - since), this);
    }
}

void ProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_paintTimer.timerId()) {
        QProgressBar::timerEvent(event);
        return;
    }
    m_paintTimer.stop();
    m_lastPaint.start();
    update();
}

} // namespace cindral
