#pragma once

#include <QList>

class QSettings;

// When the package's warnings are told: at levels of volume left, at days before the validity ends, and
// on its last day at noon. Kept in the settings file's «package» group, beside the time levels.
class PackageLevels
{
public:
    static constexpr int maxLevels = 10;
    // 1 ГБ, 100 МБ, 10 МБ.
    static QList<qint64> defaultVolumeLevels() { return {1'000'000'000, 100'000'000, 10'000'000}; }
    static QList<qint32> defaultDayLevels() { return {3, 1}; }

    // Largest first.
    QList<qint64> volumeLevels = defaultVolumeLevels();
    QList<qint32> dayLevels = defaultDayLevels();
    bool lastDayNoon = true;

    bool operator==(const PackageLevels&) const = default;

    // A list that cannot be read keeps its default; an empty one tells nothing at that kind of level.
    static PackageLevels read(const QSettings& settings);
    void write(QSettings& settings) const;
};
