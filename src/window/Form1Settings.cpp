#include "Form1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

// The handlers that mirror every change of a control into the settings store. Start-up
// restores each control through these same handlers, so a restore writes its value back.

namespace cindral {

namespace {

constexpr int kCustom = 3;

} // namespace

void Form1::Option1_Click()
{
    optionClicked(1);
}
void Form1::Option2_Click()
{
    optionClicked(2);
}
void Form1::Option3_Click()
{
    optionClicked(3);
}
void Form1::Option4_Click()
{
    optionClicked(4);
}

void Form1::optionClicked(int clicked)
{
    for (int n = 1; n <= 4; ++n)
        m_settings.setText(QStringLiteral("Option%1").arg(n),
                           SettingsStore::fromBool(option(n)->isChecked()));
    m_combo1->setEnabled(clicked == 1);
    m_combo2->setEnabled(clicked == 2);
    // Disabled, not cleared: the choice comes back with options 1 and 2.
    m_combo3->setEnabled(clicked == 1 || clicked == 2);
}

void Form1::Combo1_Click()
{
    comboClicked(m_combo1, QStringLiteral("Combo1"), m_text2);
}

void Form1::Combo2_Click()
{
    comboClicked(m_combo2, QStringLiteral("Combo2"), m_text3);
}

void Form1::Combo3_Click()
{
    m_settings.setText(QStringLiteral("Where"), QString::number(m_combo3->currentIndex()));
}

void Form1::comboClicked(QComboBox* combo, const QString& key, QLineEdit* customText)
{
    const int position = combo->currentIndex();
    m_settings.setText(key, QString::number(position));
    customText->setVisible(position == kCustom);
}

void Form1::Text1_Change()
{
    m_settings.setText(QStringLiteral("Text1"), m_text1->text());
}

void Form1::Text2_Change()
{
    m_settings.setText(QStringLiteral("Text2"), m_text2->text());
}

void Form1::Text3_Change()
{
    m_settings.setText(QStringLiteral("Text3"), m_text3->text());
}

void Form1::restoreOption(int n, const QString& stored)
{
    QRadioButton* button = option(n);
    if (SettingsStore::toBool(stored)) {
        button->setChecked(true);
        optionClicked(n);
        return;
    }
    // An exclusive radio button refuses to be switched off on its own; a stored "False"
    // for every option leaves none on, as the store says.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

void Form1::restoreCombo(QComboBox* combo, const QString& stored)
{
    const int position = SettingsStore::toListPosition(stored);
    combo->setCurrentIndex(position);
    if (combo == m_combo1)
        Combo1_Click();
    else
        Combo2_Click();
}

void Form1::restoreWhere(const QString& stored)
{
    m_combo3->setCurrentIndex(SettingsStore::toListPosition(stored, m_combo3->count() - 1));
    Combo3_Click();
}

} // namespace cindral
