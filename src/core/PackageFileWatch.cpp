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
    connect(&m_look, &QTimer::timeout, this, &PackageFileWatch::changed);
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
    bool watched = m_watch.directories().contains(folder) || m_watch.addPath(folder);
    if (QFileInfo::exists(file) && !m_watch.files().contains(file))
        watched = m_watch.addPath(file) && watched;
    if (!watched && !m_look.isActive())
        m_look.start();
}
