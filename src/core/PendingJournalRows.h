#pragma once

#include "BalanceCorrection.h"
#include "PackageEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The journal's rows of what the user did (the corrections of the time or the volume left, the package set,
// cleared or ended) that the journal could not take yet, locked or full, kept in a small file of the XDG
// state folder: a journal that stays locked a whole run, or a kill, loses none of them, and the next run
// writes them. A row is known by its moment and its figures, which the journal looks for before it takes
// one, so that a row written just before a crash, and still in the file, is not written twice.
class PendingJournalRows
{
public:
    struct Rows
    {
        QList<BalanceCorrection> corrections;
        QList<PackageEvent> packageEvents;

        bool isEmpty() const { return corrections.isEmpty() && packageEvents.isEmpty(); }
    };

    // $XDG_STATE_HOME/quellora/journal-pending.
    static QString filePath();
    // What the file holds; rows that cannot be read are left out.
    static Rows read();
    // Replaces the file whole; no rows remove it. False when it could not be written.
    static bool write(const Rows& rows);

    static QByteArray bytesOf(const Rows& rows);
    static Rows parse(const QByteArray& bytes);
    // Far above what a run keeps waiting; a larger file is not read.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;
};
