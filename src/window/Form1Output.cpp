/*
 * Two click handlers. One picks the output folder, remembers it in the LastFolderDot setting for
 * the next browse and puts it in Text1; the other shows a fixed tip on choosing a remove option.
 */
#include "Form1.h"

#include "Dialogs.h"
#include "ErrorReport.h"

#include <QLineEdit>

// The output folder's browse button and the remove options' tip button.

namespace cindral {

void Form1::PushButton4_Click()
{
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton4_Click"));
    QString chosen;
    trap.step(100, [&] {
        m_lastFolderDot = m_settings.text(QStringLiteral("LastFolderDot"), QString());
        chosen =
            m_dialogs.existingDirectory(QStringLiteral("Please select folder:"), m_lastFolderDot);
    });
    // An empty result, as from a cancelled dialog, leaves Text1 and the stored folder unchanged.
    if (chosen.isEmpty())
        return;
    bool endsInSeparator = false;
    trap.step(104, [&] {
        m_lastFolderDot = chosen;
        m_settings.setText(QStringLiteral("LastFolderDot"), chosen);
        endsInSeparator = chosen.endsWith(QLatin1Char('/'));
    });
    // Text1 always ends with '/': "/data/out" becomes "/data/out/", while "/" is kept as it is.
    if (!endsInSeparator)
        trap.step(106, [&] { m_text1->setText(chosen + QLatin1Char('/')); });
    else
        trap.step(108, [&] { m_text1->setText(chosen); });
}

void Form1::PushButton5_Click()
{
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton5_Click"));
    trap.step(100, [&] {
        m_dialogs.message(QStringLiteral(
            "It is a good idea to open your CSV file with Notepad (not Excel) to see what your "
            "CSV actually looks like. This will help you determine what 'Remove Option' to use. "
            "For commas and comma-spaces, 'Where' takes only those inside quoted fields (such as "
            "\"1,234.56\") or only those outside them (the delimiters)."));
    });
}

} // namespace cindral
