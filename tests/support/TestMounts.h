#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

// Mounts made by tests, which only root may make. Each is taken away (lazily, so that nothing
// the test still holds keeps it) when the object goes.
namespace cindral::test {

class TestMount
{
public:
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;
    ~TestMount()
    {
        if (m_error.empty())
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }

    // `folder` shown again at `at` (an existing folder), as `mount --bind` does.
    static TestMount bind(const QString& folder, const QString& at)
    {
        TestMount m(at);
        if (::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(),
                    nullptr, MS_BIND, nullptr) != 0)
            m.m_error = std::string("bind mount: ") + std::strerror(errno);
        return m;
    }

    // A new FAT file system in the image file `image`, mounted at `at`: by the kernel's driver
    // where it has one, else by fusefat. Names that differ only in case are one name there.
    static TestMount fat(const QString& image, const QString& at)
    {
        TestMount m(at);
        QDir().mkpath(at);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20)) {
            m.m_error = "can't make the image file";
            return m;
        }
        file.close();
        if (QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("CINDRAL"), image}) != 0) {
            m.m_error = "mkfs.vfat failed or is missing (package dosfstools)";
            return m;
        }
        const auto quietly = [](const QString& program, const QStringList& args) {
            QProcess p;
            p.start(program, args);
            return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() == 0;
        };
        if (quietly(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("vfat"),
                                              QStringLiteral("-o"), QStringLiteral("loop"), image, at}))
            return m;
        if (quietly(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, at}))
            return m;
        m.m_error = "neither the kernel's vfat (mount -o loop) nor fusefat could mount a FAT image";
        return m;
    }

    // Why the mount could not be had; empty when it is there.
    const std::string& error() const { return m_error; }

    TestMount(TestMount&& other) noexcept : m_path(other.m_path), m_error(other.m_error)
    {
        other.m_error = "moved";
    }

private:
    explicit TestMount(const QString& path) : m_path(path) {}

    QString m_path;
    std::string m_error;
};

} // namespace cindral::test
