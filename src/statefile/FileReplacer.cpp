#include "FileReplacer.h"

#include "platform/DescriptorReserve.h"
#include "platform/ErrorCause.h"
#include "platform/FileDescriptor.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAccessDenied(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

QString causeOf(int error)
{
    return ErrorCause::ofErrno(error);
}

FileReplacer::Result failed(FileReplacer::Status status, const QString& cause)
{
    return {status, cause};
}

// The folder and the name in it where the content really goes, once links are followed.
struct Place
{
    FileDescriptor folder;
    QByteArray name;
    bool exists = false;
    struct stat file
    {
    };
};

QByteArray folderPart(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray namePart(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Follows the links at name in folder as the kernel's protected-symlink rule would, and says where the
// content goes. False, with the cause, where a link may not be followed or does not lead anywhere.
bool locate(const QByteArray& name, Place& place, QString& cause)
{
    // A bare name is in the current folder; a path's folder is opened first, so that the rule for links
    // is judged by the folder the link is really in.
    place.folder.reset(::open(folderPart(name).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.valid()) {
        cause = causeOf(errno);
        return false;
    }
    place.name = namePart(name);
    if (place.name.isEmpty()) {
        cause = causeOf(EISDIR);
        return false;
    }
    for (int hops = 0; hops < 40; ++hops) {
        if (::fstatat(place.folder.get(), place.name.constData(), &place.file, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                place.exists = false;
                return true;
            }
            cause = causeOf(errno);
            return false;
        }
        place.exists = true;
        if (!S_ISLNK(place.file.st_mode))
            return true;

        struct stat folder
        {
        };
        if (::fstat(place.folder.get(), &folder) != 0) {
            cause = causeOf(errno);
            return false;
        }
        const bool stickyForAll = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
        if (stickyForAll && place.file.st_uid != ::geteuid() && place.file.st_uid != folder.st_uid) {
            cause = QCoreApplication::translate("FileReplacer", "ссылка другого пользователя в общей папке");
            return false;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length
            = ::readlinkat(place.folder.get(), place.name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            cause = causeOf(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        target.truncate(length);
        const QByteArray folderPath = folderPart(target);
        const int next = target.startsWith('/')
            ? ::open(folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
            : ::openat(place.folder.get(), folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            cause = causeOf(errno);
            return false;
        }
        place.folder.reset(next);
        place.name = namePart(target);
        if (place.name.isEmpty()) {
            cause = causeOf(EISDIR);
            return false;
        }
    }
    cause = causeOf(ELOOP);
    return false;
}

bool writeAll(int fd, const QByteArray& bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written
            = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + off_t(done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// The file itself may be written but its folder takes no new file: written over in place, with the
// space for the new content reserved first, so that a full disk fails before anything is overwritten.
FileReplacer::Result writeInPlace(const Place& place, const QByteArray& bytes)
{
    FileDescriptor file(::openat(place.folder.get(), place.name.constData(),
                                 O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.valid())
        return failed(isAccessDenied(errno) ? FileReplacer::Status::Denied : FileReplacer::Status::Failed,
                      causeOf(errno));
    const int reserved = bytes.isEmpty() ? 0 : ::posix_fallocate(file.get(), 0, off_t(bytes.size()));
    if (reserved != 0)
        return failed(FileReplacer::Status::Failed, causeOf(reserved));
    if (!writeAll(file.get(), bytes, 0) || ::ftruncate(file.get(), off_t(bytes.size())) != 0
        || ::fsync(file.get()) != 0)
        return failed(FileReplacer::Status::Failed, causeOf(errno));
    return {FileReplacer::Status::Replaced, QString()};
}

// Whether the file at name in folder begins with those bytes; a file that cannot be read does not.
bool beginsWith(int folder, const QByteArray& name, const QByteArray& start)
{
    FileDescriptor file(
        ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file.valid())
        return false;
    QByteArray head(start.size(), '\0');
    qsizetype done = 0;
    while (done < head.size()) {
        const ssize_t got = ::pread(file.get(), head.data() + done, size_t(head.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return head == start;
}

enum class Swap { Done, Changed, Unsupported, Failed };

// A file replaced only where it begins as asked is checked long before the rename: another file put at
// the name in between (the user's own, saved there meanwhile) would be lost by a plain rename. The kernel
// swaps the two names at once instead, and what comes out at the temporary name must be the very file
// checked, still beginning as asked, or it is swapped back; a name that was free takes the new file only
// while it still is free.
Swap swapChecked(const Place& place, const QByteArray& temporary, const QByteArray& onlyOver, int& error)
{
    const int folder = place.folder.get();
    const unsigned flags = place.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(folder, temporary.constData(), folder, place.name.constData(), flags) != 0) {
        error = errno;
        // Gone meanwhile: the name is free, and takes the new file while it still is.
        if (place.exists && error == ENOENT) {
            if (::renameat2(folder, temporary.constData(), folder, place.name.constData(), RENAME_NOREPLACE)
                == 0)
                return Swap::Done;
            error = errno;
        }
        // There now: what the checks saw is not what is there.
        if (error == EEXIST)
            return Swap::Changed;
        // A file system that cannot swap (some network and FUSE ones): the plain rename, as before.
        return error == EINVAL || error == ENOSYS ? Swap::Unsupported : Swap::Failed;
    }
    if (!place.exists)
        return Swap::Done;
    struct stat old
    {
    };
    const bool same = ::fstatat(folder, temporary.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(old.st_mode) && old.st_dev == place.file.st_dev && old.st_ino == place.file.st_ino
        && beginsWith(folder, temporary, onlyOver);
    if (!same) {
        ::renameat2(folder, temporary.constData(), folder, place.name.constData(), RENAME_EXCHANGE);
        return Swap::Changed;
    }
    ::unlinkat(folder, temporary.constData(), 0);
    return Swap::Done;
}

} // namespace

FileReplacer::Result FileReplacer::replace(const QByteArray& name, const QByteArray& bytes,
                                           const QByteArray& onlyOver)
{
    // The folder, the new file and the folder again for its sync: at most three at once, from the reserve
    // where the process has no other descriptor left.
    const DescriptorReserve::Use descriptors;
    Place place;
    QString cause;
    if (!locate(name, place, cause))
        return failed(Status::Failed, cause);
    if (place.exists && !S_ISREG(place.file.st_mode))
        return failed(Status::Failed, QCoreApplication::translate("FileReplacer", "это не обычный файл"));
    if (place.exists) {
        // Root may write anything; a file that nobody may write is protected all the same.
        if ((place.file.st_mode & 0222) == 0)
            return failed(Status::Denied, causeOf(EACCES));
        if (::faccessat(place.folder.get(), place.name.constData(), W_OK, AT_EACCESS) != 0)
            return failed(isAccessDenied(errno) ? Status::Denied : Status::Failed, causeOf(errno));
        if (!onlyOver.isEmpty() && !beginsWith(place.folder.get(), place.name, onlyOver))
            return failed(Status::Foreign, QString());
    }

    QByteArray temporary;
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = place.name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36)
            + QByteArrayLiteral(".new");
        // A new file gets the usual mode less the umask; a replaced one gets its predecessor's below.
        file.reset(::openat(place.folder.get(), temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            place.exists ? 0600 : 0666));
        if (!file.valid() && errno != EEXIST) {
            const int error = errno;
            if (place.exists && (error == EACCES || error == EPERM))
                return writeInPlace(place, bytes);
            return failed(isAccessDenied(error) ? Status::Denied : Status::Failed, causeOf(error));
        }
    }
    if (!file.valid())
        return failed(Status::Failed, causeOf(EEXIST));

    bool ok = writeAll(file.get(), bytes, 0);
    if (ok && place.exists) {
        ok = ::fchmod(file.get(), place.file.st_mode & 07777) == 0;
        // Owner and group where the user may give them; a user who may not keeps the file as their own,
        // with the old group if that is one of theirs.
        if (ok && ::fchown(file.get(), place.file.st_uid, place.file.st_gid) != 0) {
            const int groupOnly = ::fchown(file.get(), uid_t(-1), place.file.st_gid);
            Q_UNUSED(groupOnly)
        }
    }
    ok = ok && ::fsync(file.get()) == 0;
    int error = errno;
    file.reset();
    Swap swapped = Swap::Unsupported;
    if (ok && !onlyOver.isEmpty())
        swapped = swapChecked(place, temporary, onlyOver, error);
    if (swapped == Swap::Changed) {
        ::unlinkat(place.folder.get(), temporary.constData(), 0);
        return failed(Status::Foreign, QString());
    }
    if (swapped == Swap::Failed)
        ok = false;
    if (ok && swapped == Swap::Unsupported
        && ::renameat(place.folder.get(), temporary.constData(), place.folder.get(), place.name.constData())
            != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(place.folder.get(), temporary.constData(), 0);
        return failed(Status::Failed, causeOf(error));
    }
    // The rename itself is made durable too; a folder that cannot be opened for it is no failure.
    FileDescriptor folder(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return {Status::Replaced, QString()};
}

bool FileReplacer::read(const QByteArray& name, QByteArray& bytes, qint64 maxSize)
{
    const DescriptorReserve::Use descriptors;
    // Non-blocking, so that a pipe of that name cannot hold the program before it has a window.
    FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid())
        return false;
    struct stat status
    {
    };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (maxSize >= 0 && status.st_size > maxSize)
        return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buffer, got);
        if (maxSize >= 0 && bytes.size() > maxSize)
            return false;
    }
}
