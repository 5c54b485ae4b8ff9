#pragma once

#include "Dialogs.h"

#include <QString>

#include <exception>
#include <utility>

namespace cindral {

inline constexpr char kErrorTag[] = "Tessory2021/08/31";

// The report text exactly as users send it in: description, CR LF, where, CR CR, the address.
QString ErrorReportText(const QString& description, const QString& tag, const QString& module,
                        const QString& procedure, int line);

// The same text with CR LF and lone CR turned into line breaks, for display.
QString ErrorReportDisplayText(const QString& text);

// The description a caught exception is reported with.
QString DescriptionOf(const std::exception& error);

// Runs a procedure's numbered steps: a step that fails is reported with its line number and
// the procedure goes on with the next step.
class Trap
{
public:
    Trap(Dialogs& dialogs, QString module, QString procedure,
         QString tag = QString::fromLatin1(kErrorTag))
        : m_dialogs(dialogs), m_module(std::move(module)), m_procedure(std::move(procedure)),
          m_tag(std::move(tag))
    {
    }
    virtual ~Trap() = default;

    // Returns true when the step ran through.
    template <typename Step> bool step(int line, Step&& body)
    {
        try {
            std::forward<Step>(body)();
            return true;
        } catch (const std::exception& error) {
            report(line, DescriptionOf(error));
        } catch (...) {
            report(line, QStringLiteral("Application-defined or object-defined error"));
        }
        return false;
    }

    virtual void report(int line, const QString& description);

private:
    Dialogs& m_dialogs;
    QString m_module;
    QString m_procedure;
    QString m_tag;
};

} // namespace cindral
