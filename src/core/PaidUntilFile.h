#pragma once

#include <QDateTime>
#include <QString>

// The unit the card last paid, kept between runs so that a restart inside it does not take it again: one
// line in $XDG_DATA_HOME/quellora/paid-until, where the unit began and where it ends, in UTC to the
// millisecond ("2026-12-22T09:00:00.250Z/2026-12-22T09:01:00.250Z"). The two-line state file knows
// nothing of it. No file means no unit is paid.
class PaidUntilFile
{
public:
    struct Unit
    {
        QDateTime from;
        QDateTime until;
    };

    static QString filePath();

    // The unit kept, with null moments when there is none or it cannot be read.
    static Unit read();
    // Keeps the unit, replacing the file whole; a null end removes the file. False when it could not be
    // written: the charge of one unit is all that hangs on it.
    static bool write(const QDateTime& paidFrom, const QDateTime& paidUntil);
};
