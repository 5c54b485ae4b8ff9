#pragma once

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

private:
    QString m_text;
    double m_value = 0.0;
};

} // namespace cindral
