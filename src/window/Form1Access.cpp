#include "Form1.h"

#include "FileListView.h"
#include "ProgressBar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// Keys and names for users who work with the keyboard or a screen reader.

namespace cindral {

namespace {

// Return and Enter press the focused push button, as Space does: outside dialogs Qt leaves
// them to the window.
class ReturnPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers other = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!enter || other != Qt::NoModifier || !button || !button->isEnabled() ||
            key->isAutoRepeat())
            return false;
        button->click();
        return true;
    }
};

QString withoutMnemonic(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

} // namespace

void Form1::setupAccess()
{
    auto* returnKey = new ReturnPressesButton(this);
    for (QPushButton* button : findChildren<QPushButton*>())
        button->installEventFilter(returnKey);

    // Buttons and frames are named by their captions, boxes and lists by what they hold; a
    // control added later without a name of its own gets its caption too.
    m_pushButton4->setAccessibleName(QStringLiteral("Choose output folder"));
    m_pushButton4->setToolTip(QStringLiteral("Choose the folder the results are saved to"));
    m_pushButton5->setAccessibleName(QStringLiteral("Help on remove options"));
    m_pushButton5->setToolTip(QStringLiteral("Which remove option to use"));
    m_listView->setAccessibleName(QStringLiteral("File(s)"));
    m_progressBar->setAccessibleName(QStringLiteral("Progress"));
    m_text1->setAccessibleName(QStringLiteral("Save results to this folder"));
    m_combo1->setAccessibleName(QStringLiteral("Replace commas with"));
    m_combo2->setAccessibleName(QStringLiteral("Replace comma-spaces with"));
    m_text2->setAccessibleName(QStringLiteral("Custom replacement for commas"));
    m_text3->setAccessibleName(QStringLiteral("Custom replacement for comma-spaces"));
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (!widget->accessibleName().isEmpty())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            widget->setAccessibleName(withoutMnemonic(button->text()));
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            widget->setAccessibleName(withoutMnemonic(frame->title()));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            widget->setAccessibleName(withoutMnemonic(label->text()));
    }
    // A list or box with a label is named by it.
    for (QLabel* label : findChildren<QLabel*>()) {
        QString name = withoutMnemonic(label->text());
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        if (label->buddy() && label->buddy()->accessibleName().isEmpty())
            label->buddy()->setAccessibleName(name);
    }
}

} // namespace cindral
