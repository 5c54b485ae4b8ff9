/*
 * Gives each window test its own temporary settings, home and application folders. It also has
 * helpers to start the window, run it to the end and read or write its settings file. start builds
 * the window over the shared ScriptedDialogs and calls Form_Load. store and stored open the
 * settings file directly, so tests can prepare it or check it.
 */
#pragma once

#include "Form1.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh window over a settings store, home folder and application folder of its own.
class WindowFixture
{
public:
    WindowFixture()
    {
        // The temporary folders are members, made before this body runs, so these paths already
        // exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        QDir(m_home.path()).mkpath(QStringLiteral("Desktop"));
    }

    bool isValid() const { return m_config.isValid() && m_home.isValid() && m_app.isValid(); }
    QString appDir() const { return m_app.path(); }
    QString desktop() const { return m_home.path() + QStringLiteral("/Desktop/"); }
    QString configFile() const { return m_config.path() + QStringLiteral("/Vexmoor/Cindral.conf"); }

    cindral::Form1& start()
    {
        window = std::make_unique<cindral::Form1>(dialogs, m_app.path());
        window->Form_Load();
        return *window;
    }
    cindral::Form1& restart()
    {
        // The old window is destroyed before the new one is made.
        window.reset();
        return start();
    }
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    void store(const QString& key, const QString& value)
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Cindral/") + key, value);
    }
    QString stored(const QString& key) const
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        // The "<missing>" default tells an absent key apart from an empty value.
        return settings.value(QStringLiteral("Cindral/") + key, QStringLiteral("<missing>"))
            .toString();
    }
    QStringList storedKeys() const
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Cindral"));
        return settings.childKeys();
    }

    // Declared before window, so it is destroyed after the window built over it.
    ScriptedDialogs dialogs;
    std::unique_ptr<cindral::Form1> window;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_home;
    QTemporaryDir m_app;
};

// Clicks "Start Removing" and lets the event loop turn until the run is over (its final box
// answered); false when it is still going on after `timeoutMs`.
inline bool runToEnd(cindral::Form1& window, int timeoutMs = 60000)
{
    window.pushButton(2)->click();
    // qWaitFor keeps processing events until the run ends or the time runs out.
    return QTest::qWaitFor([&] { return !window.isRunning(); }, timeoutMs);
}

template <typename Widget> Widget* control(cindral::Form1& window, const char* name)
{
    return window.findChild<Widget*>(QLatin1String(name));
}
