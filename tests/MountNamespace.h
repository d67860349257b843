#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

// File systems of a test's own, for failures that only a real one brings about (a full disk, a read-only
// mount). Entered by main() before any thread exists, as a mount namespace cannot be entered later;
// mounts made in it are seen by this process alone.
class MountNamespace
{
public:
    // Empty when the process now has a namespace of its own; else why not.
    static QString enter()
    {
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            return QString();
        return QStringLiteral("no mount namespace of our own (%1): needs root")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }

    static bool mountTmpfs(const QString& dir, const char* options)
    {
        return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options) == 0;
    }

    static void unmount(const QString& dir) { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); }
};
