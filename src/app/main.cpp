#include "Form1.h"
#include "QtDialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmoor"));
    QCoreApplication::setApplicationName(QStringLiteral("Cindral"));

    cindral::QtDialogs dialogs;
    cindral::Form1 window(dialogs, QCoreApplication::applicationDirPath());
    dialogs.setParent(&window);
    window.Form_Load();
    window.show();
    // Closing the window ends the program; nothing is written at shutdown.
    return app.exec();
}
