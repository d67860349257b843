#pragma once

#include "core/AccountStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// `quellora --status`: asks the running program's status service on the session bus, or, where none holds
// its name, reads the card's file as a start would; prints a line for people or a JSON object for
// programs. It never opens a window or takes the instance lock, so it runs beside the program at any
// time.
class StatusClient : public QObject
{
    Q_OBJECT

public:
    explicit StatusClient(bool json, QObject* parent = nullptr);

    // The exit status: 0, or 1 with the cause on standard error.
    int run();

    // The service's properties as a status; nullopt where one is missing or of another type than the
    // interface's (something else answering under the name).
    static std::optional<AccountStatus> statusOf(const QVariantMap& properties);

private:
    enum class Asked { Running, NotRunning, Failed };
    // Asks the service once, waiting at most a second; the cause on Failed.
    Asked askOnce(AccountStatus& status, QString& cause);
    void print();
    // Writes all of bytes to standard output; false once it is closed or broken.
    bool write(const QByteArray& bytes);
    void fail(const QString& cause);

    bool m_json;
    bool m_running = false;
    AccountStatus m_status;
    int m_exitStatus = 0;
};
