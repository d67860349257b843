/*
 * Decides which warnings of a package are due and remembers those told as text keys in one list.
 * packageSet() and volumeCorrected() mark beforehand the levels already passed, and due() marks
 * the ones it finds as it goes, so a second call at the same state returns nothing. All three go
 * by the current levels, which must be set before them.
 */
#include "PackageWarnings.h"

#include "Notices.h"

#include <algorithm>

void PackageWarnings::setPackage(const QString& key, const QStringList& told)
{
    m_key = key;
    m_told = told;
}

QList<qint32> PackageWarnings::dayLevels() const
{
    QList<qint32> levels = m_levels.dayLevels;
    if (m_levels.lastDayNoon)
        levels.append(0);
    return levels;
}

void PackageWarnings::packageSet(const Package& package, const QDateTime& now)
{
    m_key = package.key;
    m_told.clear();
    for (const qint64 level : std::as_const(m_levels.volumeLevels)) {
        // With 500 MB left, the 1 GB level counts as told and the 100 MB one still waits.
        if (package.hasVolume() && level >= package.volumeLeft)
            m_told.append(volumeKey(level));
    }
    for (const qint32 days : dayLevels()) {
        if (package.hasValidity() && dayLevelMoment(package, days) <= now)
            m_told.append(dayKey(days));
    }
}

void PackageWarnings::volumeCorrected(const Package& package)
{
    for (const qint64 level : std::as_const(m_levels.volumeLevels)) {
        const QString key = volumeKey(level);
        // Removed first, so a key never stands twice and a level now below the volume can be told
        // again: raised from 50 MB to 500 MB, the 100 MB level is freed.
        m_told.removeAll(key);
        if (level >= package.volumeLeft)
            m_told.append(key);
    }
}

QList<Notice> PackageWarnings::due(const Package& package, const QDateTime& now)
{
    QList<Notice> notices;
    if (package.end != Package::End::None)
        return notices;
    if (package.hasVolume() && !m_levels.volumeLevels.isEmpty()) {
        qint64 lowest = -1;
        for (const qint64 level : std::as_const(m_levels.volumeLevels)) {
            const QString key = volumeKey(level);
            if (package.volumeLeft > level || m_told.contains(key))
                continue;
            // Marked even if a lower level is the one told, or the next call would tell this one
            // late.
            m_told.append(key);
            if (lowest < 0 || level < lowest)
                lowest = level;
        }
        if (lowest >= 0) {
            const qint64 least
                = *std::min_element(m_levels.volumeLevels.cbegin(), m_levels.volumeLevels.cend());
            notices.append(Notices::packageVolumeWarning(lowest, package.volumeLeft, lowest == least));
        }
    }
    if (package.hasValidity() && now < package.validUntil()) {
        const QList<qint32> levels = dayLevels();
        qint32 lowest = -1;
        for (const qint32 days : levels) {
            const QString key = dayKey(days);
            if (now < dayLevelMoment(package, days) || m_told.contains(key))
                continue;
            m_told.append(key);
            if (lowest < 0 || days < lowest)
                lowest = days;
        }
        if (lowest >= 0) {
            const qint32 least = *std::min_element(levels.cbegin(), levels.cend());
            notices.append(Notices::packageDayWarning(lowest, package, lowest == least));
        }
    }
    return notices;
}

// A validity ending on 3 March at 00:00 has 2 March as its last day, so level 0 comes on 2 March
// at noon; ending on 2 March at 10:00, it comes at 00:00 that day.
QDateTime PackageWarnings::dayLevelMoment(const Package& package, qint32 days)
{
    const QDateTime until = package.validUntil();
    if (!until.isValid())
        return QDateTime();
    if (days > 0)
        return until.addDays(-days);
    // The last day is the one of the last valid moment; one that ends before noon is warned at its start.
    const QDate last = until.addMSecs(-1).date();
    const QDateTime noon(last, QTime(12, 0));
    return noon < until ? noon : QDateTime(last, QTime(0, 0));
}

// The prefix keeps volume and day levels of the same number apart in the shared list.
QString PackageWarnings::volumeKey(qint64 level)
{
    return QStringLiteral("v%1").arg(level);
}

QString PackageWarnings::dayKey(qint32 days)
{
    return days > 0 ? QStringLiteral("d%1").arg(days) : QStringLiteral("noon");
}
