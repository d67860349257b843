#pragma once

#include "AccountStatus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The status as `quellora --status` prints it: one line for people, and one JSON object for programs
// whose text, tooltip and class are what a panel's custom module shows. Times have the caption's form.
class StatusReport
{
public:
    // running: told by the running program; otherwise read from the card's file while nothing counts.
    StatusReport(const AccountStatus& status, bool running);

    // «Сегодня 1:02:03 · Остаток 4:05:06 · в сети через wwan0»
    QString text() const;
    // Some lines more, for a panel's tip.
    QString tooltip() const;
    // out (the card's time or the package ended), low, counting or offline: the first that holds.
    QString className() const;
    QJsonObject json() const;
    // The JSON object on one line, with its line's end.
    QByteArray jsonLine() const;

    // A number of seconds in the caption's form, " 1:02:03" without its leading blank.
    static QString timeText(qint64 seconds);
    // An interface's name as text: its UTF-8 as it is, and each byte that is not UTF-8 (a name given
    // under another encoding) as \xNN, the backslash itself as \x5c, so that the text stays valid and
    // names the bytes exactly.
    static QString interfaceText(const QByteArray& name);
    // How a package ended, for programs: "volume", "expired", or empty while it goes on.
    static QString packageEndName(Package::End end);

private:
    QString connectionText() const;
    // Nothing is counted for want of time or for the package's end.
    bool isOut() const;

    AccountStatus m_status;
    bool m_running;
};
