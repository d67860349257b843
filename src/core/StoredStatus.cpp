/*
 * Puts together an account status from disk: the state file gives the time left and today's used
 * time, the preferences and the card memory give the warning level, and the package file gives the
 * package. Nothing is kept between calls. The caller's today picks the history row, while now
 * decides whether the package's validity has passed.
 */
#include "StoredStatus.h"

#include "AccountState.h"
#include "CardMemory.h"
#include "PackageFile.h"
#include "Preferences.h"
#include "StatusWatch.h"
#include "TextRules.h"
#include "statefile/StateFile.h"

AccountStatus StoredStatus::read(const QDate& today, const QDateTime& now)
{
    StateRecord stored;
    StateFile::read(stored);
    AccountStatus status;
    status.timeLeft = AccountState::totalSeconds(stored.cardHours, stored.cardMinutes, stored.cardSeconds);
    status.cardOut = status.timeLeft <= 0;
    // Today's time is the running row a start would take up again: the last row, under today's date.
    const QStringList rows = TextRules::historySplit(stored.history);
    // The date text has 8 characters; emptiness is tested first because last() needs a row.
    if (!rows.isEmpty() && rows.last().left(8) == TextRules::dateText(today)) {
        const TextRules::RowReading reading = TextRules::readRow(rows.last());
        status.usedToday
            = AccountState::totalSeconds(reading.usedHours, reading.usedMinutes, reading.usedSeconds);
    }
    Preferences preferences;
    preferences.load();
    CardMemory memory(preferences);
    memory.load();
    status.warningLevel = StatusWatch::lastLevelReached(preferences.levels, memory.toldLevels());
    Package package = PackageFile::read().package;
    // An end already recorded stays; validity running out exactly at now counts as passed.
    if (package.end == Package::End::None && package.hasValidity() && now >= package.validUntil())
        package.end = Package::End::Expired;
    StatusWatch::takePackage(package, status);
    return status;
}
