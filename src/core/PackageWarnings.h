#pragma once

#include "Notice.h"
#include "Package.h"
#include "PackageLevels.h"

#include <QStringList>

// The warnings before a package ends, by volume left and by the time to its validity's end: each level
// is told once per package, also across restarts (the levels told go into the package's file with the
// package's key). Where one counting or one start passes several levels at once, the lowest alone is
// told, and the others count as told. A level the package was set below is not told at all.
class PackageWarnings
{
public:
    void setLevels(const PackageLevels& levels) { m_levels = levels; }
    // The package the warnings are for, as its file keeps it, and the levels told for it.
    void setPackage(const QString& key, const QStringList& told);
    QString key() const { return m_key; }
    QStringList told() const { return m_told; }

    // A new package set at now: what it is already below counts as told.
    void packageSet(const Package& package, const QDateTime& now);
    // The volume left set by hand: the volume levels below it are told again when reached, the others
    // count as told.
    void volumeCorrected(const Package& package);
    // What is to be told at now, after a counting or at a look at the clock; those are then told. The
    // last level of each kind is critical: it stays until clicked.
    QList<Notice> due(const Package& package, const QDateTime& now);

    // The moment a level of days before the end comes (noon of the last day for 0), null without a date.
    static QDateTime dayLevelMoment(const Package& package, qint32 days);

private:
    static QString volumeKey(qint64 level);
    static QString dayKey(qint32 days);
    // The day levels with the last day's noon as 0, largest first.
    QList<qint32> dayLevels() const;

    PackageLevels m_levels;
    QString m_key;
    QStringList m_told;
};
