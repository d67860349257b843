#pragma once

#include <QLockFile>

#include <memory>

// One running instance per user: a lock file in the user's runtime folder, held for the whole run. A lock
// left behind by an instance that crashed or was killed is taken over.
class InstanceLock
{
public:
    InstanceLock();
    // Tries to take the lock; false when another instance holds it.
    bool tryLock();
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
