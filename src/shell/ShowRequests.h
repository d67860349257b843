#pragma once

#include <QObject>
#include <QString>

// A second start asks the running program to show its window, through a local socket beside the
// instance lock. The running program listens; the second one asks and waits briefly for the answer.
// Plain Unix sockets, watched by the event loop: Qt's network module, with the libraries it pulls in,
// would be loaded and bound at every start only for this.
class ShowRequests : public QObject
{
    Q_OBJECT

public:
    // The socket beside the lock file at lockPath.
    static QString socketPath(const QString& lockPath);

    // Listens; only the holder of the instance lock may, so an old socket left by a crash is replaced.
    explicit ShowRequests(const QString& path, QObject* parent = nullptr);
    ~ShowRequests() override;

    bool isListening() const { return m_listener >= 0; }

    // Asks the program that listens at path to show its window; false when it did not answer in time.
    static bool ask(const QString& path, int timeoutMilliseconds);

signals:
    void showRequested();

private:
    void acceptWaiting();
    void watchClient(int client);

    int m_listener = -1;
    QString m_path;
};
