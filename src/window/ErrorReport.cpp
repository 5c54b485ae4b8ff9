/*
 * Builds the error reports that Trap shows. ErrorReportText assembles the text users send in,
 * ErrorReportDisplayText turns its line breaks into ones a dialog shows, and DescriptionOf picks
 * the description for a caught exception. Trap::report joins these with the procedure's stored
 * names and the failing step's line.
 */
#include "ErrorReport.h"

#include "RuntimeError.h"

#include <new>

#ifndef CINDRAL_SUPPORT_EMAIL
#define CINDRAL_SUPPORT_EMAIL "support@vexmoor.example"
#endif

namespace cindral {

QString ErrorReportText(const QString& description, const QString& tag, const QString& module,
                        const QString& procedure, int line)
{
    return description + QStringLiteral("\r\nin ") + tag + QLatin1Char('.') + module +
           QLatin1Char('.') + procedure + QLatin1Char(' ') + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QStringLiteral(CINDRAL_SUPPORT_EMAIL);
}

QString ErrorReportDisplayText(const QString& text)
{
    QString shown = text;
    // CR LF is replaced first: replacing lone CR first would turn each CR LF into two line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString DescriptionOf(const std::exception& error)
{
    // A RuntimeError keeps its own description, and bad_alloc gets a fixed text instead of the
    // library's what().
    if (const auto* runtime = dynamic_cast<const RuntimeError*>(&error))
        return runtime->description();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(error.what());
}

void Trap::report(int line, const QString& description)
{
    m_dialogs.errorReport(ErrorReportText(description, m_tag, m_module, m_procedure, line));
}

} // namespace cindral
