/*
 * Implements the Dialogs interface with Qt's standard message boxes, input and file dialogs, all
 * parented to the widget in m_parent, which may be null. Every message box is set to plain text. A
 * title set through SetApplicationTitle is kept in a function-local static and used for messages,
 * questions and input prompts, with "Cindral" when none is set. Error reports carry their own
 * fixed title and pass their text through ErrorReportDisplayText first.
 */
#include "QtDialogs.h"

#include "ErrorReport.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace cindral {

// Texts carry file names, so they are never read as rich text.
namespace {

QString& storedTitle()
{
    // A function-local static is built on first use, so it exists whenever SetApplicationTitle is
    // first called.
    static QString title;
    return title;
}

QString applicationTitle()
{
    return ApplicationTitle();
}

} // namespace

void SetApplicationTitle(const QString& title)
{
    storedTitle() = title;
}

QString ApplicationTitle()
{
    // An empty title, even one set on purpose, falls back to the default.
    return storedTitle().isEmpty() ? QStringLiteral("Cindral") : storedTitle();
}

void QtDialogs::message(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogs::question(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputText(const QString& prompt, const QString& defaultText)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, applicationTitle(), prompt,
                                                 QLineEdit::Normal, defaultText, &ok);
    // A cancelled prompt comes back empty, the same as an accepted empty answer.
    return ok ? answer : QString();
}

QStringList QtDialogs::openFileNames(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileNames(m_parent, title, QString(), filter);
}

QString QtDialogs::existingDirectory(const QString& prompt, const QString& initialFolder)
{
    return QFileDialog::getExistingDirectory(m_parent, prompt, initialFolder);
}

bool QtDialogs::openFolder(const QString& path)
{
    // False when the desktop could not open the folder.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDialogs::errorReport(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"),
                    ErrorReportDisplayText(text), QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogs::errorReportOrCollect(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Application Error"),
                    ErrorReportDisplayText(text), QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("Show the report of each further failure of this run, "
                                          "or collect them for the box at its end?"));
    box.addButton(QStringLiteral("&Show Each"), QMessageBox::RejectRole);
    QPushButton* collect = box.addButton(QStringLiteral("&Collect the Rest"),
                                         QMessageBox::AcceptRole);
    // Return and Escape both collect: a bad folder never takes more than this click.
    box.setDefaultButton(collect);
    box.setEscapeButton(collect);
    box.exec();
    // Escape and the window's close button both count as the escape button, so either way this
    // reports collect.
    return box.clickedButton() == collect;
}

} // namespace cindral
