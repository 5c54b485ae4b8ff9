#pragma once

#include <QString>
#include <QStringList>

namespace cindral {

// Every dialog the main window opens goes through this interface, so tests can answer them
// and read their texts. All calls are modal and belong to the UI thread.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // OK button, no icon, the application title.
    virtual void message(const QString& text) = 0;
    // Yes/No, no icon, the application title; true for Yes.
    virtual bool question(const QString& text) = 0;
    // One line of text; empty on cancel.
    virtual QString inputText(const QString& prompt, const QString& defaultText) = 0;
    // Several existing files; empty on cancel.
    virtual QStringList openFileNames(const QString& title, const QString& filter) = 0;
    // A folder; empty on cancel.
    virtual QString existingDirectory(const QString& prompt, const QString& initialFolder) = 0;
    // Shows the folder in the file manager; false when there is none to show it.
    virtual bool openFolder(const QString& path) = 0;
    // "Application Error", warning icon, OK. The text may hold CR LF and lone CR.
    virtual void errorReport(const QString& text) = 0;
    // The same for a further failure of one run, offering to collect the rest of its failures
    // for the end of the run instead (the default button); true when the user collects them.
    virtual bool errorReportOrCollect(const QString& text)
    {
        errorReport(text);
        return false;
    }
};

} // namespace cindral
