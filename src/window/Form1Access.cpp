#include "Form1.h"

#include "FileListView.h"
#include "ProgressBar.h"

#include <QAccessibleWidget>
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

// Underlines the first letter of `at` in a caption: Alt and that letter then act as a click.
QString withMnemonic(QString caption, const char* at)
{
    const qsizetype where = caption.indexOf(QLatin1String(at));
    if (where >= 0)
        caption.insert(where, QLatin1Char('&'));
    return caption;
}

// On Linux Qt names a list by its current text ("Nothing", "Custom"), so a screen reader can't
// tell the two replacement lists apart. These lists carry their own name; the text is the value.
class NamedListAccessible : public QAccessibleWidget
{
public:
    explicit NamedListAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Name)
            return combo->accessibleName();
        if (t == QAccessible::Value)
            return combo->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

constexpr char kNamedList[] = "cindralNamedList";

QAccessibleInterface* namedListFactory(const QString&, QObject* object)
{
    auto* combo = qobject_cast<QComboBox*>(object);
    if (combo && combo->property(kNamedList).toBool())
        return new NamedListAccessible(combo);
    return nullptr;
}

} // namespace

void Form1::setupAccess()
{
    auto* returnKey = new ReturnPressesButton(this);
    for (QPushButton* button : findChildren<QPushButton*>())
        button->installEventFilter(returnKey);

    // Alt and a letter for every control with a caption; the two symbol buttons get keys of
    // their own, named in their tips.
    const QList<std::pair<QAbstractButton*, const char*>> mnemonics{
        {m_pushButton1, "Add"},      {m_pushButton3, "In"},   {m_pushButton8, "Clear"},
        {m_pushButton9, "Load"},     {m_option1, "mas"},      {m_option2, "paces"},
        {m_option3, "end"},          {m_option4, "quotation"}, {m_pushButton2, "Start"}};
    for (const auto& [button, at] : mnemonics)
        button->setText(withMnemonic(button->text(), at));
    m_label1->setText(withMnemonic(m_label1->text(), "Where"));
    m_frame1->setTitle(withMnemonic(m_frame1->title(), "Results"));
    m_frame3->setTitle(withMnemonic(m_frame3->title(), "Options"));
    m_pushButton4->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    m_pushButton5->setShortcut(QKeySequence(Qt::Key_F1));

    // Buttons and frames are named by their captions, boxes and lists by what they hold; a
    // control added later without a name of its own gets its caption too.
    m_pushButton4->setAccessibleName(QStringLiteral("Choose output folder"));
    m_pushButton4->setToolTip(QStringLiteral("Choose the folder the results are saved to (Alt+B)"));
    m_pushButton5->setAccessibleName(QStringLiteral("Help on remove options"));
    m_pushButton5->setToolTip(QStringLiteral("Which remove option to use (F1)"));
    m_listView->setAccessibleName(QStringLiteral("File(s)"));
    m_progressBar->setAccessibleName(QStringLiteral("Progress"));
    m_text1->setAccessibleName(QStringLiteral("Save results to this folder"));
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(namedListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_combo1->setAccessibleName(QStringLiteral("Replacement for commas"));
    m_combo2->setAccessibleName(QStringLiteral("Replacement for comma-spaces"));
    m_combo3->setAccessibleName(QStringLiteral("Where"));
    for (QComboBox* combo : {m_combo1, m_combo2, m_combo3}) {
        combo->setProperty(kNamedList, true);
        // An interface Qt made before (for an event) would stay in its cache.
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(combo);
        if (made && !dynamic_cast<NamedListAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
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
