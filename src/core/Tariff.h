#pragma once

#include <QString>
#include <QTime>

class QSettings;

// How the operator takes time off the card: every second, or every started unit (with a first unit of
// each connection of its own length), and a daily window of free hours in local time. The default takes
// every second, as the card has always been counted.
class Tariff
{
public:
    static constexpr qint32 maxUnit = 3600;
    static constexpr qint32 usualUnit = 60;

    // false: per second; the unit lengths are then kept but not used.
    bool perUnit = false;
    qint32 unitSeconds = usualUnit;
    // 0: as long as the unit.
    qint32 firstUnitSeconds = 0;
    bool freeHours = false;
    QTime freeFrom = QTime(1, 0);
    QTime freeTo = QTime(7, 0);

    // The lengths in use: 1 per second.
    qint32 unit() const { return perUnit ? unitSeconds : 1; }
    qint32 firstUnit() const { return perUnit && firstUnitSeconds > 0 ? firstUnitSeconds : unit(); }
    // Whether a second that begins at this local time is free; the window may run across midnight.
    bool isFree(const QTime& time) const;

    bool operator==(const Tariff&) const = default;

    // From the settings file's «tariff» group; what is missing or out of range keeps its default.
    static Tariff read(const QSettings& settings);
    void write(QSettings& settings) const;

    // The window's times as the settings file keeps them: "01:00-07:00"; empty without free hours.
    QString windowText() const;
};
