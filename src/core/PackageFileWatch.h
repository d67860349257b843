#pragma once

#include "FileWatchSet.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Tells when the package's file may have been changed by a hand while the program runs: written over,
// replaced by a rename as editors save, moved away, deleted or put back. Its folder is watched beside the
// file, since a watch of a file goes with the file. Changes that come in a burst (an editor's save that
// truncates and writes) are told once they have settled, so that a file half written is seldom looked at;
// what the signal is worth is for whoever looks at the file to find out.
class PackageFileWatch : public QObject
{
    Q_OBJECT

public:
    // How long the file stays as it is before a change is told, by default; and how long a change is held
    // at most, since the folder also holds files the program writes each second or so.
    static constexpr int settleDefault = 300;
    static constexpr int longestHold = 1000;

    explicit PackageFileWatch(QObject* parent = nullptr);

    // Watches the file from now on: its folder is made where there is none yet.
    void start();
    // A test's own time to settle, shorter than a person's editor needs.
    void setSettleMilliseconds(int milliseconds) { m_settle.setInterval(milliseconds); }
    int settleMilliseconds() const { return m_settle.interval(); }

signals:
    void changed();

private:
    void seen();
    void watchPaths();

    FileWatchSet m_watch;
    QTimer m_settle;
    QElapsedTimer m_held;
    // With no watch to be had (its folder gone, or the user's other programs hold them all), the file is
    // looked at each second.
    QTimer m_look;
};
