#include "PackageFileWatch.h"

#include "PackageFile.h"

#include <QDir>
#include <QFileInfo>

PackageFileWatch::PackageFileWatch(QObject* parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleDefault);
    m_look.setInterval(1000);
    connect(&m_watch, &FileWatchSet::fileChanged, this, &PackageFileWatch::seen);
    connect(&m_watch, &FileWatchSet::directoryChanged, this, &PackageFileWatch::seen);
    connect(&m_settle, &QTimer::timeout, this, &PackageFileWatch::changed);
    connect(&m_look, &QTimer::timeout, this, [this] {
        watchPaths();
        emit changed();
    });
}

void PackageFileWatch::start()
{
    QDir().mkpath(QFileInfo(PackageFile::filePath()).path());
    watchPaths();
}

void PackageFileWatch::seen()
{
    // A file replaced is watched anew: the watch of the one before went with it.
    watchPaths();
    if (!m_settle.isActive())
        m_held.start();
    if (m_held.elapsed() < qMax(longestHold, m_settle.interval()))
        m_settle.start();
}

void PackageFileWatch::watchPaths()
{
    const QString file = PackageFile::filePath();
    const QString folder = QFileInfo(file).path();
    // A watch goes with what it watches: a folder moved away is watched where it went, and the place it
    // left not at all. Watched anew each time, the folder and the file are the ones at their paths now.
    if (!m_watch.directories().isEmpty())
        m_watch.removePaths(m_watch.directories());
    if (!m_watch.files().isEmpty())
        m_watch.removePaths(m_watch.files());
    bool watched = m_watch.addPath(folder);
    if (QFileInfo::exists(file))
        watched = m_watch.addPath(file) && watched;
    // Without its folder there is nothing to watch: looked at each second, until it is there again.
    if (watched)
        m_look.stop();
    else if (!m_look.isActive())
        m_look.start();
}
