#pragma once

#include <QString>
#include <QStringList>

namespace cindral::app {

// What the window program's command line asks for. Files are kept as given; relative names
// are resolved by the caller.
struct WindowArguments
{
    enum class Action { OpenWindow, Help, Version, UsageError };
    Action action = Action::OpenWindow;
    QStringList files;
    QString error; // one line, for UsageError
};

// The arguments after the program name, read as cindral-cli reads its own: the first of
// --help, --version or a misread option decides; "--" makes every later argument a file.
WindowArguments parseWindowArguments(const QStringList& args);

QString windowHelpText();
QString windowVersionText();

} // namespace cindral::app
