#include "ShowRequests.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char request[] = "show\n";
constexpr char answer[] = "shown\n";

} // namespace

QString ShowRequests::socketPath(const QString& lockPath)
{
    return QFileInfo(lockPath).dir().filePath(QStringLiteral("quellora.socket"));
}

ShowRequests::ShowRequests(const QString& path, QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(path);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            auto reply = [this, client] {
                if (!client->canReadLine())
                    return;
                if (client->readLine() == request) {
                    emit showRequested();
                    client->write(answer);
                    client->flush();
                }
                client->disconnectFromServer();
            };
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, reply);
            // A busy program may take the connection only after the request, and even the asker's
            // leaving, have come: what is there already is answered now, as no signal will tell of it.
            reply();
            if (client->state() == QLocalSocket::UnconnectedState)
                client->deleteLater();
        }
    });
}

bool ShowRequests::ask(const QString& path, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == answer;
}
