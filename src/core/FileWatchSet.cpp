#include "FileWatchSet.h"

#include <QFileSystemWatcher>

namespace {

// The watcher of this thread, made by its first set and ended with its last: a watcher lives in the thread
// whose event loop reads it.
struct SharedWatch
{
    QFileSystemWatcher* watcher = nullptr;
    QList<FileWatchSet*> sets;
};

thread_local SharedWatch shared;

} // namespace

FileWatchSet::FileWatchSet(QObject* parent)
    : QObject(parent)
{
    if (!shared.watcher) {
        shared.watcher = new QFileSystemWatcher;
        QObject::connect(shared.watcher, &QFileSystemWatcher::fileChanged, shared.watcher,
                         [](const QString& path) { tell(path, false); });
        QObject::connect(shared.watcher, &QFileSystemWatcher::directoryChanged, shared.watcher,
                         [](const QString& path) { tell(path, true); });
    }
    m_shared = shared.watcher;
    shared.sets.append(this);
}

FileWatchSet::~FileWatchSet()
{
    removePaths(m_paths);
    shared.sets.removeOne(this);
    if (shared.sets.isEmpty()) {
        delete shared.watcher;
        shared.watcher = nullptr;
    }
}

bool FileWatchSet::addPath(const QString& path)
{
    const bool watched = m_shared->files().contains(path) || m_shared->directories().contains(path);
    if (!watched && !m_shared->addPath(path))
        return false;
    if (!m_paths.contains(path))
        m_paths.append(path);
    return true;
}

QStringList FileWatchSet::addPaths(const QStringList& paths)
{
    QStringList failed;
    for (const QString& path : paths)
        if (!addPath(path))
            failed.append(path);
    return failed;
}

void FileWatchSet::removePath(const QString& path)
{
    if (!m_paths.removeOne(path))
        return;
    for (const FileWatchSet* set : std::as_const(shared.sets))
        if (set->m_paths.contains(path))
            return;
    if (m_shared->files().contains(path) || m_shared->directories().contains(path))
        m_shared->removePath(path);
}

void FileWatchSet::removePaths(const QStringList& paths)
{
    for (const QString& path : paths)
        removePath(path);
}

QStringList FileWatchSet::files() const
{
    QStringList mine;
    for (const QString& path : m_shared->files())
        if (m_paths.contains(path))
            mine.append(path);
    return mine;
}

QStringList FileWatchSet::directories() const
{
    QStringList mine;
    for (const QString& path : m_shared->directories())
        if (m_paths.contains(path))
            mine.append(path);
    return mine;
}

void FileWatchSet::tell(const QString& path, bool directory)
{
    // A set may be ended, or the list changed, by whoever hears the signal.
    const QList<FileWatchSet*> sets = shared.sets;
    for (FileWatchSet* set : sets) {
        if (!shared.sets.contains(set) || !set->m_paths.contains(path))
            continue;
        // Gone from the shared watcher (deleted, renamed away): gone from the set too, so that adding it
        // again watches it again.
        const bool stillWatched
            = directory ? set->m_shared->directories().contains(path) : set->m_shared->files().contains(path);
        if (!stillWatched)
            set->m_paths.removeOne(path);
        if (directory)
            emit set->directoryChanged(path);
        else
            emit set->fileChanged(path);
    }
}
