#pragma once

#include "BalanceCorrection.h"
#include "PackageEvent.h"
#include "Stretch.h"

#include <QDate>
#include <QMap>
#include <QString>

// What the recorder writes into the journal: stretches, the state file's days, the corrections of the
// time left and of the package's volume left, the package's events. It is written at the moments the account
// saves the state file, after the state file and never instead of it; a journal that cannot take a write says
// so and is asked again at the next moment. Every call is a journal's own answer: a fake that forgot one
// would have the recorder drop what it was given.
class JournalWriter
{
public:
    virtual ~JournalWriter() = default;

    // The stretch (new while its id is 0; the id is then set), and its day's total with it, in one
    // transaction. False, with problem() set, when it could not be written; false with problem() empty
    // while the journal is not ready yet (nothing to tell: the write is asked again).
    virtual bool record(Stretch& stretch) = 0;
    // The days of the state file's history, each as a day's imported part that counted stretches add to,
    // taken in one transaction only by a journal that has no day and no stretch yet. True once done or
    // not needed.
    virtual bool importHistory(const QMap<QDate, qint32>& days, const QString& card) = 0;
    // A correction of the time left or of the package's volume left; false as record() is.
    virtual bool recordCorrection(const BalanceCorrection& correction) = 0;
    // The package set, cleared or ended; false as record() is.
    virtual bool recordPackageEvent(const PackageEvent& event) = 0;
    // What went wrong last, for the user; empty when nothing did.
    virtual QString problem() const = 0;
    // Something to tell the user once (a damaged journal begun anew); empty once told.
    virtual QString takeNotice() = 0;
    // Waits at most that long for whatever keeps it from taking a write now (its opening, checked in the
    // background): the last write of a run has no later moment to be asked again at.
    virtual void waitUntilReady(int milliseconds) = 0;
    // Opens what is due to be opened now (a file checked meanwhile, one put in its place), so that a
    // writer learns of a new opening before it writes into it; false while it cannot be written.
    virtual bool isOpen() = 0;
};
