#include "InstanceLock.h"

#include "ErrorCause.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString defaultPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quellora.lock"));
}

QString causeOf(int error)
{
    return ErrorCause::ofErrno(error);
}

// Whether any process holds a lock on the file: the kernel lists every lock in /proc/locks as
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", with the file as major:minor:inode.
bool anyoneHolds(const struct stat& file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return true;
    const QByteArray wanted = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(qulonglong(file.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        for (const QByteArray& field : line.simplified().split(' ')) {
            if (field == wanted)
                return true;
        }
    }
    return false;
}

// The file as /proc/locks names it: major:minor:inode, the numbers in hex but the inode.
QByteArray lockedFileField(const struct stat& file)
{
    return QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(qulonglong(file.st_ino));
}

} // namespace

qint64 InstanceLock::holder() const
{
    struct stat file
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &file) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = lockedFileField(file);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
        const qsizetype at = fields.indexOf(wanted);
        if (at >= 2 && fields.contains("FLOCK") && !fields.contains("->"))
            return fields.at(at - 1).toLongLong();
    }
    return 0;
}

InstanceLock::InstanceLock()
    : InstanceLock(defaultPath())
{ }

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{ }

InstanceLock::Outcome InstanceLock::tryLock()
{
    if (m_fd.valid())
        return Outcome::Taken;
    return lockOnce(true);
}

InstanceLock::Outcome InstanceLock::lockOnce(bool mayRemoveStale)
{
    const QByteArray native = QFile::encodeName(m_path);
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    FileDescriptor fd(::open(native.constData(), O_RDWR | O_CREAT | flags, 0600));
    // A lock is taken on a file opened for reading just as well: a file left by another user (a run
    // with sudo -E) serves while it can be read.
    if (!fd.valid() && (errno == EACCES || errno == EPERM))
        fd.reset(::open(native.constData(), O_RDONLY | flags));
    if (!fd.valid()) {
        const int error = errno;
        struct stat file
        {
        };
        // Not even readable: it is free if nobody holds it, and then it may go.
        if ((error == EACCES || error == EPERM) && mayRemoveStale && ::lstat(native.constData(), &file) == 0
            && S_ISREG(file.st_mode)) {
            if (anyoneHolds(file))
                return Outcome::HeldByAnother;
            if (::unlink(native.constData()) == 0)
                return lockOnce(false);
        }
        m_error = causeOf(error);
        return Outcome::Failed;
    }
    struct stat file
    {
    };
    if (::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode)) {
        m_error = causeOf(errno ? errno : EINVAL);
        return Outcome::Failed;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Outcome::HeldByAnother;
        m_error = causeOf(errno);
        return Outcome::Failed;
    }
    // For whoever looks: the holder's process number. The lock does not depend on it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd.get(), 0) == 0) {
        const ssize_t written = ::write(fd.get(), pid.constData(), size_t(pid.size()));
        Q_UNUSED(written)
    }
    m_fd.reset(fd.release());
    return Outcome::Taken;
}
