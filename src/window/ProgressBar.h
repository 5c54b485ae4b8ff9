#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QProgressBar>

namespace cindral {

// ProgressBar1: a value 0..100 that may be fractional, and a text shown exactly as given
// (a file name with "%v" in it must not be taken for a placeholder).
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);

    QString text() const override { return m_text; }
    QString progressText() const { return m_text; }
    void setProgressText(const QString& text);

    double progressValue() const { return m_value; }
    // Shown rounded, kept as given; values outside 0..100 show at the nearest end.
    void setProgressValue(double value);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // A run over many small files changes the bar far faster than anyone can read it: it is
    // painted at most every PaintInterval ms, and always with its last text and value.
    static constexpr int PaintInterval = 25;
    void schedulePaint();

    QString m_text;
    double m_value = 0.0;
    QElapsedTimer m_lastPaint;
    QBasicTimer m_paintTimer;
};

} // namespace cindral
