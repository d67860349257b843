#pragma once

#include "FileDescriptor.h"

#include <QString>

// One running instance per user: a lock on a file in the user's runtime folder, held by the kernel for
// as long as the process lives. Whatever the file holds and whoever left it, a file that no live process
// has locked is free.
class InstanceLock
{
public:
    enum class Outcome { Taken, HeldByAnother, Failed };

    // The lock file in the user's runtime folder.
    InstanceLock();
    explicit InstanceLock(QString path);
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome tryLock();
    QString path() const { return m_path; }
    // The process that holds the lock now, as the kernel lists it; 0 where none does. Taken or not by
    // this object: an export that takes no lock asks which program runs.
    qint64 holder() const;
    // Why the lock could be neither taken nor checked.
    QString errorString() const { return m_error; }

private:
    Outcome lockOnce(bool mayRemoveStale);

    QString m_path;
    QString m_error;
    // Held, and with it the lock, until the program ends.
    FileDescriptor m_fd;
};
