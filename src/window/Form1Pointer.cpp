#include "Form1.h"

#include "FileListView.h"
#include "RuntimeError.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

// The window's mouse pointer: the hand over push buttons, the arrow elsewhere, and the
// hourglass of a long operation, which no hover replaces.

namespace cindral {

void Form1::beginBusy()
{
    ++m_busyCount;
    setPointer(kPointerHourglass);
}

void Form1::endBusy()
{
    // A run and a folder walk may overlap; the hourglass stays until both are done.
    if (m_busyCount == 0)
        return;
    if (--m_busyCount == 0)
        setPointer(kPointerDefault);
}

void Form1::setPointer(int value)
{
    if (value != kPointerDefault && value != kPointerHourglass && value != kPointerCustom)
        throw RuntimeError(QStringLiteral("Invalid property value"));
    m_pointer = value;
    applyPointer();
}

void Form1::applyPointer()
{
    if (m_pointer == kPointerHourglass) {
        setCursor(Qt::WaitCursor);
        // Text boxes show their own I-beam otherwise.
        for (QLineEdit* box : {m_text1, m_text2, m_text3})
            box->setCursor(Qt::WaitCursor);
        return;
    }
    for (QLineEdit* box : {m_text1, m_text2, m_text3})
        box->setCursor(Qt::IBeamCursor);
    if (m_pointer == kPointerCustom && m_handCursor)
        setCursor(*m_handCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void Form1::watchPointer()
{
    const QList<QWidget*> watched{this,          m_frame1,      m_frame3,      m_text1,
                                  m_pushButton1, m_pushButton2, m_pushButton3, m_pushButton4,
                                  m_pushButton5, m_pushButton8, m_pushButton9};
    for (QWidget* widget : watched) {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::Enter)
        return QWidget::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || isBusy())
        return QWidget::eventFilter(watched, event);

    if (qobject_cast<QPushButton*>(widget)) {
        setPointer(kPointerCustom);
    } else if (widget == m_text1) {
        setPointer(kPointerDefault);
    } else if (type == QEvent::MouseMove) {
        // The window and the frames: only their own background counts, not a move that a
        // child control passed on to them.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!widget->childAt(pos))
            setPointer(kPointerDefault);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cindral
