#include "Form1.h"
#include "QtDialogs.h"
#include "window_arguments.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QIcon>

#include <csignal>
#include <cstdio>

namespace {

QIcon programIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("cindral.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon.isNull() ? QIcon::fromTheme(QStringLiteral("cindral")) : icon;
}

// The folder of the window's resources (samples, pointer, skin): share/cindral of the prefix
// the program is installed in, else the program's own folder, as in a build.
QString resourceFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(CINDRAL_DATA_FROM_BIN));
    return QFileInfo(installed).isDir() ? installed : programFolder;
}

// Answers --help, --version and usage errors on the terminal, before any display is needed.
// Returns the exit status.
int answerWithoutWindow(const cindral::app::WindowArguments& parsed)
{
    using Action = cindral::app::WindowArguments::Action;
    if (parsed.action == Action::UsageError) {
        std::fprintf(stderr, "cindral: %s\nTry 'cindral --help' for more information.\n",
                     parsed.error.toLocal8Bit().constData());
        return 2;
    }
    const QString text = parsed.action == Action::Help ? cindral::app::windowHelpText()
                                                       : cindral::app::windowVersionText();
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // A help that could not be written (a full disk, a closed pipe) is no success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("cindral: write error on standard output\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    const cindral::app::WindowArguments parsed = cindral::app::parseWindowArguments(args);
    if (parsed.action != cindral::app::WindowArguments::Action::OpenWindow)
        return answerWithoutWindow(parsed);

    // Past a file-size limit a write then fails with EFBIG: that file fails, the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt sees the program name only: a file handed over after "--" must never be read as one
    // of Qt's own options (-style, -reverse and the like).
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Cindral"));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.vexmoor.Cindral"));
    QApplication::setWindowIcon(programIcon());

    cindral::QtDialogs dialogs;
    cindral::Form1 window(dialogs, resourceFolder());
    dialogs.setParent(&window);
    window.Form_Load();
    window.show();

    // Files handed over by a file manager's "Open with" join the list as a drop would.
    QStringList handedOver;
    for (const QString& file : parsed.files)
        handedOver.append(QFileInfo(file).absoluteFilePath());
    if (!handedOver.isEmpty())
        window.OLEDragDrop(handedOver);
    // Closing the window ends the program; nothing is written at shutdown.
    return app.exec();
}
