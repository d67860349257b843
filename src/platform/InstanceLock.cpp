#include "InstanceLock.h"

#include <QDir>
#include <QStandardPaths>

InstanceLock::InstanceLock()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_path = QDir(folder).filePath(QStringLiteral("quellora.lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes the lock stale, never its age: the program runs for days.
    m_lock->setStaleLockTime(0);
}

bool InstanceLock::tryLock()
{
    return m_lock->tryLock(0);
}
