#pragma once

#include "Dialogs.h"

#include <functional>

#include <QList>
#include <QQueue>
#include <QStringList>

// Answers the window's dialogs from queues and records every call. An empty queue answers as
// a cancel (or No), so a test never hangs on a dialog it did not expect.
class ScriptedDialogs : public cindral::Dialogs
{
public:
    struct Call
    {
        QString kind; // "message", "question", "inputText", "openFileNames", ...
        QStringList texts;
    };

    QList<Call> calls;
    QQueue<bool> questionAnswers;
    QQueue<QString> inputAnswers;
    QQueue<QStringList> fileAnswers;
    QQueue<QString> directoryAnswers;
    // For a report that offers to collect the rest of a run's failures; empty: collect, the
    // default button.
    QQueue<bool> collectAnswers;
    // Runs inside every call after it is recorded, as a modal dialog's own event loop would.
    std::function<void(const QString& kind)> whileOpen;
    bool fileManager = true; // whether openFolder finds one

    // The texts of every call of one kind, in order.
    QStringList textsOf(const QString& kind) const
    {
        QStringList texts;
        for (const Call& call : calls) {
            if (call.kind == kind)
                texts.append(call.texts.value(0));
        }
        return texts;
    }
    QStringList errorReports() const { return textsOf(QStringLiteral("errorReport")); }
    QStringList messages() const { return textsOf(QStringLiteral("message")); }

    void message(const QString& text) override { record("message", {text}); }
    bool question(const QString& text) override
    {
        record("question", {text});
        return questionAnswers.isEmpty() ? false : questionAnswers.dequeue();
    }
    QString inputText(const QString& prompt, const QString& defaultText) override
    {
        record("inputText", {prompt, defaultText});
        return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
    }
    QStringList openFileNames(const QString& title, const QString& filter) override
    {
        record("openFileNames", {title, filter});
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
    }
    QString existingDirectory(const QString& prompt, const QString& initialFolder) override
    {
        record("existingDirectory", {prompt, initialFolder});
        return directoryAnswers.isEmpty() ? QString() : directoryAnswers.dequeue();
    }
    bool openFolder(const QString& path) override
    {
        record("openFolder", {path});
        return fileManager;
    }
    void errorReport(const QString& text) override { record("errorReport", {text}); }
    // Recorded as a report too, marked as offering to collect.
    bool errorReportOrCollect(const QString& text) override
    {
        record("errorReport", {text, QStringLiteral("or collect")});
        return collectAnswers.isEmpty() ? true : collectAnswers.dequeue();
    }

private:
    void record(const char* kind, const QStringList& texts)
    {
        calls.append({QString::fromLatin1(kind), texts});
        if (whileOpen)
            whileOpen(QString::fromLatin1(kind));
    }
};
