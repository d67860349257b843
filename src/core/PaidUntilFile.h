#pragma once

#include <QDateTime>
#include <QString>

// Where the unit the card last paid ends, kept between runs so that a restart inside it does not take it
// again: one line in $XDG_DATA_HOME/quellora/paid-until, the moment in UTC. The two-line state file
// knows nothing of it. No file means no unit is paid.
class PaidUntilFile
{
public:
    static QString filePath();

    // The moment kept, or null when there is none or it cannot be read.
    static QDateTime read();
    // Keeps the moment, replacing the file whole; a null moment removes the file. False when it could
    // not be written: the charge of one unit is all that hangs on it.
    static bool write(const QDateTime& paidUntil);
};
