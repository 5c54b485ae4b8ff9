#include "Form1.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QDirIterator>
#include <QIcon>

#include <csignal>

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

} // namespace

int main(int argc, char* argv[])
{
    // Past a file-size limit a write then fails with EFBIG: that file fails, the run goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Cindral"));
    QGuiApplication::setDesktopFileName(QStringLiteral("cindral"));
    QApplication::setWindowIcon(programIcon());

    cindral::QtDialogs dialogs;
    cindral::Form1 window(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParent(&window);
    window.Form_Load();
    window.show();

    // Files handed over by a file manager's "Open with" join the list as a drop would.
    QStringList handedOver;
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        handedOver.append(QFileInfo(arg).absoluteFilePath());
    if (!handedOver.isEmpty())
        window.OLEDragDrop(handedOver);
    // Closing the window ends the program; nothing is written at shutdown.
    return app.exec();
}
