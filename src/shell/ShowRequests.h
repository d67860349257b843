#pragma once

#include <QObject>
#include <QString>

// A second start asks the running program to show its window, or to open one of its windows, through a
// local socket beside the instance lock. The running program listens; the second one asks and waits
// briefly for the answer. Plain Unix sockets, watched by the event loop: Qt's network module, with the
// libraries it pulls in, would be loaded and bound at every start only for this.
//
// Where no socket can be made at that path (a folder stands there, or the path is too long for a
// socket's address), both sides use an abstract socket named after the path, and each checks that the
// other end is the same user.
class ShowRequests : public QObject
{
    Q_OBJECT

public:
    enum class Request { Show, NewCard, Statistics };
    Q_ENUM(Request)
    // NotReached: nobody listens at either address, or only another user does. NoAnswer: a program was
    // reached but did not answer by the deadline (stopped, hung). Busy: it hung up at once, as it hears as
    // many askers as it will.
    enum class Outcome { Answered, NotReached, NoAnswer, Busy };

    // At most this many askers are heard at once; any more are hung up on at once, so that a flood of
    // connections can neither use up the program's descriptors nor hold its event loop.
    static constexpr int maxOpenRequests = 4;
    // How long an asker that has connected may take to say its line.
    static constexpr int patienceMilliseconds = 500;

    // The socket beside the lock file at lockPath.
    static QString socketPath(const QString& lockPath);
    // The abstract socket's name for the socket at path: the user's and the path's, so that each runtime
    // folder has one of its own. Anyone may take a name there: the other end's user is checked.
    static QByteArray abstractName(const QString& path);

    // A socket that listens before there is an event loop to hear it: askers who come meanwhile wait in
    // its queue, and are heard once a ShowRequests takes it over.
    struct Listener
    {
        int socket = -1;
        bool abstract = false;
        // Where its file is; empty for the abstract socket.
        QString path;
        // Why there is none.
        QString error;
    };
    // Only the holder of the instance lock may listen, so an old socket left by a crash is replaced.
    static Listener listen(const QString& path);

    explicit ShowRequests(const Listener& listener, QObject* parent = nullptr);
    explicit ShowRequests(const QString& path, QObject* parent = nullptr)
        : ShowRequests(listen(path), parent)
    { }
    ~ShowRequests() override;

    bool isListening() const { return m_listener >= 0; }
    // Whether it listens on the abstract socket, as nothing could be made at the path.
    bool isAbstract() const { return m_abstract; }
    int openRequests() const { return m_open; }
    // Why it does not listen.
    QString errorString() const { return m_error; }

    // Asks the program that listens at path, within the deadline, connecting included.
    static Outcome ask(const QString& path, int timeoutMilliseconds, Request request = Request::Show);

signals:
    void requested(ShowRequests::Request request);

private:
    void acceptWaiting();
    void watchClient(int client);

    int m_listener = -1;
    int m_open = 0;
    bool m_abstract = false;
    QString m_path;
    QString m_error;
};
