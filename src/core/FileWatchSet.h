#pragma once

#include <QObject>
#include <QStringList>

class QFileSystemWatcher;

// The files and folders one part of the program watches, on one inotify descriptor shared by every part in
// the same thread: each descriptor is one more that the event loop looks at in every wake, all day long.
// A part sees only the paths it added, and its signals come only for them; a path that two parts watch
// stays watched until both have removed it. As with a watcher of its own, a file that is deleted or renamed
// away stops being watched (it leaves files()) once its change has been told.
class FileWatchSet : public QObject
{
    Q_OBJECT

public:
    explicit FileWatchSet(QObject* parent = nullptr);
    ~FileWatchSet() override;

    // False where the path cannot be watched (gone, or no watch left to be had).
    bool addPath(const QString& path);
    // The paths that could not be watched.
    QStringList addPaths(const QStringList& paths);
    void removePath(const QString& path);
    void removePaths(const QStringList& paths);
    QStringList files() const;
    QStringList directories() const;

signals:
    void fileChanged(const QString& path);
    void directoryChanged(const QString& path);

private:
    static void tell(const QString& path, bool directory);

    QFileSystemWatcher* m_shared;
    QStringList m_paths;
};
