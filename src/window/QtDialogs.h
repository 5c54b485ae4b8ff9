#pragma once

#include "Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace cindral {

// The title message boxes and prompts carry. Kept apart from Qt's application display name,
// which Qt would append to every window title (" - Cindral" after "Application Error").
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The real dialogs, parented to the main window once it exists.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}

    void setParent(QWidget* parent) { m_parent = parent; }

    void message(const QString& text) override;
    bool question(const QString& text) override;
    QString inputText(const QString& prompt, const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filter) override;
    QString existingDirectory(const QString& prompt, const QString& initialFolder) override;
    bool openFolder(const QString& path) override;
    void errorReport(const QString& text) override;
    bool errorReportOrCollect(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace cindral
