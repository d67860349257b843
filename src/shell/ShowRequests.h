#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// A second start asks the running program to show its window, through a local socket beside the
// instance lock. The running program listens; the second one asks and waits briefly for the answer.
class ShowRequests : public QObject
{
    Q_OBJECT

public:
    // The socket beside the lock file at lockPath.
    static QString socketPath(const QString& lockPath);

    // Listens; only the holder of the instance lock may, so an old socket left by a crash is replaced.
    explicit ShowRequests(const QString& path, QObject* parent = nullptr);

    // Asks the program that listens at path to show its window; false when it did not answer in time.
    static bool ask(const QString& path, int timeoutMilliseconds);

signals:
    void showRequested();

private:
    QLocalServer* m_server;
};
