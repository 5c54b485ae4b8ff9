#include "ProgressBar.h"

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
    update();
}

void ProgressBar::setProgressValue(double value)
{
    m_value = value;
    setValue(qIsFinite(value) ? qRound(qBound(0.0, value, 100.0)) : 0);
    update();
}

} // namespace cindral
